#include "model/BackgroundWork.h"
#include "model/FileSecretStore.h"
#include "model/Store.h"
#include "model/StoreTables.h"

#include "FaultySecretStore.h"
#include "StoreFaults.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <latch>

namespace {

// A statement of one value on a scratch connection: a column goes through the
// store's own binding and reading, as it would on its way into the file.
sqlite3_stmt *scratchStatement()
{
    static sqlite3 *db = [] {
        sqlite3 *opened = nullptr;
        sqlite3_open(":memory:", &opened);
        return opened;
    }();
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT ?", -1, &statement, nullptr);
    return statement;
}

// What a column of a record is written as: null, a number, or the bytes of a
// text or blob.
template <typename R>
QVariant stored(const StoreColumn<R> &column, const R &record)
{
    sqlite3_stmt *statement = scratchStatement();
    column.bind(statement, 1, record);
    sqlite3_step(statement);
    QVariant value;
    switch (sqlite3_column_type(statement, 0)) {
    case SQLITE_NULL:
        break;
    case SQLITE_INTEGER:
        value = qint64(sqlite3_column_int64(statement, 0));
        break;
    default: {
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(statement, 0));
        value = QByteArray(bytes ? bytes : "", sqlite3_column_bytes(statement, 0));
    }
    }
    sqlite3_finalize(statement);
    return value;
}

// Sets a column of a record from a text, as reading it from the file would.
template <typename R>
void setText(const StoreColumn<R> &column, R &record, const QString &text)
{
    sqlite3_stmt *statement = scratchStatement();
    StoreCodec::bindSql(statement, 1, text);
    sqlite3_step(statement);
    column.read(record, statement, 0);
    sqlite3_finalize(statement);
}

// Every stored column of two records holds the same value.
template <typename R>
void compareStored(const R &actual, const R &expected)
{
    for (const auto &column : StoreTables::tableFor<R>().columns) {
        const QVariant a = stored(column, actual), e = stored(column, expected);
        if (actual.id == expected.id && a != e)
            QFAIL(qPrintable(QStringLiteral("column %1: %2 != %3").arg(column.name, a.toString(), e.toString())));
    }
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Overwrites pages [first, last] of a database file with zeros, as a failing disk
// would; the first page (the header) is page 1.
bool zeroPages(const QString &path, int first, int last, int pageSize = 4096)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || f.size() < qint64(last) * pageSize)
        return false;
    f.seek(qint64(first - 1) * pageSize);
    return f.write(QByteArray((last - first + 1) * pageSize, '\0')) == (last - first + 1) * pageSize;
}

// A database whose latest changes sit in its write-ahead log only, as another
// process that is still running (or crashed) leaves it: the statements run, then
// the file and its log are copied while the writer still holds them.
bool databaseWithLiveLog(const QString &path, const QStringList &statements)
{
    const QString writerPath = path + QStringLiteral(".writer");
    const QString connection = QStringLiteral("live-log-writer");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(writerPath);
        ok = db.open();
        QSqlQuery q(db);
        ok = ok && q.exec(QStringLiteral("PRAGMA journal_mode = WAL"))
            && q.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
        for (const QString &statement : statements)
            ok = ok && q.exec(statement);
        q.finish();
        ok = ok && QFile::copy(writerPath, path)
            && QFile::copy(writerPath + QStringLiteral("-wal"), path + QStringLiteral("-wal"));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok && QFileInfo(path + QStringLiteral("-wal")).size() > 0;
}

// One text column of one table, written with a given text and read back.
struct TextColumn {
    QString label;
    std::function<StoreResult<QVariant>(Store &, const QString &)> roundTrip;
};

template <typename R>
const StoreColumn<R> *columnNamed(const QString &name)
{
    for (const auto &column : StoreTables::tableFor<R>().columns) {
        if (column.name == name)
            return &column;
    }
    return nullptr;
}

// Every column of R's table that stores a free text (not ids, dates, flags or
// enum raw values, which a probe text would not survive).
template <typename R>
void addTextColumns(QList<TextColumn> &out, const R &base, std::function<StoreResult<QList<R>>(Store &, const R &)> fetch,
                    std::function<void(StoreTransaction &, R &)> insert)
{
    const auto &table = StoreTables::tableFor<R>();
    for (const auto &column : table.columns) {
        if (!column.definition.startsWith(QLatin1String("TEXT")) || column.name == QLatin1String("id"))
            continue;
        R probe = base;
        setText(column, probe, QStringLiteral("probe"));
        if (stored(column, probe) != QVariant(QByteArray("probe")))
            continue;
        const QString name = column.name;
        out.append({table.name + QLatin1Char('.') + name,
                    [base, name, fetch, insert](Store &store, const QString &text) -> StoreResult<QVariant> {
                        R record = base;
                        record.id = R().id;
                        setText(*columnNamed<R>(name), record, text);
                        if (auto written = store.write([&](StoreTransaction &tx) { insert(tx, record); }); !written)
                            return std::unexpected(written.error());
                        auto fetched = fetch(store, record);
                        if (!fetched)
                            return std::unexpected(fetched.error());
                        for (const R &back : *fetched) {
                            if (back.id == record.id)
                                return stored(*columnNamed<R>(name), back);
                        }
                        return std::unexpected(StoreError{QStringLiteral("the record was not read back")});
                    }});
    }
}

