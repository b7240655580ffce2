#include "ui/timeline/TimelineScrollMap.h"

#include "model/EventLine.h"
#include "model/RoomAtFront.h"
#include "model/TurnBudget.h"
#include "notes/FilteredNotes.h"
#include "notes/NotePictureCounts.h"
#include "notes/TimelineZone.h"
#include "ui/timeline/MessageBubbleLayout.h"
#include "ui/timeline/NoteDisplay.h"

#include <QFontMetricsF>

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

struct Metrics {
    qreal lineHeight;
    qreal charWidth;
    qreal timeWidth;
    int dayHeader;
    int chip;

    static const Metrics &standard()
    {
        static const Metrics metrics = [] {
            const auto &fonts = MessageBubbleLayout::Fonts::standard();
            const QFontMetricsF body(fonts.body);
            const QFontMetricsF comment(fonts.comment);
            return Metrics{std::ceil(body.lineSpacing()), body.averageCharWidth(),
                           std::max<qreal>(50, QFontMetricsF(fonts.time).horizontalAdvance(QStringLiteral("00:00 PM"))),
                           MessageBubbleLayout::dayHeaderHeight(), int(std::ceil(comment.lineSpacing())) + 12 + 4};
        }();
        return metrics;
    }
};

} // namespace

TimelineScrollMap::TimelineScrollMap(const FilteredNotes &content, const NotePictureCounts &pictures,
                                     const TimelineZone &zone)
    : m_content(content)
    , m_pictures(pictures)
    , m_zone(zone)
{
}

TimelineScrollMap::Shape TimelineScrollMap::shapeOf(const Note &note) const
{
    Shape s;
    s.chars = int(note.content.size());
    s.lines = int(note.content.count(QLatin1Char('\n'))) + 1;
    for (const NoteAttachment &attachment : note.attachments) {
        if (attachment.kind == NoteAttachment::Kind::file)
            ++s.files;
        else
            ++s.pictures;
    }
    // Inline pictures are counted off the GUI thread; until then one grid row.
    if (s.pictures == 0 && m_inlinePictures.contains(note.id))
        s.pictures = 3;
    s.comments = int(note.comments.size());
    s.kind = quint8(NoteDisplay::displayKind(note, s.pictures));
    s.title = note.eventTitle && !note.eventTitle->isEmpty();
    // Notes are fetched in the zone of the first fetch; only after the zone
    // changed do they need converting.
    // A local time is asked for its zone only when the timeline's is another:
    // building the system zone for every note cost more than the rest of it.
    const bool local = note.timestamp.timeSpec() == Qt::LocalTime;
    const bool otherZone = local ? !m_zone.isSystem() : note.timestamp.timeZone() != m_zone.zone();
    s.day = (otherZone ? note.timestamp.toTimeZone(m_zone.zone()) : note.timestamp).date().toJulianDay();
    return s;
}

int TimelineScrollMap::estimate(const Shape &s) const
{
    if (s.laidOut >= 0)
        return s.laidOut;
    if (s.estimated >= 0)
        return s.estimated;
    const Metrics &m = Metrics::standard();
    using MBL = MessageBubbleLayout;
    // The same margins as the layout: the list's, the 40 kept free on the other
    // side, the time beside the bubble and the bubble's padding.
    const qreal column = m_width - 2 * MBL::listMargin - 48;
    const qreal contentMax = std::max<qreal>(40, column - 8 - m.timeWidth - 8 - 28);
    const qreal perLine = std::max<qreal>(1, contentMax / m.charWidth);
    qreal body = 0;
    switch (NoteDisplay::Kind(s.kind)) {
    case NoteDisplay::Kind::text:
        body = (s.lines - 1 + std::ceil(s.chars / perLine)) * m.lineHeight + 20;
        if (s.pictures > 0)
            body += 6 + std::min(MBL::singleImageSide, MBL::gridCell * ((s.pictures + 2) / 3));
        break;
    case NoteDisplay::Kind::event:
        body = s.lines * (std::max<qreal>(MBL::checkCircle, m.lineHeight + 2) + 4) + 20 + (s.title ? 28 : 0);
        break;
    case NoteDisplay::Kind::link:
        body = MBL::cardThumbnail + 4 + 20;
        break;
    case NoteDisplay::Kind::image:
        body = s.pictures == 1 ? MBL::singleImageSide
                               : ((s.pictures + 2) / 3) * (MBL::gridCell + MBL::gridSpacing) - MBL::gridSpacing;
        break;
    case NoteDisplay::Kind::file:
        body = s.files * 40 + 20;
        break;
    }
    s.estimated = int(body) + 4 + MBL::rowGap + s.comments * m.chip;
    return s.estimated;
}

