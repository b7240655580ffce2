#pragma once

#include "model/DictionaryEntry.h"
#include "voice/DictionaryEntryList.h"

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class Store;
class StoreTransaction;
class VoiceSettings;

// The custom dictionary: the user's replacement rules, oldest first, applied in
// that order to every transcript. Each change is one store transaction; after a
// successful one the list in memory is brought in line with it (the store is not
// read again), after a failed one it stays as it was and "Failed to save
// dictionary entry: " is printed. The list itself is read on the dictionary's
// own thread, since a hundred thousand entries take longer than a frame to
// read: until it arrives the list is empty, isReading() holds, and whatever
// needs the entries off the window's thread waits for them.
class DictionaryViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<DictionaryEntry> entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(bool importing READ importing NOTIFY importingChanged)
    Q_PROPERTY(double importProgress READ importProgress NOTIFY importProgressChanged)
    Q_PROPERTY(QString importOutcome READ importOutcome NOTIFY importOutcomeChanged)

public:
    // One row of an import, in file order.
    struct ImportRow {
        QString sourceWord;
        QString targetWord;
        bool isCaseSensitive = false;
        bool isEnabled = true;
    };

    // Starts reading the entries (fetchEntries).
    DictionaryViewModel(Store &store, VoiceSettings *settings, QObject *parent = nullptr);
    // Waits for an import under way: its entries are not dropped at quit. A
    // read under way is cut short: nobody is left to show it.
    ~DictionaryViewModel() override;

    // Every entry, each made afresh: a large dictionary is read row by row
    // through entryList() instead.
    QList<DictionaryEntry> entries() const { return m_entries.toList(); }
    const DictionaryEntryList &entryList() const { return m_entries; }
    qsizetype entryCount() const { return m_entries.size(); }
    DictionaryEntry entry(qsizetype row) const { return m_entries.at(row); }

    // Reads the entries from the store again on the dictionary's thread; the
    // list is replaced, and entriesChanged emitted, once they are there. A
    // change made meanwhile is read too: the list that arrives never lacks it.
    void fetchEntries();
    // Whether entries are being read, so that the list may not hold them yet.
    bool isReading() const { return m_reading; }
    // The text after every enabled entry's replacement, unless the settings
    // switch the dictionary off.
    QString applyReplacements(const QString &text) const;
    // The same, over the entries and the switch as they are now, for any
    // thread: a large dictionary takes longer than a frame to apply. While
    // entries are being read, it waits for them off the window's thread; on
    // it, it goes on with the list as it is rather than hold the window.
    std::function<QString(const QString &)> replacementsNow() const;
    // Every occurrence of the source, left to right and without overlaps; no
    // word bounds; canonically equivalent texts match. An empty source changes nothing.
    static QString replaceAll(const QString &text, const QString &sourceWord, const QString &targetWord,
                              bool isCaseSensitive);

    // The new entry's id, or nothing when it could not be saved.
    std::optional<QString> addEntry(const QString &sourceWord, const QString &targetWord, bool isCaseSensitive,
                                    bool isEnabled);
    // Each answers whether the change was saved.
    // Writes an edited entry; its modification date becomes now. Only that entry
    // is written and only its row is announced (entryChanged), so typing into a
    // word stays cheap in a large dictionary. `row` is where the caller saw it.
    bool updateEntry(const DictionaryEntry &entry, qsizetype row = -1);
    bool deleteEntries(const QList<QString> &ids);
    bool setCaseSensitive(const QList<DictionaryEntry> &entries, bool value);
    bool setEnabled(const QList<DictionaryEntry> &entries, bool value);
    // The same for the entries at these rows, ascending.
    bool setCaseSensitiveAt(const QList<qsizetype> &rows, bool value);
    bool setEnabledAt(const QList<qsizetype> &rows, bool value);
    // All rows in one transaction: all are added, or none.
    bool importEntries(const QList<ImportRow> &rows);

    // What an export wrote: how many entries, or why it failed.
    struct ExportResult {
        qsizetype count = 0;
        QString error; // empty when the file was written
    };
    // Writes every entry, as the list holds them now, to a dictionary file on
    // the dictionary's own thread: a hundred thousand entries take longer than
    // a frame. The file is written aside and renamed into place, so that an
    // existing file is replaced whole or left as it was. When the stored
    // entries could not be read whole (their read was cut short at quit, or
    // failed), nothing is written and the error says so.
    QFuture<ExportResult> exportFile(const QString &path) const;

    // Reads a dictionary file and adds its entries, all or none, on the
    // dictionary's own thread; the window goes on meanwhile, and the import
    // finishes whoever watches it. False when an import is under way already.
    bool importFile(const QString &path);
    bool importing() const { return m_importing; }
    // From 0 to 1, by the share of the file read.
    double importProgress() const { return m_importProgress; }
    // How the last import went, as the alert "Dictionary" words it, until
    // someone has shown it (acknowledgeImportOutcome); empty otherwise.
    QString importOutcome() const { return m_importOutcome; }
    // Whether that outcome tells of a failure.
    bool importFailed() const { return m_importFailed; }
    void acknowledgeImportOutcome();
    // The outcome of an import that saved its rows, with the records it
    // skipped counted.
    static QString importedText(qsizetype imported, qsizetype skipped, const QList<qsizetype> &skippedLines);

