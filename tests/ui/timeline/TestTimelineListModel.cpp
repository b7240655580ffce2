#include "AppFixture.h"

#include "notes/CalendarViewModel.h"
#include "notes/ContentViewModel.h"
#include "notes/TimelineZone.h"
#include "ui/timeline/TimelineListModel.h"
#include "ui/timeline/TimelineSelection.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QtTest>

#include <ctime>

namespace {

// The rows as text: "day yyyy-MM-dd" for a header, the note's text for a note.
QStringList rows(const TimelineListModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.rowKind(row) == TimelineListModel::RowKind::dayHeader)
            out.append(QStringLiteral("day ") + model.dayAt(row).toString(Qt::ISODate));
        else
            out.append(model.noteAt(row) ? model.noteAt(row)->content : QStringLiteral("<missing>"));
    }
    return out;
}

// What the rows of a window of filteredNotes must be: a header before each run
// of one day, oldest first.
QStringList expectedRows(const QList<Note> &notes, int first, int end)
{
    QStringList out;
    QDate day;
    for (int i = end - 1; i >= first; --i) {
        const QDate d = notes.at(i).timestamp.date();
        if (out.isEmpty() || d != day)
            out.append(QStringLiteral("day ") + d.toString(Qt::ISODate));
        day = d;
        out.append(notes.at(i).content);
    }
    return out;
}

QDateTime local(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute));
}

// Stands in for the timeline's window, the one follower of the notes: a slice
// that follows them and the zone, handed to the model change by change.
class Follower : public QObject
{
public:
    Follower(ContentViewModel &content, TimelineListModel &model, int size = TimelineSlice::defaultSize)
        : slice(content, model.zone(), size)
        , m_model(model)
    {
        model.setSlice(slice);
        connect(&content, &ContentViewModel::filteredNoteInserted, this,
                [this](int index) { show(slice.noteInserted(index)); });
        connect(&content, &ContentViewModel::filteredNoteChanged, this,
                [this](const QUuid &id) { show(slice.noteChanged(id)); });
        connect(&content, &ContentViewModel::filteredNotesRemoved, this,
                [this](const QList<QUuid> &ids) { show(slice.notesRemoved(ids)); });
        connect(&content, &ContentViewModel::filteredNotesReset, this, [this] { show(slice.reset()); });
        connect(&model.zone(), &TimelineZone::changed, this, [this] { show(slice.regroup()); });
    }

    void show(const TimelineSlice::Changes &changes) { m_model.apply(slice, changes); }

    TimelineSlice slice;

private:
    TimelineListModel &m_model;
};

} // namespace

class TestTimelineListModel : public QObject
{
    Q_OBJECT

private slots:
    void oldestDayOnTopNewestNoteLast()
    {
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        QVERIFY(f.isValid());
        f.sendText("monday morning", local(9, 8));
        f.sendText("monday night", local(9, 23, 59));
        f.sendText("tuesday just after midnight", local(10, 0, 1));
        f.sendText("tuesday noon", local(10, 12));
        TimelineListModel model(f.content(), f.pictures(), selection, f.calendar().zone());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(rows(model),
                 QStringList({"day 2026-03-09", "monday morning", "monday night", "day 2026-03-10",
                              "tuesday just after midnight", "tuesday noon"}));
    }

    void daysFollowTheTimeZone_data()
    {
        QTest::addColumn<int>("offsetSeconds");
        QTest::addColumn<QStringList>("expected");
        // 23:30 and 00:30 UTC: two days in UTC, one day two hours east, and
        // again two days (an hour earlier) five hours west.
        QTest::newRow("UTC") << 0 << QStringList({"day 2026-03-09", "late", "day 2026-03-10", "early"});
        QTest::newRow("two hours east") << 7200 << QStringList({"day 2026-03-10", "late", "early"});
        QTest::newRow("five hours west") << -18000 << QStringList({"day 2026-03-09", "late", "early"});
    }

    void daysFollowTheTimeZone()
    {
        QFETCH(int, offsetSeconds);
        QFETCH(QStringList, expected);
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        f.sendText("late", QDateTime(QDate(2026, 3, 9), QTime(23, 30), Qt::UTC));
        f.sendText("early", QDateTime(QDate(2026, 3, 10), QTime(0, 30), Qt::UTC));
        TimelineListModel model(f.content(), f.pictures(), selection, f.calendar().zone());
        const Follower follower(f.content(), model);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.zone().setZone(QTimeZone(offsetSeconds));
        QCOMPARE(rows(model), expected);
    }

