#include "voice/DictionaryViewModel.h"

#include "model/ConsoleLine.h"
#include "model/Store.h"
#include "voice/VoiceSettings.h"

#include <QDateTime>
#include <QUuid>

DictionaryViewModel::DictionaryViewModel(Store &store, VoiceSettings *settings, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_settings(settings)
{
    fetchEntries();
}

void DictionaryViewModel::fetchEntries()
{
    const StoreResult<QList<DictionaryEntry>> fetched = m_store.fetchDictionaryEntries();
    m_entries = fetched ? *fetched : QList<DictionaryEntry>();
    emit entriesChanged();
}

QString DictionaryViewModel::replaceAll(const QString &text, const QString &sourceWord, const QString &targetWord,
                                        bool isCaseSensitive)
{
    // Compared in one normal form, so that a letter with a combining accent
    // matches the same letter written precomposed.
    const QString pattern = sourceWord.normalized(QString::NormalizationForm_C);
    if (pattern.isEmpty())
        return text;
    QString result = text.normalized(QString::NormalizationForm_C);
    return result.replace(pattern, targetWord, isCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

QString DictionaryViewModel::applyReplacements(const QString &text) const
{
    if (m_settings && m_settings->enableDictionary() == std::optional(false))
        return text;
    QString result = text;
    for (const DictionaryEntry &entry : m_entries) {
        if (entry.isEnabled)
            result = replaceAll(result, entry.sourceWord, entry.targetWord, entry.isCaseSensitive);
    }
    return result;
}

bool DictionaryViewModel::save(const std::function<void(StoreTransaction &)> &work)
{
    const StoreResult<void> saved = m_store.write(work);
    if (!saved) {
        printConsoleLine(QStringLiteral("Failed to save dictionary entry: ") + saved.error().description());
        return false;
    }
    fetchEntries();
    return true;
}

bool DictionaryViewModel::addEntry(const QString &sourceWord, const QString &targetWord, bool isCaseSensitive,
                                   bool isEnabled)
{
    const DictionaryEntry entry(sourceWord, targetWord, isCaseSensitive, isEnabled);
    return save([&entry](StoreTransaction &transaction) { transaction.insert(entry); });
}

bool DictionaryViewModel::updateEntry(const DictionaryEntry &entry)
{
    DictionaryEntry changed = entry;
    changed.dateModified = QDateTime::currentDateTime();
    return save([&changed](StoreTransaction &transaction) { transaction.update(changed); });
}

bool DictionaryViewModel::deleteEntries(const QList<QString> &ids)
{
    return save([&ids](StoreTransaction &transaction) {
        for (const QString &id : ids)
            transaction.removeDictionaryEntry(id);
    });
}

bool DictionaryViewModel::setCaseSensitive(const QList<DictionaryEntry> &entries, bool value)
{
    return setFlagOnAllEntries(entries, value, Flag::caseSensitive);
}

bool DictionaryViewModel::setEnabled(const QList<DictionaryEntry> &entries, bool value)
{
    return setFlagOnAllEntries(entries, value, Flag::enabled);
}

bool DictionaryViewModel::setFlagOnAllEntries(const QList<DictionaryEntry> &entries, bool value, Flag flag)
{
    return save([&](StoreTransaction &transaction) {
        for (DictionaryEntry entry : entries) {
            (flag == Flag::caseSensitive ? entry.isCaseSensitive : entry.isEnabled) = value;
            entry.dateModified = QDateTime::currentDateTime();
            transaction.update(entry);
        }
    });
}

bool DictionaryViewModel::importEntries(const QList<ImportRow> &rows)
{
    // Each row gets its own creation time, later than the one before, so the
    // rows apply in file order after every older entry.
    QDateTime now = QDateTime::currentDateTime();
    if (!m_entries.isEmpty() && now <= m_entries.last().dateCreated)
        now = m_entries.last().dateCreated.addMSecs(1);
    QList<DictionaryEntry> made;
    made.reserve(rows.size());
    for (const ImportRow &row : rows) {
        DictionaryEntry entry(row.sourceWord, row.targetWord, row.isCaseSensitive, row.isEnabled);
        entry.dateCreated = now;
        entry.dateModified = now;
        now = now.addMSecs(1);
        made.append(entry);
    }
    return save([&made](StoreTransaction &transaction) {
        for (const DictionaryEntry &entry : made)
            transaction.insert(entry);
    });
}
