#include "AppFixture.h"
#include "ScrollBarThumb.h"
#include "UiTestEnvironment.h"

#include "app/GuiStallMeter.h"
#include "model/AttachmentFileStore.h"
#include "model/EventLine.h"
#include "ExpectedCheck.h"
#include "StoreFixture.h"
#include "TurnSpender.h"
#include "model/Store.h"
#include "notes/CalendarViewModel.h"
#include "notes/TimelineZone.h"
#include "notes/NotePictures.h"
#include "ui/timeline/BubbleImageCache.h"
#include "ui/timeline/ChattingMessageView.h"
#include "ui/timeline/FullImageViewer.h"
#include "ui/timeline/NoteDisplay.h"
#include "ui/timeline/TimelineListModel.h"
#include "ui/timeline/TimelineSelection.h"

#include <QApplication>
#include <QAbstractTextDocumentLayout>
#include <QBackingStore>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QtTest>

namespace {

QDateTime at(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute));
}

QString contentOf(ContentViewModel &content, const QUuid &id)
{
    const Note *note = content.note(id);
    return note ? note->content : QString();
}

// The viewport point at the centre of a rectangle of a note's row layout.
QPoint pointIn(const ChattingMessageView &view, const QUuid &id, const QRectF &rowRect)
{
    const int row = view.timelineModel().rowOfNote(id);
    const QRect rect = view.visualRect(view.timelineModel().index(row));
    return rect.topLeft() + rowRect.center().toPoint();
}

const MessageBubbleLayout *layoutOf(const ChattingMessageView &view, const QUuid &id)
{
    const int row = view.timelineModel().rowOfNote(id);
    return row < 0 ? nullptr : view.bubbleDelegate().layout(view.timelineModel().index(row));
}

bool isVisible(const ChattingMessageView &view, const QUuid &id)
{
    const int row = view.timelineModel().rowOfNote(id);
    return row >= 0 && view.viewport()->rect().intersects(view.visualRect(view.timelineModel().index(row)));
}

QUuid currentNote(const ChattingMessageView &view)
{
    return view.timelineModel().noteIdAt(view.currentIndex().row());
}

// Drags over the first text block of a note from its first to its last character.
void selectAllTextOf(ChattingMessageView &view, const QUuid &id)
{
    const QRectF text = layoutOf(view, id)->texts.first().rect;
    const QPoint origin = view.visualRect(view.timelineModel().index(view.timelineModel().rowOfNote(id))).topLeft();
    const QPoint start = origin + QPointF(text.left() + 1, text.top() + 4).toPoint();
    const QPoint end = origin + QPointF(text.right() - 1, text.bottom() - 4).toPoint();
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, end, view.viewport()->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(view.viewport(), &move);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, end);
}

// A viewport point over the link of a note's first text block; null when none.
QPoint anchorPoint(const ChattingMessageView &view, const QUuid &id)
{
    const MessageBubbleLayout *l = layoutOf(view, id);
    const auto &block = l->texts.first();
    const QPoint origin = view.visualRect(view.timelineModel().index(view.timelineModel().rowOfNote(id))).topLeft();
    for (qreal y = 2; y < block.rect.height(); y += 3) {
        for (qreal x = 1; x < block.rect.width(); x += 3) {
            if (!block.document->documentLayout()->anchorAt(QPointF(x, y)).isEmpty())
                return origin + (block.rect.topLeft() + QPointF(x + 1, y)).toPoint();
        }
    }
    return {};
}

// A long timeline: notes of several lengths, five minutes apart, written in one
// transaction before the view models read the store; every `picturesEvery`th
// note holds two pictures of its own, whose count is read off the GUI thread.
struct LongTimeline {
    StoreFixture fixture;
    std::unique_ptr<ContentViewModel> content;
    std::unique_ptr<NotePictures> pictures;
    TimelineZone zone;
    std::unique_ptr<CalendarViewModel> calendar;

    explicit LongTimeline(int count, int picturesEvery = 0)
    {
        const QDateTime start = at(1, 0).addDays(-count / 288 - 1);
        const QByteArray picture = picturesEvery > 0 ? AppFixture::png(QSize(40, 30), Qt::red) : QByteArray();
        const auto written = fixture.store().write([&](StoreTransaction &tx) {
            for (int i = 0; i < count; ++i) {
                Note note(QStringLiteral("note %1 ").arg(i).repeated(1 + i % 9), start.addSecs(i * 300));
                if (picturesEvery > 0 && i % picturesEvery == 0)
                    note.imageDataArray = QList<QByteArray>{picture, picture};
                tx.insert(note);
            }
        });
        if (written) {
            content = std::make_unique<ContentViewModel>(fixture.store());
            pictures = std::make_unique<NotePictures>(content->noteList(), fixture.store());
            calendar = std::make_unique<CalendarViewModel>(fixture.store(), zone);
        }
    }

    // What a test does to the list while it is measured: "send" a note,
    // "delete" one, or nothing.
    static void addMeanwhileRows()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("left alone") << QString();
        QTest::newRow("a note sent") << QStringLiteral("send");
        QTest::newRow("a note deleted") << QStringLiteral("delete");
    }
    bool changeMeanwhile(const QString &meanwhile)
    {
        if (meanwhile == QLatin1String("send"))
            return bool(content->insertNewNote(Note(QStringLiteral("sent"), QDateTime::currentDateTime())));
        if (meanwhile == QLatin1String("delete"))
            content->deleteNote(content->filteredNotes().at(3000).id);
        return true;
    }

    // The heights are those of the list measured whole at the view's width,
    // with the notes laid out meanwhile at their true heights in both.
    void compareWithTheListMeasuredWhole(ChattingMessageView &view, const TimelineScrollMap &heights)
    {
        TimelineScrollMap whole(*content, *pictures, view.timelineModel().zone());
        whole.setRowWidth(view.viewport()->width());
        whole.rebuild();
        for (int index = 0; index < whole.noteCount(); ++index) {
            if (heights.isLaidOut(index))
                whole.setLaidOutHeight(index, heights.noteHeight(index));
        }
        QCOMPARE(heights.noteCount(), int(content->filteredNotes().size()));
        QCOMPARE(heights.totalHeight(), whole.totalHeight());
        for (int index = 0; index < whole.noteCount(); index += 499) {
            QCOMPARE(heights.heightBelow(index), whole.heightBelow(index));
            QCOMPARE(heights.noteAt(whole.topOf(index)), index);
        }
    }
};

// Counts a widget's paints, and keeps what they painted.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget &widget)
        : m_widget(widget)
    {
        widget.installEventFilter(this);
    }
    ~PaintCounter() override { m_widget.removeEventFilter(this); }
    int paints = 0;
    QRegion painted;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            painted += static_cast<QPaintEvent *>(event)->region();
        }
        return false;
    }

private:
    QWidget &m_widget;
};

// Presses on the thumb, moves it in steps to the top of the track and lets go.
void dragThumbToTheTop(QScrollBar *bar)
{
    const QRect thumb = scrollBarThumb(*bar);
    QPoint pos = thumb.center();
    QTest::mousePress(bar, Qt::LeftButton, {}, pos);
    while (pos.y() > 0) {
        pos.ry() = std::max(0, pos.y() - 40);
        QMouseEvent move(QEvent::MouseMove, pos, bar->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(bar, &move);
    }
    QTest::mouseRelease(bar, Qt::LeftButton, {}, pos);
}

void sendAMorningsNotes(AppFixture &f)
{
    for (int i = 0; i < 40; ++i)
        f.sendText(QStringLiteral("note %1").arg(i), at(9, 8, i));
}

// Shows the view small, resting on its newest note.
bool showAtTheNewest(ChattingMessageView &view)
{
    view.resize(500, 300);
    view.show();
    return QTest::qWaitForWindowExposed(&view)
        && QTest::qWaitFor([&] { return view.verticalScrollBar()->value() == view.verticalScrollBar()->maximum(); });
}

// Shows the view at a size and waits until its whole-timeline scroll bar is up.
bool showWithTimelineBar(ChattingMessageView &view, const QSize &size)
{
    view.resize(size);
    view.show();
    return QTest::qWaitForWindowExposed(&view) && QTest::qWaitFor([&] { return view.timelineScrollBar()->isVisible(); });
}

// The height of a row as laid out at the view's width, whatever the list holds.
int trueHeight(const ChattingMessageView &view, int row)
{
    const QModelIndex index = view.timelineModel().index(row);
    const MessageBubbleLayout *l = view.bubbleDelegate().layout(index);
    return l ? l->height : view.visualRect(index).height();
}

// Whether a row of the list stands in with the height table's estimate.
bool someRowsEstimated(const ChattingMessageView &view)
{
    const TimelineListModel &model = view.timelineModel();
    const TimelineScrollMap &heights = view.timelineWindow().heights();
    for (int row = 0; row < model.rowCount(); ++row) {
        const int index = model.noteIndexAt(row);
        if (index >= 0 && !(heights.isLaidOut(index) && view.bubbleDelegate().isLaidOut(model, *model.noteAt(row))))
            return true;
    }
    return false;
}

// Whether every row on screen stands at its true height.
bool screenRowsAtTheirTrueHeight(const ChattingMessageView &view)
{
    const TimelineListModel &model = view.timelineModel();
    for (int row = 0; row < model.rowCount(); ++row) {
        const QRect rect = view.visualRect(model.index(row));
        if (view.viewport()->rect().intersects(rect) && rect.height() != trueHeight(view, row))
            return false;
    }
    return true;
}

// Whether every row on screen is found by a hit test at its own centre.
bool rowsFoundWhereDrawn(const ChattingMessageView &view)
{
    const TimelineListModel &model = view.timelineModel();
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        const QRect rect = view.visualRect(index);
        if (!rect.isEmpty() && view.viewport()->rect().intersects(rect) && view.indexAt(rect.center()) != index)
            return false;
    }
    return true;
}

// What is wrong with the rows on screen as painted in `screen` (the window's
// pixels): a row that overlaps the one above it or leaves a gap, rows that do
// not reach both edges of the viewport, a row a hit test at its centre does
// not find, or a row wholly on screen painted in one colour. Empty when the
// screen reads as a timeline.
QString screenRowFault(const ChattingMessageView &view, const QImage &screen)
{
    const TimelineListModel &model = view.timelineModel();
    const QRect viewport = view.viewport()->rect();
    const QPoint origin = view.viewport()->mapTo(view.window(), QPoint(0, 0));
    const qreal dpr = screen.devicePixelRatio();
    QRect above;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        const QRect rect = view.visualRect(index);
        if (!viewport.intersects(rect))
            continue;
        const QString where = QStringLiteral("row %1 at %2..%3").arg(row).arg(rect.top()).arg(rect.bottom());
        if (above.isNull() && rect.top() > 0)
            return where + QStringLiteral(": nothing above it");
        if (!above.isNull() && rect.top() != above.bottom() + 1)
            return where + QStringLiteral(": the row above ends at %1").arg(above.bottom());
        above = rect;
        if (view.indexAt(rect.center()) != index)
            return where
                + QStringLiteral(": a hit test at its centre finds row %1").arg(view.indexAt(rect.center()).row());
        if (!viewport.contains(rect))
            continue;
        const QImage painted = screen.copy(QRect((rect.topLeft() + origin) * dpr, rect.size() * dpr));
        const QRgb first = painted.pixel(0, 0);
        bool oneColour = true;
        for (int y = 0; y < painted.height() && oneColour; ++y) {
            for (int x = 0; x < painted.width() && oneColour; ++x)
                oneColour = painted.pixel(x, y) == first;
        }
        if (oneColour)
            return where + QStringLiteral(": painted empty");
    }
    if (above.isNull() || above.bottom() < viewport.bottom())
        return QStringLiteral("the rows end at %1 above the viewport's bottom %2").arg(above.bottom()).arg(viewport.bottom());
    return {};
}

