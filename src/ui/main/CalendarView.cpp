#include "ui/main/CalendarView.h"

#include "ui/main/CalendarDayCell.h"

#include "notes/CalendarViewModel.h"
#include "ui/common/SymbolIcons.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSet>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const char *const previousMonthText = "Previous Month";
const char *const nextMonthText = "Next Month";
const char *const daysOfWeek[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr int dayCount = 42;
constexpr int maxHeight = 280;

} // namespace

CalendarView::CalendarView(CalendarViewModel &viewModel, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_previousMonthButton(new QToolButton(this))
    , m_monthTitleLabel(new QLabel(this))
    , m_nextMonthButton(new QToolButton(this))
{
    setObjectName(QStringLiteral("calendarView"));
    for (const char *day : daysOfWeek)
        m_weekdayLabels.append(new QLabel(QString::fromLatin1(day), this));
    for (int i = 0; i < dayCount; ++i)
        m_dayCells.append(new CalendarDayCell(this));
    buildLayout();
    bindViewModel();
    refreshMonth();
}

void CalendarView::buildLayout()
{
    setMaximumHeight(maxHeight);

    m_previousMonthButton->setObjectName(QStringLiteral("previousMonthButton"));
    m_previousMonthButton->setAccessibleName(QString::fromUtf8(previousMonthText));
    m_previousMonthButton->setToolTip(QString::fromUtf8(previousMonthText));
    m_previousMonthButton->setAutoRaise(true);
    m_nextMonthButton->setObjectName(QStringLiteral("nextMonthButton"));
    m_nextMonthButton->setAccessibleName(QString::fromUtf8(nextMonthText));
    m_nextMonthButton->setToolTip(QString::fromUtf8(nextMonthText));
    m_nextMonthButton->setAutoRaise(true);

    m_monthTitleLabel->setObjectName(QStringLiteral("monthTitleLabel"));
    QFont title = m_monthTitleLabel->font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.15);
    m_monthTitleLabel->setFont(title);
    m_monthTitleLabel->setAlignment(Qt::AlignCenter);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(m_previousMonthButton);
    header->addStretch(1);
    header->addWidget(m_monthTitleLabel);
    header->addStretch(1);
    header->addWidget(m_nextMonthButton);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(1);
    for (int column = 0; column < 7; ++column) {
        QLabel *label = m_weekdayLabels.at(column);
        QFont caption = label->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        caption.setWeight(QFont::DemiBold);
        label->setFont(caption);
        label->setAlignment(Qt::AlignCenter);
        grid->addWidget(label, 0, column);
        grid->setColumnStretch(column, 1);
    }
    grid->setRowMinimumHeight(0, m_weekdayLabels.first()->sizeHint().height() + 5);
    for (int i = 0; i < dayCount; ++i) {
        CalendarDayCell *cell = m_dayCells.at(i);
        cell->setObjectName(QStringLiteral("dayCell%1").arg(i));
        grid->addWidget(cell, 1 + i / 7, i % 7);
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addSpacing(15);
    layout->addLayout(grid);
    refreshIcons();
}

void CalendarView::bindViewModel()
{
    connect(m_previousMonthButton, &QToolButton::clicked, this, [this] { m_viewModel.moveMonth(-1); });
    connect(m_nextMonthButton, &QToolButton::clicked, this, [this] { m_viewModel.moveMonth(1); });
    for (CalendarDayCell *cell : std::as_const(m_dayCells)) {
        connect(cell, &CalendarDayCell::clicked, this, [this, cell] {
            m_viewModel.setSelectedDate(cell->look().date);
            refreshDays();
        });
    }
    connect(&m_viewModel, &CalendarViewModel::selectedMonthChanged, this, &CalendarView::refreshMonth);
    connect(&m_viewModel, &CalendarViewModel::selectedDateChanged, this, &CalendarView::refreshDays);
    connect(&m_viewModel, &CalendarViewModel::allNotesChanged, this, &CalendarView::refreshDays);
}

void CalendarView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
    QWidget::changeEvent(event);
}

void CalendarView::refreshMonth()
{
    const QSignalBlocker blocker(m_monthTitleLabel);
    m_monthTitleLabel->setText(m_viewModel.monthTitle());
    refreshDays();
}

void CalendarView::refreshDays()
{
    const QDate month = m_viewModel.selectedMonth().date();
    const QList<QDate> days = CalendarViewModel::daysInMonth(month);
    const QSet<QDate> withNotes = m_viewModel.daysWithNotes();
    const QDate today = m_viewModel.today();
    const std::optional<QDate> selected = m_viewModel.selectedDate();
    for (int i = 0; i < dayCount && i < days.size(); ++i) {
        const QDate &day = days.at(i);
        CalendarDayCell::Look look;
        look.date = day;
        look.hasNotes = withNotes.contains(day);
        look.isSelected = selected && *selected == day;
        look.isToday = day == today;
        look.isInCurrentMonth = day.year() == month.year() && day.month() == month.month();
        const QSignalBlocker blocker(m_dayCells.at(i));
        m_dayCells.at(i)->setLook(look);
    }
}

void CalendarView::refreshIcons()
{
    m_previousMonthButton->setIcon(SymbolIcons::icon(QStringLiteral("chevron.left")));
    m_nextMonthButton->setIcon(SymbolIcons::icon(QStringLiteral("chevron.right")));
}
