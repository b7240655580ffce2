#include "voice/DictionaryViewModel.h"

#include "model/ConsoleLine.h"
#include "model/Store.h"
#include "voice/DictionaryCsv.h"
#include "voice/DictionaryCsvReader.h"
#include "voice/VoiceSettings.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QSaveFile>
#include <QThread>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace {

const QString importFailedText = QStringLiteral("Failed to import: ");
const QString notAFileText = QStringLiteral(
    "“%1” is not a file that can be imported (it is a folder, a device, a pipe or a socket).");
const QString importSaveFailed = QStringLiteral("The entries could not be saved; the dictionary is unchanged.");

// The file is read and written in pieces of this size: memory stays bounded by
// the entries themselves, and progress moves at least this often.
constexpr qint64 importPiece = 64 * 1024;
constexpr int progressSteps = 1000;

// Runs on the dictionary's worker thread, on a store connection of its own.
// Every entry of one import is created at the same moment, the moment the
// person chose the file; the store's order keeps them in file order. The
// result is the whole list with the new entries in their place, so that the
// window only has to take it: moving a million entries into place holds the
// window for half a second. Rows go into the store and the list as their
// records end, so that the file's rows are never held all at once.
void readAndSave(QPromise<DictionaryViewModel::ImportResult> &promise, const QString &storePath,
                 const QString &filePath, const QDateTime &created, DictionaryEntryList before)
{
    DictionaryViewModel::ImportResult result;
    const qint64 createdMs = DictionaryEntryList::msecs(created);
    result.importedFrom = before.placeFor(createdMs);
    const DictionaryEntryList after = before.mid(result.importedFrom);
    result.entries = before.mid(0, result.importedFrom);
    // Let go at once: while the window's list is shared with this one, the
    // window's first change to it would copy it whole.
    before = {};
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        result.readError = file.errorString();
        promise.addResult(result);
        return;
    }
    auto store = Store::openWorker(storePath);
    if (!store) {
        result.saveError = store.error().description();
        promise.addResult(result);
        return;
    }
    promise.setProgressRange(0, progressSteps);
    const qint64 size = file.size();
    qint64 read = 0;
    DictionaryCsvReader reader;
    auto saved = (*store)->writeInSteps([&](StoreTransaction &tx) -> std::expected<bool, StoreError> {
        const QByteArray piece = file.read(importPiece);
        if (piece.isEmpty() && file.error() != QFileDevice::NoError) {
            result.readError = file.errorString();
            return std::unexpected(StoreError{result.readError});
        }
        const bool more = !piece.isEmpty() && !reader.hasFailed();
        reader.feed(piece);
        if (!more || reader.hasFailed()) {
            if (auto finished = reader.finish(); !finished) {
                result.readError = finished.error();
                return std::unexpected(StoreError{result.readError});
            }
        }
        const QList<DictionaryCsv::Row> rows = reader.takeRows();
        // Growing the list of a million entries step by step would hold it
        // twice at each step: the first piece tells roughly how many come.
        // Room reserved and never written takes no memory.
        if (read == 0 && !rows.isEmpty() && size > piece.size())
            result.entries.reserve(result.entries.size() + after.size()
                                   + qsizetype(rows.size() * (size / double(piece.size())) * 1.2));
        DictionaryEntry entry{StoreRowTag{}};
        entry.dateCreated = created;
        entry.dateModified = created;
        for (const DictionaryCsv::Row &row : rows) {
            const QUuid id = QUuid::createUuid();
            entry.id = id.toString(QUuid::WithoutBraces).toUpper();
            entry.sourceWord = row.sourceWord;
            entry.targetWord = row.targetWord;
            entry.isCaseSensitive = row.isCaseSensitive;
            entry.isEnabled = row.isEnabled;
            tx.insert(entry);
            result.entries.append(id, row.sourceWord, row.targetWord, row.isCaseSensitive, row.isEnabled, createdMs,
                                  createdMs);
        }
        read += piece.size();
        if (size > 0)
            promise.setProgressValue(int(std::min<qint64>(read, size) * progressSteps / size));
        return more;
    });
    if (!saved) {
        if (result.readError.isEmpty())
            result.saveError = saved.error().description();
        result.entries = {};
        promise.addResult(std::move(result));
        return;
    }
    result.importedCount = result.entries.size() - result.importedFrom;
    result.skippedCount = reader.skippedCount();
    result.skippedLines = reader.firstSkippedLines();
    result.entries.insert(result.entries.size(), after);
    promise.addResult(std::move(result));
}

// Rows made while a read ran that are looked for at the end of what it read:
// a person adds a few; a comparison of many would hold the window.
constexpr qsizetype keptRowsCompared = 1'000;

