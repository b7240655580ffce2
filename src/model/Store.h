#pragma once

#include "model/AIMessage.h"
#include "model/AIPrompt.h"
#include "model/AIServiceInstance.h"
#include "model/Category.h"
#include "model/DictionaryEntry.h"
#include "model/Note.h"
#include "model/NoteBlobReader.h"
#include "model/NoteSearchQuery.h"
#include "model/PendingSend.h"
#include "model/RecordKind.h"
#include "model/StoreError.h"
#include "model/SystemSetting.h"

#include <QDeadlineTimer>
#include <QFuture>
#include <QObject>
#include <QSet>
#include <QHash>
#include <QVarLengthArray>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

class QSqlDatabase;
class QTimer;
class SecretStore;
class StoreConnection;
struct sqlite3;
struct sqlite3_stmt;
class StoreTransaction;
template <typename R>
struct StoreTable;

// Which notes a list fetch returns. Image and link-image bytes are never read by
// it (Note::blobsLoaded is false); fetchNote or fetchNoteBlobs reads them.
struct NoteFetch {
    enum class Order { newestFirst, oldestFirst };
    Order order = Order::newestFirst;
    std::optional<QUuid> categoryId; // only the notes of this category
    std::optional<QDateTime> from; // timestamp >= from
    std::optional<QDateTime> until; // timestamp < until
    bool withRelations = true; // fill attachments and comments
    std::optional<int> limit; // at most this many, the first in the order
    int offset = 0; // the first this many in the order left out
    // Only the notes this search finds: text, file and link searches, found as
    // NoteSearch finds them among the notes in memory.
    std::optional<NoteSearchQuery> matching;
};

// How many notes the store holds, per category and in all, and how many of them
// are checklists; counted without reading the notes.
struct NoteCounts {
    qsizetype total = 0;
    qsizetype events = 0;
    QHash<QUuid, qsizetype> perCategory;
};

// What a link preview writes of its note: these columns and nothing else, so
// that an edit made while the preview was fetched stays.
struct NoteLinkPreview {
    QUuid noteId;
    std::optional<QString> url;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> imageURL;
    std::optional<QByteArray> imageData;
};

// The one object store: a SQLite file with every record type. It is the only
// code that speaks SQL. It lives on the GUI thread. Every write is one transaction
// that either lands whole or leaves the file as it was; after a commit it emits
// changed() and changedBy() once for each kind of record the transaction
// touched. Commits of other connections to the file (another process, or a
// worker connection of this one) are noticed within a quarter of a second and
// announced the same way, for every kind, with no writer.
class Store : public QObject
{
    Q_OBJECT
public:
    using RecordKind = ::RecordKind;

    // "1.0.0", kept in PRAGMA user_version as major*10000 + minor*100 + patch.
    static constexpr int schemaVersion = 10000;
    static QString schemaVersionText(int version = schemaVersion);

    using PageCheck = StorePageCheck;

    // Opens (creating when missing) the store file. A file that is not SQLite, is
    // damaged, belongs to another program, has a newer schema or lacks a table or
    // column is refused; it is inspected read-only, so a refused file and its log
    // keep every byte. Without a secret store, API keys are kept in memory only.
    static StoreResult<std::unique_ptr<Store>> open(const QString &path, SecretStore *secrets = nullptr,
                                                    PageCheck pageCheck = PageCheck::atOnce);
    // Another connection to a store that open() has checked already, for long
    // work on a thread of its own; it is used and destroyed on the thread that
    // opened it. It keeps no API keys. Once `stop` turns true, the statement it
    // is running fails as interrupted, so whoever waits for the work is not held
    // up by it; `stop` must outlive the connection.
    static StoreResult<std::unique_ptr<Store>> openWorker(const QString &path, const std::atomic<bool> *stop = nullptr);
    ~Store() override;

    QString path() const { return m_path; }

    // Set once SQLite reports the file as damaged: from then on every write is
    // refused, so the damage is not made worse, and damaged() has been emitted.
    bool isDamaged() const { return m_damaged; }
    // The verdict of the page check open() left running beside its caller,
    // waited for; a damaged file is then refused as open() refuses it, and
    // every write too. Always fine once open() has checked at once.
    StoreResult<void> pageCheck() const;
    // Finishes when the page check has a verdict (at once when there is none
    // to wait for), for whoever must not wait for it; pageCheck() then applies
    // the verdict without waiting.
    QFuture<StoreResult<void>> pagesChecked() const { return m_pagesCheckedFuture; }
    // Starts a held page check; nothing when there is none to start.
    void startPageCheck() const;
    bool isPageCheckHeld() const { return bool(m_heldPageCheck); }

