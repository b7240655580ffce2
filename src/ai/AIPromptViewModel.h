#pragma once

#include "model/AIPrompt.h"
#include "model/StoreError.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>

class QSettings;
class Store;

// The prompt library: the built-in system and dictation prompts, rebuilt in memory
// at every launch, followed by the user's own stored prompts.
//
// A built-in prompt's id is derived from its fixed identifier, so notes that name it
// by promptId still find it after a restart. Its on/off switch is kept in the user
// defaults under that identifier, because the prompt itself is never stored.
class AIPromptViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<AIPrompt> prompts READ prompts NOTIFY promptsChanged)
    Q_PROPERTY(QList<AIPrompt> dictationPrompts READ dictationPrompts NOTIFY dictationPromptsChanged)
    Q_PROPERTY(QString newPromptTitle READ newPromptTitle WRITE setNewPromptTitle NOTIFY newPromptTitleChanged)

public:
    // Without userDefaults the application's QSettings are used.
    explicit AIPromptViewModel(Store &store, QSettings *userDefaults = nullptr, QObject *parent = nullptr);
    ~AIPromptViewModel() override;

    // The id every launch gives the built-in prompt with this identifier.
    static QUuid builtInPromptId(const QString &identifier);
    // The user-defaults key holding a built-in prompt's switch.
    static QString enabledSettingsKey(const QString &identifier);

    // The six system prompts in table order, then the user's prompts, newest first.
    QList<AIPrompt> prompts() const { return m_prompts; }
    // The built-in dictation prompt, then the user's dictation prompts, newest first.
    QList<AIPrompt> dictationPrompts() const { return m_dictationPrompts; }
    QList<AIPrompt> systemPrompts() const { return m_systemPrompts; }
    QList<AIPrompt> defaultDictationPrompts() const { return m_defaultDictationPrompts; }

    QString newPromptTitle() const { return m_newPromptTitle; }
    void setNewPromptTitle(const QString &title);

    void fetchPrompts();
    void addPrompt();
    void addDictationPrompt();
    void togglePromptEnabled(const AIPrompt &prompt);

    // The settings pages' edits and deletions of the user's own prompts. A failed
    // save leaves the lists as they were.
    StoreResult<void> savePrompt(const AIPrompt &prompt);
    StoreResult<void> deletePrompt(const AIPrompt &prompt);

signals:
    void promptsChanged();
    void dictationPromptsChanged();
    void newPromptTitleChanged();

private:
    QList<AIPrompt> makeDefaultDictationPrompts() const;
    QList<AIPrompt> makeSystemPrompts() const;
    void addUserPrompt(bool dictation);
    bool isBuiltIn(const QUuid &id) const;
    void replaceInLists(const AIPrompt &prompt);
    void publish(QList<AIPrompt> prompts, QList<AIPrompt> dictationPrompts);

    Store &m_store;
    std::unique_ptr<QSettings> m_ownDefaults;
    QSettings *m_userDefaults;
    QList<AIPrompt> m_prompts;
    QList<AIPrompt> m_dictationPrompts;
    QString m_newPromptTitle;
    QList<AIPrompt> m_defaultDictationPrompts;
    QList<AIPrompt> m_systemPrompts;
};
