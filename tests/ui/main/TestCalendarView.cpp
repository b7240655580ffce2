#include "AppFixture.h"
#include "UiTestEnvironment.h"
#include "WidgetFinder.h"

#include "notes/CalendarViewModel.h"
#include "notes/TimelineZone.h"
#include "ui/common/AppColors.h"
#include "ui/common/Theme.h"
#include "ui/main/CalendarDayCell.h"
#include "ui/main/CalendarView.h"

#include <QLabel>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

class TestCalendarView : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        resetDialogSeams();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void chevronsStepAcrossYears_data()
    {
        QTest::addColumn<QDate>("start");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QDate>("firstCell");
        QTest::newRow("january back to december") << QDate(2026, 1, 15) << -1 << "December 2025" << QDate(2025, 11, 30);
        QTest::newRow("december on to january") << QDate(2025, 12, 31) << 1 << "January 2026" << QDate(2025, 12, 28);
        QTest::newRow("a year back") << QDate(2026, 3, 31) << -12 << "March 2025" << QDate(2025, 2, 23);
        QTest::newRow("month starting on sunday") << QDate(2026, 1, 10) << 1 << "February 2026" << QDate(2026, 2, 1);
    }

    void chevronsStepAcrossYears()
    {
        QFETCH(QDate, start);
        QFETCH(int, steps);
        QFETCH(QString, title);
        QFETCH(QDate, firstCell);
        AppFixture f;
        f.calendar().setSelectedMonth(QDateTime(start, QTime(12, 0)));
        f.calendar().setSelectedDate(start);
        CalendarView view(f.calendar());
        FIND_CHILD(previous, QToolButton, &view, "previousMonthButton");
        FIND_CHILD(next, QToolButton, &view, "nextMonthButton");
        FIND_CHILD(label, QLabel, &view, "monthTitleLabel");
        for (int i = 0; i < qAbs(steps); ++i)
            QTest::mouseClick(steps < 0 ? previous : next, Qt::LeftButton);
        QCOMPARE(label->text(), title);
        QCOMPARE(view.dayCells().size(), 42);
        QCOMPARE(view.dayCells().first()->look().date, firstCell);
        QCOMPARE(view.dayCells().first()->look().date.dayOfWeek(), 7);
        // Stepping never moves the selection.
        QCOMPARE(f.calendar().selectedDate(), std::optional<QDate>(start));
    }

    void cellsShowTodaySelectionAndNotes()
    {
        AppFixture f;
        const QDate today = QDate::currentDate();
        const QDate withNotes = QDate(today.year(), today.month(), today.day() == 10 ? 11 : 10);
        f.addNote(QStringLiteral("on a day"), QDateTime(withNotes, QTime(9, 0)));
        f.calendar().fetchNotes();
        CalendarView view(f.calendar());
        view.show();
        CalendarDayCell *todayCell = nullptr, *notesCell = nullptr, *plainCell = nullptr, *outsideCell = nullptr;
        for (CalendarDayCell *cell : view.dayCells()) {
            const auto &look = cell->look();
            if (look.date == today)
                todayCell = cell;
            else if (look.date == withNotes)
                notesCell = cell;
            else if (!look.isInCurrentMonth && !outsideCell)
                outsideCell = cell;
            else if (look.isInCurrentMonth && !plainCell)
                plainCell = cell;
        }
        QVERIFY(todayCell && notesCell && plainCell);
        const QColor accent = AppColors::markedDay(Theme::instance().isDark());
        QVERIFY(todayCell->look().isToday);
        QCOMPARE(todayCell->numberColor(), accent);
        QVERIFY(todayCell->backgroundColor().alpha() > 0);
        QCOMPARE(notesCell->numberColor(), accent);
        QCOMPARE(notesCell->backgroundColor().alpha(), 0);
        QCOMPARE(plainCell->backgroundColor().alpha(), 0);
        for (CalendarDayCell *cell : view.dayCells())
            QVERIFY(!cell->look().isSelected);
        if (outsideCell)
            QCOMPARE(outsideCell->numberColor(), AppColors::otherMonthDay(Theme::instance().isDark()));

        // A click selects the day, even one of a neighbouring month, and the
        // selection wins over today's look.
        QTest::mouseClick(todayCell, Qt::LeftButton);
        QCOMPARE(f.calendar().selectedDate(), std::optional<QDate>(today));
        QVERIFY(todayCell->look().isSelected);
        QCOMPARE(todayCell->numberColor(), QColor(0x00, 0x7a, 0xff));
        if (outsideCell) {
            const QDate outside = outsideCell->look().date;
            QTest::mouseClick(outsideCell, Qt::LeftButton);
            QCOMPARE(f.calendar().selectedDate(), std::optional<QDate>(outside));
            QCOMPARE(outsideCell->numberColor(), AppColors::otherMonthDay(Theme::instance().isDark()));
            QVERIFY(outsideCell->backgroundColor().alpha() > 0);
            QCOMPARE(f.calendar().selectedMonth().date().month(), today.month());
        }
    }

    // "Today" is the day it is in the timeline's zone, which the calendar
    // follows, not the system's day.
    void todayIsTheDayInTheTimelinesZone()
    {
        AppFixture f;
        const QDate systemToday = QDate::currentDate();
        // Twenty-six hours apart, the two zones never share a day: one of them
        // is on another day than the system.
        QTimeZone zone("Pacific/Kiritimati");
        if (QDateTime::currentDateTimeUtc().toTimeZone(zone).date() == systemToday)
            zone = QTimeZone("Etc/GMT+12");
        QVERIFY(zone.isValid());
        const QDate zoneToday = QDateTime::currentDateTimeUtc().toTimeZone(zone).date();
        QVERIFY(zoneToday != systemToday);
        f.calendar().zone().setZone(zone);
        f.calendar().setSelectedMonth(QDateTime(zoneToday, QTime(12, 0), zone));
        CalendarView view(f.calendar());
        QList<QDate> marked;
        for (CalendarDayCell *cell : view.dayCells()) {
            if (cell->look().isToday)
                marked.append(cell->look().date);
        }
        QCOMPARE(marked, QList<QDate>{zoneToday});
    }
};

QTEST_MAIN(TestCalendarView)
#include "TestCalendarView.moc"
