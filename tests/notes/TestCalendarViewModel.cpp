#include "NotesFixture.h"

#include "notes/CalendarViewModel.h"
#include "notes/TimelineZone.h"
#include "notes/ContentViewModel.h"

#include <QLocale>
#include <QSignalSpy>
#include <QtTest>

namespace {

QStringList contents(const QList<Note> &notes)
{
    QStringList out;
    for (const Note &note : notes)
        out.append(note.content);
    return out;
}

} // namespace

class TestCalendarViewModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void monthGrid_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::newRow("February 2026 starts on a Sunday")
            << QDate(2026, 2, 14) << QDate(2026, 2, 1) << QDate(2026, 3, 14);
        QTest::newRow("August 2026 starts on a Saturday")
            << QDate(2026, 8, 31) << QDate(2026, 7, 26) << QDate(2026, 9, 5);
        QTest::newRow("January 2026 reaches into 2025") << QDate(2026, 1, 1) << QDate(2025, 12, 28) << QDate(2026, 2, 7);
        QTest::newRow("December 2026 reaches into 2027")
            << QDate(2026, 12, 31) << QDate(2026, 11, 29) << QDate(2027, 1, 9);
        QTest::newRow("leap February 2028") << QDate(2028, 2, 29) << QDate(2028, 1, 30) << QDate(2028, 3, 11);
    }

    void monthGrid()
    {
        QFETCH(QDate, date);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        const QList<QDate> days = CalendarViewModel::daysInMonth(date);
        QCOMPARE(days.size(), 42);
        QCOMPARE(days.first(), first);
        QCOMPARE(days.last(), last);
        QCOMPARE(days.first().dayOfWeek(), Qt::Sunday);
        for (qsizetype i = 1; i < days.size(); ++i)
            QCOMPARE(days.at(i), days.at(i - 1).addDays(1));
    }

    void movingMonths()
    {
        NotesFixture f;
        TimelineZone zone;
        CalendarViewModel model(f.store(), zone);
        QCOMPARE(model.selectedMonth().date(), QDate::currentDate());
        QCOMPARE(model.selectedDate(), std::nullopt);

        model.setSelectedMonth(QDateTime(QDate(2026, 1, 31), QTime(12, 0)));
        QSignalSpy spy(&model, &CalendarViewModel::selectedMonthChanged);
        model.moveMonth(1);
        QCOMPARE(model.selectedMonth().date(), QDate(2026, 2, 28));
        QCOMPARE(CalendarViewModel::daysInMonth(model.selectedMonth().date()).first(), QDate(2026, 2, 1));
        model.moveMonth(-2);
        QCOMPARE(model.selectedMonth().date(), QDate(2025, 12, 28));
        QCOMPARE(model.monthTitle(), QStringLiteral("December 2025"));
        QCOMPARE(spy.count(), 2);

        model.setSelectedMonth(QDateTime(QDate(2026, 3, 5), QTime(8, 0)));
        QCOMPARE(model.monthTitle(), QStringLiteral("March 2026"));
    }

    void notesOfADay()
    {
        NotesFixture f;
        TimelineZone zone;
        CalendarViewModel empty(f.store(), zone);
        QVERIFY(empty.allNotes().isEmpty());

        const QDate day(2026, 3, 10);
        for (const auto &[text, time] :
             {std::pair{"late", QDateTime(day, QTime(18, 0))}, std::pair{"midnight", QDateTime(day, QTime(0, 0))},
              std::pair{"day before", QDateTime(day.addDays(-1), QTime(23, 59, 59))},
              std::pair{"next day", QDateTime(day.addDays(1), QTime(0, 0))}}) {
            QVERIFY(f.store().insert(Note(QString::fromLatin1(text), time)));
        }
        QVERIFY(f.store().insert(Note(QStringLiteral("long ago"), QDateTime(QDate(2020, 5, 1), QTime(12, 0)))));
        CalendarViewModel model(f.store(), zone);
        model.setSelectedMonth(QDateTime(day, QTime(12, 0)));
        QCOMPARE(contents(model.allNotes()), QStringList({"day before", "midnight", "late", "next day"}));
        QCOMPARE(contents(model.notes(day)), QStringList({"midnight", "late"}));
        QCOMPARE(contents(model.notes(day.addDays(5))), QStringList());
        // A day outside the weeks shown.
        QCOMPARE(contents(model.notes(QDate(2020, 5, 1))), QStringList({"long ago"}));
        // February's grid still reaches 14 March; January's does not.
        model.moveMonth(-1);
        QCOMPARE(model.allNotes().size(), 4);
        model.moveMonth(-1);
        QCOMPARE(contents(model.allNotes()), QStringList());
    }

    // The marks come from the store day by day, not from the notes of the grid:
    // the same days either way, midnight and the grid's ends included.
    void markedDays()
    {
        NotesFixture f;
        const QDate day(2026, 3, 10);
        for (const QDateTime &time :
             {QDateTime(day, QTime(0, 0)), QDateTime(day.addDays(-1), QTime(23, 59, 59)),
              QDateTime(QDate(2026, 3, 1), QTime(12, 0)), QDateTime(QDate(2026, 4, 11), QTime(23, 0)),
              QDateTime(QDate(2026, 4, 12), QTime(0, 0)), QDateTime(QDate(2026, 2, 28), QTime(23, 59))}) {
            QVERIFY(f.store().insert(Note(QStringLiteral("note"), time)));
        }
        TimelineZone zone;
        CalendarViewModel calendar(f.store(), zone);
        calendar.setSelectedMonth(QDateTime(day, QTime(12, 0)));
        // March 2026's grid runs from 1 March to 11 April.
        const QSet<QDate> expected{day, day.addDays(-1), QDate(2026, 3, 1), QDate(2026, 4, 11)};
        QCOMPARE(calendar.daysWithNotes(), expected);
        QCOMPARE(calendar.allNotes().size(), 4);
        QCOMPARE(calendar.daysWithNotes(), expected);

        ContentViewModel content(f.store());
        Note added(QStringLiteral("added"), QDateTime(day.addDays(3), QTime(9, 0)));
        QVERIFY(content.insertNewNote(added));
        QVERIFY(calendar.daysWithNotes().contains(day.addDays(3)));
        content.deleteNote(added.id);
        QCOMPARE(calendar.daysWithNotes(), expected);

        calendar.moveMonth(1);
        QCOMPARE(calendar.daysWithNotes(), QSet<QDate>({QDate(2026, 4, 11), QDate(2026, 4, 12)}));
    }

    void followsNoteChanges()
    {
        NotesFixture f;
        const QDate day(2026, 3, 10);
        TimelineZone zone;
        CalendarViewModel calendar(f.store(), zone);
        calendar.setSelectedMonth(QDateTime(day, QTime(12, 0)));
        QVERIFY(calendar.allNotes().isEmpty());
        ContentViewModel content(f.store());
        QSignalSpy spy(&calendar, &CalendarViewModel::allNotesChanged);

        Note note(QStringLiteral("new"), QDateTime(day, QTime(9, 0)));
        QVERIFY(content.insertNewNote(note));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(contents(calendar.allNotes()), QStringList({"new"}));
        QCOMPARE(contents(calendar.notes(day)), QStringList({"new"}));

        content.deleteNote(note.id);
        QVERIFY(calendar.notes(day).isEmpty());
        QVERIFY(calendar.allNotes().isEmpty());

        // A write that fails changes nothing, here either.
        QVERIFY(content.insertNewNote(note));
        QVERIFY(f.breakWrites(QStringLiteral("Note")));
        spy.clear();
        QVERIFY(!content.insertNewNote(Note(QStringLiteral("lost"), QDateTime(day, QTime(10, 0)))));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(contents(calendar.notes(day)), QStringList({"new"}));
    }

    void pickingADay()
    {
        NotesFixture f;
        TimelineZone zone;
        CalendarViewModel model(f.store(), zone);
        QSignalSpy spy(&model, &CalendarViewModel::selectedDateChanged);
        model.setSelectedDate(QDate(2026, 2, 28));
        model.setSelectedDate(QDate(2026, 2, 28));
        QCOMPARE(model.selectedDate(), std::optional<QDate>(QDate(2026, 2, 28)));
        QCOMPARE(spy.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestCalendarViewModel)
#include "TestCalendarViewModel.moc"