void TimelineScrollMap::rebuild()
{
    const QList<Note> &notes = m_content.filteredNotes();
    m_inlinePictures = m_pictures.inlineImageNoteIds();
    m_laidOutUnmeasured.clear();
    m_shapes = withRoomAtFront<Shape>(notes.size(), [&](QList<Shape> &shapes) {
        for (const Note &note : notes)
            shapes.append(shapeOf(note));
    });
    m_ids = withRoomAtFront<QUuid>(notes.size(), [&](QList<QUuid> &ids) {
        for (const Note &note : notes)
            ids.append(note.id);
    });
    m_count = m_shapes.size();
    m_widthFrom = -1;
    invalidate();
}

void TimelineScrollMap::startMeasuring()
{
    const qsizetype count = m_content.filteredNotes().size();
    if (count <= measuredAtOnce)
        return rebuild();
    m_unmeasuredHeight = std::max(1, m_count > 0 ? int(totalHeight() / m_count) : firstGuess);
    m_inlinePictures = m_pictures.inlineImageNoteIds();
    m_laidOutUnmeasured.clear();
    // Room for every note now, touched only as the slices fill it: memory
    // the process has not used yet costs a page fault per page on first touch.
    m_shapes = withRoomAtFront<Shape>(count, [](QList<Shape> &) {});
    m_ids = withRoomAtFront<QUuid>(count, [](QList<QUuid> &) {});
    m_count = count;
    m_widthFrom = -1;
    invalidate();
}

bool TimelineScrollMap::measureSlice()
{
    // A step past the turn's time is the most a slice overruns it by.
    constexpr qsizetype step = 64;
    const QList<Note> &notes = m_content.filteredNotes();
    if (notes.size() != m_count) {
        startMeasuring();
        return !isMeasuring() && !isEstimatingWidth();
    }
    while (isMeasuring() && TurnBudget::hasTime()) {
        const qsizetype from = m_shapes.size();
        const qsizetype end = std::min(m_count, from + step);
        for (qsizetype i = from; i < end; ++i) {
            m_shapes.append(shapeOf(notes.at(i)));
            if (const auto laidOut = m_laidOutUnmeasured.constFind(notes.at(i).id);
                laidOut != m_laidOutUnmeasured.constEnd()) {
                m_shapes.last().laidOut = *laidOut;
                m_laidOutUnmeasured.erase(laidOut);
            }
            // Kept with the shape: summing them later costs only the additions.
            estimate(m_shapes.constLast());
            m_ids.append(notes.at(i).id);
        }
        sumAppended(from);
    }
    while (isEstimatingWidth() && TurnBudget::hasTime()) {
        const qsizetype end = std::min(m_shapes.size(), m_widthFrom + step);
        for (qsizetype i = m_widthFrom; i < end; ++i) {
            m_shapes.at(i).estimated = -1;
            resum(i);
        }
        m_widthFrom = end < m_shapes.size() ? end : -1;
    }
    return !isMeasuring() && !isEstimatingWidth();
}

void TimelineScrollMap::noteInserted(int index)
{
    const QList<Note> &notes = m_content.filteredNotes();
    if (index < 0 || index >= notes.size() || notes.size() != m_count + 1)
        return startMeasuring();
    const bool measuring = isMeasuring();
    ++m_count;
    // Among the notes not measured yet, it waits for its turn with them.
    if (index > m_shapes.size() || (index == m_shapes.size() && measuring))
        return;
    m_shapes.insert(index, shapeOf(notes.at(index)));
    m_ids.insert(index, notes.at(index).id);
    // The notes after it moved one on, and it is estimated at the width.
    if (isEstimatingWidth() && index < m_widthFrom)
        ++m_widthFrom;
    if (index == 0 && m_sumsValid && m_front > 0) {
        // A note sent: it takes the free slot in front of the newest one.
        --m_front;
        resum(0);
    } else if (index + 1 == m_shapes.size()) {
        sumAppended(index);
    } else {
        invalidate();
    }
}

