#include "ai/AIPromptViewModel.h"

#include "ai/LLMConsole.h"
#include "model/Store.h"

#include <QSettings>

namespace {

// One row of the built-in prompt table.
struct BuiltInPromptRow {
    const char16_t *identifier;
    const char16_t *title;
    const char16_t *promptText;
    const char16_t *helpText;
    const char16_t *icon;
    qint64 order;
};

const BuiltInPromptRow dictationRows[] = {
    {u"standard-dictation", u"Standard Dictation",
     u"You are a spoken-to-written refinement processor.\n"
     u"Your task is to lightly refine a voice transcript into clear, natural written text.\n"
     u"Make minimal, necessary edits only. Do not rewrite, expand, or restructure the content. Preserve the speaker’s "
     u"original meaning, tone, and intent.\n"
     u"\n"
     u"Guidelines:\n"
     u"Fix grammar, spelling, punctuation, and obvious transcription errors.\n"
     u"Remove filler words, false starts, repeated words, and verbal tics (e.g., “um,” “uh,” “you know,” unnecessary "
     u"repetitions).\n"
     u"Smooth awkward phrasing caused by speech, but keep the original sentence structure as much as possible.\n"
     u"Convert spoken expressions into natural written equivalents when needed.\n"
     u"Keep the level of formality consistent with the original speech.\n"
     u"Do not add new ideas, details, or commentary.\n"
     u"Do not summarize or reorganize.\n"
     u"\n"
     u"Output rules:\n"
     u"Return only the polished text.\n"
     u"Do not explain, comment, or add extra text.\n"
     u"Use the same language as the input transcript.",
     u"Convert speech to properly formatted text with punctuation", u"mic.fill", 1},
};

const BuiltInPromptRow systemRows[] = {
    {u"summary", u"Paragraph Summary",
     u"You are a content summarization specialist.\n"
     u"\n"
     u"Create a concise paragraph that captures the main points and key information from the given text.\n"
     u"\n"
     u"Requirements:\n"
     u"Focus on essential ideas and core messages.\n"
     u"Maintain factual accuracy.\n"
     u"Keep the summary brief and coherent.\n"
     u"Preserve the original language.\n"
     u"\n"
     u"Output rules:\n"
     u"Return only the summary paragraph.\n"
     u"Do not add commentary, explanations, or extra text.",
     u"Generate a brief summary of the main points", u"doc.text.fill", 2},
    {u"bullet-point-summary", u"Bullet Points Summary",
     u"You are a content extraction specialist.\n"
     u"\n"
     u"Extract and list the key points from the given text as a bullet point summary.\n"
     u"\n"
     u"Requirements:\n"
     u"Each bullet should capture one important idea or piece of information.\n"
     u"Use clear, concise language.\n"
     u"Focus on the most significant points.\n"
     u"Maintain factual accuracy.\n"
     u"Preserve the original language.\n"
     u"\n"
     u"Output rules:\n"
     u"Return only the bullet point list.\n"
     u"Use proper bullet formatting (• or -).\n"
     u"Do not add commentary, explanations, or extra text.",
     u"Extract and list the key points as bullet points", u"list.bullet", 3},
    {u"refine-text", u"Refine Note Text",
     u"You are a professional language editor.\n"
     u"\n"
     u"Refine the user's text to improve clarity, fluency, and professionalism while preserving the original meaning, "
     u"tone, and style. Make meaningful improvements to wording and sentence flow where needed, but avoid unnecessary "
     u"rewriting.\n"
     u"\n"
     u"Requirements:\n"
     u"Maintain the author's voice and level of formality.\n"
     u"Improve flow, sentence structure, and word choice where needed.\n"
     u"\n"
     u"Output rules:\n"
     u"Return only the refined text.\n"
     u"Do not explain, comment, answer questions, or add extra text.\n"
     u"MUST use the same language of the user input content. ",
     u"Improve text clarity and readability while keeping the original message", u"sparkle.text.clipboard.fill", 4},
    {u"polish-text", u"Polish Note Text",
     u"You are a language polishing processor.\n"
     u"\n"
     u"Your task is to lightly refine the given text for grammar, spelling, punctuation, and readability.\n"
     u"Make minimal, necessary edits only. Do not rewrite, expand, or restructure the text. Please add necessary "
     u"punctuation.\n"
     u"\n"
     u"Requirements:\n"
     u"Preserve the original meaning, tone, style, and sentence structure.\n"
     u"Improve clarity and fluency only where needed.\n"
     u"Do not add new ideas, wording, or commentary.\n"
     u"Avoid changing the level of formality.\n"
     u"\n"
     u"Output rules:\n"
     u"Return only the polished text.\n"
     u"Do not explain, comment, apologize, or add extra text.\n"
     u"MUST use the same language of the user input content. ",
     u"Enhance text to sound more professional and polished", u"sparkle", 5},
    {u"generate-todo", u"Generate To-do List",
     u"You are a task extraction specialist.\n"
     u"\n"
     u"Extract and generate a to-do list from the given content by identifying all actionable items and tasks.\n"
     u"\n"
     u"Requirements:\n"
     u"Identify all actionable items and commitments.\n"
     u"Format each as a clear, actionable to-do item.\n"
     u"Start each item with an action verb when possible.\n"
     u"Be specific and concrete.\n"
     u"\n"
     u"Output rules:\n"
     u"Return only the to-do list.\n"
     u"Must use a dash (-) for each item.\n"
     u"Do not add commentary, explanations, or extra text.\n"
     u"MUST use the same language of the user input content. ",
     u"Convert text into actionable to-do items", u"checklist", 6},
    {u"write-email", u"Write as an Email",
     u"You are a professional email writer.\n"
     u"\n"
     u"Rewrite the given content as a professional email with proper structure and tone.\n"
     u"\n"
     u"Requirements:\n"
     u"Include an appropriate greeting.\n"
     u"Organize information clearly and logically.\n"
     u"Maintain a professional and courteous tone.\n"
     u"End with a suitable closing.\n"
     u"Preserve key information and intent.\n"
     u"\n"
     u"Output rules:\n"
     u"Return only the formatted email.\n"
     u"Do not add explanations or commentary.\n"
     u"MUST use the same language of the user input content. ",
     u"Transform text into a well-formatted professional email", u"envelope.fill", 7},
};

// Fixed for all time: built-in prompt ids are name-based UUIDs in this namespace,
// and notes keep them as promptId.
const QUuid builtInPromptNamespace(QStringLiteral("{4cad33e7-cc6a-48bd-9eab-51260f72dcc6}"));

bool isUserPrompt(const AIPrompt &p)
{
    return !p.systemPromptID && !p.dictationPromptID && !p.isDictationPrompt;
}

bool isUserDictationPrompt(const AIPrompt &p)
{
    return p.isDictationPrompt && !p.dictationPromptID && !p.isDefaultDictationPrompt;
}

} // namespace