    // Newest (or oldest) first; notes of the same time always in the same order,
    // whatever else the fetch asks for.
    StoreResult<QList<Note>> fetchNotes(const NoteFetch &fetch = {}) const;
    // The notes a text, file or link search finds, newest first, as fetchNotes
    // reads them, in two batches read from one moment of the file: the newest
    // `firstBatch`, so that they can show before the rest is read, then (when
    // `batch` asked for more by returning true) the rest.
    StoreResult<void> searchNotes(const NoteSearchQuery &query, int firstBatch,
                                  const std::function<bool(QList<Note> &&)> &batch) const;
    // The whole note: blobs, attachments and comments. Absent when no such note.
    StoreResult<std::optional<Note>> fetchNote(const QUuid &id) const;
    StoreResult<NoteBlobs> fetchNoteBlobs(const QUuid &id) const;
    StoreResult<qint64> countNotes() const;
    StoreResult<NoteCounts> countNotesByKind() const;
    // The notes whose inline image lists hold at least one picture, without
    // reading the pictures.
    // With `since`, only among the notes of that moment or later.
    StoreResult<QSet<QUuid>> fetchNoteIdsWithInlineImages(const std::optional<QDateTime> &since = {}) const;
    StoreResult<QList<NoteAttachment>> fetchAttachments(const QUuid &noteId) const;
    // Every file path an attachment record names, originals and previews.
    StoreResult<QSet<QString>> fetchAttachmentPaths() const;
    // SQLite's own check of the whole file: "ok", or what it found wrong.
    StoreResult<QString> checkIntegrity() const;
    StoreResult<QList<Comment>> fetchComments(const QUuid &noteId) const; // oldest first
    StoreResult<QList<Category>> fetchCategories() const; // oldest first
    StoreResult<QList<SystemSetting>> fetchSettings() const;
    StoreResult<QList<AIPrompt>> fetchPrompts() const; // newest first
    // Newest first, keys filled in. Each key is read from the secret store at most
    // once in the store's life; a key that could not be read is marked
    // apiKeyUnread, and a later save of that service leaves the stored key alone.
    // The first fetch only starts the reads: a key not read yet is marked
    // apiKeyPending (and apiKeyUnread) until secretsRead() says it came.
    StoreResult<QList<AIServiceInstance>> fetchServices() const;
    // Whether a key is still being read from the secret store.
    bool readingSecrets() const { return !m_readingSecrets.isEmpty(); }
    // Whether keys are still being written to the secret store.
    bool writingSecrets() const { return m_secretWritesInFlight > 0; }
    // At quit, with the window gone: runs the event loop until the keys being
    // written are in the secret store, or the deadline passes.
    void finishSecretWrites(QDeadlineTimer deadline);
    StoreResult<QList<DictionaryEntry>> fetchDictionaryEntries() const; // oldest first
    StoreResult<QList<AIMessage>> fetchMessages() const; // oldest first
    StoreResult<QList<PendingSend>> fetchPendingSends() const; // oldest first

    // Runs every change the function makes through the transaction as one unit.
    // The function only records the changes; the records are written in one
    // transaction, then the API keys that change go to the secret store, which
    // answers later. Until it has, fetchServices() shows the new keys; a key the
    // secret store refuses puts the keys of this write and the services' rows
    // back as they were, and secretsNotSaved() tells why.
    // The writer, when given, is named in changedBy(), so that it can tell its
    // own changes from others'.
    StoreResult<void> write(const std::function<void(StoreTransaction &)> &work, const QObject *writer = nullptr);
    // One transaction fed in steps, for more records than one statement list
    // should hold: each step records some changes, which run before the next
    // step; it answers whether more follow, or an error that rolls everything
    // back. Steps may not change API keys.
    using WriteStep = StoreWriteStep;
    StoreResult<void> writeInSteps(const WriteStep &step, const QObject *writer = nullptr);

    // Tells each commit of this store's own connection as SQLite makes it, with the
    // kinds of record whose rows it changed: a check that one save is one commit
    // must not rest on changed(), which a save split into several commits inside
    // one call would still send once. One observer at a time; none removes it.
    using CommitObserver = std::function<void(const QSet<RecordKind> &kinds)>;
    void observeCommits(CommitObserver observer);

