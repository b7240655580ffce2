#include "StoreFixture.h"
#include "TurnSpender.h"

#include "model/Store.h"
#include "model/TurnBudget.h"
#include "notes/ContentViewModel.h"
#include "notes/FilteredNotes.h"
#include "notes/NotePictureCounts.h"
#include "notes/NotePictures.h"
#include "notes/TimelineZone.h"
#include "ui/timeline/MessageBubbleLayout.h"
#include "ui/timeline/TimelineListModel.h"
#include "ui/timeline/TimelineRowMeasure.h"
#include "ui/timeline/TimelineSelection.h"
#include "ui/timeline/TimelineSelectionMarks.h"
#include "ui/timeline/TimelineWindow.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

#include <QSet>

#include <algorithm>
#include <memory>

// A failed comparison of scroll numbers prints them.
char *toString(const TimelineWindow::Scroll &scroll)
{
    return QTest::toString(QStringLiteral("value %1 of %2, page %3, line %4")
                               .arg(scroll.value)
                               .arg(scroll.maximum)
                               .arg(scroll.pageStep)
                               .arg(scroll.singleStep));
}

namespace {

constexpr int viewportHeight = 400;

// The list the window scrolls, without a widget: rows stacked top to bottom
// at the heights of the window's table, as the timeline's list places them. As
// a list view does, it asks the window for a layout from the event loop after
// the model changed, and paints after laying out whatever the window has
// pending. It applies what the window hands it and never calls it back.
class FakeRows : public TimelineWindow::Rows
{
public:
    explicit FakeRows(TimelineListModel &model)
        : m_model(model)
    {
        for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            QObject::connect(&model, signal, &m_context, [this] { askLater(); });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &m_context, [this] { askLater(); });
    }

    TimelineWindow *window = nullptr;

    QSize viewportSize() const override { return QSize(300, ::viewportHeight); }
    QRect rowRect(int row) const override
    {
        ++rowRectQuestions;
        if (row < 0 || row >= m_tops.size())
            return {};
        return QRect(0, m_tops.at(row) - m_scroll.value, 300, m_heights.at(row));
    }
    int rowAt(int y) const override
    {
        const int at = y + m_scroll.value;
        for (int row = 0; row < m_tops.size(); ++row) {
            if (at >= m_tops.at(row) && at < m_tops.at(row) + m_heights.at(row))
                return row;
        }
        return -1;
    }
    int layOutRows() override
    {
        m_tops.clear();
        m_heights.clear();
        int top = 0;
        for (int row = 0; row < m_model.rowCount(); ++row) {
            const int index = m_model.noteIndexAt(row);
            const int height = index < 0 ? MessageBubbleLayout::dayHeaderHeight() : window->heights().noteHeight(index);
            m_tops.append(top);
            m_heights.append(height);
            top += height;
        }
        return top;
    }
    void takePendingLayout() override { m_asking = false; }
    bool isShowing() const override { return true; }
    void scrollRows(const TimelineWindow::Scroll &scroll) override { m_scroll = scroll; }
    void showTimelineBar(const TimelineWindow::Scroll &scroll) override { timeline = scroll; }
    bool isTimelineThumbHeld() const override { return thumbHeld; }
    void holdScreen() override {}
    void releaseScreen() override {}

    const TimelineWindow::Scroll &scroll() const { return m_scroll; }
    TimelineWindow::Scroll timeline;
    bool thumbHeld = false;
    mutable int rowRectQuestions = 0;

    // What a paint shows: the top of the note's row in the viewport; none when
    // it is not loaded.
    std::optional<int> paintedTopOf(const QUuid &id) const
    {
        window->layOutIfPending();
        const int row = m_model.rowOfNote(id);
        if (row < 0)
            return std::nullopt;
        return rowRect(row).top();
    }

private:
    void askLater()
    {
        if (std::exchange(m_asking, true))
            return;
        QTimer::singleShot(0, &m_context, [this] {
            if (std::exchange(m_asking, false))
                window->layOutSoon();
        });
    }