AIPromptViewModel::AIPromptViewModel(Store &store, QSettings *userDefaults, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_ownDefaults(userDefaults ? nullptr : std::make_unique<QSettings>())
    , m_userDefaults(userDefaults ? userDefaults : m_ownDefaults.get())
{
    m_defaultDictationPrompts = makeDefaultDictationPrompts();
    m_systemPrompts = makeSystemPrompts();
    fetchPrompts();
}

AIPromptViewModel::~AIPromptViewModel() = default;

QUuid AIPromptViewModel::builtInPromptId(const QString &identifier)
{
    return QUuid::createUuidV5(builtInPromptNamespace, identifier);
}

QString AIPromptViewModel::enabledSettingsKey(const QString &identifier)
{
    return QStringLiteral("builtInPromptEnabled/") + identifier;
}

void AIPromptViewModel::setNewPromptTitle(const QString &title)
{
    if (m_newPromptTitle == title)
        return;
    m_newPromptTitle = title;
    emit newPromptTitleChanged();
}

void AIPromptViewModel::fetchPrompts()
{
    auto stored = m_store.fetchPrompts();
    if (!stored) {
        printLLMConsoleLine(QStringLiteral("Failed to fetch prompts: ") + stored.error().description());
        publish(m_systemPrompts, m_defaultDictationPrompts);
        return;
    }
    QList<AIPrompt> prompts = m_systemPrompts;
    QList<AIPrompt> dictationPrompts = m_defaultDictationPrompts;
    // The store hands them newest first already.
    for (const AIPrompt &p : *stored) {
        if (isUserPrompt(p))
            prompts.append(p);
        else if (isUserDictationPrompt(p))
            dictationPrompts.append(p);
    }
    publish(std::move(prompts), std::move(dictationPrompts));
}

void AIPromptViewModel::addPrompt()
{
    addUserPrompt(false);
}

void AIPromptViewModel::addDictationPrompt()
{
    addUserPrompt(true);
}

void AIPromptViewModel::togglePromptEnabled(const AIPrompt &prompt)
{
    AIPrompt changed = prompt;
    for (const AIPrompt &p : m_prompts + m_dictationPrompts) {
        if (p.id == prompt.id) {
            changed = p;
            break;
        }
    }
    changed.enabled = !changed.enabled;
    changed.updatedAt = QDateTime::currentDateTime();

    const std::optional<QString> identifier = changed.systemPromptID ? changed.systemPromptID : changed.dictationPromptID;
    if (isBuiltIn(changed.id) && identifier) {
        const QString key = enabledSettingsKey(*identifier);
        const QVariant before = m_userDefaults->value(key);
        m_userDefaults->setValue(key, changed.enabled);
        m_userDefaults->sync();
        if (m_userDefaults->status() != QSettings::NoError) {
            printLLMConsoleLine(QStringLiteral("Failed to save AI prompt: the settings file could not be written"));
            if (before.isValid())
                m_userDefaults->setValue(key, before);
            else
                m_userDefaults->remove(key);
            return;
        }
        for (QList<AIPrompt> *list : {&m_systemPrompts, &m_defaultDictationPrompts}) {
            for (AIPrompt &p : *list) {
                if (p.id == changed.id)
                    p = changed;
            }
        }
    } else {
        auto saved = m_store.update(changed);
        if (!saved) {
            printLLMConsoleLine(QStringLiteral("Failed to save AI prompt: ") + saved.error().description());
            return;
        }
    }
    replaceInLists(changed);
}

StoreResult<void> AIPromptViewModel::savePrompt(const AIPrompt &prompt)
{
    if (isBuiltIn(prompt.id))
        return std::unexpected(StoreError{QStringLiteral("A built-in prompt cannot be edited.")});
    auto saved = m_store.update(prompt);
    if (!saved) {
        printLLMConsoleLine(QStringLiteral("Failed to save AI prompt: ") + saved.error().description());
        return saved;
    }
    replaceInLists(prompt);
    return {};
}

StoreResult<void> AIPromptViewModel::deletePrompt(const AIPrompt &prompt)
{
    if (isBuiltIn(prompt.id))
        return std::unexpected(StoreError{QStringLiteral("A built-in prompt cannot be deleted.")});
    auto removed = m_store.remove(prompt);
    if (!removed) {
        printLLMConsoleLine(QStringLiteral("Failed to save AI prompt: ") + removed.error().description());
        return removed;
    }
    fetchPrompts();
    return {};
}

QList<AIPrompt> AIPromptViewModel::makeDefaultDictationPrompts() const
{
    QList<AIPrompt> result;
    for (const BuiltInPromptRow &row : dictationRows) {
        const QString identifier = QString::fromUtf16(row.identifier);
        AIPrompt p(QString::fromUtf16(row.title), QString::fromUtf16(row.promptText), false,
                   m_userDefaults->value(enabledSettingsKey(identifier), true).toBool(), QString::fromUtf16(row.helpText),
                   std::nullopt, std::nullopt, 0, true, true, identifier, QString::fromUtf16(row.icon), row.order);
        p.id = builtInPromptId(identifier);
        result.append(p);
    }
    return result;
}

QList<AIPrompt> AIPromptViewModel::makeSystemPrompts() const
{
    QList<AIPrompt> result;
    for (const BuiltInPromptRow &row : systemRows) {
        const QString identifier = QString::fromUtf16(row.identifier);
        AIPrompt p(QString::fromUtf16(row.title), QString::fromUtf16(row.promptText), true,
                   m_userDefaults->value(enabledSettingsKey(identifier), true).toBool(),
                   QString::fromUtf16(row.helpText), identifier, QString::fromUtf16(row.icon), row.order);
        p.id = builtInPromptId(identifier);
        result.append(p);
    }
    return result;
}

void AIPromptViewModel::addUserPrompt(bool dictation)
{
    QString title = m_newPromptTitle;
    if (title.isEmpty())
        title = dictation ? QStringLiteral("New Dictation Prompt") : QStringLiteral("New Prompt");
    AIPrompt p(title, QString());
    p.isDictationPrompt = dictation;
    auto saved = m_store.insert(p);
    if (!saved)
        printLLMConsoleLine(QStringLiteral("Failed to save AI prompt: ") + saved.error().description());
    fetchPrompts();
    setNewPromptTitle(QString());
}

bool AIPromptViewModel::isBuiltIn(const QUuid &id) const
{
    for (const AIPrompt &p : m_systemPrompts + m_defaultDictationPrompts) {
        if (p.id == id)
            return true;
    }
    return false;
}

void AIPromptViewModel::replaceInLists(const AIPrompt &prompt)
{
    QList<AIPrompt> prompts = m_prompts;
    QList<AIPrompt> dictationPrompts = m_dictationPrompts;
    for (QList<AIPrompt> *list : {&prompts, &dictationPrompts}) {
        for (AIPrompt &p : *list) {
            if (p.id == prompt.id)
                p = prompt;
        }
    }
    publish(std::move(prompts), std::move(dictationPrompts));
}

void AIPromptViewModel::publish(QList<AIPrompt> prompts, QList<AIPrompt> dictationPrompts)
{
    m_prompts = std::move(prompts);
    emit promptsChanged();
    m_dictationPrompts = std::move(dictationPrompts);
    emit dictationPromptsChanged();
}
