// Inserting and fetching 100,000 notes through the store, next to raw sqlite3
// doing the same work on the same schema in the same run.
//
// A fetch of 100,000 notes makes some 40 MB of records. Whether the allocator
// hands a fetch the memory the one before it freed, or maps fresh memory that
// then faults in page by page (some 10,000 faults, which on a virtual machine
// cost more than the reading itself), depends on the heap's layout that earlier
// benchmarks left behind, not on the code measured: one side of the comparison
// could run warm and the other cold. So from the fetch benchmarks on, freed
// memory stays with the process, and each makes one untimed fetch before its
// timed ones. A cold fetch, faults and all, is in storeStartUp, which runs first.
// Both sides read one file, written and closed before either runs: a store
// left open after its writes reads part of its pages out of the write-ahead
// log, and a fill of each side's own leaves the heap differently for each.
#include "model/Store.h"
#include "model/StoreTables.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int noteCount = 100000;

QList<Note> makeNotes()
{
    QList<Note> notes;
    notes.reserve(noteCount);
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0));
    for (int i = 0; i < noteCount; ++i)
        notes.append(Note(QStringLiteral("Note number %1 with a little text to carry").arg(i), start.addSecs(i * 60)));
    return notes;
}

const QList<Note> &sampleNotes()
{
    static const QList<Note> notes = makeNotes();
    return notes;
}

QString freshPath(QTemporaryDir &dir)
{
    static int n = 0;
    return dir.filePath(QStringLiteral("bench-%1.store").arg(++n));
}

void fillThroughStore(Store &store)
{
    auto result = store.write([](StoreTransaction &tx) {
        for (const Note &note : sampleNotes())
            tx.insert(note);
    });
    if (!result)
        qFatal("insert failed: %s", qPrintable(result.error().message));
}

// The same rows, with the same values, through the C API with one prepared statement.
void fillRaw(sqlite3 *db)
{
    const auto &table = StoreTables::notes();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *stmt = nullptr;
    const QByteArray sql = table.insertSql().toUtf8();
    sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    for (const Note &note : sampleNotes()) {
        const QByteArray id = uuidText(note.id).toUtf8();
        const QByteArray content = note.content.toUtf8();
        sqlite3_bind_text(stmt, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, content.constData(), int(content.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, 3, note.timestamp.toMSecsSinceEpoch());
        for (int c = 4; c <= 16; ++c)
            sqlite3_bind_null(stmt, c);
        sqlite3_bind_text(stmt, 6, "text", 4, SQLITE_STATIC);
        sqlite3_bind_int(stmt, 7, 0);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

sqlite3 *openRaw(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON", nullptr,
                 nullptr, nullptr);
    return db;
}

void storeInsert(benchmark::State &state)
{
    QTemporaryDir dir;
    sampleNotes();
    for (auto _ : state) {
        state.PauseTiming();
        auto store = Store::open(freshPath(dir));
        state.ResumeTiming();
        fillThroughStore(**store);
        // Closing folds the log into the file; the raw run closes untimed too.
        state.PauseTiming();
        store->reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * noteCount);
}

void rawInsert(benchmark::State &state)
{
    QTemporaryDir dir;
    sampleNotes();
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshPath(dir);
        Store::open(path); // the same schema, then closed
        sqlite3 *db = openRaw(path);
        state.ResumeTiming();
        fillRaw(db);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * noteCount);
}

// See the top of the file.
const QString &fetchedFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        // No fresh mappings, and nothing handed back.
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, -1);
        const QString made = freshPath(dir);
        fillThroughStore(**Store::open(made));
        return made;
    }();
    return path;
}

void storeFetch(benchmark::State &state)
{
    auto store = Store::open(fetchedFile());
    NoteFetch fetch;
    fetch.withRelations = state.range(0) != 0;
    (void)(*store)->fetchNotes(fetch);
    for (auto _ : state) {
        auto notes = (*store)->fetchNotes(fetch);
        benchmark::DoNotOptimize(notes->size());
    }
    state.SetItemsProcessed(state.iterations() * noteCount);
}

// Reads the same columns into the same records, by hand, without the store's
// mapping: every column the store reads, so that a record means the same on
// both sides (a note's type, tick, prompt, event, link and category included).
class RawNoteReader
{
public:
    RawNoteReader()
        : m_db(openRaw(fetchedFile()))
        , m_sql(QStringLiteral("SELECT %1 FROM \"Note\" ORDER BY \"timestamp\" DESC")
                    .arg(StoreTables::notes().selectColumns(false))
                    .toUtf8())
        , m_zone(QTimeZone::systemTimeZone())
    {
    }
    ~RawNoteReader() { sqlite3_close(m_db); }
    RawNoteReader(const RawNoteReader &) = delete;
    RawNoteReader &operator=(const RawNoteReader &) = delete;