    // The system's zone changes while the application runs: the days and
    // "Today" follow at the next look.
    void daysFollowASystemZoneChange_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QStringList>("expected");
        // 23:30 and 00:30 UTC on a day New York keeps summer time.
        QTest::newRow("to Tokyo") << QByteArray("Asia/Tokyo") << QStringList({"day 2026-03-10", "late", "early"});
        QTest::newRow("to New York") << QByteArray("America/New_York")
                                     << QStringList({"day 2026-03-09", "late", "early"});
    }

    void daysFollowASystemZoneChange()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QStringList, expected);
        const QByteArray startZone = qgetenv("TZ");
        const auto restore = qScopeGuard([&] {
            startZone.isNull() ? qunsetenv("TZ") : qputenv("TZ", startZone);
            tzset();
        });
        qputenv("TZ", "UTC");
        tzset();
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        f.sendText("late", QDateTime(QDate(2026, 3, 9), QTime(23, 30), Qt::UTC));
        f.sendText("early", QDateTime(QDate(2026, 3, 10), QTime(0, 30), Qt::UTC));
        f.sendText("now", QDateTime::currentDateTime());
        TimelineListModel model(f.content(), f.pictures(), selection, f.calendar().zone());
        const Follower follower(f.content(), model);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(rows(model).mid(0, 4), QStringList({"day 2026-03-09", "late", "day 2026-03-10", "early"}));

        qputenv("TZ", zone);
        tzset();
        model.zone().followSystemTimeZone();
        QCOMPARE(model.zone().id(), zone);
        QCOMPARE(rows(model).mid(0, expected.size()), expected);
        const int last = model.rowCount() - 1;
        QCOMPARE(model.noteAt(last)->content, QStringLiteral("now"));
        QCOMPARE(model.index(last - 1).data().toString(), QStringLiteral("Today"));
        QCOMPARE(model.dayAt(last - 1), QDateTime::currentDateTime().toTimeZone(QTimeZone(zone)).date());
    }

    void labels()
    {
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        const QDateTime now = QDateTime::currentDateTime();
        f.sendText("older", now.addDays(-3));
        f.sendText("yesterday", now.addDays(-1));
        f.sendText("today", now);
        TimelineListModel model(f.content(), f.pictures(), selection, f.calendar().zone());
        QCOMPARE(model.rowCount(), 6);
        QCOMPARE(model.index(2).data().toString(), QStringLiteral("Yesterday"));
        QCOMPARE(model.index(4).data().toString(), QStringLiteral("Today"));
        QCOMPARE(model.index(0).data().toString(),
                 QLocale().toString(now.addDays(-3).date(),
                                    QLocale().dateFormat(QLocale::LongFormat).replace("MMMM", "MMM")));
        QCOMPARE(model.index(4).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Today"));
    }

    void accessibleTextNamesKindAndContent()
    {
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        f.sendChecklist("[x] milk\n[ ] bread", local(9, 9), "Shop");
        f.sendText("an answer", local(9, 10), true);
        TimelineListModel model(f.content(), f.pictures(), selection, f.calendar().zone());
        const QString checklist = model.index(1).data(Qt::AccessibleTextRole).toString();
        QVERIFY2(checklist.startsWith("Note, checklist, Shop, milk (done), bread (open)"), qPrintable(checklist));
        QCOMPARE(model.index(1).data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("checklist"));
        QVERIFY(model.index(2).data(Qt::AccessibleTextRole).toString().startsWith("Reply, text, an answer"));
    }

    // Every change reaches the model row by row, never as a reset, and leaves
    // exactly the rows a model built afresh would have.
    void followsChangesRowByRow_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("changed");
        QTest::newRow("send on the same day") << "send" << 1 << 0 << 0;
        QTest::newRow("send on a new day") << "send next day" << 2 << 0 << 0;
        QTest::newRow("tick a line") << "tick" << 0 << 0 << 1;
        QTest::newRow("edit a text") << "edit" << 0 << 0 << 1;
        QTest::newRow("link preview arrives") << "preview" << 0 << 0 << 1;
        QTest::newRow("delete one of a day's notes") << "delete" << 0 << 1 << 0;
        QTest::newRow("delete a day's only note") << "delete only" << 0 << 2 << 0;
    }

    void followsChangesRowByRow()
    {
        QFETCH(QString, change);
        QFETCH(int, inserted);
        QFETCH(int, removed);
        QFETCH(int, changed);

        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        const Note lonely = f.sendText("alone on monday", local(9, 9));
        const Note list = f.sendChecklist("[ ] one\n[ ] two", local(10, 9));
        const Note link = f.sendText("see https://example.com", local(10, 10));
        const Note last = f.sendText("newest", local(10, 11));
        TimelineListModel model(f.content(), f.pictures(), selection, f.calendar().zone());
        const Follower follower(f.content(), model);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy insertedRows(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removedRows(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changedRows(&model, &QAbstractItemModel::dataChanged);

        if (change == "send")
            f.sendText("sent", local(10, 12));
        else if (change == "send next day")
            f.sendText("sent", local(11, 8));
        else if (change == "tick")
            f.content().toggleEventItem(1, list.id);
        else if (change == "edit")
            f.content().updateNoteContent(last, "newest, edited", std::nullopt);
        else if (change == "preview")
            QVERIFY(f.content().patchNote(link.id, [](Note &n) {
                n.linkURL = "https://example.com";
                n.linkTitle = "Example";
            }));
        else if (change == "delete")
            f.content().deleteNote(link.id);
        else if (change == "delete only")
            f.content().deleteNote(lonely.id);

        auto count = [](const QSignalSpy &spy) {
            int n = 0;
            for (const QList<QVariant> &args : spy)
                n += args.at(2).toInt() - args.at(1).toInt() + 1;
            return n;
        };
        QCOMPARE(resets.count(), 0);
        QCOMPARE(count(insertedRows), inserted);
        QCOMPARE(count(removedRows), removed);
        int changedCount = 0;
        for (const QList<QVariant> &args : changedRows)
            changedCount += args.at(1).toModelIndex().row() - args.at(0).toModelIndex().row() + 1;
        QCOMPARE(changedCount, changed);
        TimelineListModel fresh(f.content(), f.pictures(), selection, f.calendar().zone());
        QCOMPARE(rows(model), rows(fresh));
        if (change == "send")
            QCOMPARE(rows(model).last(), QStringLiteral("sent"));
    }

    void windowMovesAPageAtATime()
    {
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        QList<Note> notes;
        for (int i = 0; i < 60; ++i)
            notes.append(f.sendText(QStringLiteral("note %1").arg(i), local(1 + i / 7, 8, i % 7)));
        const QList<Note> &list = f.content().filteredNotes();
        TimelineListModel model(f.content(), f.pictures(), selection, f.calendar().zone());
        Follower follower(f.content(), model, 10);
        TimelineSlice &slice = follower.slice;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(rows(model), expectedRows(list, 0, 10));
        QVERIFY(model.slice().hasOlderNotes());
        QVERIFY(!model.slice().hasNewerNotes());

        // The first page starts inside the oldest loaded day, so two of its notes
        // come under a new header and one under the old one.
        const int before = model.rowCount();
        follower.show(slice.loadOlderNotes(3));
        QCOMPARE(model.rowCount() - before, 4);
        QCOMPARE(rows(model), expectedRows(list, 0, 13));
        follower.show(slice.loadOlderNotes(7));
        QCOMPARE(rows(model), expectedRows(list, 0, 20));
        follower.show(slice.dropNewestNotes(6));
        QCOMPARE(rows(model), expectedRows(list, 6, 20));
        QVERIFY(model.slice().hasNewerNotes());
        follower.show(slice.loadNewerNotes(4));
        QCOMPARE(rows(model), expectedRows(list, 2, 20));
        follower.show(slice.dropOldestNotes(5));
        QCOMPARE(rows(model), expectedRows(list, 2, 15));

        // A note sent while the window lies further back stays out of it.
        const Note sent = f.sendText("sent", local(20, 8));
        QCOMPARE(rows(model), expectedRows(list, 3, 16));
        QCOMPARE(model.rowOfNote(sent.id), -1);

        // A far note recentres the window; a near one grows it.
        follower.show(slice.loadIndex(slice.indexOfNote(notes.first().id)));
        QCOMPARE(rows(model).at(1), QStringLiteral("note 0"));
        QVERIFY(!model.slice().hasOlderNotes());
        follower.show(slice.loadIndex(slice.indexOfNote(notes.at(45).id)));
        QVERIFY(model.rowOfNote(notes.at(45).id) >= 0);
        QCOMPARE(rows(model),
                 expectedRows(list, model.slice().firstLoadedIndex(),
                              model.slice().firstLoadedIndex() + model.slice().loadedNoteCount()));
        QCOMPARE(slice.indexOfNote(QUuid::createUuid()), -1);
    }

    // The marks read the screen's selection: every change of it reaches the rows
    // it touches, named as a change of the selection role alone.
    void selectionMarksFollowTheSelection()
    {
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        const Note a = f.sendText("a", local(9, 9));
        const Note b = f.sendText("b", local(9, 10));
        TimelineListModel model(f.content(), f.pictures(), selection, f.calendar().zone());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto selected = [&](const Note &note) {
            return model.index(model.rowOfNote(note.id)).data(TimelineListModel::IsSelectedRole).toBool();
        };
        const auto covered = [&](const QSignalSpy &changes, const Note &note) {
            const int row = model.rowOfNote(note.id);
            bool hit = false;
            for (const QList<QVariant> &change : changes) {
                if (change.at(2).value<QList<int>>() != QList<int>{TimelineListModel::IsSelectedRole})
                    return false;
                hit = hit || (change.at(0).toModelIndex().row() <= row && row <= change.at(1).toModelIndex().row());
            }
            return hit;
        };

        QSignalSpy picked(&model, &QAbstractItemModel::dataChanged);
        selection.select(b.id);
        QVERIFY(covered(picked, b));
        QVERIFY(selected(b));
        QVERIFY(!selected(a));

        QSignalSpy left(&model, &QAbstractItemModel::dataChanged);
        selection.leaveSelectionMode();
        QVERIFY(covered(left, b));
        QVERIFY(!selected(b));
    }
};

QTEST_MAIN(TestTimelineListModel)
#include "TestTimelineListModel.moc"
