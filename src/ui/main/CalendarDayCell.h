#pragma once

#include <QAbstractButton>
#include <QDate>

// One day of the month grid: its number, coloured and backed by the first rule
// that holds (outside the month grey; selected blue; today or with notes the
// accent), bold when it is today. A click picks the day.
class CalendarDayCell : public QAbstractButton
{
    Q_OBJECT

public:
    struct Look {
        QDate date;
        bool hasNotes = false;
        bool isSelected = false;
        bool isToday = false;
        bool isInCurrentMonth = true;
    };

    explicit CalendarDayCell(QWidget *parent = nullptr);

    void setLook(const Look &look);
    const Look &look() const { return m_look; }

    // The colours the rules give, for the palette in use.
    QColor numberColor() const;
    QColor backgroundColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
};