    QList<Note> fetch() const
    {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(m_db, m_sql.constData(), -1, &stmt, nullptr);
        const auto isNull = [stmt](int i) { return sqlite3_column_type(stmt, i) == SQLITE_NULL; };
        const auto text = [stmt](int i) {
            return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)),
                                     sqlite3_column_bytes(stmt, i));
        };
        const auto optionalText = [&](int i) { return isNull(i) ? std::optional<QString>() : text(i); };
        const auto uuid = [stmt](int i) {
            return QUuid(QLatin1StringView(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i))));
        };
        const auto optionalBool = [&](int i) {
            return isNull(i) ? std::optional<bool>() : std::optional<bool>(sqlite3_column_int(stmt, i) != 0);
        };
        QList<Note> notes;
        notes.reserve(noteCount);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            Note &note = notes.emplaceBack(StoreRowTag{});
            note.id = uuid(0);
            note.content = text(1);
            note.timestamp = QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(stmt, 2), m_zone);
            note.type.reset();
            if (!isNull(3)) {
                const QByteArrayView type(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 3)),
                                          sqlite3_column_bytes(stmt, 3));
                for (const auto &[value, name] : RawEnumTraits<Note::NoteType>::table) {
                    if (type == QByteArrayView(name))
                        note.type = value;
                }
            }
            note.isCompleted = optionalBool(4);
            note.isResponse = optionalBool(5);
            note.promptId = isNull(6) ? std::optional<QUuid>() : uuid(6);
            note.eventTitle = optionalText(7);
            note.linkURL = optionalText(8);
            note.linkTitle = optionalText(9);
            note.linkDescription = optionalText(10);
            note.linkImageURL = optionalText(11);
            note.categoryId = isNull(12) ? std::optional<QUuid>() : uuid(12);
            note.blobsLoaded = false;
        }
        sqlite3_finalize(stmt);
        return notes;
    }

private:
    sqlite3 *m_db;
    const QByteArray m_sql;
    const QTimeZone m_zone;
};

void rawFetch(benchmark::State &state)
{
    const RawNoteReader raw;
    (void)raw.fetch();
    for (auto _ : state) {
        const QList<Note> notes = raw.fetch();
        benchmark::DoNotOptimize(notes.size());
    }
    state.SetItemsProcessed(state.iterations() * noteCount);
}

// The store's fetch and the raw one taken in turn, so that whatever else the
// machine does meanwhile weighs on both alike; the ratio is of their medians.
// Run one after the other, a machine just come off other work slowed the
// first of them alone, and the ratio read 1.35 where it reads 0.95.
void fetchInTurnWithRaw(benchmark::State &state)
{
    auto store = Store::open(fetchedFile());
    const RawNoteReader raw;
    // The raw side reads no attachments or comments.
    NoteFetch fetch;
    fetch.withRelations = false;
    (void)(*store)->fetchNotes(fetch);
    (void)raw.fetch();
    std::vector<double> storeMs;
    std::vector<double> rawMs;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        auto notes = (*store)->fetchNotes(fetch);
        storeMs.push_back(clock.nsecsElapsed() / 1e6);
        benchmark::DoNotOptimize(notes->size());
        notes = {};
        clock.start();
        const QList<Note> rawNotes = raw.fetch();
        rawMs.push_back(clock.nsecsElapsed() / 1e6);
        benchmark::DoNotOptimize(rawNotes.size());
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    state.counters["storeMs"] = median(storeMs);
    state.counters["rawMs"] = median(rawMs);
    state.counters["ratio"] = median(storeMs) / median(rawMs);
}

// Start-up as the application does it: open an existing store of 100,000 notes
// (with its read-only inspection and page check) and fetch the timeline.
void storeStartUp(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = freshPath(dir);
    fillThroughStore(**Store::open(path));
    for (auto _ : state) {
        auto store = Store::open(path);
        if (!store)
            qFatal("open failed: %s", qPrintable(store.error().message));
        if (state.range(0) != 0) {
            auto notes = (*store)->fetchNotes();
            benchmark::DoNotOptimize(notes->size());
        }
    }
}

// The page check alone, on the same file.
void quickCheck(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = freshPath(dir);
    fillThroughStore(**Store::open(path));
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    for (auto _ : state) {
        sqlite3_exec(db, "PRAGMA quick_check(1)", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
}

} // namespace

BENCHMARK(storeStartUp)->ArgName("fetch")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(quickCheck)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(storeInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(rawInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(storeFetch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(rawFetch)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(fetchInTurnWithRaw)->Unit(benchmark::kMillisecond)->Iterations(9);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
