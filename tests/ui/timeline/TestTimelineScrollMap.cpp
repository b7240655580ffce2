#include "StoreFixture.h"

#include "model/Store.h"
#include "notes/ContentViewModel.h"
#include "notes/NotePictures.h"
#include "notes/TimelineZone.h"
#include "ui/timeline/MessageBubbleLayout.h"
#include "ui/timeline/TimelineScrollMap.h"

#include <QGuiApplication>
#include <QtTest>

#include <memory>

namespace {

QDateTime at(int day, int hour)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, 0));
}

// Twelve notes, three a day: every third one a long paragraph, the others a
// word. Index 0 of the notes is the newest.
struct Timeline {
    StoreFixture fixture;
    std::unique_ptr<ContentViewModel> content;
    std::unique_ptr<NotePictures> pictures;
    TimelineZone zone;
    std::unique_ptr<TimelineScrollMap> map;

    Timeline()
    {
        const auto written = fixture.store().write([&](StoreTransaction &tx) {
            for (int k = 0; k < 12; ++k) {
                const QString text = k % 3 == 0 ? QStringLiteral("a long line of words ").repeated(20)
                                                : QStringLiteral("word");
                tx.insert(Note(text, at(1 + k / 3, k % 3)));
            }
        });
        if (!written)
            return;
        content = std::make_unique<ContentViewModel>(fixture.store());
        pictures = std::make_unique<NotePictures>(content->noteList(), fixture.store());
        map = std::make_unique<TimelineScrollMap>(*content, *pictures, zone);
        map->setRowWidth(600);
        map->rebuild();
    }

    int count() const { return int(content->filteredNotes().size()); }
    bool isLong(int index) const { return content->filteredNotes().at(index).content.size() > 100; }
};

// The sums, offsets and lookups agree with the notes' heights one by one: a
// day label above the oldest note of each day.
void checkOffsets(const Timeline &t)
{
    const TimelineScrollMap &map = *t.map;
    const QList<Note> &notes = t.content->filteredNotes();
    const int label = MessageBubbleLayout::dayHeaderHeight();
    qint64 sum = 0;
    for (int i = 0; i < t.count(); ++i) {
        const bool firstOfDay = i + 1 == t.count() || notes.at(i + 1).timestamp.date() != notes.at(i).timestamp.date();
        QCOMPARE(map.heightBelow(i), sum);
        sum += map.noteHeight(i) + (firstOfDay ? label : 0);
        QCOMPARE(map.heightAbove(i) + map.heightBelow(i), map.totalHeight());
        // The note's rows begin at its day label, if it has one.
        const qint64 top = map.topOf(i);
        QCOMPARE(top, map.totalHeight() - sum);
        QCOMPARE(map.noteAt(top), i);
        QCOMPARE(map.noteAt(top + map.noteHeight(i) + (firstOfDay ? label : 0) - 1), i);
    }
    QCOMPARE(map.totalHeight(), sum);
    QCOMPARE(map.noteAt(-10), t.count() - 1);
    QCOMPARE(map.noteAt(sum + 10), 0);
}

} // namespace

