#pragma once

#include <QDate>
#include <QList>
#include <QRect>
#include <QUuid>

class MessageBubbleDelegate;
class QListView;
class TimelineListModel;

// Keeps the timeline's screen as it was painted while its rows change beneath
// it (a page coming in beyond it, a relayout at the same heights): the
// viewport takes no update and no scroll meanwhile, and once the last hold is
// released it is repainted only if what it shows changed. Holds nest.
class TimelineScreenHold
{
public:
    TimelineScreenHold(QListView &view, const TimelineListModel &model, const MessageBubbleDelegate &delegate);

    void hold();
    void release();

private:
    // What one row on screen shows, as far as a repaint is concerned.
    struct ShownRow {
        QUuid noteId;
        QDate day; // of a day label
        const void *look = nullptr; // the note's layout
        QRect rect;
        friend bool operator==(const ShownRow &, const ShownRow &) = default;
    };
    QList<ShownRow> shownRows() const;

    QListView &m_view;
    const TimelineListModel &m_model;
    const MessageBubbleDelegate &m_delegate;
    int m_holds = 0;
    QList<ShownRow> m_held;
};
