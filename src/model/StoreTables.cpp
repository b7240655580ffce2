#include "model/StoreTables.h"

#include <QFile>

namespace StoreTables {

const StoreTable<Note> &notes()
{
    static const StoreTable<Note> table{
        QStringLiteral("Note"),
        {
            storeColumn("id", "TEXT PRIMARY KEY NOT NULL", &Note::id),
            storeColumn("content", "TEXT NOT NULL DEFAULT ''", &Note::content),
            storeColumn("timestamp", "INTEGER NOT NULL", &Note::timestamp),
            storeColumn("imageDataArray", "BLOB", &Note::imageDataArray, true),
            storeColumn("imagePreviewDataArray", "BLOB", &Note::imagePreviewDataArray, true),
            storeColumn("type", "TEXT DEFAULT 'text'", &Note::type),
            storeColumn("isCompleted", "INTEGER DEFAULT 0", &Note::isCompleted),
            storeColumn("isResponse", "INTEGER", &Note::isResponse),
            storeColumn("promptId", "TEXT", &Note::promptId),
            storeColumn("eventTitle", "TEXT", &Note::eventTitle),
            storeColumn("linkURL", "TEXT", &Note::linkURL),
            storeColumn("linkTitle", "TEXT", &Note::linkTitle),
            storeColumn("linkDescription", "TEXT", &Note::linkDescription),
            storeColumn("linkImageURL", "TEXT", &Note::linkImageURL),
            storeColumn("linkImageData", "BLOB", &Note::linkImageData, true),
            storeColumn("categoryId", "TEXT REFERENCES \"Category\"(\"id\") ON DELETE SET NULL", &Note::categoryId),
        },
        {QStringLiteral("CREATE INDEX \"NoteTimestamp\" ON \"Note\"(\"timestamp\")"),
         QStringLiteral("CREATE INDEX \"NoteCategory\" ON \"Note\"(\"categoryId\", \"timestamp\")"),
         // Counting the events of a year's notes read every row, pictures included.
         QStringLiteral("CREATE INDEX \"NoteType\" ON \"Note\"(\"type\")")},
    };
    return table;
}

const StoreTable<NoteAttachment> &attachments()
{
    static const StoreTable<NoteAttachment> table{
        QStringLiteral("NoteAttachment"),
        {
            storeColumn("id", "TEXT PRIMARY KEY NOT NULL", &NoteAttachment::id),
            storeColumn("createdAt", "INTEGER NOT NULL", &NoteAttachment::createdAt),
            storeColumn("kind", "TEXT NOT NULL DEFAULT 'file'", &NoteAttachment::kind),
            storeColumn("filename", "TEXT NOT NULL DEFAULT ''", &NoteAttachment::filename),
            storeColumn("contentType", "TEXT", &NoteAttachment::contentType),
            storeColumn("byteCount", "INTEGER NOT NULL DEFAULT 0", &NoteAttachment::byteCount),
            storeColumn("originalRelativePath", "TEXT NOT NULL DEFAULT ''", &NoteAttachment::originalRelativePath),
            storeColumn("previewRelativePath", "TEXT", &NoteAttachment::previewRelativePath),
            storeColumn("noteId", "TEXT REFERENCES \"Note\"(\"id\") ON DELETE CASCADE", &NoteAttachment::noteId),
        },
        {QStringLiteral("CREATE INDEX \"NoteAttachmentNote\" ON \"NoteAttachment\"(\"noteId\")")},
    };
    return table;
}

const StoreTable<Comment> &comments()
{
    static const StoreTable<Comment> table{
        QStringLiteral("Comment"),
        {
            storeColumn("id", "TEXT PRIMARY KEY NOT NULL", &Comment::id),
            storeColumn("content", "TEXT NOT NULL DEFAULT ''", &Comment::content),
            storeColumn("timestamp", "INTEGER NOT NULL", &Comment::timestamp),
            storeColumn("noteId", "TEXT REFERENCES \"Note\"(\"id\") ON DELETE CASCADE", &Comment::noteId),
        },
        {QStringLiteral("CREATE INDEX \"CommentNote\" ON \"Comment\"(\"noteId\")")},
    };
    return table;
}

const StoreTable<Category> &categories()
{
    static const StoreTable<Category> table{
        QStringLiteral("Category"),
        {
            storeColumn("id", "TEXT PRIMARY KEY NOT NULL", &Category::id),
            storeColumn("name", "TEXT NOT NULL DEFAULT ''", &Category::name),
            storeColumn("color", "TEXT NOT NULL DEFAULT '#007AFF'", &Category::color),
            storeColumn("createdAt", "INTEGER NOT NULL", &Category::createdAt),
            storeColumn("inputModeRawValue", "TEXT", &Category::inputModeRawValue),
            storeColumn("stickToTop", "INTEGER", &Category::stickToTop),
            storeColumn("polishTextForVoice", "INTEGER", &Category::polishTextForVoice),
        },
        {},
    };
    return table;
}

const StoreTable<SystemSetting> &settings()
{
    static const StoreTable<SystemSetting> table{
        QStringLiteral("SystemSetting"),
        {
            storeColumn("id", "TEXT PRIMARY KEY NOT NULL", &SystemSetting::id),
            storeColumn("themeRawValue", "TEXT NOT NULL DEFAULT 'system'", &SystemSetting::themeRawValue),
            storeColumn("hideDockIcon", "INTEGER NOT NULL DEFAULT 0", &SystemSetting::hideDockIcon),
            storeColumn("voiceTriggerKeyRawValue", "TEXT NOT NULL DEFAULT 'rightCommand'",
                        &SystemSetting::voiceTriggerKeyRawValue),
            storeColumn("voiceActivationModeRawValue", "TEXT NOT NULL DEFAULT 'toggle'",
                        &SystemSetting::voiceActivationModeRawValue),
            storeColumn("appleIntelligenceLocale", "TEXT", &SystemSetting::appleIntelligenceLocale),
            storeColumn("defaultPromptId", "TEXT", &SystemSetting::defaultPromptId),
            storeColumn("isUsingMode", "INTEGER", &SystemSetting::isUsingMode),
            storeColumn("inputModeRawValue", "TEXT", &SystemSetting::inputModeRawValue),
            storeColumn("enableDictionary", "INTEGER", &SystemSetting::enableDictionary),
            storeColumn("showCalendar", "INTEGER", &SystemSetting::showCalendar),
            storeColumn("enableGlobalVoiceInput", "INTEGER", &SystemSetting::enableGlobalVoiceInput),
            storeColumn("preloadDefaultModel", "INTEGER", &SystemSetting::preloadDefaultModel),
            storeColumn("selectedMicrophoneId", "TEXT", &SystemSetting::selectedMicrophoneId),
            storeColumn("polishTextForVoice", "INTEGER", &SystemSetting::polishTextForVoice),
            storeColumn("selectedDictationPromptId", "TEXT", &SystemSetting::selectedDictationPromptId),
            storeColumn("selectedVoiceInputAIServiceId", "TEXT", &SystemSetting::selectedVoiceInputAIServiceId),
        },
        {},
    };
    return table;
}

const StoreTable<AIPrompt> &prompts()
{
    static const StoreTable<AIPrompt> table{
        QStringLiteral("AIPrompt"),
        {
            storeColumn("id", "TEXT PRIMARY KEY NOT NULL", &AIPrompt::id),
            storeColumn("title", "TEXT NOT NULL DEFAULT ''", &AIPrompt::title),
            storeColumn("promptText", "TEXT NOT NULL DEFAULT ''", &AIPrompt::promptText),
            storeColumn("createdAt", "INTEGER NOT NULL", &AIPrompt::createdAt),
            storeColumn("updatedAt", "INTEGER NOT NULL", &AIPrompt::updatedAt),
            storeColumn("enabled", "INTEGER NOT NULL DEFAULT 1", &AIPrompt::enabled),
            storeColumn("helpText", "TEXT", &AIPrompt::helpText),
            storeColumn("isSystemPrompt", "INTEGER NOT NULL DEFAULT 0", &AIPrompt::isSystemPrompt),
            storeColumn("systemPromptID", "TEXT", &AIPrompt::systemPromptID),
            storeColumn("systemPromptIcon", "TEXT", &AIPrompt::systemPromptIcon),
            storeColumn("systemPromptOrder", "INTEGER NOT NULL DEFAULT 0", &AIPrompt::systemPromptOrder),
            storeColumn("isDictationPrompt", "INTEGER NOT NULL DEFAULT 0", &AIPrompt::isDictationPrompt),
            storeColumn("isDefaultDictationPrompt", "INTEGER NOT NULL DEFAULT 0", &AIPrompt::isDefaultDictationPrompt),
            storeColumn("dictationPromptID", "TEXT", &AIPrompt::dictationPromptID),
            storeColumn("dictationPromptIcon", "TEXT", &AIPrompt::dictationPromptIcon),
            storeColumn("dictationPromptOrder", "INTEGER NOT NULL DEFAULT 0", &AIPrompt::dictationPromptOrder),
        },
        {},
    };
    return table;
}

// No key column: API keys live in the secret store.
const StoreTable<AIServiceInstance> &services()
{
    static const StoreTable<AIServiceInstance> table{
        QStringLiteral("AIServiceInstance"),
        {
            storeColumn("id", "TEXT PRIMARY KEY NOT NULL", &AIServiceInstance::id),
            storeColumn("name", "TEXT", &AIServiceInstance::name),
            storeColumn("providerRawValue", "TEXT NOT NULL DEFAULT 'OpenAI'", &AIServiceInstance::providerRawValue),
            storeColumn("modelName", "TEXT NOT NULL DEFAULT ''", &AIServiceInstance::modelName),
            storeColumn("endpointURL", "TEXT", &AIServiceInstance::endpointURL),
            storeColumn("isDefault", "INTEGER NOT NULL DEFAULT 0", &AIServiceInstance::isDefault),
            storeColumn("createdAt", "INTEGER NOT NULL", &AIServiceInstance::createdAt),
            storeColumn("updatedAt", "INTEGER NOT NULL", &AIServiceInstance::updatedAt),
        },
        {},
    };
    return table;
}

const StoreTable<DictionaryEntry> &dictionaryEntries()
{
    static const StoreTable<DictionaryEntry> table{
        QStringLiteral("DictionaryEntry"),
        {
            storeColumn("id", "TEXT PRIMARY KEY NOT NULL", &DictionaryEntry::id),
            storeColumn("sourceWord", "TEXT NOT NULL DEFAULT ''", &DictionaryEntry::sourceWord),
            storeColumn("targetWord", "TEXT NOT NULL DEFAULT ''", &DictionaryEntry::targetWord),
            storeColumn("isCaseSensitive", "INTEGER NOT NULL DEFAULT 0", &DictionaryEntry::isCaseSensitive),
            storeColumn("isEnabled", "INTEGER NOT NULL DEFAULT 1", &DictionaryEntry::isEnabled),
            storeColumn("dateCreated", "INTEGER NOT NULL", &DictionaryEntry::dateCreated),
            storeColumn("dateModified", "INTEGER NOT NULL", &DictionaryEntry::dateModified),
        },
        {},
    };
    return table;
}

const StoreTable<AIMessage> &messages()
{
    static const StoreTable<AIMessage> table{
        QStringLiteral("AIMessage"),
        {
            storeColumn("id", "TEXT PRIMARY KEY NOT NULL", &AIMessage::id),
            storeColumn("content", "TEXT NOT NULL DEFAULT ''", &AIMessage::content),
            storeColumn("timestamp", "INTEGER NOT NULL", &AIMessage::timestamp),
            storeColumn("role", "TEXT NOT NULL DEFAULT 'user'", &AIMessage::role),
            storeColumn("providerRawValue", "TEXT", &AIMessage::providerRawValue),
            storeColumn("promptTitle", "TEXT", &AIMessage::promptTitle),
        },
        {QStringLiteral("CREATE INDEX \"AIMessageTimestamp\" ON \"AIMessage\"(\"timestamp\")")},
    };
    return table;
}

// The picked paths as the file system names them, byte for byte.
const StoreTable<PendingSend> &pendingSends()
{
    static const StoreTable<PendingSend> table{
        QStringLiteral("PendingSend"),
        {
            storeColumn("id", "TEXT PRIMARY KEY NOT NULL", &PendingSend::id),
            storeColumn("sentAt", "INTEGER NOT NULL", &PendingSend::sentAt),
            storeColumn("text", "TEXT NOT NULL DEFAULT ''", &PendingSend::text),
            storeColumn("categoryId", "TEXT", &PendingSend::categoryId),
            storeColumn("isEvent", "INTEGER NOT NULL DEFAULT 0", &PendingSend::isEvent),
            StoreColumn<PendingSend>{QStringLiteral("paths"), QStringLiteral("BLOB"),
                                     [](sqlite3_stmt *s, int i, const PendingSend &r) {
                                         QList<QByteArray> names;
                                         for (const QString &path : r.paths)
                                             names << QFile::encodeName(path);
                                         return StoreCodec::bindSql(s, i, names);
                                     },
                                     [](PendingSend &r, sqlite3_stmt *s, int i) {
                                         QList<QByteArray> names;
                                         StoreCodec::readSql(s, i, names);
                                         r.paths.clear();
                                         for (const QByteArray &name : std::as_const(names))
                                             r.paths << QFile::decodeName(name);
                                     },
                                     false},
        },
        {},
    };
    return table;
}

namespace {
template <typename R>
void addTable(QStringList &out, const StoreTable<R> &table)
{
    out << table.createSql();
    out << table.indexes;
}
template <typename R>
void addColumns(QHash<QString, QStringList> &out, const StoreTable<R> &table)
{
    QStringList names;
    for (const auto &column : table.columns)
        names << column.name;
    out.insert(table.name, names);
}
} // namespace

QHash<QString, QStringList> columnNames()
{
    QHash<QString, QStringList> out;
    addColumns(out, notes());
    addColumns(out, attachments());
    addColumns(out, categories());
    addColumns(out, settings());
    addColumns(out, prompts());
    addColumns(out, services());
    addColumns(out, dictionaryEntries());
    addColumns(out, messages());
    addColumns(out, comments());
    addColumns(out, pendingSends());
    return out;
}

QStringList schema()
{
    QStringList out;
    addTable(out, notes());
    addTable(out, attachments());
    addTable(out, categories());
    addTable(out, settings());
    addTable(out, prompts());
    addTable(out, services());
    addTable(out, dictionaryEntries());
    addTable(out, messages());
    addTable(out, comments());
    addTable(out, pendingSends());
    return out;
}

QStringList addedTables()
{
    QStringList out;
    addTable(out, pendingSends());
    return out;
}

QStringList addedTableNames()
{
    return {pendingSends().name};
}

QStringList tableNames()
{
    return {notes().name,    attachments().name,       categories().name, settings().name, prompts().name,
            services().name, dictionaryEntries().name, messages().name,   comments().name, pendingSends().name};
}

} // namespace StoreTables