class TestTimelineScrollMap : public QObject
{
    Q_OBJECT

private slots:
    // A note counts with its estimate until it is laid out, then with its true
    // height; a long text is estimated taller than a word.
    void laidOutHeightsReplaceEstimates()
    {
        Timeline t;
        QVERIFY(t.map);
        TimelineScrollMap &map = *t.map;
        QCOMPARE(map.noteCount(), 12);
        QVERIFY(map.noteHeight(0) > 0);
        QVERIFY(map.noteHeight(2) > map.noteHeight(1) + 40); // index 2 is a long note
        QVERIFY(t.isLong(2));
        checkOffsets(t);

        const qint64 total = map.totalHeight();
        const qint64 newerBelow = map.heightBelow(5);
        const qint64 olderBelow = map.heightBelow(7);
        const int estimated = map.noteHeight(5);
        QVERIFY(!map.isLaidOut(5));
        QVERIFY(map.setLaidOutHeight(5, estimated + 100));
        QVERIFY(!map.setLaidOutHeight(5, estimated + 100));
        QVERIFY(map.isLaidOut(5));
        QCOMPARE(map.noteHeight(5), estimated + 100);
        QCOMPARE(map.totalHeight(), total + 100);
        // Only what lies above the newer notes moves.
        QCOMPARE(map.heightBelow(5), newerBelow);
        QCOMPARE(map.heightBelow(7), olderBelow + 100);
        checkOffsets(t);

        // An edit keeps the height last laid out until the note is laid out again.
        const Note note = t.content->filteredNotes().at(5);
        t.content->updateNoteContent(note, note.content + QStringLiteral("\nmore"), std::nullopt);
        QCOMPARE(t.content->filteredNotes().at(5).id, note.id);
        map.noteChanged(note.id);
        QCOMPARE(map.noteHeight(5), estimated + 100);
        QVERIFY(map.setLaidOutHeight(5, estimated + 120));
        QCOMPARE(map.totalHeight(), total + 120);
        checkOffsets(t);
    }

    // Notes sent come in front of the newest, on its day or a day of their
    // own; laid out, edited into another day or removed, every sum and lookup
    // still agrees with the heights one by one.
    void sumsFollowSentChangedAndRemovedNotes()
    {
        Timeline t;
        QVERIFY(t.map);
        TimelineScrollMap &map = *t.map;
        QVERIFY(map.setLaidOutHeight(0, 61));
        QVERIFY(map.setLaidOutHeight(11, 93));
        checkOffsets(t);
        for (const QDateTime &sent : {at(4, 20), at(5, 9), at(5, 10)}) {
            QVERIFY(t.content->insertNewNote(Note(QStringLiteral("sent"), sent)));
            QCOMPARE(t.content->filteredNotes().first().timestamp, sent);
            map.noteInserted(0);
            checkOffsets(t);
            QVERIFY(map.setLaidOutHeight(0, 50 + t.count()));
            checkOffsets(t);
        }
        QCOMPARE(map.noteCount(), 15);

        // The second newest moves back to the day of the note under it, in
        // the same place among the notes: the newest now starts a day, and the
        // moved one no longer does.
        const QUuid moved = t.content->filteredNotes().at(1).id;
        QVERIFY(t.content->patchNote(moved, [](Note &note) { note.timestamp = at(4, 21); }));
        QCOMPARE(t.content->filteredNotes().at(1).id, moved);
        map.noteChanged(moved);
        checkOffsets(t);

        const QList<QUuid> gone{t.content->filteredNotes().at(0).id, t.content->filteredNotes().at(7).id};
        t.content->deleteNotes(QSet<QUuid>(gone.cbegin(), gone.cend()));
        QCOMPARE(t.count(), 13);
        map.notesRemoved(gone);
        checkOffsets(t);
        QVERIFY(map.setLaidOutHeight(3, 140));
        checkOffsets(t);
    }

    // A narrower row wraps a long text into more lines: its estimate grows, a
    // word's does not, and a height laid out stands in until laid out again.
    void widthChangesTheEstimates()
    {
        Timeline t;
        QVERIFY(t.map);
        TimelineScrollMap &map = *t.map;
        QVERIFY(map.setLaidOutHeight(1, 77));
        const int longBefore = map.noteHeight(2);
        const int wordBefore = map.noteHeight(0);

        map.setRowWidth(300);
        QVERIFY(map.noteHeight(2) > longBefore);
        QCOMPARE(map.noteHeight(0), wordBefore);
        QCOMPARE(map.noteHeight(1), 77);
        checkOffsets(t);

        map.setRowWidth(600);
        QCOMPARE(map.noteHeight(2), longBefore);
        checkOffsets(t);
    }
};

// Heights are estimated from the fonts' metrics, so the application is a
// graphical one; nothing here is a widget.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestTimelineScrollMap test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "TestTimelineScrollMap.moc"
