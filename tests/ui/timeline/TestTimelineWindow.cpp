#include "StoreFixture.h"

#include "model/Store.h"
#include "notes/CalendarViewModel.h"
#include "notes/ContentViewModel.h"
#include "notes/NotePictures.h"
#include "notes/TimelineZone.h"
#include "ui/timeline/BubbleImageCache.h"
#include "ui/timeline/MessageBubbleDelegate.h"
#include "ui/timeline/TimelineListModel.h"
#include "ui/timeline/TimelineSelection.h"
#include "ui/timeline/TimelineWindow.h"

#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

constexpr int viewportHeight = 400;
constexpr int headerHeight = 30;

// A note is as tall as its lines, so that an edit that adds lines makes it grow.
int noteHeight(const Note &note)
{
    return 40 + 20 * int(note.content.count(QLatin1Char('\n')));
}

// The list the window scrolls, without a widget: rows stacked top to bottom at
// fixed heights. As a list view does, it asks the window for a layout from the
// event loop after the model changed, and paints after laying out whatever the
// window has pending.
class FakeRows : public TimelineWindow::Rows
{
public:
    explicit FakeRows(TimelineListModel &model)
        : m_model(model)
    {
        for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            QObject::connect(&model, signal, &m_bar, [this] { askLater(); });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &m_bar, [this] { askLater(); });
        QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, &m_bar,
                         [this](const QModelIndex &, int start, int end) { window->rowsAboutToGo(start, end); });
    }

    TimelineWindow *window = nullptr;

    int viewportHeight() const override { return ::viewportHeight; }
    QRect rowRect(int row) const override
    {
        if (row < 0 || row >= m_tops.size())
            return {};
        return QRect(0, m_tops.at(row) - m_bar.value(), 300, m_heights.at(row));
    }
    int rowAt(int y) const override
    {
        const int at = y + m_bar.value();
        for (int row = 0; row < m_tops.size(); ++row) {
            if (at >= m_tops.at(row) && at < m_tops.at(row) + m_heights.at(row))
                return row;
        }
        return -1;
    }
    QScrollBar &rowBar() const override { return m_bar; }
    QScrollBar &timelineBar() const override { return m_timelineBar; }
    void placeTimelineBar() override {}
    void takePendingLayout() override { m_asking = false; }
    void layOutRows() override
    {
        m_tops.clear();
        m_heights.clear();
        int top = 0;
        for (int row = 0; row < m_model.rowCount(); ++row) {
            const Note *note = m_model.noteAt(row);
            const int height = note ? noteHeight(*note) : headerHeight;
            m_tops.append(top);
            m_heights.append(height);
            top += height;
        }
        m_bar.setPageStep(::viewportHeight);
        m_bar.setRange(0, std::max(0, top - ::viewportHeight));
    }
    bool isShowing() const override { return true; }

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
        QTimer::singleShot(0, &m_bar, [this] {
            if (std::exchange(m_asking, false))
                window->layOutSoon();
        });
    }

    TimelineListModel &m_model;
    mutable QScrollBar m_bar;
    mutable QScrollBar m_timelineBar;
    QList<int> m_tops;
    QList<int> m_heights;
    bool m_asking = false;
};

QDateTime at(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute));
}

// A timeline of `count` notes, six an hour, written before the view models
// read the store, behind a window over fake rows.
struct Timeline {
    StoreFixture fixture;
    std::unique_ptr<ContentViewModel> content;
    std::unique_ptr<NotePictures> pictures;
    TimelineZone zone;
    std::unique_ptr<CalendarViewModel> calendar;
    std::unique_ptr<TimelineSelection> selection;
    std::unique_ptr<BubbleImageCache> images;
    // The delegate reads the rows' width from an item view; this one never shows.
    QListView widthSource;
    std::unique_ptr<MessageBubbleDelegate> delegate;
    std::unique_ptr<TimelineListModel> model;
    std::unique_ptr<FakeRows> rows;
    std::unique_ptr<TimelineWindow> window;

    explicit Timeline(int count)
    {
        const QDateTime start = at(1, 0);
        const auto written = fixture.store().write([&](StoreTransaction &tx) {
            for (int i = 0; i < count; ++i) {
                const QString text = QStringLiteral("note %1").arg(i) + QStringLiteral("\nline").repeated(i % 4);
                tx.insert(Note(text, start.addSecs(i * 600)));
            }
        });
        if (!written)
            return;
        content = std::make_unique<ContentViewModel>(fixture.store());
        pictures = std::make_unique<NotePictures>(content->noteList(), fixture.store());
        calendar = std::make_unique<CalendarViewModel>(fixture.store(), zone);
        selection = std::make_unique<TimelineSelection>(*content, *pictures);
        images = std::make_unique<BubbleImageCache>(*pictures);
        widthSource.resize(300, viewportHeight);
        delegate = std::make_unique<MessageBubbleDelegate>(*images, &widthSource);
        model = std::make_unique<TimelineListModel>(*content, *pictures, *selection, zone);
        rows = std::make_unique<FakeRows>(*model);
        window = std::make_unique<TimelineWindow>(*content, *pictures, *calendar, *model, *delegate, *rows);
        rows->window = window.get();
        window->layOut();
    }

    const QList<Note> &notes() const { return content->filteredNotes(); }
    void settle() const
    {
        for (int i = 0; i < 5; ++i) {
            QTest::qWait(1);
            QCoreApplication::processEvents();
        }
    }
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
        } else if (change == "grow above") {
            const Note note = *t.content->note(above);
            t.content->updateNoteContent(note, note.content + QStringLiteral("\nmore\nlines\nhere"), std::nullopt);
        } else if (change == "remove above") {
            t.content->deleteNote(above);
        } else if (change == "remove reader") {
            t.content->deleteNote(reading);
        } else if (change == "scroll to top") {
            t.rows->rowBar().setValue(0);
        } else if (change == "scroll to bottom") {
            t.rows->rowBar().setValue(t.rows->rowBar().maximum());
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
};

QTEST_MAIN(TestTimelineWindow)
#include "TestTimelineWindow.moc"