    TimelineListModel &m_model;
    QObject m_context;
    TimelineWindow::Scroll m_scroll;
    QList<int> m_tops;
    QList<int> m_heights;
    bool m_asking = false;
};

// Bubbles without a text layout: a note is as high as its lines make it,
// taller than the height table's estimate, so that every row laid out moves
// the rows under it as a real bubble does. As the delegate's layouts, a
// measure holds for one revision of the note, at one width, in one zone.
class FakeMeasure : public TimelineRowMeasure
{
public:
    static int heightOf(const Note &note) { return 30 + 22 * int(note.content.count(QLatin1Char('\n')) + 1); }

    void setRowWidth(int width) override { m_width = width; }
    void setHeights(const TimelineScrollMap &) override {}
    int noteHeight(const TimelineListModel &model, const Note &note) const override
    {
        m_measured.insert(keyFor(model, note));
        return heightOf(note);
    }
    bool isLaidOut(const TimelineListModel &model, const Note &note) const override
    {
        return m_measured.contains(keyFor(model, note));
    }

private:
    QString keyFor(const TimelineListModel &model, const Note &note) const
    {
        return QStringLiteral("%1 %2 %3 %4")
            .arg(note.id.toString())
            .arg(model.content().noteRevision(note.id))
            .arg(m_width)
            .arg(QString::fromLatin1(model.zone().id()));
    }

    int m_width = 1;
    mutable QSet<QString> m_measured;
};

QDateTime at(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute));
}

// A few turns of the event loop, for what the window asked to do later.
void settleEvents()
{
    for (int i = 0; i < 5; ++i) {
        QTest::qWait(1);
        QCoreApplication::processEvents();
    }
}

// `count` notes, six an hour, of one to four lines.
QList<Note> writtenNotes(int count)
{
    QList<Note> notes;
    const QDateTime start = at(1, 0);
    for (int i = 0; i < count; ++i) {
        const QString text = QStringLiteral("note %1").arg(i) + QStringLiteral("\nline").repeated(i % 4);
        notes.append(Note(text, start.addSecs(i * 600)));
    }
    return notes;
}

// A list of notes the test holds itself, newest first, that does not change:
// what the window follows, without a store.
class StandInNotes : public FilteredNotes
{
public:
    explicit StandInNotes(QList<Note> notes)
        : m_notes(std::move(notes))
    {
        std::reverse(m_notes.begin(), m_notes.end());
    }
    const QList<Note> &filteredNotes() const override { return m_notes; }
    quint64 noteRevision(const QUuid &) const override { return 1; }

private:
    QList<Note> m_notes;
};

class NoPictures : public NotePictureCounts
{
public:
    QList<NoteImageRef> noteImages(const Note &) const override { return {}; }
    int shownImageCount(const Note &) const override { return 0; }
    void countShownImages(const Note &) override {}
    QSet<QUuid> inlineImageNoteIds() const override { return {}; }
};

class NoSelection : public TimelineSelectionMarks
{
public:
    bool isSelectionMode() const override { return false; }
    bool isSelected(const QUuid &) const override { return false; }
};

// The window over fake rows and fixed heights, on `count` notes of the test's
// own: for what the window does while the notes stay as they are.
struct StandInTimeline {
    StandInNotes content;
    NoPictures pictures;
    NoSelection selection;
    TimelineZone zone;
    FakeMeasure measure;
    std::unique_ptr<TimelineListModel> model;
    std::unique_ptr<FakeRows> rows;
    std::unique_ptr<TimelineWindow> window;

    explicit StandInTimeline(int count)
        : content(writtenNotes(count))
    {
        model = std::make_unique<TimelineListModel>(content, pictures, selection, zone);
        rows = std::make_unique<FakeRows>(*model);
        window = std::make_unique<TimelineWindow>(content, pictures, *model, measure, *rows);
        rows->window = window.get();
        window->layOut();
    }

    const QList<Note> &notes() const { return content.filteredNotes(); }
    void settle() const { settleEvents(); }
};