// Records the addresses the desktop was asked to open instead of opening them.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    OpenedUrls()
    {
        for (const char *scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~OpenedUrls() override
    {
        for (const char *scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};

// Stands between the list and its delegate, and notes which rows the list
// has painted.
class PaintedRows : public QStyledItemDelegate
{
public:
    explicit PaintedRows(QAbstractItemDelegate &delegate)
        : m_delegate(delegate)
    {
    }
    QList<int> rows;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const_cast<PaintedRows *>(this)->rows.append(index.row());
        m_delegate.paint(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return m_delegate.sizeHint(option, index);
    }

private:
    QAbstractItemDelegate &m_delegate;
};

// The top of one note's row at every paint of the viewport, as the reader saw it.
class PaintedTops : public QObject
{
public:
    PaintedTops(const ChattingMessageView &view, const QUuid &id)
        : m_view(view)
        , m_id(id)
    {
        view.viewport()->installEventFilter(this);
    }
    ~PaintedTops() override { m_view.viewport()->removeEventFilter(this); }
    QList<int> tops;
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            const int row = m_view.timelineModel().rowOfNote(m_id);
            if (row >= 0)
                tops.append(m_view.visualRect(m_view.timelineModel().index(row)).top());
        }
        return false;
    }

private:
    const ChattingMessageView &m_view;
    QUuid m_id;
};

} // namespace