    template <typename R>
    StoreResult<void> insert(const R &record);
    template <typename R>
    StoreResult<void> update(const R &record);
    template <typename R>
    StoreResult<void> remove(const R &record);

signals:
    void changed(RecordKind kind);
    // The same, saying who made the change: the object that wrote through this
    // store and named itself, or null for a write that named nobody; or, with
    // `elsewhere`, another connection to the file (another process, or a worker
    // connection of this one).
    void changedBy(RecordKind kind, const QObject *writer, bool elsewhere);
    // The file turned out to be damaged; message is the text to show the user.
    void damaged(const QString &message);
    // Keys asked for by fetchServices() have been read (or failed to be):
    // fetching again fills them in.
    void secretsRead();
    // The secret store refused a key of a write that had returned; that write's
    // keys and services are as before it again.
    void secretsNotSaved(const StoreError &error);

private:
    friend class StoreTransaction;
    Store(QString path, QString connectionName, SecretStore *secrets);
    // The file's shape; with `withPages` also every page, which reads the whole file.
    static StoreResult<void> inspect(const QString &path, bool withPages);
    // Indexes and tables a store of an older build lacks; made once, on open.
    void addMissingIndexes();
    void addMissingTables();
    StoreResult<void> prepareSchema();
    StoreResult<void> createSchema(QSqlDatabase &db);
    static QString secretKey(const QUuid &serviceId);
    // The conditions a search adds to a note fetch; defines the text test on
    // the connection first.
    StoreResult<void> searchTerms(const NoteSearchQuery &query, QStringList &where, QVariantList &binds) const;
    // The key as known to this store; absent when its read failed or has not
    // ended yet (`pending` then tells which). The first ask starts the read.
    std::optional<QString> knownSecret(const QString &key, bool *pending = nullptr) const;
    void secretRead(const QString &key, const std::expected<QString, QString> &read, bool announce);
    struct SecretWrite {
        QString key;
        std::optional<QString> value; // absent: remove
        std::optional<QString> known; // what this store knew before, when it did
        quint64 serial = 0;
    };
    // Writes the keys one after another, from `next` on; the first refusal puts
    // back those written and `rows`, the services as they were before.
    void writeSecrets(QList<SecretWrite> writes, qsizetype next, QList<AIServiceInstance> rows);
    void undoSecretWrites(const QList<SecretWrite> &writes, qsizetype written, const QList<AIServiceInstance> &rows);
    // Every statement of the store goes through the connection; one that finds
    // the file damaged marks the store so.
    void speakThrough(std::unique_ptr<StoreConnection> connection);
    // What a person is told once the file is found damaged, and every write after.
    static QString damagedText();
    sqlite3 *handle() const;
    // Runs a query, handing each row to the function while the statement is on it.
    StoreResult<void> select(const QString &sql, const QVariantList &binds, const QString &what,
                             const std::function<void(sqlite3_stmt *)> &row) const;
    template <typename R>
    StoreResult<QList<R>> fetchRecords(const StoreTable<R> &table, const QString &tail, const QVariantList &binds,
                                       bool withLazy, const QString &what, qsizetype expectedRows = 0) const;
    // Runs recorded statements inside the open transaction; on failure the caller rolls back.
    StoreResult<void> run(const StoreTransaction &tx, QList<RecordKind> &kinds);
    void announce(const QList<RecordKind> &kinds, const QObject *writer, bool elsewhere = false);
    StoreResult<void> begin();
    // Rolls back when the commit fails.
    StoreResult<void> commit();
    void rollback();
    // Asks SQLite whether another connection committed since the last look.
    void lookOutside();
    // Called by SQLite after each commit of this connection with the log's length
    // in pages; past SQLite's own threshold, folds the log into the file on a
    // connection of its own, off this thread.
    static int logCommitted(void *store, sqlite3 *, const char *, int pages);
    void foldLogAside();

    QString m_path;
    QString m_connectionName; // the Qt connection of a main store; empty for a worker
    std::unique_ptr<StoreConnection> m_sql;
    SecretStore *m_secrets;
    std::unique_ptr<SecretStore> m_ownSecrets;
    // Set while a write function records its changes, so a write started from
    // inside one is refused rather than nested.
    bool m_insideWork = false;
    CommitObserver m_commitObserver;
    QSet<RecordKind> m_kindsInTransaction;
    mutable bool m_damaged = false;
    mutable std::future<StoreResult<void>> m_pagesChecking;
    std::shared_ptr<std::atomic<bool>> m_stopPageCheck = std::make_shared<std::atomic<bool>>(false);
    // The fold of the log running or waiting to run; the store waits for a running
    // one before it closes, and a waiting one then finds it closed and does nothing.
    struct LogFold {
        std::mutex running;
        bool closed = false; // under `running`
        std::atomic<bool> pending = false;
    };
    std::shared_ptr<LogFold> m_logFold = std::make_shared<LogFold>();
    // A held check, until it is started.
    mutable std::function<std::future<StoreResult<void>>()> m_heldPageCheck;
    mutable StoreResult<void> m_pageVerdict;
    QFuture<StoreResult<void>> m_pagesCheckedFuture = QtFuture::makeReadyFuture(StoreResult<void>());
    mutable QHash<QString, std::optional<QString>> m_knownSecrets;
    mutable QSet<QString> m_readingSecrets;
    // The serial of the last write that changed each key: a refused write puts
    // a key back only when no later write has changed it since.
    QHash<QString, quint64> m_lastSecretWrite;
    quint64 m_secretSerial = 0;
    int m_secretWritesInFlight = 0;
    // Set while a write hands its keys to the secret store.
    std::optional<std::optional<StoreError>> m_secretRefusalInCall;
    QTimer *m_outside = nullptr;
    qint64 m_dataVersion = -1;
};

