#pragma once

#include <QDate>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

class FilteredNotes;
class TimelineZone;

// The timeline's requests to show a note: the host's (a picked search result,
// outlined for a moment), every note that becomes the newest one, and the
// oldest note of a day picked in the calendar. Each becomes one scroll, handed
// to the window; the place that scroll sets holds the note from then on.
class TimelineScrollRequests : public QObject
{
    Q_OBJECT

public:
    // How long a jump to a note waits before scrolling and keeps the note
    // highlighted, in milliseconds.
    static constexpr int scrollDelay = 300;
    static constexpr int highlightDuration = 2300;

    // `scrollToNote` centres the note at once; false when it is not in the list.
    TimelineScrollRequests(const FilteredNotes &content, const TimelineZone &zone,
                           std::function<bool(const QUuid &)> scrollToNote, QObject *parent = nullptr);

    // The host's request: set it to a note id; the note is outlined, scrolled
    // to, and the request set back to none.
    std::optional<QUuid> scrollToNoteId() const { return m_scrollToNoteId; }
    void setScrollToNoteId(const std::optional<QUuid> &id);
    std::optional<QUuid> highlightedNoteId() const { return m_highlightedNoteId; }
    bool shouldHighlightOnScroll() const { return m_shouldHighlightOnScroll; }
    // A day picked in the calendar: its oldest note comes into view.
    void requestDay(const QDate &day);

signals:
    void scrollToNoteIdChanged(const std::optional<QUuid> &id);
    void highlightedNoteIdChanged(const std::optional<QUuid> &id);
    // The row of this note needs a repaint (a highlight came or went).
    void noteRepaintNeeded(const QUuid &id);

private:
    void watchNewestNote();
    void start(const QUuid &id);
    void setHighlightedNoteId(const std::optional<QUuid> &id);

    const FilteredNotes &m_content;
    const TimelineZone &m_zone;
    std::function<bool(const QUuid &)> m_scrollToNote;
    std::optional<QUuid> m_scrollToNoteId;
    std::optional<QUuid> m_highlightedNoteId;
    bool m_shouldHighlightOnScroll = true;
    std::optional<QUuid> m_newestNoteId;
};