// A timeline of `count` notes, six an hour, written before the view models
// read the store, behind a window over fake rows.
struct Timeline {
    StoreFixture fixture;
    std::unique_ptr<ContentViewModel> content;
    std::unique_ptr<NotePictures> pictures;
    TimelineZone zone;
    std::unique_ptr<TimelineSelection> selection;
    FakeMeasure measure;
    std::unique_ptr<TimelineListModel> model;
    std::unique_ptr<FakeRows> rows;
    std::unique_ptr<TimelineWindow> window;

    explicit Timeline(int count)
    {
        const auto written = fixture.store().write([&](StoreTransaction &tx) {
            for (const Note &note : writtenNotes(count))
                tx.insert(note);
        });
        if (!written)
            return;
        content = std::make_unique<ContentViewModel>(fixture.store());
        pictures = std::make_unique<NotePictures>(content->noteList(), fixture.store());
        selection = std::make_unique<TimelineSelection>(*content, *pictures);
        model = std::make_unique<TimelineListModel>(*content, *pictures, *selection, zone);
        rows = std::make_unique<FakeRows>(*model);
        window = std::make_unique<TimelineWindow>(*content, *pictures, *model, measure, *rows);
        rows->window = window.get();
        window->layOut();
    }

    const QList<Note> &notes() const { return content->filteredNotes(); }
    void settle() const { settleEvents(); }
};

// The days the rows show, read afresh from the notes in the zone.
bool rowsGroupedIn(const TimelineListModel &model, const QTimeZone &zone)
{
    QDate day;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (const Note *note = model.noteAt(row)) {
            if (note->timestamp.toTimeZone(zone).date() != day || model.dayAt(row) != day)
                return false;
        } else {
            if (model.dayAt(row) == day)
                return false;
            day = model.dayAt(row);
        }
    }
    return true;
}

} // namespace

class TestTimelineWindow : public QObject
{
    Q_OBJECT

private slots:
    // The place is a note and an offset: whatever the notes, the slice or the
    // zone do, the reader's note stays where it showed, or, when it goes, the
    // note under it takes its place; the slice moves as the reader nears its
    // ends or jumps far away.
    void placeAndSliceFollowEveryChange_data()
    {
        QTest::addColumn<QString>("change");
        // Whose top must stay put: "reader", "neighbour" (the note under the
        // reader's, which went), "scrolled" (the note the scroll brought to the
        // centre, while a page comes in) or "jumped" (the far note, centred).
        QTest::addColumn<QString>("held");
        // How the slice's ends move: "same", "older" (it reaches further
        // back), "newer" or "recentred".
        QTest::addColumn<QString>("slice");
        QTest::newRow("insert above the screen") << "insert above"
                                                 << "reader"
                                                 << "same";
        QTest::newRow("insert below the screen") << "insert below"
                                                 << "reader"
                                                 << "same";
        QTest::newRow("a note above the screen grows") << "grow above"
                                                       << "reader"
                                                       << "same";
        QTest::newRow("remove a note above the screen") << "remove above"
                                                        << "reader"
                                                        << "same";
        QTest::newRow("remove the note at the place") << "remove reader"
                                                      << "neighbour"
                                                      << "same";
        QTest::newRow("page older at the top runway") << "scroll to top"
                                                      << "scrolled"
                                                      << "older";
        QTest::newRow("page newer at the bottom runway") << "scroll to bottom"
                                                         << "scrolled"
                                                         << "newer";
        QTest::newRow("jump far away") << "jump"
                                       << "jumped"
                                       << "recentred";
        QTest::newRow("zone change regroups the days") << "zone"
                                                       << "reader"
                                                       << "same";
    }

