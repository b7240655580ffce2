#pragma once

#include <QList>
#include <QWidget>

class CalendarDayCell;
class CalendarViewModel;
class QLabel;
class QToolButton;

// The month calendar of the sidebar: a header with the month and its two
// chevrons, the weekday row and six weeks of days from Sunday. Picking a day
// sets the view model's selected day; the timeline scrolls to it.
class CalendarView : public QWidget
{
    Q_OBJECT

public:
    explicit CalendarView(CalendarViewModel &viewModel, QWidget *parent = nullptr);

    const QList<CalendarDayCell *> &dayCells() const { return m_dayCells; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildLayout();
    void bindViewModel();
    void refreshIcons();
    void refreshMonth();
    void refreshDays();

    CalendarViewModel &m_viewModel;
    QToolButton *const m_previousMonthButton;
    QLabel *const m_monthTitleLabel;
    QToolButton *const m_nextMonthButton;
    QList<QLabel *> m_weekdayLabels;
    QList<CalendarDayCell *> m_dayCells;
};