// The list a read brings, waited for off the window's thread, whose waiting
// would freeze it; there, and when the read was cut short, the list as it was.
DictionaryEntryList settled(QFuture<DictionaryEntryList> read, const DictionaryEntryList &before, const QThread *window)
{
    if (!read.isFinished()) {
        if (QThread::currentThread() == window)
            return before;
        read.waitForFinished();
    }
    return read.resultCount() > 0 ? read.result() : before;
}

// The whole list for a file that must hold every entry: the read under way
// waited for, or none when that read was cut short or failed, since the list
// as it was before may lack the stored entries.
std::optional<DictionaryEntryList> wholeList(QFuture<DictionaryEntryList> read, bool reading,
                                             const DictionaryEntryList &before)
{
    if (!reading)
        return before;
    read.waitForFinished();
    if (read.resultCount() == 0)
        return std::nullopt;
    return read.result();
}

const QString unreadText = QStringLiteral("the dictionary could not be read");

} // namespace

DictionaryViewModel::DictionaryViewModel(Store &store, VoiceSettings *settings, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_settings(settings)
{
    m_worker.setMaxThreadCount(1);
    connect(&m_import, &QFutureWatcherBase::progressValueChanged, this, [this](int value) {
        m_importProgress = double(value) / progressSteps;
        emit importProgressChanged();
    });
    connect(&m_import, &QFutureWatcherBase::finished, this, &DictionaryViewModel::finishImport);
    connect(&m_reader, &QFutureWatcherBase::finished, this, &DictionaryViewModel::finishRead);
    fetchEntries();
}

DictionaryViewModel::~DictionaryViewModel()
{
    *m_stopReads = true;
    m_worker.waitForDone();
}

void DictionaryViewModel::fetchEntries()
{
    auto begun = std::make_shared<std::atomic<bool>>(false);
    m_readBegun = begun;
    m_reading = true;
    // On the dictionary's one thread, so that an import asked for later is
    // read after it; on a connection of its own, made and ended there.
    // A read cut short or failed brings no list at all, rather than an empty
    // one that would pass for a dictionary without entries.
    m_reader.setFuture(QtConcurrent::run(
        &m_worker, [begun, stop = m_stopReads, path = m_store.path()](QPromise<DictionaryEntryList> &promise) {
            *begun = true;
            if (*stop)
                return;
            auto store = Store::openWorker(path, stop.get());
            if (!store)
                return;
            const StoreResult<QList<DictionaryEntry>> fetched = (*store)->fetchDictionaryEntries();
            if (!fetched)
                return;
            DictionaryEntryList entries;
            entries.reserve(fetched->size());
            for (const DictionaryEntry &entry : *fetched)
                entries.append(entry);
            promise.addResult(std::move(entries));
        }));
}

void DictionaryViewModel::finishRead()
{
    // A finished read that was replaced by a later one may still report here.
    const QFuture<DictionaryEntryList> read = m_reader.future();
    if (!m_reading || !read.isFinished())
        return;
    m_reading = false;
    m_readBegun.reset();
    // Taken as it is: the list shares its rows with the read's.
    DictionaryEntryList arrived = read.resultCount() > 0 ? read.result() : DictionaryEntryList();
    // The read lets go of its copy, or the next change would copy every row.
    m_reader.setFuture(QFuture<DictionaryEntryList>());
    // Entries made while the first read ran are the newest: they end the list
    // read. Told as the stored ones coming in before them, an entry being
    // typed into keeps its editor; anything else is a new list.
    const qsizetype kept = m_entries.size();
    const qsizetype before = arrived.size() - kept;
    bool endsWithKept = before > 0 && kept <= keptRowsCompared;
    for (qsizetype row = 0; endsWithKept && row < kept; ++row)
        endsWithKept = arrived.id(before + row) == m_entries.id(row);
    m_entries = std::move(arrived);
    ++m_entriesVersion;
    if (endsWithKept)
        emit entriesInserted(0, before);
    emit entriesChanged();
}

QFuture<DictionaryEntryList> DictionaryViewModel::pendingRead() const
{
    return m_reading ? m_reader.future() : QFuture<DictionaryEntryList>();
}

void DictionaryViewModel::entriesEdited()
{
    ++m_entriesVersion;
    if (m_reading && *m_readBegun)
        fetchEntries();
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
    return replacementsNow()(text);
}

std::function<QString(const QString &)> DictionaryViewModel::replacementsNow() const
{
    if (m_settings && m_settings->enableDictionary() == std::optional(false))
        return [](const QString &text) { return text; };
    // A copy of the list shares its words: taking it costs nothing.
    return [read = pendingRead(), before = m_entries, window = thread()](const QString &text) {
        const DictionaryEntryList entries = settled(read, before, window);
        QString result = text;
        for (qsizetype row = 0; row < entries.size(); ++row) {
            if (entries.isEnabled(row))
                result = replaceAll(result, entries.sourceWord(row), entries.targetWord(row),
                                    entries.isCaseSensitive(row));
        }
        return result;
    };
}

bool DictionaryViewModel::save(const std::function<void(StoreTransaction &)> &work)
{
    const StoreResult<void> saved = m_store.write(work);
    if (!saved) {
        reportSaveFailure(saved.error().description());
        return false;
    }
    return true;
}

void DictionaryViewModel::reportSaveFailure(const QString &error)
{
    printConsoleLine(QStringLiteral("Failed to save dictionary entry: ") + error);
}

void DictionaryViewModel::insertInOrder(const DictionaryEntryList &made)
{
    if (made.isEmpty())
        return;
    entriesEdited();
    const qsizetype at = m_entries.placeFor(made.created(0));
    m_entries.insert(at, made);
    emit entriesInserted(at, made.size());
}

std::optional<QString> DictionaryViewModel::addEntry(const QString &sourceWord, const QString &targetWord,
                                                     bool isCaseSensitive, bool isEnabled)
{
    DictionaryEntry entry(sourceWord, targetWord, isCaseSensitive, isEnabled);
    entry.dateModified = entry.dateCreated;
    if (!save([&entry](StoreTransaction &transaction) { transaction.insert(entry); }))
        return std::nullopt;
    DictionaryEntryList made;
    made.append(entry);
    insertInOrder(made);
    emit entriesChanged();
    return entry.id;
}

bool DictionaryViewModel::updateEntry(const DictionaryEntry &entry, qsizetype row)
{
    row = m_entries.indexOf(entry.id, row);
    DictionaryEntry changed = entry;
    changed.dateModified = QDateTime::currentDateTime();
    if (!save([&changed](StoreTransaction &transaction) { transaction.update(changed); }))
        return false;
    if (row < 0) {
        fetchEntries();
        return true;
    }
    entriesEdited();
    const DictionaryEntry previous = m_entries.at(row);
    m_entries.replace(row, changed);
    emit entryChanged(row, previous);
    return true;
}

bool DictionaryViewModel::deleteEntries(const QList<QString> &ids)
{
    if (!save([&ids](StoreTransaction &transaction) {
            for (const QString &id : ids)
                transaction.removeDictionaryEntry(id);
        }))
        return false;
    QList<qsizetype> rows;
    for (const QString &id : ids) {
        if (const qsizetype row = m_entries.indexOf(id); row >= 0)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    entriesEdited();
    m_entries.removeRows(rows);
    if (!rows.isEmpty())
        emit entriesRemoved(rows);
    emit entriesChanged();
    return true;
}

bool DictionaryViewModel::setCaseSensitive(const QList<DictionaryEntry> &entries, bool value)
{
    return setFlagOnAllEntries(entries, value, Flag::caseSensitive);
}

bool DictionaryViewModel::setEnabled(const QList<DictionaryEntry> &entries, bool value)
{
    return setFlagOnAllEntries(entries, value, Flag::enabled);
}

bool DictionaryViewModel::setCaseSensitiveAt(const QList<qsizetype> &rows, bool value)
{
    return setFlagOnRows(rows, value, Flag::caseSensitive);
}

bool DictionaryViewModel::setEnabledAt(const QList<qsizetype> &rows, bool value)
{
    return setFlagOnRows(rows, value, Flag::enabled);
}

bool DictionaryViewModel::setFlagOnAllEntries(const QList<DictionaryEntry> &entries, bool value, Flag flag)
{
    QList<qsizetype> rows;
    rows.reserve(entries.size());
    for (const DictionaryEntry &entry : entries) {
        if (const qsizetype row = m_entries.indexOf(entry.id); row >= 0)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return setFlagOnRows(rows, value, flag);
}

bool DictionaryViewModel::setFlagOnRows(const QList<qsizetype> &rows, bool value, Flag flag)
{
    const QDateTime now = QDateTime::currentDateTime();
    auto changed = [&](qsizetype row) {
        DictionaryEntry entry = m_entries.at(row);
        (flag == Flag::caseSensitive ? entry.isCaseSensitive : entry.isEnabled) = value;
        entry.dateModified = now;
        return entry;
    };
    if (!save([&](StoreTransaction &transaction) {
            for (qsizetype row : rows)
                transaction.update(changed(row));
        }))
        return false;
    entriesEdited();
    for (qsizetype row : rows)
        m_entries.replace(row, changed(row));
    emit entriesChanged();
    return true;
}

bool DictionaryViewModel::importEntries(const QList<ImportRow> &rows)
{
    const QDateTime now = QDateTime::currentDateTime();
    DictionaryEntryList made;
    made.reserve(rows.size());
    if (!save([&](StoreTransaction &transaction) {
            for (const ImportRow &row : rows) {
                DictionaryEntry entry(row.sourceWord, row.targetWord, row.isCaseSensitive, row.isEnabled);
                entry.dateCreated = now;
                entry.dateModified = now;
                transaction.insert(entry);
                made.append(entry);
            }
        }))
        return false;
    insertInOrder(made);
    emit entriesChanged();
    return true;
}

QFuture<DictionaryViewModel::ExportResult> DictionaryViewModel::exportFile(const QString &path) const
{
    return QtConcurrent::run(&m_worker, [read = pendingRead(), reading = m_reading, before = m_entries, path] {
        // Nothing is written from a list that is not whole: the chosen file stays as it was.
        const std::optional<DictionaryEntryList> whole = wholeList(read, reading, before);
        if (!whole)
            return ExportResult{0, unreadText};
        const DictionaryEntryList &entries = *whole;
        QList<DictionaryCsv::Row> rows;
        rows.reserve(entries.size());
        for (qsizetype at = 0; at < entries.size(); ++at) {
            rows.append(
                {entries.sourceWord(at), entries.targetWord(at), entries.isCaseSensitive(at), entries.isEnabled(at)});
        }
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return ExportResult{0, file.errorString()};
        file.write(DictionaryCsv::write(rows));
        if (!file.commit())
            return ExportResult{0, file.errorString()};
        return ExportResult{rows.size(), QString()};
    });
}

bool DictionaryViewModel::importFile(const QString &path)
{
    if (m_importing)
        return false;
    // A pipe or a device would block the read (and the quit that waits for it)
    // or never end: only regular files, as attachments.
    if (const QFileInfo info(path); info.exists() && !info.isFile()) {
        m_importOutcome = importFailedText + notAFileText.arg(info.fileName());
        m_importFailed = true;
        emit importOutcomeChanged();
        return true;
    }
    m_importing = true;
    m_importProgress = 0;
    emit importingChanged();
    emit importProgressChanged();
    m_importBaseVersion = m_entriesVersion;
    m_import.setFuture(
        QtConcurrent::run(&m_worker, readAndSave, m_store.path(), path, QDateTime::currentDateTime(), m_entries));
    return true;
}

void DictionaryViewModel::finishImport()
{
    if (!m_importing)
        return;
    // Taken, not copied: the future would otherwise hold a second list of
    // every imported entry.
    ImportResult result = m_import.future().takeResult();
    QString outcome;
    if (!result.readError.isEmpty()) {
        outcome = importFailedText + result.readError;
    } else if (!result.saveError.isEmpty()) {
        reportSaveFailure(result.saveError);
        outcome = importFailedText + importSaveFailed;
    } else {
        const qsizetype imported = result.importedCount;
        if (m_entriesVersion == m_importBaseVersion) {
            m_entries = std::move(result.entries);
            entriesEdited();
            if (imported > 0)
                emit entriesInserted(result.importedFrom, imported);
        } else {
            // Changed while the file was read: the new entries go into the list as it is now.
            insertInOrder(result.entries.mid(result.importedFrom, result.importedCount));
        }
        outcome = importedText(imported, result.skippedCount, result.skippedLines);
        emit entriesChanged();
    }
    m_importing = false;
    m_importOutcome = outcome;
    m_importFailed = !result.readError.isEmpty() || !result.saveError.isEmpty();
    emit importingChanged();
    emit importOutcomeChanged();
}

void DictionaryViewModel::acknowledgeImportOutcome()
{
    if (m_importOutcome.isEmpty())
        return;
    m_importOutcome.clear();
    emit importOutcomeChanged();
}

QString DictionaryViewModel::importedText(qsizetype imported, qsizetype skipped, const QList<qsizetype> &skippedLines)
{
    QString text = QStringLiteral("Successfully imported %1 entries").arg(imported);
    if (skipped == 0)
        return text;
    QStringList lines;
    for (qsizetype line : skippedLines)
        lines << QString::number(line);
    QString where;
    if (skipped > lines.size())
        where = lines.join(QStringLiteral(", ")) + QStringLiteral(" and %1 more").arg(skipped - lines.size());
    else if (lines.size() > 1)
        where = lines.mid(0, lines.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + lines.last();
    else
        where = lines.value(0);
    if (skipped == 1)
        return text + QStringLiteral(". 1 row with fewer than four fields was skipped: line %1.").arg(where);
    return text + QStringLiteral(". %1 rows with fewer than four fields were skipped: lines %2.").arg(skipped).arg(where);
}