QList<TextColumn> textColumns()
{
    QList<TextColumn> out;
    auto plain = [](auto fetchAll) { return [fetchAll](Store &store, const auto &) { return fetchAll(store); }; };
    auto insertPlain = [](StoreTransaction &tx, auto &record) { tx.insert(record); };
    addTextColumns<Note>(
        out, Note(QStringLiteral("n"), QDateTime::currentDateTime()),
        [](Store &store, const Note &n) -> StoreResult<QList<Note>> {
            auto note = store.fetchNote(n.id);
            if (!note)
                return std::unexpected(note.error());
            return *note ? QList<Note>{**note} : QList<Note>();
        },
        insertPlain);
    // Attachments and comments belong to a note, written in the same step.
    const auto withNote = [](StoreTransaction &tx, auto &child) {
        Note note(QStringLiteral("owner"), QDateTime::currentDateTime());
        child.noteId = note.id;
        tx.insert(note);
        tx.insert(child);
    };
    NoteAttachment attachment;
    attachment.noteId = QUuid::createUuid();
    addTextColumns<NoteAttachment>(
        out, attachment, [](Store &store, const NoteAttachment &a) { return store.fetchAttachments(*a.noteId); },
        withNote);
    Comment comment;
    comment.noteId = QUuid::createUuid();
    addTextColumns<Comment>(
        out, comment, [](Store &store, const Comment &c) { return store.fetchComments(*c.noteId); }, withNote);
    addTextColumns<Category>(out, Category(QStringLiteral("c"), QStringLiteral("#007AFF")),
                             plain([](Store &store) { return store.fetchCategories(); }), insertPlain);
    addTextColumns<SystemSetting>(out, SystemSetting(), plain([](Store &store) { return store.fetchSettings(); }),
                                  insertPlain);
    addTextColumns<AIPrompt>(out, AIPrompt(QStringLiteral("p"), QStringLiteral("t")),
                             plain([](Store &store) { return store.fetchPrompts(); }), insertPlain);
    addTextColumns<AIServiceInstance>(out, AIServiceInstance(AIServiceProvider::ollama, QStringLiteral("s")),
                                      plain([](Store &store) { return store.fetchServices(); }), insertPlain);
    addTextColumns<DictionaryEntry>(out, DictionaryEntry(QStringLiteral("a"), QStringLiteral("b"), false, true),
                                    plain([](Store &store) { return store.fetchDictionaryEntries(); }), insertPlain);
    addTextColumns<AIMessage>(out,
                              AIMessage(QStringLiteral("m"), QDateTime::currentDateTime(), AIMessage::MessageRole::user,
                                        QString(), QString()),
                              plain([](Store &store) { return store.fetchMessages(); }), insertPlain);
    return out;
}

} // namespace

class TestStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;
    MemorySecretStore m_secrets;
    std::unique_ptr<Store> m_store;

    Note makeFullNote(std::optional<QUuid> category = std::nullopt)
    {
        Note note(QStringLiteral("[ ] milk\n[x] bread"), QDateTime::currentDateTime(),
                  QList<QByteArray>{QByteArray("full-1"), QByteArray("full-2")},
                  QList<QByteArray>{QByteArray("preview-1")}, category, Note::NoteType::event, true, QUuid::createUuid(),
                  QStringLiteral("Groceries"), QStringLiteral("https://example.org"), QStringLiteral("Example"),
                  QStringLiteral("A page"), QStringLiteral("https://example.org/i.png"), QByteArray("\x89PNG\0\1", 6));
        NoteAttachment a(NoteAttachment::Kind::image, QStringLiteral("a b.png"), QStringLiteral("image/png"),
                         1234567890123LL, QStringLiteral("notes/N/original/0-a b.png"),
                         QStringLiteral("notes/N/preview/0-a b.png"), note.id);
        note.attachments = {a};
        note.comments = {Comment(QStringLiteral("first"), QDateTime::currentDateTime(), note.id)};
        return note;
    }

    // 400 notes written and the store closed: enough pages that the notes
    // table's and its indexes' roots lie apart from the schema's, to be damaged.
    bool closedWithNotes()
    {
        const bool written = bool(m_store->write([](StoreTransaction &tx) {
            for (int i = 0; i < 400; ++i)
                tx.insert(Note(QStringLiteral("note %1 ").arg(i).repeated(20), QDateTime::currentDateTime()));
        }));
        m_store.reset();
        return written;
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("store-%1.store").arg(QUuid::createUuid().toString(QUuid::Id128)));
        auto store = Store::open(m_path, &m_secrets);
        QVERIFY2(store.has_value(), store ? "" : qPrintable(store.error().message));
        m_store = std::move(*store);
    }

    void cleanup() { m_store.reset(); }

    void noteRoundTrip()
    {
        Category category(QStringLiteral("Home"), QStringLiteral("#34C759"));
        QVERIFY(m_store->insert(category));
        const Note note = makeFullNote(category.id);
        QVERIFY(m_store->insert(note));

        auto fetched = m_store->fetchNote(note.id);
        QVERIFY(fetched && fetched->has_value());
        const Note &back = **fetched;
        compareStored(back, note);
        QCOMPARE(back.timestamp, note.timestamp);
        QCOMPARE(back.imageDataArray, note.imageDataArray);
        QCOMPARE(back.linkImageData, note.linkImageData);
        QCOMPARE(back.categoryId, std::optional<QUuid>(category.id));
        QCOMPARE(back.attachments.size(), 1);
        compareStored(back.attachments.first(), note.attachments.first());
        QCOMPARE(back.attachments.first().byteCount, 1234567890123LL);
        QCOMPARE(back.comments.size(), 1);
        compareStored(back.comments.first(), note.comments.first());
    }

    void emptyAndAbsentListsStayApart()
    {
        Note empty(QStringLiteral("e"), QDateTime::currentDateTime(), QList<QByteArray>{});
        Note absent(QStringLiteral("a"), QDateTime::currentDateTime());
        absent.type.reset();
        QVERIFY(m_store->write([&](StoreTransaction &tx) {
            tx.insert(empty);
            tx.insert(absent);
        }));
        QCOMPARE((*m_store->fetchNote(empty.id))->imageDataArray, std::optional<QList<QByteArray>>(QList<QByteArray>{}));
        const Note back = **m_store->fetchNote(absent.id);
        QCOMPARE(back.imageDataArray, std::nullopt);
        QCOMPARE(back.type, std::nullopt);
        QCOMPARE(back.noteType(), Note::NoteType::text);
    }

    void otherRecordsRoundTrip()
    {
        Category category(QStringLiteral("Work"), QStringLiteral("#FF9500"));
        category.polishTextForVoice = true;
        SystemSetting setting(AppTheme::dark, true, VoiceTriggerKey::leftOption, VoiceActivationMode::pressHold);
        setting.selectedDictationPromptId = QStringLiteral("standard-dictation");
        setting.selectedVoiceInputAIServiceId = QUuid::createUuid();
        setting.enableGlobalVoiceInput = false;
        AIPrompt prompt(QStringLiteral("Mine"), QStringLiteral("Do it"), false, false, QStringLiteral("help"),
                        std::nullopt, std::nullopt, 3, true, false, QStringLiteral("d"), QStringLiteral("mic"), 7);
        AIServiceInstance service(AIServiceProvider::ollama, QStringLiteral("Local"));
        DictionaryEntry entry(QStringLiteral("teh"), QStringLiteral("the"), true, false);
        AIMessage message(QStringLiteral("hello"), QDateTime::currentDateTime(), AIMessage::MessageRole::assistant,
                          QStringLiteral("OpenAI"), QStringLiteral("Summary"));
        QVERIFY(m_store->write([&](StoreTransaction &tx) {
            tx.insert(category);
            tx.insert(setting);
            tx.insert(prompt);
            tx.insert(service);
            tx.insert(entry);
            tx.insert(message);
        }));
        compareStored(m_store->fetchCategories()->value(0), category);
        compareStored(m_store->fetchSettings()->value(0), setting);
        compareStored(m_store->fetchPrompts()->value(0), prompt);
        compareStored(m_store->fetchServices()->value(0), service);
        compareStored(m_store->fetchDictionaryEntries()->value(0), entry);
        compareStored(m_store->fetchMessages()->value(0), message);
        QCOMPARE(m_store->fetchSettings()->value(0).selectedVoiceInputAIServiceId, setting.selectedVoiceInputAIServiceId);
    }

    void nullTextsAreStoredAsEmpty()
    {
        AIPrompt prompt{QString(), QString()};
        Category category{QString(), QString()};
        QVERIFY(m_store->insert(prompt));
        QVERIFY(m_store->insert(category));
        QCOMPARE(m_store->fetchPrompts()->value(0).promptText, QString());
        QCOMPARE(m_store->fetchCategories()->value(0).name, QString());
    }

    // Whatever a person typed comes back as it was, in every text column: a
    // leading U+FEFF once vanished on its way into SQLite.
    void textsKeepEveryCharacter_data()
    {
        QTest::addColumn<int>("column");
        const QList<TextColumn> columns = textColumns();
        for (int i = 0; i < columns.size(); ++i)
            QTest::newRow(qPrintable(columns.at(i).label)) << i;
    }

    void textsKeepEveryCharacter()
    {
        QFETCH(int, column);
        const TextColumn text = textColumns().at(column);
        const QStringList samples = {
            QStringLiteral("\uFEFFword"),
            QStringLiteral("\uFEFF"),
            QStringLiteral("\uFEFF\uFEFFtwo marks"),
            QStringLiteral("end mark\uFEFF"),
            QStringLiteral("e\u0301 and \u00E9, \U0001F600, \u00A0\u2028"),
            QString(),
        };
        for (const QString &sample : samples) {
            const auto back = text.roundTrip(*m_store, sample);
            QVERIFY2(back, qPrintable(back ? QString() : back.error().message));
            QCOMPARE(back->toByteArray(), sample.toUtf8());
            QVERIFY(!back->isNull());
        }
    }

    // A long import is written in steps on a connection of its own: it lands
    // whole with one announcement, or not at all; entries made at one moment
    // keep the order they were written in.
    void steppedWriteLandsWholeOrNotAtAll()
    {
        const QDateTime created = QDateTime::currentDateTime();
        auto stepper = [&](int steps, bool failLast) {
            return [=, n = 0](StoreTransaction &tx) mutable -> std::expected<bool, StoreError> {
                ++n;
                if (failLast && n == steps)
                    return std::unexpected(StoreError{QStringLiteral("the file ended badly")});
                for (int i = 0; i < 100; ++i) {
                    DictionaryEntry entry(QStringLiteral("%1-%2").arg(n).arg(i, 3, 10, QLatin1Char('0')), QString(),
                                          false, true);
                    entry.dateCreated = created;
                    tx.insert(entry);
                }
                return n < steps;
            };
        };
        auto worker = Store::openWorker(m_path);
        QVERIFY2(worker, worker ? "" : qPrintable(worker.error().message));
        QSignalSpy changed(worker->get(), &Store::changed);
        const auto failed = (*worker)->writeInSteps(stepper(3, true));
        QVERIFY(!failed);
        QCOMPARE(failed.error().message, QStringLiteral("the file ended badly"));
        QCOMPARE(m_store->fetchDictionaryEntries()->size(), 0);
        QCOMPARE(changed.size(), 0);

        QVERIFY((*worker)->writeInSteps(stepper(3, false)));
        QCOMPARE(changed.size(), 1);
        const QList<DictionaryEntry> entries = *m_store->fetchDictionaryEntries();
        QCOMPARE(entries.size(), 300);
        QStringList sources;
        for (const DictionaryEntry &e : entries)
            sources.append(e.sourceWord);
        QStringList sorted = sources;
        sorted.sort();
        QCOMPARE(sources, sorted);
    }

    void listFetchLeavesBlobsOnDisk()
    {
        const Note note = makeFullNote();
        QVERIFY(m_store->insert(note));
        auto list = m_store->fetchNotes();
        QVERIFY(list);
        QCOMPARE(list->size(), 1);
        Note listed = list->first();
        QVERIFY(!listed.blobsLoaded);
        QCOMPARE(listed.imageDataArray, std::nullopt);
        QCOMPARE(listed.linkImageData, std::nullopt);
        QCOMPARE(listed.attachments.size(), 1);
        QCOMPARE(listed.comments.size(), 1);

        // Updating a listed note must not wipe the blobs it never read.
        listed.content = QStringLiteral("edited");
        QVERIFY(m_store->update(listed));
        auto blobs = m_store->fetchNoteBlobs(note.id);
        QVERIFY(blobs);
        QCOMPARE(blobs->imageDataArray, note.imageDataArray);
        QCOMPARE(blobs->imagePreviewDataArray, note.imagePreviewDataArray);
        QCOMPARE(blobs->linkImageData, note.linkImageData);
        QCOMPARE((*m_store->fetchNote(note.id))->content, QStringLiteral("edited"));
    }

    void noteFilters()
    {
        Category work(QStringLiteral("Work"), QStringLiteral("#000"));
        QVERIFY(m_store->insert(work));
        const QDateTime base(QDate(2026, 2, 10), QTime(12, 0));
        QList<Note> notes;
        for (int i = 0; i < 5; ++i)
            notes << Note(QString::number(i), base.addDays(i), {}, {},
                          i % 2 ? std::optional<QUuid>(work.id) : std::nullopt);
        QVERIFY(m_store->write([&](StoreTransaction &tx) {
            for (const Note &n : notes)
                tx.insert(n);
        }));

        auto contents = [&](const NoteFetch &f) {
            QStringList out;
            const auto notes = m_store->fetchNotes(f);
            for (const Note &n : *notes)
                out << n.content;
            return out;
        };
        QCOMPARE(contents({}), (QStringList{"4", "3", "2", "1", "0"}));
        NoteFetch oldest;
        oldest.order = NoteFetch::Order::oldestFirst;
        QCOMPARE(contents(oldest), (QStringList{"0", "1", "2", "3", "4"}));
        NoteFetch inWork;
        inWork.categoryId = work.id;
        QCOMPARE(contents(inWork), (QStringList{"3", "1"}));
        NoteFetch range;
        range.from = base.addDays(1);
        range.until = base.addDays(3);
        QCOMPARE(contents(range), (QStringList{"2", "1"}));
        QCOMPARE(*m_store->countNotes(), 5);
    }

    void deletingNoteCascades()
    {
        const Note note = makeFullNote();
        const Note other = makeFullNote();
        QVERIFY(m_store->write([&](StoreTransaction &tx) {
            tx.insert(note);
            tx.insert(other);
        }));
        QVERIFY(m_store->remove(note));
        QCOMPARE(*m_store->fetchNote(note.id), std::nullopt);
        QVERIFY(m_store->fetchAttachments(note.id)->isEmpty());
        QVERIFY(m_store->fetchComments(note.id)->isEmpty());
        QCOMPARE(m_store->fetchAttachments(other.id)->size(), 1);
        QCOMPARE(m_store->fetchComments(other.id)->size(), 1);
    }

    void deletingCategoryKeepsNotes()
    {
        Category category(QStringLiteral("Gone"), QStringLiteral("#111"));
        QVERIFY(m_store->insert(category));
        const Note note(QStringLiteral("stays"), QDateTime::currentDateTime(), {}, {}, category.id);
        QVERIFY(m_store->insert(note));
        QSignalSpy spy(m_store.get(), &Store::changed);
        QVERIFY(m_store->remove(category));
        QVERIFY(m_store->fetchCategories()->isEmpty());
        const auto back = *m_store->fetchNote(note.id);
        QVERIFY(back.has_value());
        QCOMPARE(back->categoryId, std::nullopt);
        // Views of notes must hear about it too: their category changed.
        QVERIFY(spy.contains(QVariantList{QVariant::fromValue(Store::RecordKind::note)}));
    }

    void relationsMustPointAtExistingRecords()
    {
        Comment orphan(QStringLiteral("nobody's"), QDateTime::currentDateTime(), QUuid::createUuid());
        auto result = m_store->insert(orphan);
        QVERIFY(!result);
        QVERIFY(result.error().message.contains(QStringLiteral("FOREIGN KEY")));
        Note note(QStringLiteral("x"), QDateTime::currentDateTime(), {}, {}, QUuid::createUuid());
        QVERIFY(!m_store->insert(note));
        QCOMPARE(*m_store->countNotes(), 0);
    }

    void failedWriteChangesNothing()
    {
        const Note kept = makeFullNote();
        QVERIFY(m_store->insert(kept));
        QVERIFY(breakWrites(m_path, QStringLiteral("Comment")));
        QSignalSpy spy(m_store.get(), &Store::changed);

        // The note would land, its comment not: the whole transaction must go.
        const Note fresh = makeFullNote();
        auto result = m_store->insert(fresh);
        QVERIFY(!result);
        QVERIFY2(result.error().message.contains(QStringLiteral("disk I/O error")), qPrintable(result.error().message));
        QCOMPARE(*m_store->fetchNote(fresh.id), std::nullopt);
        QVERIFY(m_store->fetchAttachments(fresh.id)->isEmpty());

        Note edited = kept;
        edited.content = QStringLiteral("changed");
        auto failedUpdate = m_store->write([&](StoreTransaction &tx) {
            tx.update(edited);
            tx.removeComment(kept.comments.first().id);
        });
        QVERIFY(!failedUpdate);
        QCOMPARE((*m_store->fetchNote(kept.id))->content, kept.content);
        QCOMPARE(spy.count(), 0);

        // The store stays usable after a failure.
        QVERIFY(m_store->insert(Category(QStringLiteral("ok"), QStringLiteral("#fff"))));
    }

    void updatingMissingRecordFails()
    {
        Note ghost(QStringLiteral("never stored"), QDateTime::currentDateTime());
        auto result = m_store->update(ghost);
        QVERIFY(!result);
        QVERIFY(result.error().message.contains(QStringLiteral("no longer in the store")));
    }

    void changedOncePerKindAfterCommit()
    {
        QSignalSpy spy(m_store.get(), &Store::changed);
        int seenDuringWrite = -1;
        QVERIFY(m_store->write([&](StoreTransaction &tx) {
            tx.insert(Note(QStringLiteral("a"), QDateTime::currentDateTime()));
            tx.insert(Note(QStringLiteral("b"), QDateTime::currentDateTime()));
            tx.insert(Category(QStringLiteral("c"), QStringLiteral("#000")));
            seenDuringWrite = spy.count();
        }));
        QCOMPARE(seenDuringWrite, 0);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).value<Store::RecordKind>(), Store::RecordKind::note);
        QCOMPARE(spy.at(1).at(0).value<Store::RecordKind>(), Store::RecordKind::category);
    }

    void nestedWriteIsRefused()
    {
        std::optional<StoreResult<void>> inner;
        auto outer = m_store->write([&](StoreTransaction &) {
            inner = m_store->insert(Category(QStringLiteral("x"), QStringLiteral("#000")));
        });
        QVERIFY(outer);
        QVERIFY(inner && !*inner);
    }

    void reopenKeepsEverything()
    {
        const Note note = makeFullNote();
        QVERIFY(m_store->insert(note));
        m_store.reset();
        auto reopened = Store::open(m_path, &m_secrets);
        QVERIFY(reopened);
        QCOMPARE((*(*reopened)->fetchNote(note.id))->content, note.content);
    }

    void apiKeyNeverReachesTheStoreFile()
    {
        const QString secret = QStringLiteral("sk-test-0123456789abcdef");
        AIServiceInstance service(AIServiceProvider::openAI, std::nullopt, std::nullopt, secret);
        QVERIFY(m_store->insert(service));
        QCOMPARE(m_store->fetchServices()->value(0).apiKey, secret);

        service.apiKey = QStringLiteral("sk-second-key-xyz");
        QVERIFY(m_store->update(service));
        QCOMPARE(m_store->fetchServices()->value(0).apiKey, service.apiKey);

        m_store.reset(); // checkpoint the log into the main file
        for (const QString &file : {m_path, m_path + QStringLiteral("-wal")}) {
            const QByteArray bytes = fileBytes(file);
            QVERIFY(!bytes.contains(secret.toUtf8()));
            QVERIFY(!bytes.contains("sk-second-key-xyz"));
        }
        auto reopened = Store::open(m_path, &m_secrets);
        QVERIFY(reopened);
        QVERIFY((*reopened)->remove(service));
        for (const QString &value : m_secrets.values())
            QVERIFY(value != service.apiKey);
    }

    void failedServiceSaveKeepsOldKey()
    {
        AIServiceInstance service(AIServiceProvider::gemini, std::nullopt, std::nullopt, QStringLiteral("old-key"));
        QVERIFY(m_store->insert(service));
        QVERIFY(breakWrites(m_path, QStringLiteral("AIServiceInstance")));
        service.apiKey = QStringLiteral("new-key");
        QVERIFY(!m_store->update(service));
        QCOMPARE(m_store->fetchServices()->value(0).apiKey, QStringLiteral("old-key"));
    }

    // The keyring answers later: the save returns at once, the key shows at
    // once, and another save meanwhile goes ahead rather than waiting for it.
    void saveArrivingDuringKeyringCallGoesAhead()
    {
        FaultySecretStore secrets;
        secrets.stallMs = 30;
        auto store = Store::open(m_dir.filePath(QStringLiteral("stall.store")), &secrets);
        QVERIFY(store);
        const AIServiceInstance service(AIServiceProvider::openAI, std::nullopt, std::nullopt,
                                        QStringLiteral("sk-stalled"));
        const auto saved = (*store)->insert(service);
        QVERIFY2(saved, saved ? "" : qPrintable(saved.error().message));
        QVERIFY((*store)->writingSecrets());
        const auto during = (*store)->insert(Note(QStringLiteral("reply"), QDateTime::currentDateTime()));
        QVERIFY2(during, during ? "" : qPrintable(during.error().message));
        QCOMPARE(*(*store)->countNotes(), 1);
        QCOMPARE((*store)->fetchServices()->value(0).apiKey, QStringLiteral("sk-stalled"));
        QTRY_VERIFY(!(*store)->writingSecrets());
        QCOMPARE(secrets.values().value(QStringLiteral("ai-service/") + uuidText(service.id)),
                 QStringLiteral("sk-stalled"));
    }

    // A key the keyring refuses after the save returned: the key and the row
    // are put back as they were, and the refusal is told.
    void lateRefusedKeyPutsTheSaveBack_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("update") << "update";
        QTest::newRow("insert") << "insert";
        QTest::newRow("remove") << "remove";
    }

    void lateRefusedKeyPutsTheSaveBack()
    {
        QFETCH(QString, change);
        FaultySecretStore secrets;
        auto store = Store::open(m_dir.filePath(QStringLiteral("late-%1.store").arg(change)), &secrets);
        QVERIFY(store);
        AIServiceInstance service(AIServiceProvider::openAI, QStringLiteral("old"), std::nullopt, QStringLiteral("k1"));
        if (change != QLatin1String("insert"))
            QVERIFY((*store)->insert(service));
        QCOMPARE((*store)->fetchServices()->size(), change == QLatin1String("insert") ? 0 : 1);
        secrets.failWrites = true;
        secrets.stallMs = 30;
        QSignalSpy refused(store->get(), &Store::secretsNotSaved);
        QSignalSpy changed(store->get(), &Store::changed);
        service.name = QStringLiteral("new");
        service.apiKey = QStringLiteral("k2");
        const auto saved = change == QLatin1String("update") ? (*store)->update(service)
            : change == QLatin1String("insert")              ? (*store)->insert(service)
                                                             : (*store)->remove(service);
        QVERIFY(saved);
        QTRY_COMPARE(refused.size(), 1);
        QCOMPARE(refused.at(0).at(0).value<StoreError>().message,
                 QStringLiteral("Cannot save the API key: The keyring is locked."));
        QVERIFY(!(*store)->writingSecrets());
        QVERIFY(changed.size() >= 2); // the save, then its undoing
        const auto stored = (*store)->fetchServices();
        QVERIFY(stored);
        if (change == QLatin1String("insert")) {
            QVERIFY(stored->isEmpty());
            return;
        }
        QCOMPARE(stored->size(), 1);
        QCOMPARE(stored->value(0).name, std::optional<QString>(QStringLiteral("old")));
        QCOMPARE(stored->value(0).apiKey, QStringLiteral("k1"));
        QCOMPARE(secrets.values().value(QStringLiteral("ai-service/") + uuidText(service.id)), QStringLiteral("k1"));
    }

    // At launch the keys are read beside the caller: the first fetch shows them
    // as on their way (so that no save removes one), then the store tells that
    // they came. A key saved meanwhile is the newer one and stays.
    void keysAreReadBesideTheCaller_data()
    {
        QTest::addColumn<bool>("savedMeanwhile");
        QTest::newRow("left alone") << false;
        QTest::newRow("a key saved meanwhile") << true;
    }

    void keysAreReadBesideTheCaller()
    {
        QFETCH(bool, savedMeanwhile);
        FaultySecretStore secrets;
        const QString path = m_dir.filePath(QStringLiteral("beside-%1.store").arg(savedMeanwhile));
        AIServiceInstance service(AIServiceProvider::openAI, std::nullopt, std::nullopt, QStringLiteral("sk-stored"));
        {
            auto store = Store::open(path, &secrets);
            QVERIFY(store);
            QVERIFY((*store)->insert(service));
        }
        const QString key = QStringLiteral("ai-service/") + uuidText(service.id);
        const int readBefore = secrets.readCount(key);
        secrets.stallMs = 100;
        auto store = Store::open(path, &secrets);
        QVERIFY(store);
        QSignalSpy read(store->get(), &Store::secretsRead);
        const AIServiceInstance first = (*store)->fetchServices()->value(0);
        QVERIFY(first.apiKeyPending);
        QVERIFY(first.apiKeyUnread);
        QCOMPARE(first.apiKey, QString());
        QVERIFY((*store)->readingSecrets());
        // Saved as it was fetched: the key it could not see is left alone.
        QVERIFY((*store)->update(first));
        if (savedMeanwhile) {
            service.apiKey = QStringLiteral("sk-new");
            QVERIFY((*store)->update(service));
        }
        QTRY_COMPARE(read.size(), 1);
        QTRY_VERIFY(!(*store)->writingSecrets());
        const AIServiceInstance later = (*store)->fetchServices()->value(0);
        QVERIFY(!later.apiKeyPending);
        QVERIFY(!later.apiKeyUnread);
        QCOMPARE(later.apiKey, savedMeanwhile ? QStringLiteral("sk-new") : QStringLiteral("sk-stored"));
        // Read once; the keyring holds what the store shows.
        QCOMPARE(secrets.readCount(key), readBefore + 1);
        QCOMPARE(secrets.values().value(key), later.apiKey);
    }

    void failedKeyringWriteChangesNothing()
    {
        FaultySecretStore secrets;
        auto store = Store::open(m_dir.filePath(QStringLiteral("locked.store")), &secrets);
        QVERIFY(store);
        AIServiceInstance service(AIServiceProvider::openAI, QStringLiteral("old"), std::nullopt, QStringLiteral("k1"));
        QVERIFY((*store)->insert(service));
        secrets.failWrites = true;
        service.name = QStringLiteral("new");
        service.apiKey = QStringLiteral("k2");
        QVERIFY(!(*store)->update(service));
        const AIServiceInstance stored = (*store)->fetchServices()->value(0);
        QCOMPARE(stored.name, std::optional<QString>(QStringLiteral("old")));
        QCOMPARE(stored.apiKey, QStringLiteral("k1"));
    }

    void fileSecretStoreIsPrivate()
    {
        const QString path = m_dir.filePath(QStringLiteral("secrets/keys.json"));
        FileSecretStore secrets(path);
        QVERIFY(secrets.writeSecret(QStringLiteral("a"), QStringLiteral("1")));
        QVERIFY(secrets.writeSecret(QStringLiteral("b"), QStringLiteral("2")));
        QCOMPARE(
            QFile(path).permissions()
                & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser),
            QFileDevice::Permissions());
        QCOMPARE(*secrets.readSecret(QStringLiteral("a")), QStringLiteral("1"));
        QVERIFY(secrets.removeSecret(QStringLiteral("a")));
        QCOMPARE(*secrets.readSecret(QStringLiteral("a")), QString());
        QCOMPARE(*FileSecretStore(path).readSecret(QStringLiteral("b")), QStringLiteral("2"));
    }

    // A store made before sends were recorded lacks their table: it opens,
    // and gains the table with its first open; a recorded send comes back as
    // it was written, and goes with the transaction that
    // removes it.
    void aStoreWithoutTheSendTableOpensAndGainsIt()
    {
        m_store.reset();
        QVERIFY(runOnStoreFile(m_path, {QStringLiteral("DROP TABLE \"PendingSend\"")}));
        auto reopened = Store::open(m_path, &m_secrets);
        QVERIFY2(reopened, qPrintable(reopened ? QString() : reopened.error().message));
        m_store = std::move(*reopened);

        PendingSend send;
        send.text = QStringLiteral("  a text\nwith its blanks  ");
        send.categoryId = QUuid::createUuid();
        send.isEvent = true;
        send.paths = {QStringLiteral("/home/me/Pictures/été.jpg"), QStringLiteral("/tmp/a\nline.txt")};
        QVERIFY(m_store->write([&](StoreTransaction &tx) { tx.insert(send); }));
        auto fetched = m_store->fetchPendingSends();
        QVERIFY(fetched);
        QCOMPARE(fetched->size(), 1);
        const PendingSend &back = fetched->first();
        QCOMPARE(back.id, send.id);
        QCOMPARE(back.sentAt, send.sentAt);
        QCOMPARE(back.text, send.text);
        QCOMPARE(back.categoryId, send.categoryId);
        QCOMPARE(back.isEvent, true);
        QCOMPARE(back.paths, send.paths);

        QVERIFY(m_store->write([&](StoreTransaction &tx) { tx.removePendingSend(send.id); }));
        QVERIFY(m_store->fetchPendingSends()->isEmpty());
    }

    void unusableFilesAreRefusedAndLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason");
        QByteArray text("this is not a database, just some notes\n");
        text = text.repeated(200);
        QTest::newRow("text file") << text << QString() << "not a database";
        QByteArray damaged("SQLite format 3");
        damaged.append('\0');
        damaged.append(QByteArray(4080, '\xAB'));
        QTest::newRow("damaged header") << damaged << QString() << "";
        QTest::newRow("foreign database") << QByteArray() << "CREATE TABLE invoices (id INTEGER)"
                                          << "another program";
        QTest::newRow("newer schema") << QByteArray() << "PRAGMA user_version = 20000"
                                      << "newer version";
        QTest::newRow("missing table") << QByteArray() << "DROP TABLE \"Comment\""
                                       << "damaged";
        QTest::newRow("missing column") << QByteArray() << "ALTER TABLE \"Note\" DROP COLUMN \"linkTitle\""
                                        << "column linkTitle of table Note is missing";
    }
    void unusableFilesAreRefusedAndLeftAlone()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        const QString path = m_dir.filePath(QStringLiteral("bad-%1.store").arg(QTest::currentDataTag()).replace(' ', '-'));
        if (!setup.isEmpty()) {
            if (setup.startsWith(QStringLiteral("DROP")) || setup.startsWith(QStringLiteral("ALTER"))
                || setup.startsWith(QStringLiteral("PRAGMA user_version = 2")))
                QVERIFY(Store::open(path).has_value());
            QVERIFY(runOnStoreFile(path, {setup}));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(contents);
        }
        const QByteArray before = fileBytes(path);

        auto store = Store::open(path);
        QVERIFY(!store);
        QVERIFY2(store.error().message.contains(reason), qPrintable(store.error().message));
        QCOMPARE(fileBytes(path), before);
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")) || fileBytes(path + QStringLiteral("-wal")).isEmpty());
    }

    // A refused file may be another program's live database: neither it nor its
    // log may change, so the log must not be folded into the file.
    void refusedFileKeepsItsLog_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QString>("reason");
        QTest::newRow("newer schema") << QStringList{QStringLiteral("CREATE TABLE \"Note\" (id TEXT)"),
                                                     QStringLiteral("PRAGMA user_version = 20000")}
                                      << "newer version";
        QTest::newRow("foreign database") << QStringList{QStringLiteral("CREATE TABLE invoices (id INTEGER)"),
                                                         QStringLiteral("INSERT INTO invoices VALUES (1)")}
                                          << "another program";
    }
    void refusedFileKeepsItsLog()
    {
        QFETCH(QStringList, statements);
        QFETCH(QString, reason);
        const QString path = m_dir.filePath(
            QStringLiteral("live-%1.store").arg(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY(databaseWithLiveLog(path, statements));
        const QByteArray file = fileBytes(path);
        const QByteArray log = fileBytes(path + QStringLiteral("-wal"));

        auto store = Store::open(path);
        QVERIFY(!store);
        QVERIFY2(store.error().message.contains(reason), qPrintable(store.error().message));
        QCOMPARE(fileBytes(path), file);
        QCOMPARE(fileBytes(path + QStringLiteral("-wal")), log);
    }

    void zeroedPagesAreRefusedAtOpen()
    {
        QVERIFY(closedWithNotes());
        QVERIFY(zeroPages(m_path, 2, 4)); // the roots of the notes table and its indexes
        const QByteArray before = fileBytes(m_path);
        auto store = Store::open(m_path);
        QVERIFY(!store);
        QVERIFY2(store.error().message.contains(QStringLiteral("damaged")), qPrintable(store.error().message));
        QCOMPARE(fileBytes(m_path), before);
    }

    // Opened with the page check beside the caller, a damaged file still opens
    // for reading, but is refused once the check has spoken: no write lands, and
    // closing the store folds no log into the file.
    void damagedPagesFoundBesideTheOpenStopWritesAndKeepTheFile()
    {
        QVERIFY(closedWithNotes());
        // The latest change sits in the log only, as a crash leaves it.
        const QString path = m_dir.filePath(QStringLiteral("damaged-beside.store"));
        QVERIFY(QFile::copy(m_path, path + QStringLiteral(".writer")));
        QVERIFY(databaseWithLiveLog(path,
                                    {QStringLiteral("INSERT INTO \"Category\" (\"id\", \"createdAt\") "
                                                    "VALUES ('logged', 0)")}));
        QVERIFY(zeroPages(path, 2, 4)); // the roots of the notes table and its indexes
        const QByteArray before = fileBytes(path);
        const QByteArray logBefore = fileBytes(path + QStringLiteral("-wal"));

        auto store = Store::open(path, nullptr, Store::PageCheck::beside);
        QVERIFY2(store, qPrintable(store ? QString() : store.error().message));
        // Heard of without waiting, and the same verdict.
        const QFuture<StoreResult<void>> told = (*store)->pagesChecked();
        QTRY_VERIFY(told.isFinished());
        QVERIFY(!told.result());
        const auto verdict = (*store)->pageCheck();
        QVERIFY(!verdict);
        QVERIFY2(verdict.error().message.contains(QStringLiteral("damaged")), qPrintable(verdict.error().message));
        QVERIFY((*store)->isDamaged());
        QVERIFY(!(*store)->insert(Category(QStringLiteral("after"), QStringLiteral("#000"))));
        store->reset();
        QCOMPARE(fileBytes(path), before);
        QCOMPARE(fileBytes(path + QStringLiteral("-wal")), logBefore);
    }

    void soundPagesCheckedBesideTheOpenAllowWrites()
    {
        QVERIFY(m_store->insert(Category(QStringLiteral("before"), QStringLiteral("#000"))));
        m_store.reset();
        auto store = Store::open(m_path, nullptr, Store::PageCheck::beside);
        QVERIFY(store);
        QTRY_VERIFY((*store)->pagesChecked().isFinished());
        QVERIFY((*store)->pagesChecked().result());
        QVERIFY((*store)->insert(Category(QStringLiteral("after"), QStringLiteral("#000"))));
        QVERIFY((*store)->pageCheck());
        QCOMPARE((*store)->fetchCategories()->size(), 2);
    }

    // Held, the check reads nothing until it is started, by its caller or by
    // the first write, which waits for its verdict: a damaged file takes no
    // write either way.
    void heldPageCheckStartsWhenAskedOrAtTheFirstWrite_data()
    {
        QTest::addColumn<bool>("startedFirst");
        QTest::newRow("started by its caller") << true;
        QTest::newRow("started by a write") << false;
    }

    void heldPageCheckStartsWhenAskedOrAtTheFirstWrite()
    {
        QFETCH(bool, startedFirst);
        QVERIFY(closedWithNotes());
        QVERIFY(zeroPages(m_path, 2, 4)); // the roots of the notes table and its indexes
        const QByteArray before = fileBytes(m_path);

        auto store = Store::open(m_path, nullptr, Store::PageCheck::held);
        QVERIFY2(store, qPrintable(store ? QString() : store.error().message));
        const QFuture<StoreResult<void>> told = (*store)->pagesChecked();
        QTest::qWait(300);
        QVERIFY(!told.isFinished());
        QVERIFY((*store)->isPageCheckHeld());
        if (startedFirst) {
            (*store)->startPageCheck();
            QTRY_VERIFY(told.isFinished());
            QVERIFY(!told.result());
        }
        QVERIFY(!(*store)->insert(Category(QStringLiteral("after"), QStringLiteral("#000"))));
        QVERIFY(told.isFinished());
        QVERIFY((*store)->isDamaged());
        store->reset();
        QCOMPARE(fileBytes(m_path), before);
    }

    // A store written before an index existed gains it when opened, so the
    // counts it serves do not read every note.
    void anOlderStoreGainsTheIndexesItLacks()
    {
        m_store.reset();
        QVERIFY(runOnStoreFile(m_path, {QStringLiteral("DROP INDEX \"NoteType\"")}));
        QVERIFY(Store::open(m_path).has_value());
        const QString connection = QStringLiteral("index-reader");
        QStringList plan;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(m_path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(
                q.exec(QStringLiteral("EXPLAIN QUERY PLAN SELECT COUNT(*) FROM \"Note\" WHERE \"type\" = 'event'")));
            while (q.next())
                plan << q.value(3).toString();
        }
        QSqlDatabase::removeDatabase(connection);
        QVERIFY2(plan.join(QLatin1Char(' ')).contains(QStringLiteral("INDEX")), qPrintable(plan.join(QLatin1Char(' '))));
    }

    // Damage that appears while the store is open is found by the first read
    // that meets it; from then on nothing is written to the file.
    void damageFoundLaterStopsWrites()
    {
        QVERIFY(closedWithNotes());
        auto reopened = Store::open(m_path);
        QVERIFY(reopened);
        QSignalSpy damaged(reopened->get(), &Store::damaged);
        QVERIFY(zeroPages(m_path, 2, 4)); // the roots of the notes table and its indexes
        QVERIFY(!(*reopened)->fetchNotes());
        QVERIFY((*reopened)->isDamaged());
        QCOMPARE(damaged.count(), 1);
        const QByteArray before = fileBytes(m_path);
        const QByteArray logBefore = fileBytes(m_path + QStringLiteral("-wal"));
        const auto saved = (*reopened)->insert(Category(QStringLiteral("after"), QStringLiteral("#000")));
        QVERIFY(!saved);
        QVERIFY(saved.error().message.contains(QStringLiteral("damaged")));
        QCOMPARE(fileBytes(m_path), before);
        QCOMPARE(fileBytes(m_path + QStringLiteral("-wal")), logBefore);
    }

    // Two programs creating the same new store at once (a second launch racing the
    // first): both open it, and it holds one schema.
    void creatorsRacingOnANewStoreShareOneSchema()
    {
        constexpr int rounds = 20;
        constexpr int creators = 4;
        for (int round = 0; round < rounds; ++round) {
            const QString path = m_dir.filePath(QStringLiteral("race-%1.store").arg(round));
            std::latch start(creators);
            QList<QString> failures(creators);
            QList<QThread *> threads;
            for (int i = 0; i < creators; ++i) {
                threads << QThread::create([&, i] {
                    start.arrive_and_wait();
                    auto store = Store::open(path);
                    if (!store)
                        failures[i] = store.error().message;
                });
                threads.last()->start();
            }
            for (QThread *thread : threads) {
                QVERIFY(thread->wait(15000));
                delete thread;
            }
            for (const QString &failure : failures)
                QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(failure)));
            const QString connection = QStringLiteral("race-check");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
                db.setDatabaseName(path);
                QVERIFY(db.open());
                QSqlQuery q(db);
                QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
                QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
                QVERIFY(q.exec(QStringLiteral("PRAGMA user_version")) && q.next());
                QCOMPARE(q.value(0).toInt(), Store::schemaVersion);
                QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table'")) && q.next());
                QCOMPARE(q.value(0).toInt(), StoreTables::tableNames().size());
            }
            QSqlDatabase::removeDatabase(connection);
        }
    }

    // The commit that takes the log past its threshold returns without folding
    // the log into the file and syncing it to disk: the fold runs on another
    // thread, after. A store closed while a fold still waits loses no note.
    void theLogIsFoldedIntoTheFileAsideFromTheCommit()
    {
        QThreadPool *pool = BackgroundWork::pool();
        const auto holdPool = [pool](std::latch &release) {
            for (int i = 0; i < pool->maxThreadCount(); ++i)
                pool->start([&release] { release.wait(); });
        };
        // About 1,500 pages of the log, past SQLite's threshold of 1,000.
        const auto writeMany = [this] {
            return bool(m_store->write([](StoreTransaction &tx) {
                for (int i = 0; i < 1500; ++i)
                    tx.insert(Note(QString(4000, QLatin1Char('a' + i % 26)), QDateTime::currentDateTime()));
            }));
        };
        const qint64 before = QFileInfo(m_path).size();

        std::latch first(1);
        holdPool(first);
        QVERIFY(writeMany());
        const qint64 afterCommit = QFileInfo(m_path).size();
        first.count_down();
        QCOMPARE(afterCommit, before);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(m_path).size() > before, 20000);

        std::latch second(1);
        holdPool(second);
        QVERIFY(writeMany());
        m_store.reset();
        second.count_down();
        pool->waitForDone();
        QVERIFY(!QFileInfo::exists(m_path + QStringLiteral("-wal")));
        auto reopened = Store::open(m_path, &m_secrets);
        QVERIFY(reopened.has_value());
        QCOMPARE(*(*reopened)->countNotes(), 3000);
    }

    void newStoreCarriesSchemaVersion()
    {
        QCOMPARE(Store::schemaVersionText(), QStringLiteral("1.0.0"));
        m_store.reset();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
            db.setDatabaseName(m_path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("PRAGMA user_version")) && q.next());
            QCOMPARE(q.value(0).toInt(), Store::schemaVersion);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    }
};

QTEST_GUILESS_MAIN(TestStore)
#include "TestStore.moc"
