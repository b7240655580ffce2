#pragma once

#include "ai/AIProviderDispatcher.h"
#include "model/AIPrompt.h"
#include "model/Category.h"
#include "model/Note.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <optional>

class AIPromptViewModel;
class AIServiceViewModel;
class ContentViewModel;
class Store;

// Prompt commands typed into the note composer: "/[", an enabled prompt's title,
// "]" and the text to run it on. The command is saved as a note naming the
// prompt; the default AI service's reply (or its failure) arrives later as a note
// of its own in the command note's category. The composer model owns one and
// hands it its text, the send's category and the send's time.
class PromptCommandRunner : public QObject
{
    Q_OBJECT

public:
    struct PromptCommand {
        AIPrompt prompt;
        QString text;
    };

    PromptCommandRunner(Store &store, ContentViewModel &contentViewModel, AIPromptViewModel *aiPromptViewModel,
                        AIServiceViewModel *aiServiceViewModel, QObject *parent = nullptr);

    void setProviderDispatcher(AIProviderDispatcher dispatcher) { m_dispatcher = std::move(dispatcher); }

    // The prompt a message names and the command's text, or nothing when the
    // message is no command (then it is sent as ordinary text).
    std::optional<PromptCommand> parsePromptCommand(const QString &messageText) const;

    // Saves the command note in the send's category (none given: the category the
    // timeline shows) and, once it is saved, starts the reply. Nothing when the
    // save failed; the failure is printed.
    std::optional<Note> runPromptCommand(const AIPrompt &prompt, const QString &text,
                                         const std::optional<Category> &category, const QDateTime &timestamp);
    // The two halves of that, for a send that saves the command note together
    // with its other notes: the note to save, and the reply once it is saved.
    Note commandNote(const AIPrompt &prompt, const QString &text, const std::optional<Category> &category,
                     const QDateTime &timestamp) const;
    void startReply(const Note &command, const QString &text);

    // Runs the prompt over the text with the default service and saves the reply
    // or error note into the given category (the command note's).
    void processPromptWithAI(const QUuid &promptId, const QString &text, const std::optional<QUuid> &categoryId);

private:
    void runWithService(const std::optional<AIServiceInstance> &service, const AIPrompt &prompt, const QString &text,
                        const std::optional<QUuid> &categoryId);
    std::optional<Note> createNote(const QString &content, const std::optional<QUuid> &categoryId, Note::NoteType type,
                                   const QUuid &promptId, bool isResponse, const QDateTime &timestamp);
    std::optional<QUuid> existingCategory(const std::optional<QUuid> &categoryId) const;

    Store &m_store;
    ContentViewModel &m_contentViewModel;
    QPointer<AIPromptViewModel> m_aiPromptViewModel;
    QPointer<AIServiceViewModel> m_aiServiceViewModel;
    AIProviderDispatcher m_dispatcher;
};
