#include "notes/PromptCommandRunner.h"

#include "ai/AIPromptViewModel.h"
#include "ai/AIServiceViewModel.h"
#include "model/ConsoleLine.h"
#include "model/Later.h"
#include "model/Store.h"
#include "model/WhenFinished.h"
#include "notes/ContentViewModel.h"

namespace {

// Blanks, tabs and other horizontal spaces; line breaks are not among them.
bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimHorizontalSpace(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text.at(begin)))
        ++begin;
    while (end > begin && isHorizontalSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

const QString todoPromptID = QStringLiteral("generate-todo");
// What Ask-AI answers in the same case.
constexpr const char *noServiceReply = "Please configure an AI service in Settings first.";

} // namespace

PromptCommandRunner::PromptCommandRunner(Store &store, ContentViewModel &contentViewModel,
                                         AIPromptViewModel *aiPromptViewModel, AIServiceViewModel *aiServiceViewModel,
                                         QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_contentViewModel(contentViewModel)
    , m_aiPromptViewModel(aiPromptViewModel)
    , m_aiServiceViewModel(aiServiceViewModel)
{
}

std::optional<PromptCommandRunner::PromptCommand> PromptCommandRunner::parsePromptCommand(const QString &messageText) const
{
    if (!messageText.startsWith(QStringLiteral("/[")))
        return std::nullopt;
    const qsizetype close = messageText.indexOf(QLatin1Char(']'));
    if (close < 0)
        return std::nullopt;
    // Used as typed: blanks inside the brackets are part of the title.
    const QString title = messageText.mid(2, close - 2);
    if (title.isEmpty())
        return std::nullopt;
    const QString text = trimHorizontalSpace(messageText.mid(close + 1));
    if (!m_aiPromptViewModel)
        return std::nullopt;
    for (const AIPrompt &prompt : m_aiPromptViewModel->prompts()) {
        if (prompt.enabled && prompt.title.compare(title, Qt::CaseInsensitive) == 0)
            return PromptCommand{prompt, text};
    }
    return std::nullopt;
}

std::optional<Note> PromptCommandRunner::runPromptCommand(const AIPrompt &prompt, const QString &text,
                                                          const std::optional<Category> &category,
                                                          const QDateTime &timestamp)
{
    const Note command = commandNote(prompt, text, category, timestamp);
    std::optional<Note> note = createNote(command.content, command.categoryId, Note::NoteType::text, prompt.id, false,
                                          timestamp);
    if (note)
        startReply(*note, text);
    return note;
}

Note PromptCommandRunner::commandNote(const AIPrompt &prompt, const QString &text,
                                      const std::optional<Category> &category, const QDateTime &timestamp) const
{
    const std::optional<Category> noteCategory = category ? category : m_contentViewModel.selectedCategory();
    const std::optional<QUuid> categoryId = noteCategory ? std::optional<QUuid>(noteCategory->id) : std::nullopt;
    // The prompt's own title, whatever letter case was typed.
    const QString content = trimHorizontalSpace(QStringLiteral("/[") + prompt.title + QStringLiteral("] ") + text);
    return Note(content, timestamp, std::nullopt, std::nullopt, existingCategory(categoryId), Note::NoteType::text,
                false, prompt.id);
}

void PromptCommandRunner::startReply(const Note &command, const QString &text)
{
    if (!command.promptId)
        return;
    // Later, as its own task: the send finishes (and the composer clears) first.
    Later::call(this, [this, promptId = *command.promptId, text, categoryId = command.categoryId] {
        processPromptWithAI(promptId, text, categoryId);
    });
}

void PromptCommandRunner::processPromptWithAI(const QUuid &promptId, const QString &text,
                                              const std::optional<QUuid> &categoryId)
{
    if (!m_aiPromptViewModel || !m_aiServiceViewModel)
        return;
    const QList<AIPrompt> prompts = m_aiPromptViewModel->prompts();
    const auto prompt = std::find_if(prompts.cbegin(), prompts.cend(),
                                     [&](const AIPrompt &p) { return p.id == promptId; });
    if (prompt == prompts.cend()) {
        printConsoleLine(QStringLiteral("Error: Prompt not found"));
        return;
    }
    // A key still on its way from the keyring is waited for.
    m_aiServiceViewModel->withDefaultService(
        this, [this, prompt = *prompt, text, categoryId](const std::optional<AIServiceInstance> &service) {
            runWithService(service, prompt, text, categoryId);
        });
}

void PromptCommandRunner::runWithService(const std::optional<AIServiceInstance> &service, const AIPrompt &prompt,
                                         const QString &text, const std::optional<QUuid> &categoryId)
{
    const QUuid promptId = prompt.id;
    if (!service) {
        printConsoleLine(QStringLiteral("Error: No default AI service configured"));
        // Otherwise the command would stand there without any answer.
        createNote(QString::fromLatin1(noServiceReply), categoryId, Note::NoteType::text, promptId, true,
                   QDateTime::currentDateTime());
        return;
    }
    const bool isTodo = prompt.systemPromptID == todoPromptID;
    whenFinished(m_dispatcher.runPrompt(*service, prompt, text), this,
                 [this, promptId, categoryId, isTodo](const LLMResult &result) {
                     const QDateTime now = QDateTime::currentDateTime();
                     if (result.success && result.text) {
                         const Note::NoteType type = isTodo ? Note::NoteType::event : Note::NoteType::text;
                         const QString content = isTodo ? ContentViewModel::convertToChecklist(*result.text)
                                                        : *result.text;
                         if (createNote(content, categoryId, type, promptId, true, now))
                             printConsoleLine(QStringLiteral("AI response saved successfully"));
                     } else if (result.error) {
                         const QString description = result.error->description();
                         printConsoleLine(QStringLiteral("AI service error: ") + description);
                         createNote(QStringLiteral("Error: ") + description, categoryId, Note::NoteType::text, promptId,
                                    true, now);
                     }
                 });
}

std::optional<Note> PromptCommandRunner::createNote(const QString &content, const std::optional<QUuid> &categoryId,
                                                    Note::NoteType type, const QUuid &promptId, bool isResponse,
                                                    const QDateTime &timestamp)
{
    // A reply can arrive after its category was deleted; it then has none, like
    // the category's other notes.
    const Note note(content, timestamp, std::nullopt, std::nullopt, existingCategory(categoryId), type, isResponse,
                    promptId);
    auto saved = m_contentViewModel.insertNewNote(note);
    if (!saved) {
        printConsoleLine(QStringLiteral("Error saving text note: ") + saved.error().description());
        return std::nullopt;
    }
    return note;
}

std::optional<QUuid> PromptCommandRunner::existingCategory(const std::optional<QUuid> &categoryId) const
{
    if (!categoryId)
        return std::nullopt;
    auto categories = m_store.fetchCategories();
    if (!categories)
        return categoryId; // let the save itself report the store's trouble
    for (const Category &c : *categories) {
        if (c.id == *categoryId)
            return categoryId;
    }
    return std::nullopt;
}