void TimelineScrollMap::noteChanged(const QUuid &id)
{
    const qsizetype index = m_ids.indexOf(id);
    const QList<Note> &notes = m_content.filteredNotes();
    // A note not measured yet is read as it is once its turn comes.
    if (index < 0 && isMeasuring() && notes.size() == m_count)
        return;
    if (index < 0 || index >= notes.size() || notes.at(index).id != id)
        return startMeasuring();
    m_inlinePictures = m_pictures.inlineImageNoteIds();
    // Its height as last laid out stands in until it is laid out again: the
    // rows around it do not move meanwhile.
    const int laidOut = m_shapes.at(index).laidOut;
    const int summed = m_shapes.at(index).summed;
    m_shapes[index] = shapeOf(notes.at(index));
    m_shapes[index].laidOut = laidOut;
    m_shapes[index].summed = summed;
    // Its day decides whether the newer note above it starts a day.
    resum(index);
    resum(index - 1);
}

void TimelineScrollMap::notesRemoved(const QList<QUuid> &ids)
{
    // Notes not measured yet have no id here to be found by.
    if (isMeasuring())
        return startMeasuring();
    const QSet<QUuid> gone(ids.cbegin(), ids.cend());
    qsizetype kept = 0;
    for (qsizetype i = 0; i < m_ids.size(); ++i) {
        if (gone.contains(m_ids.at(i)))
            continue;
        m_ids[kept] = m_ids.at(i);
        m_shapes[kept] = m_shapes.at(i);
        ++kept;
    }
    m_ids.resize(kept);
    m_shapes.resize(kept);
    m_count = kept;
    // Notes yet to be estimated at the width may have moved below the slices'
    // place: they start again from the newest.
    if (isEstimatingWidth())
        m_widthFrom = 0;
    if (m_count != m_content.filteredNotes().size())
        return startMeasuring();
    invalidate();
}

void TimelineScrollMap::notesAppended(int count)
{
    const QList<Note> &notes = m_content.filteredNotes();
    if (notes.size() != m_count + count)
        return startMeasuring();
    const bool measuring = isMeasuring();
    m_count += count;
    if (measuring)
        return;
    // The list has room for the notes still on their way; the map takes as
    // much at once. Grown by doubling instead, the last copy of a hundred
    // thousand shapes into untouched memory held one turn over 10 ms.
    if (m_shapes.capacity() < notes.capacity()) {
        m_shapes = withRoomAtFront<Shape>(notes.capacity(), [this](QList<Shape> &shapes) { shapes.append(m_shapes); });
        m_ids = withRoomAtFront<QUuid>(notes.capacity(), [this](QList<QUuid> &ids) { ids.append(m_ids); });
    }
    // The older notes of a staged fetch come thousands at a time: those wait
    // for the measuring slices, counted meanwhile with the mean height so far.
    if (count > measuredAtOnceAppended) {
        m_unmeasuredHeight = m_shapes.isEmpty() ? firstGuess : std::max(1, int(below(m_shapes.size()) / m_shapes.size()));
        return;
    }
    m_inlinePictures = m_pictures.inlineImageNoteIds();
    const qsizetype from = m_shapes.size();
    for (qsizetype i = from; i < notes.size(); ++i) {
        m_shapes.append(shapeOf(notes.at(i)));
        m_ids.append(notes.at(i).id);
    }
    sumAppended(from);
}

void TimelineScrollMap::setRowWidth(int width)
{
    if (width == m_width)
        return;
    m_width = width;
    // Heights laid out at the old width stand in until laid out again.
    if (m_shapes.size() > measuredAtOnce) {
        m_widthFrom = 0;
        return;
    }
    for (Shape &shape : m_shapes)
        shape.estimated = -1;
    m_widthFrom = -1;
    invalidate();
}

bool TimelineScrollMap::setLaidOutHeight(int index, int height)
{
    if (index >= m_shapes.size() && index < m_count && index < m_content.filteredNotes().size()) {
        const QUuid id = m_content.filteredNotes().at(index).id;
        const auto known = m_laidOutUnmeasured.constFind(id);
        if (known != m_laidOutUnmeasured.constEnd() && *known == height)
            return false;
        m_laidOutUnmeasured.insert(id, height);
        return true;
    }
    if (index < 0 || index >= m_shapes.size() || m_shapes.at(index).laidOut == height)
        return false;
    m_shapes[index].laidOut = height;
    resum(index);
    return true;
}

bool TimelineScrollMap::isLaidOut(int index) const
{
    if (index >= 0 && index < m_shapes.size())
        return m_shapes.at(index).laidOut >= 0;
    return index >= 0 && index < m_count && index < m_content.filteredNotes().size()
        && m_laidOutUnmeasured.contains(m_content.filteredNotes().at(index).id);
}

