#pragma once

#include "ui/settings/SettingsPageFrame.h"

class QComboBox;
class SystemSettingViewModel;
class ToggleSwitch;

// Appearance: the theme, whether closing the main window leaves only the tray
// item, and the main window's calendar. Each control writes its setting at once.
class GeneralPage : public SettingsPageFrame
{
    Q_OBJECT

public:
    explicit GeneralPage(SystemSettingViewModel &settings, QWidget *parent = nullptr);

private:
    void buildLayout();
    void bindViewModel();
    void refreshTheme();
    void refreshHideDockIcon();
    void refreshShowCalendar();

    SystemSettingViewModel &m_settings;
    QComboBox *const m_themePicker;
    ToggleSwitch *const m_hideDockIconSwitch;
    ToggleSwitch *const m_showCalendarSwitch;
};
