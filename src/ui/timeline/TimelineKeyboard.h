#pragma once

#include "ui/timeline/TimelineWindow.h"

#include <QModelIndex>
#include <QPoint>
#include <QUuid>

#include <optional>

class ContentViewModel;
class MessageBubbleDelegate;
class QListView;
class TimelineListModel;

// The timeline's ways through by keyboard: from note to note (day labels take
// no stop), a page at a time, to either end, and along the check lines of a
// checklist row (Space toggles the focused one); and where a row's menu opens
// from the keyboard. Where the keyboard starts on a screen it left is the
// lowest note row shown.
class TimelineKeyboard
{
public:
    TimelineKeyboard(QListView &view, const ContentViewModel &content, const TimelineListModel &model,
                     MessageBubbleDelegate &delegate, TimelineWindow &window);

    // The note row `step` rows on from the current one; the current one at
    // either end, the lowest shown when there is none.
    QModelIndex noteBeside(int step) const;
    void pageBy(int direction);
    // The first note (top) or the last one (bottom) on screen and current.
    void goToEnd(TimelineWindow::Edge edge);
    // The first check line of a checklist row that becomes current takes the
    // focus; any other row leaves none.
    void focusFirstCheck(const QModelIndex &current);
    void moveCheckFocus(int step);

    // The row a menu opened from the keyboard is for (the current one, or the
    // lowest note shown, which becomes current), and the point on screen at its
    // bubble; none when no note shows.
    struct MenuPlace {
        QUuid noteId;
        QPoint globalPos;
    };
    std::optional<MenuPlace> rowMenuPlace();

private:
    QModelIndex shownNoteIndex() const;
    bool isShown(const QModelIndex &index) const;

    QListView &m_view;
    const ContentViewModel &m_content;
    const TimelineListModel &m_model;
    MessageBubbleDelegate &m_delegate;
    TimelineWindow &m_window;
};