// The changes of one Store::write, recorded in order and run when the function
// returns. The first failing change makes every later one a no-op and rolls the
// whole transaction back.
class StoreTransaction
{
public:
    // A note is inserted with its attachments and comments; an update writes the
    // note's own fields (blobs only when they were loaded).
    void insert(const Note &note);
    // insert(), but without its category when that is no longer in the store
    // (as the category's other notes were left when it went), checked within
    // this transaction; `categoryKept` hears which while the transaction runs.
    void insertInStoredCategory(const Note &note, std::function<void(bool categoryKept)> categoryKept);
    void update(const Note &note);
    // Writes only the preview's columns of its note; `written` is called, while
    // the transaction runs, when the note was still there (one gone is no error).
    void updateLinkPreview(const NoteLinkPreview &preview, std::function<void()> written);
    void removeNote(const QUuid &id);

    void insert(const NoteAttachment &attachment);
    void update(const NoteAttachment &attachment);
    void removeAttachment(const QUuid &id);

    void insert(const Comment &comment);
    void update(const Comment &comment);
    void removeComment(const QUuid &id);

    void insert(const Category &category);
    void update(const Category &category);
    void removeCategory(const QUuid &id);

    void insert(const SystemSetting &setting);
    void update(const SystemSetting &setting);
    void removeSetting(const QUuid &id);

    void insert(const AIPrompt &prompt);
    void update(const AIPrompt &prompt);
    void removePrompt(const QUuid &id);

    void insert(const AIServiceInstance &service);
    void update(const AIServiceInstance &service);
    void removeService(const QUuid &id);

    void insert(const DictionaryEntry &entry);
    void update(const DictionaryEntry &entry);
    void removeDictionaryEntry(const QString &id);

    void insert(const AIMessage &message);
    void update(const AIMessage &message);
    void removeMessage(const QUuid &id);

    // Not announced: no view lists them.
    void insert(const PendingSend &send);
    void removePendingSend(const QUuid &id);

    void remove(const Note &r) { removeNote(r.id); }
    void remove(const NoteAttachment &r) { removeAttachment(r.id); }
    void remove(const Comment &r) { removeComment(r.id); }
    void remove(const Category &r) { removeCategory(r.id); }
    void remove(const SystemSetting &r) { removeSetting(r.id); }
    void remove(const AIPrompt &r) { removePrompt(r.id); }
    void remove(const AIServiceInstance &r) { removeService(r.id); }
    void remove(const DictionaryEntry &r) { removeDictionaryEntry(r.id); }
    void remove(const AIMessage &r) { removeMessage(r.id); }

    bool failed() const { return m_error.has_value(); }

private:
    // A note's attachments and comments, each tied to the note.
    void insertPartsOf(const Note &note);
    friend class Store;
    explicit StoreTransaction(Store &store)
        : m_store(store)
    {
    }

    using Kinds = QVarLengthArray<Store::RecordKind, 3>;
    using Binder = std::function<int(sqlite3_stmt *)>; // SQLite's result code
    using RowReader = std::function<void(sqlite3_stmt *)>; // each row the statement gives
    void exec(const QString &sql, Binder bind, const QString &what, bool mustChangeRow, Kinds kinds, RowReader row = {});
    // `adjust` changes the record as the statement runs, after the statements before it ran.
    template <typename R>
    void insertRow(const R &record, Kinds kinds, std::function<void(R &)> adjust = {});
    template <typename R>
    void updateRow(const R &record, Store::RecordKind kind, bool withLazy = true);
    void removeRow(const QString &table, const QString &id, Store::RecordKind kind);

    struct Statement {
        QString sql;
        Binder bind;
        QString what;
        bool mustChangeRow = false;
        Kinds kinds;
        RowReader row;
    };
    struct SecretChange {
        QString key;
        std::optional<QString> value; // absent: remove
        bool recordRemoved = false;
    };

    Store &m_store;
    std::optional<StoreError> m_error;
    QList<Statement> m_statements;
    QList<SecretChange> m_secretChanges;
};

template <typename R>
StoreResult<void> Store::insert(const R &record)
{
    return write([&](StoreTransaction &tx) { tx.insert(record); });
}

template <typename R>
StoreResult<void> Store::update(const R &record)
{
    return write([&](StoreTransaction &tx) { tx.update(record); });
}

template <typename R>
StoreResult<void> Store::remove(const R &record)
{
    return write([&](StoreTransaction &tx) { tx.remove(record); });
}