int TimelineScrollMap::noteHeight(int index) const
{
    if (index >= 0 && index < m_shapes.size())
        return estimate(m_shapes.at(index));
    if (index < 0 || index >= m_count || index >= m_content.filteredNotes().size())
        return firstGuess;
    return m_laidOutUnmeasured.value(m_content.filteredNotes().at(index).id, m_unmeasuredHeight);
}

int TimelineScrollMap::part(qsizetype index) const
{
    const Shape &s = m_shapes.at(index);
    // The oldest note of a day carries the day's label above it.
    const bool firstOfDay = index + 1 == m_shapes.size() || m_shapes.at(index + 1).day != s.day;
    return estimate(s) + (firstOfDay ? Metrics::standard().dayHeader : 0);
}

void TimelineScrollMap::ensureSums() const
{
    if (m_sumsValid)
        return;
    const qsizetype n = m_shapes.size();
    // Room on both sides: notes sent come in front, measured ones at the end.
    const qsizetype room = std::max<qsizetype>(1024, n / 8);
    const qsizetype slotCount = room + std::max(n, m_count) + room;
    m_front = room;
    m_tree.fill(0, slotCount + 1);
    for (qsizetype i = 0; i < n; ++i) {
        const int p = part(i);
        m_shapes.at(i).summed = p;
        m_tree[m_front + i + 1] = p;
    }
    for (qsizetype k = 1; k <= slotCount; ++k) {
        const qsizetype up = k + (k & -k);
        if (up <= slotCount)
            m_tree[up] += m_tree.at(k);
    }
    m_sumsValid = true;
}

void TimelineScrollMap::resum(qsizetype index) const
{
    if (!m_sumsValid || index < 0 || index >= m_shapes.size())
        return;
    const Shape &s = m_shapes.at(index);
    const int p = part(index);
    if (p == s.summed)
        return;
    addToSlot(m_front + index, p - s.summed);
    s.summed = p;
}

void TimelineScrollMap::sumAppended(qsizetype from)
{
    if (!m_sumsValid)
        return;
    if (m_front + m_shapes.size() >= m_tree.size()) {
        invalidate();
        return;
    }
    // The note before them gained an older neighbour.
    for (qsizetype i = std::max<qsizetype>(0, from - 1); i < m_shapes.size(); ++i)
        resum(i);
}

void TimelineScrollMap::addToSlot(qsizetype slot, qint64 delta) const
{
    for (qsizetype k = slot + 1; k < m_tree.size(); k += k & -k)
        m_tree[k] += delta;
}

qint64 TimelineScrollMap::slotSum(qsizetype count) const
{
    qint64 sum = 0;
    for (qsizetype k = count; k > 0; k -= k & -k)
        sum += m_tree.at(k);
    return sum;
}

qint64 TimelineScrollMap::below(qsizetype index) const
{
    ensureSums();
    index = std::clamp<qsizetype>(index, 0, m_count);
    const qsizetype measured = m_shapes.size();
    if (index <= measured)
        return slotSum(m_front + index);
    return slotSum(m_front + measured) + (index - measured) * m_unmeasuredHeight;
}

qint64 TimelineScrollMap::totalHeight() const
{
    return below(m_count);
}

qint64 TimelineScrollMap::heightAbove(int index) const
{
    return totalHeight() - below(index);
}

qint64 TimelineScrollMap::heightBelow(int index) const
{
    return below(index);
}

qint64 TimelineScrollMap::topOf(int index) const
{
    return heightAbove(std::clamp(index, 0, noteCount()) + 1);
}

int TimelineScrollMap::noteAt(qint64 position) const
{
    if (m_count == 0)
        return -1;
    const qint64 total = totalHeight();
    // Counted from the bottom: the first note whose rows reach up past it.
    const qint64 fromBottom = total - std::clamp<qint64>(position, 0, std::max<qint64>(0, total - 1));
    const qsizetype measured = m_shapes.size();
    qsizetype index;
    const qint64 measuredHeight = below(measured);
    if (fromBottom <= measuredHeight) {
        // Down the tree to the last slot count whose sum falls short of it.
        qsizetype pos = 0;
        qint64 rest = fromBottom;
        for (qsizetype step = qsizetype(std::bit_floor(size_t(m_tree.size() - 1))); step > 0; step >>= 1) {
            if (pos + step < m_tree.size() && m_tree.at(pos + step) < rest) {
                pos += step;
                rest -= m_tree.at(pos);
            }
        }
        index = pos - m_front;
    } else {
        index = measured + (fromBottom - measuredHeight - 1) / m_unmeasuredHeight;
    }
    return int(std::clamp<qsizetype>(index, 0, m_count - 1));
}