    void placeAndSliceFollowEveryChange()
    {
        QFETCH(QString, change);
        QFETCH(QString, held);
        QFETCH(QString, slice);
        Timeline t(1200);
        QVERIFY(t.window);
        TimelineWindow &window = *t.window;
        const TimelineSlice &shown = t.model->slice();

        // Far enough back that the newer end is loaded only in part.
        QVERIFY(window.scrollToNote(t.notes().at(500).id));
        t.settle();
        QVERIFY(window.scrollToNote(t.notes().at(480).id));
        t.settle();
        const QUuid reading = window.place().noteId();
        QCOMPARE(reading, t.notes().at(480).id);
        const int readingRow = t.model->rowOfNote(reading);
        QVERIFY(readingRow > 0);
        const int top = *t.rows->paintedTopOf(reading);
        const int first = shown.firstLoadedIndex();
        const int end = first + shown.loadedNoteCount();
        QVERIFY(first > 0);
        QVERIFY(end < t.notes().size());
        // A note wholly above the screen, and the note under the reader's.
        QUuid above;
        for (int row = readingRow - 1; row >= 0 && above.isNull(); --row) {
            if (t.model->noteAt(row) && t.rows->rowRect(row).bottom() < 0)
                above = t.model->noteIdAt(row);
        }
        QVERIFY(!above.isNull());
        QUuid under;
        for (int row = readingRow + 1; row < t.model->rowCount() && under.isNull(); ++row)
            under = t.model->noteIdAt(row);
        const int underTop = *t.rows->paintedTopOf(under);
        const QUuid far = t.notes().at(1100).id;
        // Where a paint shows the reader's note and the one under it as soon as
        // the window has followed each change, before the event loop runs.
        QList<std::optional<int>> readerTops;
        QList<std::optional<int>> underTops;
        const auto record = [&] {
            readerTops.append(t.rows->paintedTopOf(reading));
            underTops.append(t.rows->paintedTopOf(under));
        };
        connect(t.content.get(), &ContentViewModel::filteredNoteInserted, this, record);
        connect(t.content.get(), &ContentViewModel::filteredNoteChanged, this, record);
        connect(t.content.get(), &ContentViewModel::filteredNotesRemoved, this, record);
        connect(&t.zone, &TimelineZone::changed, this, record);

        if (change == "insert above") {
            // Written elsewhere: it takes its place among the older notes.
            const Note &older = *t.content->note(above);
            QVERIFY(t.fixture.store().insert(Note(QStringLiteral("elsewhere"), older.timestamp.addSecs(1))));
            QTRY_VERIFY(t.content->filteredNotes().size() == 1201);
        } else if (change == "insert below") {
            QVERIFY(t.content->insertNewNote(Note(QStringLiteral("sent"), QDateTime::currentDateTime())));
            // A send also asks for a scroll to its note once TimelineWindow::scrollDelay
            // has passed (the view's tests follow it); a busy machine may take longer
            // than that to settle below, so the request is withdrawn: here the window
            // only follows the new row.
            QVERIFY(window.scrollToNoteId());
            window.setScrollToNoteId(std::nullopt);
        } else if (change == "grow above") {
            const Note note = *t.content->note(above);
            t.content->updateNoteContent(note, note.content + QStringLiteral("\nmore\nlines\nhere"), std::nullopt);
        } else if (change == "remove above") {
            t.content->deleteNote(above);
        } else if (change == "remove reader") {
            t.content->deleteNote(reading);
        } else if (change == "scroll to top") {
            window.requestRowScroll(0);
        } else if (change == "scroll to bottom") {
            window.requestRowScroll(t.rows->scroll().maximum);
        } else if (change == "jump") {
            QVERIFY(window.scrollToNote(far));
        } else if (change == "zone") {
            t.zone.setZone(t.zone.id() == "Asia/Tokyo" ? QTimeZone("America/Los_Angeles") : QTimeZone("Asia/Tokyo"));
        }
        QUuid heldId = held == "reader" ? reading : held == "neighbour" ? under : far;
        int heldTop = held == "reader" ? top : underTop;
        if (held == "scrolled") {
            heldId = window.place().noteId();
            heldTop = t.rows->paintedTopOf(heldId).value_or(-1);
        }
        // At the first paint, before the event loop runs, and after it settled.
        const std::optional<int> atOnce = t.rows->paintedTopOf(heldId);
        t.settle();

        QCOMPARE(window.place().noteId(), heldId);
        if (held == "jumped") {
            const QRect rect = t.rows->rowRect(t.model->rowOfNote(far));
            QVERIFY(qAbs(rect.center().y() - viewportHeight / 2) <= rect.height());
        } else {
            QCOMPARE(atOnce.value_or(-1), heldTop);
            QCOMPARE(t.rows->paintedTopOf(heldId).value_or(-1), heldTop);
        }
        for (const std::optional<int> &shownTop : held == "reader" ? readerTops
                 : held == "neighbour"                             ? underTops
                                                                   : QList<std::optional<int>>())
            QCOMPARE(shownTop.value_or(-1), heldTop);

        const int newFirst = shown.firstLoadedIndex();
        const int newEnd = newFirst + shown.loadedNoteCount();
        const int added = int(t.notes().size()) - 1200;
        if (slice == "same") {
            QVERIFY2(qAbs(newFirst - first) <= 1 && qAbs(newEnd - (end + added)) <= 1,
                     qPrintable(QStringLiteral("%1..%2 -> %3..%4").arg(first).arg(end).arg(newFirst).arg(newEnd)));
        } else if (slice == "older") {
            QVERIFY(newEnd > end);
        } else if (slice == "newer") {
            QVERIFY(newFirst < first);
        } else {
            QVERIFY(newFirst <= 1100 && newEnd > 1100);
            QVERIFY(newFirst > end);
        }
        // The window and the list agree on every row, and the rows are the
        // days of the zone as it is now.
        QCOMPARE(window.slice().rows(), shown.rows());
        QCOMPARE(window.slice().firstLoadedIndex(), newFirst);
        for (int row = 0; row < t.model->rowCount(); ++row) {
            if (!shown.rows().at(row).isHeader())
                QVERIFY(t.model->noteAt(row));
        }
        QVERIFY(rowsGroupedIn(*t.model, t.zone.zone()));
    }

