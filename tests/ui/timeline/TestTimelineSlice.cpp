#include "StoreFixture.h"

#include "model/Store.h"
#include "notes/ContentViewModel.h"
#include "notes/TimelineZone.h"
#include "ui/timeline/TimelineSlice.h"

#include <QtTest>

#include <memory>

namespace {

QDateTime at(int day, int hour)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, 0));
}

// Thirty notes, three a day from the 1st of March on: note k (k = 0 the
// oldest) is written at day 1 + k / 3, hour k % 3, and reads "k<k>". The
// newest is at index 0 of the notes.
struct Notes {
    StoreFixture fixture;
    std::unique_ptr<ContentViewModel> content;
    TimelineZone zone;

    Notes()
    {
        const auto written = fixture.store().write([&](StoreTransaction &tx) {
            for (int k = 0; k < 30; ++k)
                tx.insert(Note(QStringLiteral("k%1").arg(k), at(1 + k / 3, k % 3)));
        });
        if (written)
            content = std::make_unique<ContentViewModel>(fixture.store());
    }

    const QList<Note> &list() const { return content->filteredNotes(); }
    QUuid idOf(int k) const
    {
        for (const Note &note : list()) {
            if (note.content == QStringLiteral("k%1").arg(k))
                return note.id;
        }
        return {};
    }
};

// The rows notes[first, end) must show, worked out afresh: a header before each
// day's run, the oldest at the top.
QList<TimelineSlice::Row> rowsOf(const Notes &n, int first, int end)
{
    QList<TimelineSlice::Row> rows;
    for (int i = end - 1; i >= first; --i) {
        const Note &note = n.list().at(i);
        const QDate day = n.zone.dayOf(note.timestamp);
        if (rows.isEmpty() || rows.last().day != day)
            rows.append({QUuid(), day, -1});
        rows.append({note.id, day, i});
    }
    return rows;
}

} // namespace

class TestTimelineSlice : public QObject
{
    Q_OBJECT

private slots:
    // Every step leaves the rows a slice built afresh over its notes would
    // hold, and reports them as runs that, replayed one after another on the
    // rows as they were, give the rows as they are.
    void everyStepReportsTheRowsItTouched_data()
    {
        QTest::addColumn<QString>("step");
        // Where the slice starts: notes[start, start + 10).
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("changed");
        QTest::addColumn<bool>("reset");

        // Two of the four older notes go under the oldest loaded day's header.
        QTest::newRow("load older notes") << "older 4" << 0 << 0 << 14 << 5 << 0 << 0 << false;
        QTest::newRow("load older at the oldest end") << "older 4" << 20 << 20 << 30 << 0 << 0 << 0 << false;
        // The newest loaded day goes on below: no second header for it.
        QTest::newRow("load newer notes") << "newer 4" << 10 << 6 << 20 << 5 << 0 << 0 << false;
        QTest::newRow("load newer at the newest end") << "newer 4" << 0 << 0 << 10 << 0 << 0 << 0 << false;
        // The newest day keeps no header without notes under it.
        QTest::newRow("drop newest notes") << "drop newest 4" << 0 << 4 << 10 << 0 << 5 << 0 << false;
        QTest::newRow("drop oldest notes, whole days") << "drop oldest 4" << 0 << 0 << 6 << 0 << 6 << 0 << false;
        // The first kept note's day loses its header with the others and gets
        // it back on top.
        QTest::newRow("drop oldest notes within a day") << "drop oldest 5" << 0 << 0 << 5 << 1 << 8 << 0 << false;
        QTest::newRow("load around a near index") << "index 12" << 0 << 0 << 15 << 6 << 0 << 0 << false;
        QTest::newRow("load around a loaded index") << "index 5" << 0 << 0 << 10 << 0 << 0 << 0 << false;
        QTest::newRow("load around a far index") << "index 25" << 0 << 20 << 30 << 0 << 0 << 0 << true;
        QTest::newRow("insert on a loaded day") << "insert day 10" << 0 << 0 << 11 << 1 << 0 << 0 << false;
        QTest::newRow("insert on a new day") << "insert day 11" << 0 << 0 << 11 << 2 << 0 << 0 << false;
        // Older than the slice and newer than it: each comes with a later page.
        QTest::newRow("insert older than the slice") << "insert day 1" << 0 << 0 << 10 << 0 << 0 << 0 << false;
        QTest::newRow("insert newer than the slice") << "insert day 11" << 10 << 11 << 21 << 0 << 0 << 0 << false;
        QTest::newRow("change a note's text") << "edit k25" << 0 << 0 << 10 << 0 << 0 << 1 << false;
        QTest::newRow("change a note not loaded") << "edit k2" << 0 << 0 << 10 << 0 << 0 << 0 << false;
        QTest::newRow("remove one of a day's notes") << "remove k25" << 0 << 0 << 9 << 0 << 1 << 0 << false;
        // k20 is the only loaded note of the 7th: its header goes with it.
        QTest::newRow("remove a day's only loaded note") << "remove k20" << 0 << 0 << 9 << 0 << 2 << 0 << false;
        QTest::newRow("remove a note not loaded") << "remove k2" << 0 << 0 << 10 << 0 << 0 << 0 << false;
    }

