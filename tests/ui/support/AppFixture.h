#pragma once

#include "FaultySecretStore.h"
#include "ai/AIChattingInputViewModel.h"
#include "ai/AIPromptViewModel.h"
#include "ai/AIServiceViewModel.h"
#include "ai/PromptMenuViewModel.h"
#include "app/QuillovaneApp.h"
#include "app/SettingsNavigationState.h"
#include "app/SystemSettingViewModel.h"
#include "model/Store.h"
#include "notes/CalendarViewModel.h"
#include "notes/CategoryViewModel.h"
#include "notes/ChattingInputViewModel.h"
#include "notes/ContentViewModel.h"
#include "notes/NotePictures.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <optional>

// The application for one screen test, wired by the application object itself:
// a data folder of its own (attachment files and the store file live below it),
// its own user defaults, a keyring that fails on demand, and every view model
// as the running application has it. A window stands by for dialogs to belong to.
class AppFixture
{
public:
    AppFixture();
    ~AppFixture();

    bool isValid() const { return m_app != nullptr; }
    QuillovaneApp &app() const { return *m_app; }
    Store &store() const;
    QString storePath() const;
    // Fails reads or writes on demand, as a locked keyring does.
    FaultySecretStore &secrets() { return m_secrets; }
    QWidget &window() { return m_window; }

    ContentViewModel &content() const;
    NotePictures &pictures() const;
    CategoryViewModel &categories() const;
    CalendarViewModel &calendar() const;
    SystemSettingViewModel &settings() const;
    AIServiceViewModel &services() const;
    AIPromptViewModel &prompts() const;
    PromptMenuViewModel &promptMenu() const;
    ChattingInputViewModel &chattingInput() const;
    AIChattingInputViewModel &aiChattingInput() const;
    SettingsNavigationState &navigation() const;

    // Written to the store as it stands; the timeline store then holds it.
    Note add(Note note);
    Note addNote(const QString &content, const QDateTime &at, std::optional<Note::NoteType> type = Note::NoteType::text,
                 std::optional<QUuid> category = std::nullopt);
    // Sent as the composer sends: through the timeline store, first in the
    // timeline, so its row-level signals fire as in the application.
    Note send(Note note);
    Note sendText(const QString &content, const QDateTime &at, bool reply = false);
    Note sendChecklist(const QString &content, const QDateTime &at, const QString &title = QString());
    Note sendImages(int count, const QDateTime &at, const QString &content = QString());
    Note sendLink(const QString &url, const QDateTime &at, const QString &title = QString(),
                  const QString &description = QString());
    // A file note whose files lie in the attachment store; `imageName` adds an
    // image attachment beside them.
    Note addFileNote(const QDateTime &at, const QStringList &fileNames, const QString &imageName = QString());
    Comment addComment(const Note &note, const QString &text);
    // Each category is made a minute after the one before, so they list in the
    // order they were added.
    Category addCategory(const QString &name, const QString &color = QStringLiteral("#52C41A"), bool pinned = false);

    // As the store holds it now.
    Note stored(const QUuid &id);
    SystemSetting storedSetting();
    QList<AIServiceInstance> storedServices();
    QString absolutePath(const QString &relativePath) const;
    // Makes every write of the table fail, or work again.
    bool breakWrites(const QString &table);
    bool healWrites(const QString &table);

    // A picture of the given size and colour, encoded.
    static QByteArray png(const QSize &size, const QColor &color);
    static QByteArray jpeg(const QSize &size, const QColor &color);

private:
    QTemporaryDir m_dir;
    FaultySecretStore m_secrets;
    std::unique_ptr<QSettings> m_userDefaults;
    std::unique_ptr<QuillovaneApp> m_app;
    QWidget m_window;
    int m_categoriesMade = 0;
};