    // The bar over all notes, dragged: taken to an end it shows that end, within
    // the loaded rows it scrolls them, anywhere else the window moves to the
    // notes there; let go, the thumb says where the screen is.
    void timelineBarLandsWhereDragged_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("to the top") << "top";
        QTest::newRow("back to the bottom") << "bottom";
        QTest::newRow("within the loaded rows") << "near";
        QTest::newRow("far into the timeline") << "far";
    }

    void timelineBarLandsWhereDragged()
    {
        QFETCH(QString, where);
        StandInTimeline t(1200);
        QVERIFY(t.window);
        TimelineWindow &window = *t.window;
        t.settle();
        QVERIFY(window.place().isAtBottom());
        QCOMPARE(t.rows->scroll().value, t.rows->scroll().maximum);
        if (where == "bottom") {
            window.requestTimelinePosition(0);
            window.timelineThumbReleased();
            t.settle();
            QVERIFY(window.place().isAtTop());
        }
        const TimelineWindow::Scroll bar = t.rows->timeline;
        QVERIFY(bar.maximum > 100 * viewportHeight);
        const int rowsValue = t.rows->scroll().value;
        const int first = window.slice().firstLoadedIndex();

        // While the thumb is held the bar keeps the numbers it had when taken.
        t.rows->thumbHeld = true;
        int asked = 0;
        int farIndex = -1;
        if (where == "top") {
            asked = 0;
        } else if (where == "bottom") {
            asked = bar.maximum;
        } else if (where == "near") {
            asked = bar.value - 100;
        } else {
            asked = bar.maximum / 3;
            farIndex = window.heights().noteAt(asked);
        }
        window.requestTimelinePosition(asked);
        QCOMPARE(t.rows->timeline, bar);
        const int rowsAsked = t.rows->scroll().value;
        t.rows->thumbHeld = false;
        window.timelineThumbReleased();
        t.settle();

        const TimelineWindow::Scroll rows = t.rows->scroll();
        const TimelineWindow::Scroll shown = t.rows->timeline;
        QVERIFY(rows.value >= 0 && rows.value <= rows.maximum);
        if (where == "top") {
            QVERIFY(!window.slice().hasOlderNotes());
            QVERIFY(window.place().isAtTop());
            QCOMPARE(rows.value, 0);
            QCOMPARE(shown.value, 0);
        } else if (where == "bottom") {
            QVERIFY(!window.slice().hasNewerNotes());
            QVERIFY(window.place().isAtBottom());
            QCOMPARE(rows.value, rows.maximum);
            QCOMPARE(shown.value, shown.maximum);
        } else if (where == "near") {
            // Rows that came on screen at an estimated height are laid out
            // after; the slice stays.
            QCOMPARE(rowsAsked, rowsValue - 100);
            QCOMPARE(window.slice().firstLoadedIndex(), first);
        } else {
            const QUuid id = t.notes().at(farIndex).id;
            const int row = t.model->rowOfNote(id);
            QVERIFY(row >= 0);
            const QRect rect = t.rows->rowRect(row);
            QVERIFY(rect.bottom() >= 0 && rect.top() < viewportHeight);
            const qint64 top = window.heights().topOf(farIndex);
            // The notes are shorter than the screen: the note's rows begin
            // within a screen of its top.
            QVERIFY2(qAbs(shown.value - top) < viewportHeight,
                     qPrintable(QStringLiteral("thumb %1, note's rows at %2").arg(shown.value).arg(top)));
        }
    }

    // Laying out ahead of the window shares each turn's time with every other
    // slice, and takes only the share of a turn given to work ahead of need:
    // while another slice takes the whole of every turn's time, or that
    // share, it waits, and once that stops it lays out the notes ahead all the
    // same.
    // Once every row of the window is placed at its true height, laying out
    // the notes beyond the window asks nothing about where rows are: those
    // questions, about every row at every idle turn, cost more than the slice.
    void layingOutAheadAsksNothingOfPlacedRows()
    {
        StandInTimeline t(600);
        QVERIFY(t.window);
        QVERIFY(t.window->isPreparing());
        t.rows->rowRectQuestions = 0;
        QTRY_VERIFY(!t.window->isPreparing());
        QCOMPARE(t.rows->rowRectQuestions, 0);
        const int end = t.window->slice().firstLoadedIndex() + t.window->slice().loadedNoteCount();
        QVERIFY(t.window->heights().isLaidOut(end + TimelineWindow::prepareAhead - 1));
    }

    void layingOutAheadWaitsForTurnsWithTime_data()
    {
        QTest::addColumn<qint64>("spentNs");
        QTest::newRow("every turn's whole time") << TurnBudget::perTurnNs;
        QTest::newRow("every turn's share for work ahead") << TurnBudget::aheadNs;
    }

    void layingOutAheadWaitsForTurnsWithTime()
    {
        QFETCH(qint64, spentNs);
        // Started first, the spender's turns come before the window's.
        TurnSpender spender(spentNs);
        StandInTimeline t(600);
        QVERIFY(t.window);
        const TimelineScrollMap &map = t.window->heights();
        const auto laidOut = [&] {
            int count = 0;
            for (int i = 0; i < t.notes().size(); ++i)
                count += map.isLaidOut(i);
            return count;
        };
        const int before = laidOut();
        TurnSpender::turn(5);
        QCOMPARE(spender.turns(), 5);
        QCOMPARE(laidOut(), before);
        QVERIFY(t.window->isPreparing());

        spender.stop();
        QTRY_VERIFY(!t.window->isPreparing());
        const int end = t.window->slice().firstLoadedIndex() + t.window->slice().loadedNoteCount();
        for (int i = end; i < end + TimelineWindow::prepareAhead; ++i)
            QVERIFY2(map.isLaidOut(i), qPrintable(QString::number(i)));
        QVERIFY(laidOut() > before);
    }
};

// The height table estimates with the application's fonts, so the application
// is a graphical one; it is not a widget application, so that no widget can
// stand in for the list.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestTimelineWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "TestTimelineWindow.moc"