    void everyStepReportsTheRowsItTouched()
    {
        QFETCH(QString, step);
        QFETCH(int, start);
        QFETCH(int, first);
        QFETCH(int, end);
        QFETCH(int, inserted);
        QFETCH(int, removed);
        QFETCH(int, changed);
        QFETCH(bool, reset);

        Notes n;
        QVERIFY(n.content);
        QCOMPARE(n.list().size(), 30);
        TimelineSlice slice(*n.content, n.zone, 10);
        if (start > 0)
            QVERIFY(slice.reset(start).reset);
        QCOMPARE(slice.firstLoadedIndex(), start);
        QCOMPARE(slice.rows(), rowsOf(n, start, start + 10));
        const QList<TimelineSlice::Row> before = slice.rows();

        const QStringList words = step.split(QLatin1Char(' '));
        const int number = words.last().mid(words.last().startsWith(QLatin1Char('k')) ? 1 : 0).toInt();
        TimelineSlice::Changes changes;
        if (step.startsWith("older")) {
            changes = slice.loadOlderNotes(number);
        } else if (step.startsWith("newer")) {
            changes = slice.loadNewerNotes(number);
        } else if (step.startsWith("drop newest")) {
            changes = slice.dropNewestNotes(number);
        } else if (step.startsWith("drop oldest")) {
            changes = slice.dropOldestNotes(number);
        } else if (step.startsWith("index")) {
            changes = slice.loadIndex(number);
        } else if (step.startsWith("insert")) {
            // Written elsewhere: it takes its place among the notes by its time.
            int index = -1;
            connect(n.content.get(), &ContentViewModel::filteredNoteInserted, this, [&](int i) { index = i; });
            const Note note(QStringLiteral("new"), at(number, 5));
            QVERIFY(n.fixture.store().insert(note));
            QTRY_VERIFY(index >= 0);
            QCOMPARE(n.list().at(index).id, note.id);
            changes = slice.noteInserted(index);
        } else if (step.startsWith("edit")) {
            const QUuid id = n.idOf(number);
            n.content->updateNoteContent(*n.content->note(id), QStringLiteral("edited\ntwice"), std::nullopt);
            changes = slice.noteChanged(id);
        } else if (step.startsWith("remove")) {
            const QUuid id = n.idOf(number);
            n.content->deleteNote(id);
            QTRY_VERIFY(!n.content->note(id));
            changes = slice.notesRemoved({id});
        }

        QCOMPARE(slice.firstLoadedIndex(), first);
        QCOMPARE(slice.firstLoadedIndex() + slice.loadedNoteCount(), end);
        QCOMPARE(slice.hasNewerNotes(), first > 0);
        QCOMPARE(slice.hasOlderNotes(), end < n.list().size());
        QCOMPARE(slice.rows(), rowsOf(n, first, end));
        for (int row = 0; row < slice.rowCount(); ++row) {
            if (!slice.rows().at(row).isHeader())
                QCOMPARE(slice.noteAt(row)->id, slice.noteIdAt(row));
        }

        QCOMPARE(changes.reset, reset);
        int insertedRows = 0;
        int removedRows = 0;
        // A list that shows a copy of the rows follows them run by run.
        QList<TimelineSlice::Row> replayed = before;
        for (const TimelineSlice::Change &run : changes.runs) {
            QVERIFY(run.position >= 0 && run.position + run.removed <= replayed.size());
            replayed.remove(run.position, run.removed);
            for (int i = 0; i < run.inserted.size(); ++i)
                replayed.insert(run.position + i, run.inserted.at(i));
            insertedRows += int(run.inserted.size());
            removedRows += run.removed;
        }
        QCOMPARE(insertedRows, inserted);
        QCOMPARE(removedRows, removed);
        QCOMPARE(changes.changed.size(), changed);
        if (!reset) {
            // The notes keep their rows; only their positions in the notes move.
            QCOMPARE(replayed.size(), slice.rows().size());
            for (int row = 0; row < replayed.size(); ++row) {
                QCOMPARE(replayed.at(row).id, slice.rows().at(row).id);
                QCOMPARE(replayed.at(row).day, slice.rows().at(row).day);
            }
        }
        for (const int row : changes.changed)
            QCOMPARE(slice.noteAt(row)->content, QStringLiteral("edited\ntwice"));
    }
};

QTEST_GUILESS_MAIN(TestTimelineSlice)
#include "TestTimelineSlice.moc"