class TestChattingMessageView : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetDialogSeams(); }

    // A click on the circle of line i toggles exactly line i, whatever the
    // note's layout and the view's width.
    void checkCircleTogglesItsLine_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("reply");
        QTest::addColumn<int>("width");
        const struct {
            const char *name;
            const char *content;
            const char *title;
            bool reply;
        } notes[] = {
            {"blank line between", "[x] first\n\n[ ] second", "", false},
            {"title and four lines", "[ ] a\n[ ] b\n[x] c\n[ ] d", "Errands", false},
            {"reply with a badge line", "/[Summary] [ ] one\n[ ] two", "", true},
            {"long wrapping lines", "[ ] a line that goes on and on for quite a while and wraps\n\n\n[x] short", "",
             false},
            {"unmarked lines", "milk\r\nbread", "", false},
        };
        for (const auto &n : notes) {
            for (int width : {320, 640, 1200})
                QTest::addRow("%s at %d", n.name, width) << n.content << n.title << n.reply << width;
        }
    }

    void checkCircleTogglesItsLine()
    {
        QFETCH(QString, content);
        QFETCH(QString, title);
        QFETCH(bool, reply);
        QFETCH(int, width);
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        f.sendText("before", at(9, 8));
        Note note(content, at(9, 9), std::nullopt, std::nullopt, std::nullopt, Note::NoteType::event);
        if (!title.isEmpty())
            note.eventTitle = title;
        if (reply)
            note.isResponse = true;
        f.send(note);
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        view.resize(width, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        const QList<EventLine> lines = EventLine::parse(content);
        for (int i = 0; i < lines.size(); ++i) {
            const QStringList before = EventLine::splitLines(contentOf(f.content(), note.id));
            const MessageBubbleLayout *l = layoutOf(view, note.id);
            QVERIFY(l);
            QCOMPARE(l->checks.size(), lines.size());
            QCOMPARE(l->checks.at(i).lineIndex, lines.at(i).lineIndex);
            QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointIn(view, note.id, l->checks.at(i).rect));
            const QStringList after = EventLine::splitLines(contentOf(f.content(), note.id));
            QCOMPARE(after.size(), before.size());
            for (int line = 0; line < before.size(); ++line) {
                if (line == lines.at(i).lineIndex)
                    QVERIFY2(after.at(line) != before.at(line),
                             qPrintable(QStringLiteral("line %1 not toggled").arg(line)));
                else
                    QCOMPARE(after.at(line), before.at(line));
            }
        }
    }

    void spaceTogglesTheFocusedLine()
    {
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        const Note note = f.sendChecklist("[ ] one\n[ ] two", at(9, 9));
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        view.resize(500, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setFocus();
        view.setCurrentIndex(view.timelineModel().index(view.timelineModel().rowOfNote(note.id)));
        QTest::keyClick(&view, Qt::Key_Right);
        QTest::keyClick(&view, Qt::Key_Space);
        QCOMPARE(contentOf(f.content(), note.id), QStringLiteral("[ ] one\n[x] two"));
        QTest::keyClick(&view, Qt::Key_Left);
        QTest::keyClick(&view, Qt::Key_Space);
        QCOMPARE(contentOf(f.content(), note.id), QStringLiteral("[x] one\n[x] two"));
    }

    void imageCellOpensTheViewerAtItsPosition()
    {
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        const Note note = f.sendImages(5, at(9, 9));
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        view.resize(600, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const MessageBubbleLayout *l = layoutOf(view, note.id);
        QVERIFY(l);
        QCOMPARE(l->images.size(), 5);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointIn(view, note.id, l->images.at(1).rect));
        QVERIFY(view.imageViewer());
        // A sheet of the window it was opened from, not a window of its own.
        QCOMPARE(view.imageViewer()->parentWidget(), &view);
        QVERIFY(view.imageViewer()->isWindow());
        QCOMPARE(view.imageViewer()->selection(), 1);
        QCOMPARE(view.imageViewer()->imageCount(), 5);
        QTRY_VERIFY(!view.imageViewer()->isLoading());
        QCOMPARE(view.imageViewer()->loadedImage().size(), QSize(41, 30)); // the second picture, full size
        view.imageViewer()->close();
        QTRY_VERIFY(!view.imageViewer());
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointIn(view, note.id, l->images.at(3).rect));
        QVERIFY(view.imageViewer());
        QCOMPARE(view.imageViewer()->selection(), 3);
        QVERIFY(QTest::qWaitForWindowExposed(view.imageViewer()));
        QTest::keyClick(view.imageViewer(), Qt::Key_Escape);
        QTRY_VERIFY(!view.imageViewer());
    }

    // A link card as painted once its thumbnail is decoded: the picture fills
    // the thumbnail's place and leaves its rounded corners to the bubble.
    void linkCardPaintsItsThumbnailOnceDecoded()
    {
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        Note note = f.sendLink(QStringLiteral("https://example.org/page"), at(9, 9), QStringLiteral("Page"));
        QVERIFY(
            f.content().patchNote(note.id, [](Note &n) { n.linkImageData = AppFixture::png(QSize(40, 30), Qt::red); }));
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        view.resize(600, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const MessageBubbleLayout *l = layoutOf(view, note.id);
        QVERIFY(l && l->link);
        const QRect row = view.visualRect(view.timelineModel().index(view.timelineModel().rowOfNote(note.id)));
        const QRectF thumb = l->link->thumbnailRect.translated(row.topLeft());
        const auto painted = [&] { return view.viewport()->grab().toImage(); };
        const auto colourAt = [&](const QImage &image, const QPointF &point) {
            return image.pixelColor((point * image.devicePixelRatio()).toPoint());
        };
        const QPointF inside = thumb.topLeft() + QPointF(thumb.width() / 4, thumb.height() / 4);

        QTRY_COMPARE(view.bubbleDelegate().images().pendingCount(), 0);
        QImage after;
        QTRY_VERIFY((after = painted(), colourAt(after, inside) == QColor(Qt::red)));
        QCOMPARE(colourAt(after, thumb.center()), QColor(Qt::red));
        QCOMPARE(colourAt(after, thumb.bottomRight() - QPointF(thumb.width() / 4, thumb.height() / 4)), QColor(Qt::red));
        // The corners stay rounded: the picture does not reach them.
        for (const QPointF &cut : {thumb.topLeft() + QPointF(1, 1), thumb.topRight() + QPointF(-2, 1),
                                   thumb.bottomLeft() + QPointF(1, -2), thumb.bottomRight() - QPointF(2, 2)})
            QVERIFY2(colourAt(after, cut) != QColor(Qt::red),
                     qPrintable(QStringLiteral("corner at %1,%2").arg(cut.x()).arg(cut.y())));
    }

    // A card keeps showing its note's picture as that picture changes: a new
    // picture, or none (the placeholder again), is painted in its place.
    void linkCardFollowsItsPicture_data()
    {
        QTest::addColumn<QByteArray>("next");
        QTest::addColumn<QColor>("shown");
        QTest::newRow("a new picture") << AppFixture::png(QSize(40, 30), Qt::blue) << QColor(Qt::blue);
        QTest::newRow("no picture") << QByteArray() << QColor();
    }

    void linkCardFollowsItsPicture()
    {
        QFETCH(QByteArray, next);
        QFETCH(QColor, shown);
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        const Note note = f.sendLink(QStringLiteral("https://example.org/page"), at(9, 9), QStringLiteral("Page"));
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        view.resize(600, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const auto colourInside = [&] {
            const MessageBubbleLayout *l = layoutOf(view, note.id);
            const QRect row = view.visualRect(view.timelineModel().index(view.timelineModel().rowOfNote(note.id)));
            const QRectF thumb = l->link->thumbnailRect.translated(row.topLeft());
            const QImage image = view.viewport()->grab().toImage();
            return image.pixelColor(
                ((thumb.topLeft() + QPointF(thumb.width() / 4, thumb.height() / 4)) * image.devicePixelRatio()).toPoint());
        };
        const QColor placeholder = colourInside();
        QVERIFY(placeholder != QColor(Qt::red) && placeholder != QColor(Qt::blue));

        QVERIFY(
            f.content().patchNote(note.id, [](Note &n) { n.linkImageData = AppFixture::png(QSize(40, 30), Qt::red); }));
        QTRY_COMPARE(colourInside(), QColor(Qt::red));
        QVERIFY(f.content().patchNote(note.id, [&](Note &n) {
            n.linkImageData = next.isEmpty() ? std::nullopt : std::optional<QByteArray>(next);
        }));
        const QColor expected = shown.isValid() ? shown : placeholder;
        QTRY_COMPARE(colourInside(), expected);
    }

    // As the application opens it: a click on a picture of a bubble whose note
    // keeps its pictures as attachment files, a small preview and the original.
    // The viewer shows the original at full size, read and decoded while the
    // window keeps turning.
    void imageViewerOpensFromTheBubbleOverTheNotesFiles()
    {
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        Note note(QString(), at(9, 9), std::nullopt, std::nullopt, std::nullopt, Note::NoteType::image);
        const QList<QSize> originals{QSize(320, 240), QSize(4000, 3000)};
        for (int i = 0; i < originals.size(); ++i) {
            const QString name = QStringLiteral("%1-photo.jpg").arg(i);
            const auto original = AttachmentFileStore::saveFile(AppFixture::jpeg(originals.at(i), Qt::darkCyan),
                                                                note.attachmentFolder() + QStringLiteral("/original"),
                                                                name);
            const auto preview = AttachmentFileStore::saveFile(AppFixture::jpeg(QSize(64, 48), Qt::darkCyan),
                                                               note.attachmentFolder() + QStringLiteral("/preview"),
                                                               name);
            QVERIFY(original && preview);
            NoteAttachment attachment(NoteAttachment::Kind::image, name, QStringLiteral("image/jpeg"),
                                      original->byteCount, original->relativePath, preview->relativePath, note.id);
            attachment.createdAt = note.timestamp.addSecs(i);
            note.attachments.append(attachment);
        }
        f.send(note);
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        view.resize(600, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const MessageBubbleLayout *l = layoutOf(view, note.id);
        QVERIFY(l);
        QCOMPARE(l->images.size(), 2);

        GuiStallMeter meter;
        meter.start();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointIn(view, note.id, l->images.at(1).rect));
        QVERIFY(view.imageViewer());
        // A sheet of the window it was opened from, not a window of its own.
        QCOMPARE(view.imageViewer()->parentWidget(), &view);
        QVERIFY(view.imageViewer()->isWindow());
        QCOMPARE(view.imageViewer()->selection(), 1);
        QCOMPARE(view.imageViewer()->imageCount(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!view.imageViewer()->isLoading(), 10000);
        view.imageViewer()->repaint();
        meter.stop();
        QCOMPARE(view.imageViewer()->loadedImage().size(), originals.at(1));
        // Far above a frame, so only a real freeze fails here; the frame budget
        // is held in the benchmarks.
        QVERIFY2(meter.longestStallMs() < 250,
                 qPrintable(QStringLiteral("the window stood still for %1 ms").arg(meter.longestStallMs())));
        view.imageViewer()->close();
    }

    void selectedTextIsCopiedAndRightClickReachesTheRowMenu()
    {
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        const Note note = f.sendText("Select these words please", at(9, 9));
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const MessageBubbleLayout *l = layoutOf(view, note.id);
        const QRectF text = l->texts.first().rect;
        const int row = view.timelineModel().rowOfNote(note.id);
        const QPoint origin = view.visualRect(view.timelineModel().index(row)).topLeft();
        const QPoint start = origin + QPointF(text.left() + 1, text.center().y()).toPoint();
        const QPoint end = origin + QPointF(text.right() - 1, text.center().y()).toPoint();
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, start);
        QMouseEvent move(QEvent::MouseMove, end, view.viewport()->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(view.viewport(), &move);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, end);
        QCOMPARE(view.selectedText(), QStringLiteral("Select these words please"));

        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Select these words please"));

        QSignalSpy menu(&view, &ChattingMessageView::contextMenuRequested);
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, start, view.viewport()->mapToGlobal(start));
        QApplication::sendEvent(view.viewport(), &rightClick);
        QCOMPARE(menu.count(), 1);
        QCOMPARE(menu.first().at(0).value<QUuid>(), note.id);
        QCOMPARE(view.selectedText(), QStringLiteral("Select these words please"));

        // A double click selects a word.
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, start + QPoint(2, 0));
        QCOMPARE(view.selectedText(), QStringLiteral("Select"));
    }

    // A press on a note cut by the top edge, with either button, leaves the
    // timeline where it is in every frame painted: the row menu opens over the
    // text being read, a selection starts where the pointer is. The note still
    // becomes the keyboard's.
    void pressOnACutNoteLeavesTheTimelineStill_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::newRow("right button") << Qt::RightButton;
        QTest::newRow("left button") << Qt::LeftButton;
    }

    void pressOnACutNoteLeavesTheTimelineStill()
    {
        QFETCH(Qt::MouseButton, button);
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        QList<Note> notes;
        for (int i = 0; i < 30; ++i)
            notes.append(f.sendText(QStringLiteral("note %1\nthe second line\nand a third one").arg(i), at(9, 8, i)));
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        QVERIFY(showAtTheNewest(view));
        QScrollBar *bar = view.verticalScrollBar();
        // A note in the middle, its upper half above the top edge.
        const QUuid id = notes.at(20).id;
        const int row = view.timelineModel().rowOfNote(id);
        const QRect before = view.visualRect(view.timelineModel().index(row));
        bar->setValue(bar->value() + before.top() + before.height() / 2);
        QTRY_VERIFY(view.visualRect(view.timelineModel().index(row)).top() < -10);
        QVERIFY(isVisible(view, id));
        const int top = view.visualRect(view.timelineModel().index(row)).top();
        const int value = bar->value();

        const MessageBubbleLayout *l = layoutOf(view, id);
        QVERIFY(l);
        const QRectF text = l->texts.first().rect;
        const QPoint point = view.visualRect(view.timelineModel().index(row)).topLeft()
            + QPoint(int(text.center().x()), int(text.bottom()) - 4);
        QVERIFY2(point.y() > 0, "the press lands on the note's visible text");
        PaintedTops painted(view, id);
        QSignalSpy menu(&view, &ChattingMessageView::contextMenuRequested);
        QTest::mousePress(view.viewport(), button, {}, point);
        if (button == Qt::RightButton) {
            QContextMenuEvent rightClick(QContextMenuEvent::Mouse, point, view.viewport()->mapToGlobal(point));
            QApplication::sendEvent(view.viewport(), &rightClick);
            QCOMPARE(menu.count(), 1);
        }
        QTest::mouseRelease(view.viewport(), button, {}, point);
        view.viewport()->repaint();
        QTest::qWait(50);
        QCOMPARE(bar->value(), value);
        for (const int paintedTop : std::as_const(painted.tops))
            QCOMPARE(paintedTop, top);
        QCOMPARE(currentNote(view), id);
    }

    void commentChipHasItsOwnMenu()
    {
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        Note note("with a comment", at(9, 9));
        note.comments.append(Comment("a remark", at(9, 10), note.id));
        f.send(note);
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const MessageBubbleLayout *l = layoutOf(view, note.id);
        QCOMPARE(l->comments.size(), 1);
        QSignalSpy menu(&view, &ChattingMessageView::commentContextMenuRequested);
        const QPoint p = pointIn(view, note.id, l->comments.first().rect);
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, p, view.viewport()->mapToGlobal(p));
        QApplication::sendEvent(view.viewport(), &rightClick);
        QCOMPARE(menu.count(), 1);
        QCOMPARE(menu.first().at(1).value<QUuid>(), note.comments.first().id);
    }

    // The Menu key and Shift+F10 open the current row's menu at its bubble,
    // once, also where the platform sends a context menu event of its own first.
    void keyboardOpensTheRowMenuAtItsBubble_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("platformEventFirst");
        QTest::newRow("Menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier) << false;
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << false;
        QTest::newRow("Menu key after the platform's event") << int(Qt::Key_Menu) << int(Qt::NoModifier) << true;
    }

    void keyboardOpensTheRowMenuAtItsBubble()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, platformEventFirst);
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        const Note older = f.sendText("short", at(9, 9));
        f.sendText("ok", at(9, 10), true);
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        view.resize(700, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setFocus();
        QTest::keyClick(&view, Qt::Key_Up);
        QTest::keyClick(&view, Qt::Key_Up);
        QCOMPARE(currentNote(view), older.id);

        QSignalSpy menu(&view, &ChattingMessageView::contextMenuRequested);
        if (platformEventFirst) {
            const QPoint mouse(5, 5); // wherever the mouse pointer happens to be
            QContextMenuEvent event(QContextMenuEvent::Keyboard, mouse, view.viewport()->mapToGlobal(mouse));
            QApplication::sendEvent(view.viewport(), &event);
        }
        QTest::keyClick(&view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(menu.count(), 1);
        QCOMPARE(menu.first().at(0).value<QUuid>(), older.id);
        const QPoint point = view.viewport()->mapFromGlobal(menu.first().at(1).toPoint());
        const QRect row = view.visualRect(view.timelineModel().index(view.timelineModel().rowOfNote(older.id)));
        QVERIFY(layoutOf(view, older.id)->bubbleRect.translated(row.topLeft()).contains(point));
    }

    void spaceTogglesTheCurrentRowsMarkInSelectionMode()
    {
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        const Note a = f.sendChecklist("[ ] one", at(9, 9));
        const Note b = f.sendText("b", at(9, 10));
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        view.resize(500, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        selection.select(b.id);
        view.setFocus();
        QTest::keyClick(&view, Qt::Key_Up);
        QTest::keyClick(&view, Qt::Key_Up);
        QCOMPARE(currentNote(view), a.id);
        QTest::keyClick(&view, Qt::Key_Space);
        QCOMPARE(selection.selectedNoteIDs(), QSet<QUuid>({a.id, b.id}));
        // In selection mode Space marks rows; the checklist's line stays open.
        QCOMPARE(contentOf(f.content(), a.id), QStringLiteral("[ ] one"));
        QTest::keyClick(&view, Qt::Key_Space);
        QCOMPARE(selection.selectedNoteIDs(), QSet<QUuid>({b.id}));
        QTest::keyClick(&view, Qt::Key_Down);
        QTest::keyClick(&view, Qt::Key_Space);
        QVERIFY(!selection.isSelectionMode());
    }

    // A click anywhere in the list takes the keyboard from the composer, and
    // the page keys then scroll the list.
    void clickGivesTheListTheKeyboard_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("bubble text") << "text";
        QTest::newRow("bubble edge") << "bubble";
        QTest::newRow("beside the bubble") << "beside";
        QTest::newRow("day label") << "header";
    }

    void clickGivesTheListTheKeyboard()
    {
        QFETCH(QString, where);
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        QList<Note> notes;
        for (int i = 0; i < 40; ++i)
            notes.append(f.sendText(QStringLiteral("note %1").arg(i), i < 39 ? at(9, 8, i) : at(10, 8)));
        QWidget screen;
        auto *layout = new QVBoxLayout(&screen);
        auto *view = new ChattingMessageView(f.content(), f.pictures(), f.calendar(), selection);
        auto *composer = new QLineEdit;
        layout->addWidget(view);
        layout->addWidget(composer);
        screen.resize(500, 400);
        screen.show();
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        composer->setFocus();
        QTRY_VERIFY(composer->hasFocus());
        QTRY_COMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());

        const QUuid id = notes.last().id;
        const MessageBubbleLayout *l = layoutOf(*view, id);
        const QRect row = view->visualRect(view->timelineModel().index(view->timelineModel().rowOfNote(id)));
        QPoint point;
        if (where == QLatin1String("text"))
            point = pointIn(*view, id, l->texts.first().rect);
        else if (where == QLatin1String("bubble"))
            point = row.topLeft() + QPoint(int(l->bubbleRect.left()) + 3, int(l->bubbleRect.center().y()));
        else if (where == QLatin1String("beside"))
            point = row.topLeft() + QPoint(4, int(l->bubbleRect.center().y()));
        else
            point = view->visualRect(view->timelineModel().index(view->timelineModel().rowOfNote(id) - 1)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
        QVERIFY(view->hasFocus());

        const int bottom = view->verticalScrollBar()->value();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
        QVERIFY(view->verticalScrollBar()->value() < bottom - view->viewport()->height() / 2);
        QVERIFY(isVisible(*view, currentNote(*view)));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
        QCOMPARE(view->verticalScrollBar()->value(), bottom);
        QVERIFY(composer->text().isEmpty());
    }

    // A click on a link of a reply opens it (web addresses only); a drag that
    // starts on it selects text instead.
    void replyLinkOpensOnAClick_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("drag");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://example.com/a?b=1" << false << true;
        QTest::newRow("http") << "http://example.org/" << false << true;
        QTest::newRow("mail address") << "mailto:someone@example.com" << false << false;
        QTest::newRow("local file") << "file:///etc/hosts" << false << false;
        QTest::newRow("drag from the link") << "https://example.com/a" << true << false;
    }

    void replyLinkOpensOnAClick()
    {
        QFETCH(QString, address);
        QFETCH(bool, drag);
        QFETCH(bool, opens);
        OpenedUrls opened;
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        const Note reply = f.sendText(QStringLiteral("See [the page](%1) for more words here").arg(address), at(9, 9),
                                      true);
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QPoint link = anchorPoint(view, reply.id);
        QVERIFY(!link.isNull());

        QTest::mouseMove(view.viewport(), link);
        QCOMPARE(view.viewport()->cursor().shape(), Qt::PointingHandCursor);
        const QPoint plain = pointIn(view, reply.id, layoutOf(view, reply.id)->texts.first().rect)
            + QPoint(int(layoutOf(view, reply.id)->texts.first().rect.width() / 2) - 4, 0);
        QTest::mouseMove(view.viewport(), plain);
        QCOMPARE(view.viewport()->cursor().shape(), Qt::IBeamCursor);

        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, link);
        const QPoint release = drag ? plain : link;
        if (drag) {
            QMouseEvent move(QEvent::MouseMove, plain, view.viewport()->mapToGlobal(plain), Qt::NoButton,
                             Qt::LeftButton, {});
            QApplication::sendEvent(view.viewport(), &move);
        }
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, release);
        QCOMPARE(opened.urls, opens ? QList<QUrl>{QUrl(address)} : QList<QUrl>{});
        QCOMPARE(view.selectedText().isEmpty(), !drag);
    }

    // A selection belongs to the text it was made in: when its note changes,
    // it goes, and nothing stale is drawn or copied.
    void textSelectionEndsWhenItsNoteChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("edited longer") << "longer";
        QTest::newRow("edited shorter") << "shorter";
        QTest::newRow("combined") << "combine";
        QTest::newRow("deleted") << "delete";
    }

    void textSelectionEndsWhenItsNoteChanges()
    {
        QFETCH(QString, change);
        QTest::failOnWarning(QRegularExpression(QStringLiteral("out of range")));
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        const Note other = f.sendText("an earlier note", at(9, 8));
        const Note note = f.sendText("Select these words please", at(9, 9));
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        view.resize(600, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        selectAllTextOf(view, note.id);
        QCOMPARE(view.selectedText(), QStringLiteral("Select these words please"));

        if (change == QLatin1String("longer"))
            f.content().updateNoteContent(note, QStringLiteral("Quite other words, more of them than before"),
                                          std::nullopt);
        else if (change == QLatin1String("shorter"))
            f.content().updateNoteContent(note, QStringLiteral("Bye"), std::nullopt);
        else if (change == QLatin1String("combine"))
            f.content().combineNotes({note.id, other.id});
        else
            f.content().deleteNote(note.id);
        view.viewport()->repaint();
        QCoreApplication::processEvents();
        QVERIFY(view.selectedText().isEmpty());
        QApplication::clipboard()->setText(QStringLiteral("copied before"));
        view.setFocus();
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("copied before"));
    }

    void selectionMarkTogglesAndTheLastOneEndsTheMode()
    {
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        const Note a = f.sendText("a", at(9, 9));
        const Note b = f.sendText("b", at(9, 10));
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        view.resize(500, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        selection.select(a.id);
        QTRY_VERIFY(layoutOf(view, b.id)->selectionMarkRect.has_value());
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                          pointIn(view, b.id, *layoutOf(view, b.id)->selectionMarkRect));
        QCOMPARE(selection.selectedNoteIDs(), QSet<QUuid>({a.id, b.id}));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                          pointIn(view, a.id, *layoutOf(view, a.id)->selectionMarkRect));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                          pointIn(view, b.id, *layoutOf(view, b.id)->selectionMarkRect));
        QVERIFY(selection.selectedNoteIDs().isEmpty());
        QVERIFY(!selection.isSelectionMode());
        // The marks go with the mode.
        QTRY_VERIFY(!layoutOf(view, b.id)->selectionMarkRect.has_value());
    }

    // The bar over the whole timeline repaints when its thumb moves or reaches
    // an end, and not for a scroll too short to move the thumb. A moved thumb
    // repaints only around where it was and where it is: what the bar then
    // shows on screen is what painting it whole draws, while the list scrolls
    // and while the thumb is held down and dragged.
    void timelineBarRepaintsWhenItsThumbMoves()
    {
        LongTimeline f(3 * TimelineWindow::windowNotes);
        QVERIFY(f.content);
        TimelineSelection selection(*f.content, *f.pictures);
        ChattingMessageView view(*f.content, *f.pictures, *f.calendar, selection);
        QVERIFY(showWithTimelineBar(view, QSize(600, 700)));
        QScrollBar *bar = view.timelineScrollBar();
        QTRY_COMPARE(bar->value(), bar->maximum());
        QTRY_VERIFY(!view.isPreparing());
        QCoreApplication::processEvents();
        QBackingStore *store = view.backingStore();
        QVERIFY(store && store->paintDevice()->devType() == QInternal::Image);
        const auto shown = [&] {
            QCoreApplication::processEvents();
            const auto *screen = static_cast<const QImage *>(store->paintDevice());
            const qreal dpr = screen->devicePixelRatio();
            const QRect area(bar->mapTo(&view, QPoint(0, 0)) * dpr, bar->size() * dpr);
            return screen->copy(area).convertToFormat(QImage::Format_RGB32);
        };
        const auto whole = [&] {
            QImage image = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
            image.setDevicePixelRatio(1);
            return image;
        };
        // Off the bottom first: leaving an end repaints the bar as well.
        QScrollBar *rows = view.verticalScrollBar();
        rows->setValue(rows->value() - 2000);
        QCoreApplication::processEvents();
        PaintCounter barPaints(*bar);
        for (const int step : {1, 2, 40, 1, 300, 3, 2000, 1, 5000, 9000}) {
            const QRect thumb = scrollBarThumb(*bar);
            const int paints = barPaints.paints;
            rows->setValue(rows->value() - step);
            const QImage onScreen = shown();
            const bool moved = scrollBarThumb(*bar) != thumb;
            QVERIFY2((barPaints.paints > paints) == moved, qPrintable(QStringLiteral("step %1").arg(step)));
            if (moved)
                QCOMPARE(onScreen, whole());
        }
        QPoint pos = scrollBarThumb(*bar).center();
        QTest::mousePress(bar, Qt::LeftButton, {}, pos);
        for (const int step : {3, 12, 1, 40, 7}) {
            pos.ry() -= step;
            QMouseEvent move(QEvent::MouseMove, pos, bar->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(bar, &move);
            QCOMPARE(shown(), whole());
        }
        QTest::mouseRelease(bar, Qt::LeftButton, {}, pos);
        QCOMPARE(shown(), whole());
        const int paints = barPaints.paints;
        bar->setValue(bar->minimum());
        QCoreApplication::processEvents();
        QVERIFY(barPaints.paints > paints);
        QCOMPARE(shown(), whole());
    }

    // After every scroll step, up or down, small or large, the screen shows
    // what painting the whole window shows: rows painted from the layouts
    // they keep, over the ground of the screen the timeline sits in, whose
    // colour fills the margin beside the bubbles.
    void scrolledScreenIsTheWindowPaintedWhole()
    {
        LongTimeline f(3 * TimelineWindow::windowNotes);
        QVERIFY(f.content);
        TimelineSelection selection(*f.content, *f.pictures);
        QWidget window;
        auto *pane = new QWidget(&window);
        const QColor ground(196, 226, 204);
        QPalette palette = pane->palette();
        palette.setColor(QPalette::Window, ground);
        pane->setPalette(palette);
        pane->setAutoFillBackground(true);
        auto *view = new ChattingMessageView(*f.content, *f.pictures, *f.calendar, selection, pane);
        (new QVBoxLayout(pane))->addWidget(view);
        (new QVBoxLayout(&window))->addWidget(pane);
        window.resize(600, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QScrollBar *rows = view->verticalScrollBar();
        QTRY_COMPARE(rows->value(), rows->maximum());
        QTRY_VERIFY(!view->isPreparing());
        QBackingStore *store = window.backingStore();
        QVERIFY(store && store->paintDevice()->devType() == QInternal::Image);
        const QRect area(view->viewport()->mapTo(&window, QPoint(0, 0)), view->viewport()->size());
        const auto shown = [&] {
            const auto *screen = static_cast<const QImage *>(store->paintDevice());
            const qreal dpr = screen->devicePixelRatio();
            QImage image =
                screen->copy(QRect(area.topLeft() * dpr, area.size() * dpr)).convertToFormat(QImage::Format_RGB32);
            image.setDevicePixelRatio(1);
            return image;
        };
        const auto whole = [&] {
            QImage image = window.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
            image.setDevicePixelRatio(1);
            return image;
        };
        for (const int step : {1, 40, 7, 300, -120, 650, -5, 90, 2000, -1500}) {
            rows->setValue(rows->value() - step);
            QCoreApplication::processEvents();
            const QString where = QStringLiteral("after a step of %1 to %2").arg(step).arg(rows->value());
            const QImage onScreen = shown();
            QVERIFY2(onScreen == whole(), qPrintable(where));
            for (int y = 0; y < onScreen.height(); ++y)
                QVERIFY2(onScreen.pixelColor(3, y) == ground, qPrintable(where + QStringLiteral(" at y %1").arg(y)));
        }
    }

    // A scroll step that brings no rows in or out moves what the screen shows
    // and paints only the strip it brings in, however far it goes. (With the
    // pointer over the list, the rows it leaves and enters repaint as well.)
    void aScrollStepPaintsOnlyTheStripItBringsIn()
    {
        LongTimeline f(3 * TimelineWindow::windowNotes);
        QVERIFY(f.content);
        TimelineSelection selection(*f.content, *f.pictures);
        ChattingMessageView view(*f.content, *f.pictures, *f.calendar, selection);
        QVERIFY(showWithTimelineBar(view, QSize(600, 700)));
        QScrollBar *rows = view.verticalScrollBar();
        QTRY_COMPARE(rows->value(), rows->maximum());
        QTRY_VERIFY(!view.isPreparing());
        QCoreApplication::processEvents();
        QEvent left(QEvent::Leave);
        QApplication::sendEvent(view.viewport(), &left);
        PaintCounter counter(*view.viewport());
        const QRect screen = view.viewport()->rect();
        for (const int step : {1, 40, 250}) {
            counter.painted = QRegion();
            rows->setValue(rows->value() - step);
            QCoreApplication::processEvents();
            QCOMPARE(counter.painted, QRegion(QRect(0, 0, screen.width(), step)));
        }
    }

    // Every move of the thumb far into the timeline shows the rows there,
    // painted whole, none of the rows it left.
    void aThumbMoveShowsTheRowsItReaches()
    {
        LongTimeline f(20 * TimelineWindow::windowNotes);
        QVERIFY(f.content);
        TimelineSelection selection(*f.content, *f.pictures);
        ChattingMessageView view(*f.content, *f.pictures, *f.calendar, selection);
        QVERIFY(showWithTimelineBar(view, QSize(600, 700)));
        QScrollBar *bar = view.timelineScrollBar();
        QTRY_COMPARE(bar->value(), bar->maximum());
        QTRY_VERIFY(!view.isPreparing());
        QCoreApplication::processEvents();
        QBackingStore *store = view.backingStore();
        QVERIFY(store && store->paintDevice()->devType() == QInternal::Image);
        const auto shown = [&] {
            const auto *image = static_cast<const QImage *>(store->paintDevice());
            const qreal dpr = image->devicePixelRatio();
            const QRect area(view.viewport()->mapTo(&view, QPoint(0, 0)) * dpr, view.viewport()->size() * dpr);
            QImage copy = image->copy(area).convertToFormat(QImage::Format_RGB32);
            copy.setDevicePixelRatio(1);
            return copy;
        };
        const auto whole = [&] {
            QImage image = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            image.setDevicePixelRatio(1);
            return image;
        };
        QPoint pos = scrollBarThumb(*bar).center();
        QTest::mousePress(bar, Qt::LeftButton, {}, pos);
        int far = 0;
        while (pos.y() > 0) {
            const int first = view.timelineModel().slice().firstLoadedIndex();
            pos.ry() = std::max(0, pos.y() - 60);
            QMouseEvent move(QEvent::MouseMove, pos, bar->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(bar, &move);
            QCoreApplication::processEvents();
            far += view.timelineModel().slice().firstLoadedIndex() != first;
            QVERIFY2(shown() == whole(), qPrintable(QStringLiteral("the thumb at %1").arg(pos.y())));
        }
        QTest::mouseRelease(bar, Qt::LeftButton, {}, pos);
        QVERIFY(far >= 4);
    }

    // Rows far apart that need a paint in the same frame (the strip a scroll
    // brings in, and a row whose picture was decoded) are painted alone, not
    // every row between them, and the screen shows them as a whole paint would.
    void rowsApartArePaintedAlone_data()
    {
        QTest::addColumn<bool>("inPieces");
        QTest::newRow("whole rows") << false;
        // The top row's halves, one a little lower: the region splits the row
        // into several parts, each painting it clipped to the part.
        QTest::newRow("a row in pieces") << true;
    }

    void rowsApartArePaintedAlone()
    {
        QFETCH(bool, inPieces);
        LongTimeline f(TimelineWindow::windowNotes);
        QVERIFY(f.content);
        TimelineSelection selection(*f.content, *f.pictures);
        ChattingMessageView view(*f.content, *f.pictures, *f.calendar, selection);
        QVERIFY(showWithTimelineBar(view, QSize(600, 700)));
        QScrollBar *rows = view.verticalScrollBar();
        QTRY_COMPARE(rows->value(), rows->maximum());
        QTRY_VERIFY(!view.isPreparing());
        QCoreApplication::processEvents();
        QEvent left(QEvent::Leave);
        QApplication::sendEvent(view.viewport(), &left);
        PaintedRows painted(view.bubbleDelegate());
        view.setItemDelegate(&painted);
        const auto restore = qScopeGuard([&] { view.setItemDelegate(&view.bubbleDelegate()); });
        QCoreApplication::processEvents();
        const TimelineListModel &model = view.timelineModel();
        const int height = view.viewport()->height();
        // Rows wholly on screen, so that every pixel of theirs shows.
        int top = view.indexAt(QPoint(300, 0)).row();
        top += view.visualRect(model.index(top)).top() < 0;
        int bottom = view.indexAt(QPoint(300, height - 1)).row();
        bottom -= view.visualRect(model.index(bottom)).bottom() >= height;
        QVERIFY(top >= 0 && bottom > top + 3);

        painted.rows.clear();
        const QRect first = view.visualRect(model.index(top));
        if (inPieces) {
            const int half = first.width() / 2;
            view.viewport()->update(first.adjusted(0, 0, -half, 0));
            view.viewport()->update(first.adjusted(half, 5, 0, 5));
        } else {
            view.viewport()->update(first);
        }
        view.viewport()->update(view.visualRect(model.index(bottom)));
        QCoreApplication::processEvents();
        const QSet<int> rowsPainted(painted.rows.cbegin(), painted.rows.cend());
        QCOMPARE(rowsPainted.size(), 2 + (inPieces && rowsPainted.contains(top + 1)));
        QVERIFY(rowsPainted.contains(top) && rowsPainted.contains(bottom));

        QBackingStore *store = view.backingStore();
        QVERIFY(store && store->paintDevice()->devType() == QInternal::Image);
        const auto *image = static_cast<const QImage *>(store->paintDevice());
        const qreal dpr = image->devicePixelRatio();
        const QRect area(view.viewport()->mapTo(&view, QPoint(0, 0)) * dpr, view.viewport()->size() * dpr);
        QImage shown = image->copy(area).convertToFormat(QImage::Format_RGB32);
        shown.setDevicePixelRatio(1);
        QImage whole = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        whole.setDevicePixelRatio(1);
        QCOMPARE(shown, whole);
    }

    // A step that brings a page of notes in beyond the screen, older ones
    // scrolling up or newer ones scrolling down (and the older or newer ones
    // dropped at the far end), leaves the rows on screen where they are: it
    // paints only the strip the step brings in, and the screen shows the rows
    // as a whole paint of them would.
    void aPageComingInPaintsOnlyTheStripTheStepBringsIn_data()
    {
        QTest::addColumn<int>("step");
        QTest::newRow("a short step") << 90;
        QTest::newRow("most of a screen") << 450;
    }

    void aPageComingInPaintsOnlyTheStripTheStepBringsIn()
    {
        QFETCH(int, step);
        LongTimeline f(3 * TimelineWindow::windowNotes);
        QVERIFY(f.content);
        TimelineSelection selection(*f.content, *f.pictures);
        ChattingMessageView view(*f.content, *f.pictures, *f.calendar, selection);
        QVERIFY(showWithTimelineBar(view, QSize(600, 700)));
        QScrollBar *rows = view.verticalScrollBar();
        QTRY_COMPARE(rows->value(), rows->maximum());
        QTRY_VERIFY(!view.isPreparing());
        QCoreApplication::processEvents();
        QEvent left(QEvent::Leave);
        QApplication::sendEvent(view.viewport(), &left);
        QBackingStore *store = view.backingStore();
        QVERIFY(store && store->paintDevice()->devType() == QInternal::Image);
        const QRect screen = view.viewport()->rect();
        const auto shown = [&] {
            const auto *image = static_cast<const QImage *>(store->paintDevice());
            const qreal dpr = image->devicePixelRatio();
            const QRect area(view.viewport()->mapTo(&view, QPoint(0, 0)) * dpr, screen.size() * dpr);
            QImage copy = image->copy(area).convertToFormat(QImage::Format_RGB32);
            copy.setDevicePixelRatio(1);
            return copy;
        };
        const auto whole = [&] {
            QImage image = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            image.setDevicePixelRatio(1);
            return image;
        };
        const TimelineSlice &slice = view.timelineModel().slice();
        PaintCounter counter(*view.viewport());
        int pages = 0;
        for (const int direction : {-1, 1}) {
            const auto atEnd = [&] {
                return direction < 0 ? rows->value() == 0 && !slice.hasOlderNotes()
                                     : rows->value() == rows->maximum() && !slice.hasNewerNotes();
            };
            for (int steps = 0; !atEnd() && steps < 1000; ++steps) {
                const int first = slice.firstLoadedIndex();
                const int before = rows->value();
                counter.painted = QRegion();
                rows->setValue(before + direction * step);
                // The page comes in at a later turn of the event loop.
                const int strip = std::abs(rows->value() - before);
                QTRY_VERIFY(!view.isPreparing());
                QCoreApplication::processEvents();
                if (slice.firstLoadedIndex() == first)
                    continue;
                ++pages;
                const QString where = QStringLiteral("a page in at step %1 of direction %2").arg(steps).arg(direction);
                const QRect brought = direction < 0 ? QRect(0, 0, screen.width(), strip)
                                                    : QRect(0, screen.height() - strip, screen.width(), strip);
                QVERIFY2(counter.painted == QRegion(brought), qPrintable(where));
                QVERIFY2(shown() == whole(), qPrintable(where));
            }
            QVERIFY(atEnd());
        }
        QVERIFY(pages >= 4);
    }

    // The scroll bar spans the whole timeline: with 100,000 notes one move of
    // the thumb to the top shows the first note, and back at the bottom the
    // newest, while the list lays out only a window of rows.
    void oneThumbMoveReachesTheFirstNote_data()
    {
        QTest::addColumn<bool>("mouseDrag");
        QTest::newRow("set to its minimum") << false;
        QTest::newRow("thumb dragged with the mouse") << true;
    }

    void oneThumbMoveReachesTheFirstNote()
    {
        QFETCH(bool, mouseDrag);
        const int count = 100000;
        LongTimeline f(count);
        QVERIFY(f.content);
        QCOMPARE(f.content->filteredNotes().size(), count);
        TimelineSelection selection(*f.content, *f.pictures);
        ChattingMessageView view(*f.content, *f.pictures, *f.calendar, selection);
        QVERIFY(showWithTimelineBar(view, QSize(600, 700)));
        QScrollBar *bar = view.timelineScrollBar();
        QTRY_COMPARE(bar->value(), bar->maximum());
        const QUuid oldest = f.content->filteredNotes().last().id;
        const QUuid newest = f.content->filteredNotes().first().id;
        QVERIFY(isVisible(view, newest));
        // Far more than the rows laid out: the whole timeline.
        QVERIFY(bar->maximum() > count * 20);

        if (mouseDrag)
            dragThumbToTheTop(bar);
        else
            bar->setValue(bar->minimum());
        QVERIFY(isVisible(view, oldest));
        QCOMPARE(view.verticalScrollBar()->value(), 0);
        QCoreApplication::processEvents();
        QVERIFY(isVisible(view, oldest));
        QCOMPARE(bar->value(), bar->minimum());
        TimelineListModel &model = view.timelineModel();
        QVERIFY(model.slice().loadedNoteCount() <= TimelineWindow::windowNotes + TimelineWindow::page);

        // Half-way down shows notes from the middle of the timeline.
        bar->setValue(bar->maximum() / 2);
        const int middle = model.noteIndexAt(view.indexAt(view.viewport()->rect().center()).row());
        QVERIFY2(middle > count / 3 && middle < 2 * count / 3, qPrintable(QString::number(middle)));

        bar->setValue(bar->maximum());
        QVERIFY(isVisible(view, newest));
        QTRY_VERIFY(!view.isPreparing());
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
        QCOMPARE(bar->value(), bar->maximum());
    }

    // After a jump of the thumb, a note whose pictures changed lays the rows out
    // again; only the rows on screen get their true height at once, in place,
    // and idle moments lay out the rest of the window. While the thumb is held
    // and dragged, the rows off the screen wait with their estimated heights
    // until it is let go.
    void relayoutAfterAJumpLaysOutOnlyTheScreen()
    {
        LongTimeline f(6000);
        QVERIFY(f.content);
        TimelineSelection selection(*f.content, *f.pictures);
        ChattingMessageView view(*f.content, *f.pictures, *f.calendar, selection);
        QVERIFY(showWithTimelineBar(view, QSize(600, 500)));
        QScrollBar *bar = view.timelineScrollBar();
        QTRY_VERIFY(!view.isPreparing());

        bar->setValue(bar->maximum() / 2);
        const QUuid shown = view.noteAt(view.viewport()->rect().center());
        QVERIFY(!shown.isNull());
        TimelineListModel &model = view.timelineModel();
        const auto rectOf = [&](const QUuid &id) { return view.visualRect(model.index(model.rowOfNote(id))); };
        const int top = rectOf(shown).top();
        // Any layout before idle moments came keeps to the screen too.
        view.layOutNow();
        QVERIFY(someRowsEstimated(view));
        // The turn that lays the screen out again has no time left for idle
        // work, whatever the machine: how many rows a slice gets through in its
        // time is the machine's, and a loaded one may still be taking the
        // window's notes in, so that a slice finishes the few it holds. What
        // is laid out in the turn is then what the relayout itself lays out.
        {
            TurnSpender spender;
            emit f.pictures->noteImagesChanged(shown);
            QCoreApplication::processEvents();
            QCOMPARE(spender.turns(), 1);
        }

        QCOMPARE(rectOf(shown).top(), top);
        QVERIFY(someRowsEstimated(view));
        for (int row = 0; row < model.rowCount(); ++row) {
            if (view.viewport()->rect().intersects(view.visualRect(model.index(row))))
                QCOMPARE(view.visualRect(model.index(row)).height(), trueHeight(view, row));
        }
        QTRY_VERIFY(!view.isPreparing());
        QVERIFY(!someRowsEstimated(view));
        QCOMPARE(rectOf(shown).top(), top);
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(view.visualRect(model.index(row)).height(), trueHeight(view, row));

        QPoint pos = scrollBarThumb(*bar).center();
        QTest::mousePress(bar, Qt::LeftButton, {}, pos);
        for (const int step : {120, 40, 40}) {
            pos.ry() -= step;
            QMouseEvent move(QEvent::MouseMove, pos, bar->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(bar, &move);
            QTest::qWait(20);
            QVERIFY(someRowsEstimated(view));
            QVERIFY(screenRowsAtTheirTrueHeight(view));
        }
        QTest::mouseRelease(bar, Qt::LeftButton, {}, pos);
        QTRY_VERIFY(!someRowsEstimated(view));
        QTRY_VERIFY(!view.isPreparing());
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(view.visualRect(model.index(row)).height(), trueHeight(view, row));
    }

    // A note's picture count can come in while the list lays its rows out (a
    // count read before the delegate, sizing the note's row, asked to hear of
    // it is told at once), and the window then asks where the note's row is.
    // With the cursor over the list as the bar's thumb is dragged, every row on
    // screen is still found where it is drawn after each move, also with the
    // width changed between moves.
    void rowsAreFoundWhenAPictureCountComesInDuringALayout_data()
    {
        QTest::addColumn<bool>("resizing");
        QTest::newRow("thumb dragged") << false;
        QTest::newRow("width changed between moves") << true;
    }

    void rowsAreFoundWhenAPictureCountComesInDuringALayout()
    {
        QFETCH(bool, resizing);
        LongTimeline f(20000);
        QVERIFY(f.content);
        TimelineSelection selection(*f.content, *f.pictures);
        ChattingMessageView view(*f.content, *f.pictures, *f.calendar, selection);
        QVERIFY(showWithTimelineBar(view, QSize(600, 500)));
        QTRY_VERIFY(!view.isPreparing());
        const QPoint overTheList = view.viewport()->mapToGlobal(view.viewport()->rect().center());
        QCursor::setPos(overTheList);
        QCOMPARE(QCursor::pos(), overTheList);
        // As each move's layout sets the list's scroll range, the note under
        // the cursor gets its count.
        bool armed = false;
        int counted = 0;
        connect(view.verticalScrollBar(), &QScrollBar::rangeChanged, &view, [&] {
            if (!std::exchange(armed, false))
                return;
            ++counted;
            emit f.pictures->noteImagesChanged(view.noteAt(view.viewport()->rect().center()));
        });

        QScrollBar *bar = view.timelineScrollBar();
        QPoint pos = scrollBarThumb(*bar).center();
        QTest::mousePress(bar, Qt::LeftButton, {}, pos);
        for (int moves = 0; pos.y() > 0; ++moves) {
            if (resizing)
                view.resize(moves % 2 ? 600 : 560, 500);
            pos.ry() = std::max(0, pos.y() - 8);
            armed = true;
            QMouseEvent move(QEvent::MouseMove, pos, bar->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(bar, &move);
            QVERIFY2(rowsFoundWhereDrawn(view), qPrintable(QStringLiteral("move %1").arg(moves)));
        }
        QTest::mouseRelease(bar, Qt::LeftButton, {}, pos);
        QVERIFY(counted > 0);
        QVERIFY(isVisible(view, f.content->filteredNotes().last().id));
        QTRY_VERIFY(!view.isPreparing());
        QVERIFY(rowsFoundWhereDrawn(view));
    }

    // A person drags the thumb of the bar over the whole timeline to the top
    // while the window is resized under it, width and height, so that a
    // layout is pending at every move; the cursor rests over the list, whose
    // rows are hit-tested as they scroll under it. After every move the rows
    // on screen are whole and painted, the cursor finds the row painted under
    // it, and the drag ends at the first note.
    void dragWhileResizingKeepsTheScreenWhole_data()
    {
        QTest::addColumn<int>("stepPx");
        QTest::newRow("small moves, paging in") << 8;
        QTest::newRow("large moves, the window moving") << 45;
    }

    void dragWhileResizingKeepsTheScreenWhole()
    {
        QFETCH(int, stepPx);
        LongTimeline f(20000, 20);
        QVERIFY(f.content);
        TimelineSelection selection(*f.content, *f.pictures);
        ChattingMessageView view(*f.content, *f.pictures, *f.calendar, selection);
        QVERIFY(showWithTimelineBar(view, QSize(600, 500)));
        // Idle moments come seldom on a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(!view.isPreparing(), 60000);
        QBackingStore *store = view.backingStore();
        QVERIFY(store && store->paintDevice()->devType() == QInternal::Image);
        const auto screen = [&] { return static_cast<const QImage *>(store->paintDevice())->copy(); };
        // Within the viewport at every size below.
        const QPoint overTheList(200, 150);
        const QList<QSize> sizes{{560, 440}, {640, 520}, {600, 470}, {620, 500}};

        QScrollBar *bar = view.timelineScrollBar();
        QPoint pos = scrollBarThumb(*bar).center();
        QTest::mousePress(bar, Qt::LeftButton, {}, pos);
        int moves = 0;
        for (; bar->value() > bar->minimum(); ++moves) {
            QVERIFY2(pos.y() > 0, "the thumb is at the top of its track, the bar's value is not");
            view.resize(sizes.at(moves % sizes.size()));
            QCursor::setPos(view.viewport()->mapToGlobal(overTheList));
            pos.ry() = std::max(0, pos.y() - stepPx);
            QMouseEvent move(QEvent::MouseMove, pos, bar->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(bar, &move);
            QMouseEvent hover(QEvent::MouseMove, overTheList, view.viewport()->mapToGlobal(overTheList), Qt::NoButton,
                              Qt::NoButton, {});
            QApplication::sendEvent(view.viewport(), &hover);
            // Rows a move within the window brings in stand where the last
            // layout placed them, while they are asked for the table's heights
            // of now: idle moments since then (the new width estimated slice
            // by slice, as far as the machine let them) may have changed those
            // of rows not laid out yet, so a question asked before the turn
            // that lays them out may fall between two rows. That state is
            // never shown: a paint lays the rows out first, and the pointer's
            // next event comes after the turn. What the person gets is the
            // screen of that turn.
            QCoreApplication::processEvents();
            const QString fault = screenRowFault(view, screen());
            QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("move %1: %2").arg(moves).arg(fault)));
            const QModelIndex under = view.indexAt(overTheList);
            QVERIFY2(under.isValid() && view.visualRect(under).contains(overTheList),
                     qPrintable(QStringLiteral("move %1: nothing under the cursor").arg(moves)));
        }
        QTest::mouseRelease(bar, Qt::LeftButton, {}, pos);
        QVERIFY(moves > 5);
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), bar->minimum());
        QVERIFY(isVisible(view, f.content->filteredNotes().last().id));
        // The first note's pictures, counted meanwhile, do not push the top away.
        QTRY_VERIFY_WITH_TIMEOUT(!view.isPreparing(), 60000);
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), bar->minimum());
        QCOMPARE(view.visualRect(view.timelineModel().index(0)).top(), 0);
        QCOMPARE(screenRowFault(view, screen()), QString());
    }

    // The thumb held at the top of its track while the window takes another
    // size: the rows wrap anew, and the first day label stays in view, as a
    // wheel scrolled to the top would show it.
    void aResizeWithTheThumbHeldAtTheTopKeepsTheFirstLabel_data()
    {
        QTest::addColumn<QSize>("to");
        QTest::newRow("narrower") << QSize(420, 560);
        QTest::newRow("wider") << QSize(900, 600);
        QTest::newRow("shorter") << QSize(700, 380);
    }

    void aResizeWithTheThumbHeldAtTheTopKeepsTheFirstLabel()
    {
        QFETCH(QSize, to);
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        for (int i = 0; i < 45; ++i)
            f.sendText(QStringLiteral("Note %1: ").arg(i) + QStringLiteral("word ").repeated(2 + i % 17), at(9, 8, i));
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        QVERIFY(showWithTimelineBar(view, QSize(700, 560)));
        QTRY_VERIFY(!view.isPreparing());

        QScrollBar *bar = view.timelineScrollBar();
        QPoint pos = scrollBarThumb(*bar).center();
        QTest::mousePress(bar, Qt::LeftButton, {}, pos);
        while (pos.y() > 0) {
            pos.ry() = std::max(0, pos.y() - 40);
            QMouseEvent move(QEvent::MouseMove, pos, bar->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(bar, &move);
            QCoreApplication::processEvents();
        }
        view.resize(to);
        QCoreApplication::processEvents();
        QTest::mouseRelease(bar, Qt::LeftButton, {}, pos);
        QTRY_VERIFY(!view.isPreparing());
        QCoreApplication::processEvents();

        QCOMPARE(bar->value(), bar->minimum());
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->minimum());
        QCOMPARE(view.timelineModel().rowKind(0), TimelineListModel::RowKind::dayHeader);
        QCOMPARE(view.visualRect(view.timelineModel().index(0)).top(), 0);
    }

    // Home and End (with or without Ctrl) reach the first and the last note
    // from anywhere in a timeline longer than the list's window.
    void homeAndEndReachTheEnds_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("first");
        QTest::newRow("Home") << int(Qt::Key_Home) << int(Qt::NoModifier) << true;
        QTest::newRow("Ctrl+Home") << int(Qt::Key_Home) << int(Qt::ControlModifier) << true;
        QTest::newRow("End") << int(Qt::Key_End) << int(Qt::NoModifier) << false;
        QTest::newRow("Ctrl+End") << int(Qt::Key_End) << int(Qt::ControlModifier) << false;
    }

    void homeAndEndReachTheEnds()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, first);
        LongTimeline f(3 * TimelineWindow::windowNotes);
        QVERIFY(f.content);
        TimelineSelection selection(*f.content, *f.pictures);
        ChattingMessageView view(*f.content, *f.pictures, *f.calendar, selection);
        view.resize(600, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(view.timelineScrollBar()->isVisible());
        view.timelineScrollBar()->setValue(view.timelineScrollBar()->maximum() / 2);
        const QUuid target = first ? f.content->filteredNotes().last().id : f.content->filteredNotes().first().id;
        QVERIFY(!isVisible(view, target));
        view.setFocus();
        QTest::keyClick(&view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(isVisible(view, target));
        QCOMPARE(currentNote(view), target);
        QCOMPARE(view.timelineScrollBar()->value(),
                 first ? view.timelineScrollBar()->minimum() : view.timelineScrollBar()->maximum());
    }

    // Watch 1: a note that becomes the newest is scrolled to without an outline.
    void newestNoteIsScrolledToWithoutHighlight()
    {
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        sendAMorningsNotes(f);
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        QVERIFY(showAtTheNewest(view));
        view.verticalScrollBar()->setValue(0);

        QSignalSpy requests(&view, &ChattingMessageView::scrollToNoteIdChanged);
        const Note sent = f.sendText("just sent", at(9, 10));
        QCOMPARE(view.scrollToNoteId(), std::optional<QUuid>(sent.id));
        QVERIFY(!view.highlightedNoteId());
        QVERIFY(!view.shouldHighlightOnScroll());
        QTRY_VERIFY(!view.scrollToNoteId());
        QVERIFY(isVisible(view, sent.id));
        QVERIFY(view.shouldHighlightOnScroll());
        QVERIFY(!view.highlightedNoteId());
        QCOMPARE(requests.count(), 2);
    }

    // Notes sent faster than the scroll delay: each request takes the place of
    // the one before, so the view stays on the newest note rather than going
    // back to one sent earlier when that one's delay runs out.
    void notesSentInQuickSuccessionKeepTheNewestShown()
    {
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        sendAMorningsNotes(f);
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        QVERIFY(showAtTheNewest(view));

        QSignalSpy requests(&view, &ChattingMessageView::scrollToNoteIdChanged);
        QElapsedTimer clock;
        clock.start();
        Note sent;
        // A note's delay may run out before the next is sent only where the
        // machine held this thread for a whole delay between two sends: each
        // such lapse may reset the request once more. Timers never fire early,
        // so a note sent less than a delay ago is still the one asked for.
        int lapses = 0;
        QElapsedTimer previousSend;
        for (int i = 0; clock.elapsed() < 2 * TimelineWindow::scrollDelay; ++i) {
            QElapsedTimer thisSend;
            thisSend.start();
            sent = f.sendText(QStringLiteral("sent %1").arg(i), at(9, 10, i));
            if (i > 0 && previousSend.elapsed() >= TimelineWindow::scrollDelay)
                ++lapses;
            previousSend = thisSend;
            QTest::qWait(TimelineWindow::scrollDelay / 6);
            QVERIFY2(isVisible(view, sent.id), qPrintable(QStringLiteral("sent %1").arg(i)));
            if (thisSend.elapsed() < TimelineWindow::scrollDelay)
                QCOMPARE(view.scrollToNoteId(), std::optional<QUuid>(sent.id));
        }
        QTRY_VERIFY(!view.scrollToNoteId());
        QVERIFY(isVisible(view, sent.id));
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
        // The request is reset once, by the last note's turn (and once for each lapse).
        int resets = 0;
        for (const QList<QVariant> &arguments : std::as_const(requests))
            resets += !arguments.first().value<std::optional<QUuid>>().has_value();
        QVERIFY2(resets >= 1 && resets <= 1 + lapses,
                 qPrintable(QStringLiteral("%1 resets, %2 lapses").arg(resets).arg(lapses)));
    }

    // Watch 2: a scroll request outlines its note at once, scrolls to it after
    // 0.3 s, resets the request, and drops the outline at 2.3 s.
    void scrollRequestHighlightsThenScrolls()
    {
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        QList<Note> notes;
        for (int i = 0; i < 60; ++i)
            notes.append(f.sendText(QStringLiteral("note %1").arg(i), at(1 + i / 10, 8, i)));
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        view.resize(500, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QUuid target = notes.at(5).id;

        QElapsedTimer clock;
        clock.start();
        view.setScrollToNoteId(target);
        QCOMPARE(view.highlightedNoteId(), std::optional<QUuid>(target));
        QVERIFY(!isVisible(view, target));
        QTRY_VERIFY(!view.scrollToNoteId());
        QVERIFY(clock.elapsed() >= TimelineWindow::scrollDelay - 20);
        QVERIFY(isVisible(view, target));
        const QRect rect = view.visualRect(view.timelineModel().index(view.timelineModel().rowOfNote(target)));
        QVERIFY(qAbs(rect.center().y() - view.viewport()->height() / 2) < 40);
        QCOMPARE(view.highlightedNoteId(), std::optional<QUuid>(target));
        QTRY_VERIFY_WITH_TIMEOUT(!view.highlightedNoteId(), defaultWaitMs);
        QVERIFY(clock.elapsed() >= TimelineWindow::highlightDuration - 20);

        // An id that is not listed scrolls nowhere but is outlined and cleared.
        const int value = view.verticalScrollBar()->value();
        const QUuid unknown = QUuid::createUuid();
        view.setScrollToNoteId(unknown);
        QCOMPARE(view.highlightedNoteId(), std::optional<QUuid>(unknown));
        QTRY_VERIFY(!view.scrollToNoteId());
        QCOMPARE(view.verticalScrollBar()->value(), value);
        QTRY_VERIFY_WITH_TIMEOUT(!view.highlightedNoteId(), defaultWaitMs);
    }

    // Watch 3: a day picked in the calendar scrolls to that day's oldest note.
    void calendarDayScrollsToItsOldestNote()
    {
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        QList<Note> notes;
        for (int i = 0; i < 60; ++i)
            notes.append(f.sendText(QStringLiteral("note %1").arg(i), at(1 + i / 10, 8, i)));
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        view.resize(500, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        f.calendar().setSelectedDate(QDate(2026, 3, 3));
        QTRY_VERIFY(isVisible(view, notes.at(20).id));
        QVERIFY(!view.highlightedNoteId());
        QVERIFY(!view.scrollToNoteId());

        // A day without notes, or no day, leaves the view where it is.
        const int value = view.verticalScrollBar()->value();
        f.calendar().setSelectedDate(QDate(2026, 4, 1));
        f.calendar().setSelectedDate(std::nullopt);
        QTest::qWait(50);
        QCOMPARE(view.verticalScrollBar()->value(), value);
    }

    void restsAtTheBottomAndKeepsItsPlaceOnEdits()
    {
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        QList<Note> notes;
        for (int i = 0; i < 50; ++i)
            notes.append(f.sendChecklist(QStringLiteral("[ ] item %1\n[ ] more").arg(i), at(9, 8, i)));
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        view.resize(500, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
        QVERIFY(isVisible(view, notes.last().id));

        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
        const int value = view.verticalScrollBar()->value();
        f.content().toggleEventItem(0, notes.at(25).id);
        f.content().deleteNote(notes.at(48).id);
        QTest::qWait(20);
        QCOMPARE(view.verticalScrollBar()->value(), value);
    }

    // Whatever changes above the screen, the note at the reader's eye (the
    // viewport's centre) stays where it is, in every paint until the rows have
    // settled: the place is a note, not a pixel offset.
    void changeAboveTheScreenKeepsTheReadersNote_data()
    {
        QTest::addColumn<QString>("change");
        for (const char *change : {"edit adding lines", "delete", "combine", "comment", "pictures",
                                   "another window's write", "zone change", "width change"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }

    void changeAboveTheScreenKeepsTheReadersNote()
    {
        QFETCH(QString, change);
        LongTimeline f(3000);
        QVERIFY(f.content);
        TimelineSelection selection(*f.content, *f.pictures);
        ChattingMessageView view(*f.content, *f.pictures, *f.calendar, selection);
        QVERIFY(showWithTimelineBar(view, QSize(600, 500)));
        QScrollBar *bar = view.timelineScrollBar();
        bar->setValue(bar->maximum() / 2);
        QTRY_VERIFY(!view.isPreparing());
        QCoreApplication::processEvents();
        TimelineListModel &model = view.timelineModel();
        const QUuid reading = view.noteAt(view.viewport()->rect().center());
        QVERIFY(!reading.isNull());
        const auto topOf = [&](const QUuid &id) {
            const int row = model.rowOfNote(id);
            return row < 0 ? std::numeric_limits<int>::min() : view.visualRect(model.index(row)).top();
        };
        const int top = topOf(reading);
        // The two nearest notes wholly above the screen.
        QList<QUuid> above;
        for (int row = model.rowOfNote(reading) - 1; row >= 0 && above.size() < 2; --row) {
            if (model.rowKind(row) == TimelineListModel::RowKind::note && view.visualRect(model.index(row)).bottom() < 0)
                above.append(model.noteIdAt(row));
        }
        QCOMPARE(above.size(), 2);
        const Note first = *f.content->note(above.first());

        PaintedTops painted(view, reading);
        if (change == "edit adding lines") {
            f.content->updateNoteContent(first, first.content + QStringLiteral("\nmore\nlines\nhere"), std::nullopt);
        } else if (change == "delete") {
            f.content->deleteNote(first.id);
        } else if (change == "combine") {
            f.content->combineNotes({above.at(0), above.at(1)});
        } else if (change == "comment") {
            f.content->addComment(first.id, QStringLiteral("a comment on it"));
        } else if (change == "pictures") {
            QVERIFY_EXPECTED(f.content->patchNote(first.id, [](Note &n) {
                n.imageDataArray = QList<QByteArray>{AppFixture::png(QSize(40, 30), Qt::red)};
            }));
        } else if (change == "another window's write") {
            Note elsewhere = *f.fixture.store().fetchNote(first.id).value();
            elsewhere.content += QStringLiteral("\nwritten\nin another\nwindow");
            QVERIFY_EXPECTED(f.fixture.store().update(elsewhere));
        } else if (change == "zone change") {
            const QTimeZone zone = model.zone().id() == "Asia/Tokyo" ? QTimeZone("America/Los_Angeles")
                                                                     : QTimeZone("Asia/Tokyo");
            model.zone().setZone(zone);
        } else if (change == "width change") {
            view.resize(480, 500);
        }
        QTest::qWait(30);
        QTRY_VERIFY(!view.isPreparing());
        QCoreApplication::processEvents();

        QVERIFY2(qAbs(topOf(reading) - top) <= 2, qPrintable(QStringLiteral("%1 -> %2").arg(top).arg(topOf(reading))));
        for (const int shown : std::as_const(painted.tops))
            QVERIFY2(qAbs(shown - top) <= 2, qPrintable(QStringLiteral("painted at %1, was %2").arg(shown).arg(top)));
    }

    // A bubble laid out before the zone changed reads its time in the new zone,
    // as its day label and its accessible text do.
    void shownBubbleReadsTheNewZonesTime()
    {
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        const Note note = f.sendText("late", QDateTime(QDate(2026, 3, 9), QTime(23, 30), QTimeZone::utc()));
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        view.timelineModel().zone().setZone(QTimeZone::utc());
        view.resize(500, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QString utcTime = NoteDisplay::timeText(QDateTime(QDate(2026, 3, 9), QTime(23, 30)));
        QCOMPARE(layoutOf(view, note.id)->timeText, utcTime);

        view.timelineModel().zone().setZone(QTimeZone("Asia/Tokyo"));
        const QString tokyoTime = NoteDisplay::timeText(QDateTime(QDate(2026, 3, 10), QTime(8, 30)));
        QCOMPARE(layoutOf(view, note.id)->timeText, tokyoTime);
        const QModelIndex row = view.timelineModel().index(view.timelineModel().rowOfNote(note.id));
        QVERIFY(row.data(Qt::AccessibleTextRole).toString().endsWith(tokyoTime));
        QCOMPARE(view.timelineModel().dayAt(row.row()), QDate(2026, 3, 10));
    }

    // The calendar marks and lists a note under the day its section shows in
    // the timeline's zone, as soon as that zone changes.
    void calendarFollowsTheZone()
    {
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        f.sendText("late", QDateTime(QDate(2026, 3, 9), QTime(23, 30), QTimeZone::utc()));
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        view.timelineModel().zone().setZone(QTimeZone::utc());
        CalendarViewModel &calendar = f.calendar();
        calendar.setSelectedMonth(QDateTime(QDate(2026, 3, 15), QTime(12, 0)));
        QCOMPARE(calendar.daysWithNotes(), QSet<QDate>{QDate(2026, 3, 9)});

        QSignalSpy marked(&calendar, &CalendarViewModel::allNotesChanged);
        view.timelineModel().zone().setZone(QTimeZone("Asia/Tokyo"));
        QCOMPARE(marked.count(), 1);
        QCOMPARE(calendar.daysWithNotes(), QSet<QDate>{QDate(2026, 3, 10)});
        QCOMPARE(calendar.notes(QDate(2026, 3, 10)).size(), 1);
        QVERIFY(calendar.notes(QDate(2026, 3, 9)).isEmpty());
    }

    // Switching the category shows the other list at its newest note in one
    // paint: nothing scrolls or lays the rows out again once it has settled,
    // neither pictures learnt of later above the screen nor a link thumbnail
    // on screen that does not decode (its placeholder stays).
    void categorySwitchPaintsOnce_data()
    {
        QTest::addColumn<QString>("older");
        QTest::addColumn<bool>("brokenThumbnail");
        QTest::newRow("text notes") << "text" << false;
        QTest::newRow("older notes with pictures of their own") << "pictures" << false;
        QTest::newRow("newest note a link whose thumbnail does not decode") << "text" << true;
    }

    void categorySwitchPaintsOnce()
    {
        QFETCH(QString, older);
        QFETCH(bool, brokenThumbnail);
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        const Category work = f.addCategory(QStringLiteral("Work"));
        const Category home = f.addCategory(QStringLiteral("Home"));
        const QByteArray picture = AppFixture::png(QSize(40, 30), Qt::red);
        for (int i = 0; i < 60; ++i) {
            f.addNote(QStringLiteral("work %1 ").arg(i).repeated(1 + i % 5), at(1 + i / 10, 8, i), Note::NoteType::text,
                      work.id);
            Note note(QStringLiteral("home %1 ").arg(i).repeated(1 + i % 4), at(1 + i / 10, 9, i));
            note.categoryId = home.id;
            // Far above the newest notes, out of the first screen.
            if (older == "pictures" && i < 40 && i % 5 == 0)
                note.imageDataArray = QList<QByteArray>{picture};
            f.add(note);
        }
        if (brokenThumbnail) {
            Note link(QStringLiteral("https://example.com/"), at(9, 9), std::nullopt, std::nullopt, home.id,
                      Note::NoteType::link);
            link.linkURL = QStringLiteral("https://example.com/");
            link.linkTitle = QStringLiteral("A page");
            link.linkImageData = QByteArray("not a picture");
            f.add(link);
        }
        f.content().setSelectedCategory(work);
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        view.resize(500, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(!view.isPreparing());
        QTest::qWait(TimelineWindow::scrollDelay + 100);
        // Whatever the first show asked for has been done, however late a busy
        // machine let its delay run out.
        QTRY_VERIFY(!view.scrollToNoteId());

        PaintedTops painted(view, QUuid());
        f.content().setSelectedCategory(home);
        const QUuid newest = f.content().filteredNotes().first().id;
        QTRY_VERIFY(painted.paints > 0);
        QVERIFY(isVisible(view, newest));
        const int value = view.verticalScrollBar()->value();
        // Past the scroll request and the time a second one used to follow.
        QTest::qWait(TimelineWindow::scrollDelay + 600);
        QCOMPARE(painted.paints, 1);
        QCOMPARE(view.verticalScrollBar()->value(), value);
        QVERIFY(isVisible(view, newest));
    }

    // A long list laid out afresh is measured in idle moments, newest first,
    // and comes out as measuring it whole does; notes sent or deleted
    // meanwhile count where they stand.
    void aLongListIsMeasuredInIdleMoments_data() { LongTimeline::addMeanwhileRows(); }

    void aLongListIsMeasuredInIdleMoments()
    {
        QFETCH(QString, meanwhile);
        LongTimeline f(6000);
        QVERIFY(f.content);
        ContentViewModel &content = *f.content;
        TimelineSelection selection(content, *f.pictures);
        ChattingMessageView view(content, *f.pictures, *f.calendar, selection);
        QVERIFY(showWithTimelineBar(view, QSize(600, 500)));
        QTRY_VERIFY(!view.isPreparing());
        const TimelineScrollMap &heights = view.timelineWindow().heights();

        // Every note again, after a filter that let none through.
        content.setFilterOnlyEvents(true);
        content.setFilterOnlyEvents(false);
        QVERIFY(heights.isMeasuring());
        QCOMPARE(heights.noteCount(), 6000);
        QVERIFY(f.changeMeanwhile(meanwhile));
        // Asked meanwhile, as every scroll asks: the sums follow each slice.
        QVERIFY(QTest::qWaitFor([&] {
            heights.totalHeight();
            return !heights.isMeasuring();
        }));

        f.compareWithTheListMeasuredWhole(view, heights);
    }

    // A resize paints the rows as a view shown at the new width from the start
    // does, to the pixel: bubbles moved from the old width included.
    void aResizedViewPaintsWhatOneShownAtItsWidthPaints_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("narrower") << 900 << 560;
        QTest::newRow("wider") << 560 << 900;
    }

    void aResizedViewPaintsWhatOneShownAtItsWidthPaints()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        for (int i = 0; i < 30; ++i) {
            const QString text = i % 3 == 0 ? QStringLiteral("a longer note that wraps at a narrow width, ").repeated(2)
                                            : QStringLiteral("note %1").arg(i);
            f.sendText(text, at(2, 0).addSecs(i * 600), i % 4 == 1);
        }
        const auto shownAt = [&](ChattingMessageView &view, int width) {
            view.resize(width, 400);
            view.show();
            return QTest::qWaitForWindowExposed(&view) && QTest::qWaitFor([&] { return !view.isPreparing(); });
        };
        ChattingMessageView resized(f.content(), f.pictures(), f.calendar(), selection);
        QVERIFY(shownAt(resized, from));
        resized.resize(to, 400);
        QTRY_VERIFY(!resized.isPreparing());
        ChattingMessageView fresh(f.content(), f.pictures(), f.calendar(), selection);
        QVERIFY(shownAt(fresh, to));
        QCOMPARE(resized.viewport()->size(), fresh.viewport()->size());
        QTRY_COMPARE(resized.verticalScrollBar()->value(), resized.verticalScrollBar()->maximum());
        QTRY_COMPARE(fresh.verticalScrollBar()->value(), fresh.verticalScrollBar()->maximum());
        QCOMPARE(resized.viewport()->grab().toImage(), fresh.viewport()->grab().toImage());
    }

    // A new width of a long list: the frame that shows it lays out and paints
    // the screen without estimating every note again; idle moments do, and
    // then the heights are those of the list measured whole at that width,
    // notes sent or deleted meanwhile included, and the newest note still rests
    // at the bottom.
    void aNewWidthOfALongListIsEstimatedInIdleMoments_data() { LongTimeline::addMeanwhileRows(); }

    void aNewWidthOfALongListIsEstimatedInIdleMoments()
    {
        QFETCH(QString, meanwhile);
        LongTimeline f(6000);
        QVERIFY(f.content);
        ContentViewModel &content = *f.content;
        TimelineSelection selection(content, *f.pictures);
        ChattingMessageView view(content, *f.pictures, *f.calendar, selection);
        QVERIFY(showWithTimelineBar(view, QSize(700, 500)));
        QTRY_VERIFY(!view.isPreparing());
        const TimelineScrollMap &heights = view.timelineWindow().heights();
        QTRY_VERIFY(!heights.isMeasuring() && !heights.isEstimatingWidth());
        const QUuid newest = content.filteredNotes().first().id;

        view.resize(420, 500);
        view.viewport()->repaint();
        QVERIFY(heights.isEstimatingWidth());
        QVERIFY(screenRowsAtTheirTrueHeight(view));
        QVERIFY(isVisible(view, newest));
        QVERIFY(f.changeMeanwhile(meanwhile));
        QVERIFY(QTest::qWaitFor([&] {
            heights.totalHeight();
            return !heights.isEstimatingWidth() && !view.isPreparing();
        }));

        f.compareWithTheListMeasuredWhole(view, heights);
        if (QTest::currentTestFailed())
            return;
        QScrollBar *bar = view.timelineScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(isVisible(view, content.filteredNotes().first().id));
    }

    // Scrolling up, the notes above the window are laid out before their page
    // comes in, and every page keeps the notes on screen where they were.
    void olderPagesArePreparedAheadAndComeInPlace()
    {
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        const int total = 3 * TimelineWindow::windowNotes / 2;
        for (int i = 0; i < total; ++i)
            f.sendText(QStringLiteral("note %1 ").arg(i).repeated(1 + i % 7), at(1, 0).addSecs(i * 600));
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        view.resize(500, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(!view.isPreparing());
        TimelineListModel &model = view.timelineModel();
        const QList<Note> &notes = f.content().filteredNotes();
        const int end = model.slice().firstLoadedIndex() + model.slice().loadedNoteCount();
        for (int i = end; i < end + TimelineWindow::prepareAhead; ++i)
            QVERIFY2(view.bubbleDelegate().isLaidOut(model, notes.at(i)), qPrintable(QString::number(i)));

        QScrollBar *bar = view.verticalScrollBar();
        const auto topOf = [&](const QUuid &id) { return view.visualRect(model.index(model.rowOfNote(id))).top(); };
        int pages = 0;
        for (int steps = 0; (bar->value() > 0 || model.slice().hasOlderNotes()) && steps < 2000; ++steps) {
            bar->setValue(std::max(0, bar->value() - 150));
            QUuid shown;
            for (int y = 0; y < view.viewport()->height() && shown.isNull(); y += 4)
                shown = view.noteAt(QPoint(250, y));
            QVERIFY(!shown.isNull());
            const int top = topOf(shown);
            const int loaded = model.slice().loadedNoteCount() + model.slice().firstLoadedIndex();
            QCoreApplication::processEvents();
            pages += model.slice().loadedNoteCount() + model.slice().firstLoadedIndex() != loaded;
            QCOMPARE(topOf(shown), top);
        }
        QVERIFY(pages > 0);
        QCOMPARE(bar->value(), 0);
        QVERIFY(!model.slice().hasOlderNotes());
        QVERIFY(isVisible(view, notes.last().id));
        QVERIFY(model.slice().loadedNoteCount() <= TimelineWindow::windowNotes + TimelineWindow::page);
    }

    // Asked where rows are while a layout waits (a new width), hit-testing,
    // indexAt and visualRect answer from the rows as they are placed and
    // painted; the layout runs at the event loop's turn, or at a paint forced
    // before it, never from inside the question.
    void questionsAboutRowsNeverLayThemOut_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("event loop") << QStringLiteral("events");
        QTest::newRow("forced paint") << QStringLiteral("repaint");
    }

    void questionsAboutRowsNeverLayThemOut()
    {
        QFETCH(QString, then);
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        for (int i = 0; i < 60; ++i)
            f.sendText(QStringLiteral("word ").repeated(3 + i % 40), at(2, 0).addSecs(i * 600));
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        view.resize(700, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(!view.isPreparing());
        TimelineListModel &model = view.timelineModel();
        const int last = model.rowCount() - 1;
        const QModelIndex newest = model.index(last);
        const QRect placed = view.visualRect(newest);
        const QPoint inside = placed.center();

        view.resize(420, 400);
        QCOMPARE(view.indexAt(inside), newest);
        QCOMPARE(view.hitTest(inside).row, last);
        QCOMPARE(view.visualRect(newest), placed);
        QVERIFY(view.isPreparing());

        if (then == QLatin1String("repaint"))
            view.viewport()->repaint();
        else
            QCoreApplication::processEvents();
        QVERIFY(view.visualRect(newest).height() > placed.height());
        QVERIFY(screenRowsAtTheirTrueHeight(view));
        QCOMPARE(view.visualRect(newest).bottom(), view.viewport()->height() - 1);
    }

    // A new width lays out the rows on screen at once and the others in idle
    // moments; then every row has its true height and the newest note still
    // rests at the bottom.
    void resizeLaysOutTheScreenFirst()
    {
        AppFixture f;
        TimelineSelection selection(f.content(), f.pictures());
        for (int i = 0; i < 120; ++i)
            f.sendText(QStringLiteral("word ").repeated(3 + i % 40), at(2, 0).addSecs(i * 600));
        ChattingMessageView view(f.content(), f.pictures(), f.calendar(), selection);
        view.resize(700, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(!view.isPreparing());
        TimelineListModel &model = view.timelineModel();

        view.resize(420, 400);
        view.layOutNow();
        QVERIFY(someRowsEstimated(view));
        const int lastRow = model.rowCount() - 1;
        for (int row = lastRow; row >= 0 && view.visualRect(model.index(row)).bottom() >= 0; --row)
            QCOMPARE(view.visualRect(model.index(row)).height(), trueHeight(view, row));

        QTRY_VERIFY(!view.isPreparing());
        QVERIFY(!someRowsEstimated(view));
        for (int row = 0; row <= lastRow; ++row)
            QCOMPARE(view.visualRect(model.index(row)).height(), trueHeight(view, row));
        QTRY_COMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
        QVERIFY(isVisible(view, f.content().filteredNotes().first().id));
    }
};

QTEST_MAIN(TestChattingMessageView)
#include "TestChattingMessageView.moc"
