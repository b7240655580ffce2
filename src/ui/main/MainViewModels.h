#pragma once

#include "ui/composer/VoiceInputBar.h"

class AIChattingInputViewModel;
class AIServiceViewModel;
class CalendarViewModel;
class CategoryViewModel;
class ChattingInputViewModel;
class ContentViewModel;
class NotePictures;
class PromptMenuViewModel;
class SystemSettingViewModel;

// The view models the main window's screens read, handed down by reference from
// the application object. The screens never create one.
struct MainViewModels {
    ContentViewModel &content;
    NotePictures &pictures;
    CategoryViewModel &categories;
    CalendarViewModel &calendar;
    ChattingInputViewModel &chattingInput;
    PromptMenuViewModel &promptMenu;
    AIChattingInputViewModel &aiChattingInput;
    AIServiceViewModel &aiServices;
    SystemSettingViewModel &settings;
    // Voice input, where the application has it.
    VoiceInput voice{};
};