signals:
    // Any change of the list but the edit of one entry (entryChanged). Where
    // rows were only added or only taken out, entriesInserted or entriesRemoved
    // comes first, so that a view keeps its other rows.
    void entriesChanged();
    void entriesInserted(qsizetype from, qsizetype count);
    // The rows the entries had, ascending.
    void entriesRemoved(const QList<qsizetype> &rows);
    // The entry at `row` was saved with new values; `previous` is how it was.
    void entryChanged(qsizetype row, const DictionaryEntry &previous);
    void importingChanged();
    void importProgressChanged();
    void importOutcomeChanged();

public:
    // What an import on the worker thread hands back.
    struct ImportResult {
        // Every entry, those there were before the import included; the new
        // ones are the `importedCount` from `importedFrom` on.
        DictionaryEntryList entries;
        qsizetype importedFrom = 0;
        qsizetype importedCount = 0;
        // Records with fewer than four fields, and the lines the first few began on.
        qsizetype skippedCount = 0;
        QList<qsizetype> skippedLines;
        QString readError; // the file could not be read: nothing was saved
        QString saveError; // the store refused the entries: nothing was saved
    };

private:
    enum class Flag { caseSensitive, enabled };
    bool setFlagOnAllEntries(const QList<DictionaryEntry> &entries, bool value, Flag flag);
    bool setFlagOnRows(const QList<qsizetype> &rows, bool value, Flag flag);
    bool save(const std::function<void(StoreTransaction &)> &work);
    void reportSaveFailure(const QString &error);
    // Puts entries created at one moment where the store's order has them.
    void insertInOrder(const DictionaryEntryList &made);
    void finishImport();
    // After every change of m_entries: a read that may have begun before the
    // change reached the store is followed by another.
    void entriesEdited();
    void finishRead();

    // The read whose list is still to come, if any: what captures the list
    // for another thread captures this too, so as not to go on with the empty
    // list of a dictionary that is not read yet.
    QFuture<DictionaryEntryList> pendingRead() const;

    Store &m_store;
    QPointer<VoiceSettings> m_settings;
    DictionaryEntryList m_entries;
    // Moves on with every change of m_entries: an import hands back the whole
    // list only where nothing changed meanwhile.
    quint64 m_entriesVersion = 0;
    quint64 m_importBaseVersion = 0;
    // Set by the last read asked for once it starts (only its list is
    // taken): a change after that may be missing from what it reads.
    std::shared_ptr<std::atomic<bool>> m_readBegun;
    // Cuts every read short at quit; it outlives the reads' connections.
    std::shared_ptr<std::atomic<bool>> m_stopReads = std::make_shared<std::atomic<bool>>(false);
    QFutureWatcher<DictionaryEntryList> m_reader;
    bool m_reading = false;
    mutable QThreadPool m_worker;
    QFutureWatcher<ImportResult> m_import;
    bool m_importing = false;
    double m_importProgress = 0;
    QString m_importOutcome;
    bool m_importFailed = false;
};
