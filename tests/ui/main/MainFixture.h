#pragma once

#include "ai/AIChattingInputViewModel.h"
#include "ai/AIPromptViewModel.h"
#include "ai/AIServiceViewModel.h"
#include "ai/PromptMenuViewModel.h"
#include "app/SystemSettingViewModel.h"
#include "model/SecretStore.h"
#include "model/Store.h"
#include "notes/CalendarViewModel.h"
#include "notes/CategoryViewModel.h"
#include "notes/ChattingInputViewModel.h"
#include "notes/ContentViewModel.h"
#include "ui/main/MainViewModels.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

// The main window's world for one test: a store file and user defaults of its
// own in a temporary folder, and every view model the screens read, wired as the
// application object wires them.
class MainFixture
{
public:
    MainFixture();
    ~MainFixture();

    bool isValid() const { return m_store != nullptr; }
    Store &store() { return *m_store; }
    QString storePath() const { return m_dir.filePath(QStringLiteral("default.store")); }
    MainViewModels &viewModels() { return *m_viewModels; }

    Note addNote(const QString &content, const QDateTime &timestamp, Note::NoteType type = Note::NoteType::text,
                 std::optional<QUuid> category = std::nullopt);
    Category addCategory(const QString &name, int minutesAfterStart, bool pinned = false,
                         const QString &color = QStringLiteral("#52C41A"));

    QTemporaryDir m_dir;
    MemorySecretStore m_secrets;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<QSettings> m_userDefaults;
    std::unique_ptr<SystemSettingViewModel> settings;
    std::unique_ptr<AIPromptViewModel> prompts;
    std::unique_ptr<AIServiceViewModel> services;
    std::unique_ptr<CategoryViewModel> categories;
    std::unique_ptr<ContentViewModel> content;
    std::unique_ptr<PromptMenuViewModel> promptMenu;
    std::unique_ptr<ChattingInputViewModel> chattingInput;
    std::unique_ptr<AIChattingInputViewModel> aiChattingInput;
    std::unique_ptr<CalendarViewModel> calendar;
    std::unique_ptr<MainViewModels> m_viewModels;
};
