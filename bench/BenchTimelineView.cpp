// The timeline view over 100,000 notes of every kind, offscreen: the first
// paint after the notes are fetched, the frames of a scroll from the newest
// note to the oldest, the frames of a drag of the scroll bar's thumb from the
// bottom to the top, a sent note until its row is painted, a resize, a comment
// on a photo note, a first paint of link cards with large stored pictures, and
// the process's peak memory; a link card from a page made to hurt; and the
// first link card a process lays out and paints, in processes of their own.

#include "BenchStores.h"
#include "GuiBlock.h"
#include "ScrollBarThumb.h"
#include "TestHttpServer.h"

#include "app/ProcessorWaitWatcher.h"
#include "model/Store.h"
#include "notes/LinkPreviewHelpers.h"
#include "notes/CalendarViewModel.h"
#include "notes/TimelineZone.h"
#include "notes/ChattingInputViewModel.h"
#include "notes/ContentViewModel.h"
#include "notes/NotePictures.h"
#include "ui/timeline/BubbleImageCache.h"
#include "ui/timeline/ChattingMessageView.h"
#include "ui/timeline/TimelineListModel.h"
#include "ui/timeline/TimelineSelection.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPaintEvent>
#include <QProcess>
#include <QRandomGenerator>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace {

constexpr int noteCount = 100000;

QByteArray picture(int seed)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(seed % 360, 180, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

Note makeNote(int i, const QDateTime &at)
{
    Note note(QStringLiteral("A note of a few words, number %1, as typed or dictated.").arg(i), at);
    switch (i % 20) {
    case 0:
    case 1:
    case 2:
        note.type = Note::NoteType::event;
        note.content = QStringLiteral("[ ] buy milk\n[x] call back\n[ ] item %1").arg(i);
        break;
    case 3:
    case 4:
        note.isResponse = true;
        note.content = QStringLiteral("A **reply** with *Markdown*, number %1, and a `code span`.").arg(i);
        break;
    case 5:
        note.type = Note::NoteType::link;
        note.linkURL = QStringLiteral("https://example.com/page/%1").arg(i);
        note.linkTitle = QStringLiteral("Example page %1").arg(i);
        note.linkDescription = QStringLiteral("What the page says about itself.");
        break;
    case 6:
        note.content.clear();
        note.imageDataArray = QList<QByteArray>{picture(i), picture(i + 1), picture(i + 2)};
        break;
    case 7:
        note.attachments.append(NoteAttachment(NoteAttachment::Kind::file, QStringLiteral("report-%1.pdf").arg(i),
                                               std::nullopt, 123456, QStringLiteral("notes/x/report.pdf"), std::nullopt,
                                               note.id));
        break;
    case 8:
        note.content = QStringLiteral("/[Summary] A longer note that wraps over a few lines of the bubble, "
                                      "number %1, so that rows are of different heights.")
                           .arg(i);
        break;
    default:
        break;
    }
    if (i % 50 == 0)
        note.comments.append(Comment(QStringLiteral("a comment"), at, note.id));
    return note;
}

struct World {
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    std::unique_ptr<ContentViewModel> content;
    std::unique_ptr<NotePictures> pictures;
    TimelineZone zone;
    std::unique_ptr<CalendarViewModel> calendar;
    double fetchMs = 0;

    World()
    {
        store = BenchStores::openIn(dir);
        // In UTC: a local time is converted through the C library, which looks at
        // the zone file on disk at every call, and a hundred thousand of them
        // made most of the set-up's time.
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-400);
        auto written = store->write([&](StoreTransaction &tx) {
            for (int i = 0; i < noteCount; ++i)
                tx.insert(makeNote(i, start.addSecs(i * 300)));
        });
        if (!written)
            std::abort();
        QElapsedTimer clock;
        clock.start();
        content = std::make_unique<ContentViewModel>(*store);
        pictures = std::make_unique<NotePictures>(content->noteList(), *store);
        fetchMs = clock.nsecsElapsed() / 1e6;
        calendar = std::make_unique<CalendarViewModel>(*store, zone);
    }
};

World &world()
{
    static World w;
    return w;
}

void waitForPaint(QWidget *viewport, PaintCounter &counter, int after)
{
    while (counter.paints <= after) {
        viewport->repaint();
        QCoreApplication::processEvents();
    }
}

double peakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// The timeline as a person first sees it: shown at its size and painted once.
struct ShownTimeline {
    PaintCounter counter;
    TimelineSelection selection;
    ChattingMessageView view;

    explicit ShownTimeline(World &w)
        : selection(*w.content, *w.pictures)
        , view(*w.content, *w.pictures, *w.calendar, selection)
    {
        view.viewport()->installEventFilter(&counter);
        view.resize(900, 1000);
        view.show();
        QCoreApplication::processEvents();
        waitForPaint(view.viewport(), counter, 0);
    }
};

void firstPaint(benchmark::State &state)
{
    World &w = world();
    GuiBlock block;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        block.begin();
        ShownTimeline shown(w);
        block.end();
        ChattingMessageView &view = shown.view;
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        if (view.verticalScrollBar()->value() != view.verticalScrollBar()->maximum())
            state.SkipWithError("the first paint did not rest at the bottom");
    }
    block.report(state);
    state.counters["fetchMs"] = w.fetchMs;
    state.counters["peakMB"] = peakMegabytes();
}

// One frame: the action, the events it posts, and one paint of the timeline,
// the one those events posted or a forced one when they posted none. Painting
// again after a posted paint would count a second paint the application never
// makes. Its figure leaves out the GUI thread's waiting for a processor and the
// time a virtual machine's host took the processor away, which say how busy the
// machine was, as the GUI-block figures do; the wall-clock time is kept beside it.
struct Frame {
    double ms = 0;
    double wallMs = 0;
};

template <typename Action>
Frame frame(ShownTimeline &shown, Action &&action)
{
    const ProcessorWaitWatcher::OwnClocks before = ProcessorWaitWatcher::ownClocks();
    const int paints = shown.counter.paints;
    action();
    QCoreApplication::processEvents();
    if (shown.counter.paints == paints)
        shown.view.viewport()->repaint();
    const ProcessorWaitWatcher::OwnClocks after = ProcessorWaitWatcher::ownClocks();
    const double wallMs = double(after.wallNs - before.wallNs) / 1e6;
    const std::int64_t waitingNs = before.waitingNs >= 0 && after.waitingNs >= 0 ? after.waitingNs - before.waitingNs : 0;
    const double leftOutMs = double(waitingNs + ProcessorWaitWatcher::takenByHostNs(before, after)) / 1e6;
    return {wallMs - std::clamp(leftOutMs, 0.0, wallMs), wallMs};
}

void reportFrames(benchmark::State &state, const std::vector<Frame> &frames)
{
    std::vector<double> ms;
    std::vector<double> wallMs;
    for (const Frame &f : frames) {
        ms.push_back(f.ms);
        wallMs.push_back(f.wallMs);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(wallMs.begin(), wallMs.end());
    const auto at = [](const std::vector<double> &v, size_t i) { return v.empty() ? 0 : v.at(i); };
    state.counters["frames"] = double(frames.size());
    state.counters["medianFrameMs"] = at(ms, ms.size() / 2);
    state.counters["p99FrameMs"] = at(ms, ms.size() * 99 / 100);
    state.counters["worstFrameMs"] = ms.empty() ? 0 : ms.back();
    state.counters["p99FrameWallMs"] = at(wallMs, wallMs.size() * 99 / 100);
    state.counters["worstFrameWallMs"] = wallMs.empty() ? 0 : wallMs.back();
}

// One frame per step of half a viewport, from the newest note to the oldest.
void scrollToTheTop(benchmark::State &state)
{
    World &w = world();
    const int step = int(state.range(0));
    GuiBlock block;
    for (auto _ : state) {
        ShownTimeline shown(w);
        ChattingMessageView &view = shown.view;
        QScrollBar *bar = view.verticalScrollBar();
        std::vector<Frame> frames;
        QElapsedTimer total;
        total.start();
        block.begin();
        while (bar->value() > 0 || view.timelineModel().slice().hasOlderNotes()) {
            frames.push_back(frame(shown, [&] { bar->setValue(std::max(0, bar->value() - step)); }));
            if (total.elapsed() > 300000)
                break;
        }
        block.end();
        state.SetIterationTime(total.nsecsElapsed() / 1e9);
        reportFrames(state, frames);
        state.counters["loadedNotes"] = double(view.timelineModel().slice().loadedNoteCount());
    }
    block.report(state);
    state.counters["peakMB"] = peakMegabytes();
}

// The thumb of the timeline's scroll bar pressed at the bottom and dragged to
// the top of its track, one frame per mouse move of `stepPx`; then the first
// note must be on screen.
void dragThumbToTheTop(benchmark::State &state)
{
    World &w = world();
    const int step = int(state.range(0));
    GuiBlock block;
    for (auto _ : state) {
        ShownTimeline shown(w);
        ChattingMessageView &view = shown.view;
        QScrollBar *bar = view.timelineScrollBar();
        QPoint pos = scrollBarThumb(*bar).center();
        std::vector<Frame> frames;
        QElapsedTimer total;
        total.start();
        block.begin();
        QMouseEvent press(QEvent::MouseButtonPress, pos, bar->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(bar, &press);
        while (pos.y() > 0) {
            frames.push_back(frame(shown, [&] {
                pos.ry() = std::max(0, pos.y() - step);
                QMouseEvent move(QEvent::MouseMove, pos, bar->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, {});
                QApplication::sendEvent(bar, &move);
            }));
        }
        QMouseEvent release(QEvent::MouseButtonRelease, pos, bar->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(bar, &release);
        QCoreApplication::processEvents();
        view.viewport()->repaint();
        block.end();
        state.SetIterationTime(total.nsecsElapsed() / 1e9);
        const TimelineListModel &model = view.timelineModel();
        const int row = model.rowOfNote(w.content->filteredNotes().last().id);
        if (row < 0 || !view.viewport()->rect().intersects(view.visualRect(model.index(row))))
            state.SkipWithError("the first note is not on screen");
        reportFrames(state, frames);
        state.counters["loadedNotes"] = double(view.timelineModel().slice().loadedNoteCount());
    }
    block.report(state);
}

void sendToPainted(benchmark::State &state)
{
    World &w = world();
    ChattingInputViewModel input(*w.store, *w.content, nullptr, nullptr, nullptr, nullptr);
    ShownTimeline shown(w);
    ChattingMessageView &view = shown.view;
    PaintCounter &counter = shown.counter;
    GuiBlock block;
    int sent = 0;
    for (auto _ : state) {
        input.setMessageText(QStringLiteral("sent note %1").arg(++sent));
        QElapsedTimer clock;
        clock.start();
        block.begin();
        input.sendMessage(std::nullopt, true);
        const int before = counter.paints;
        waitForPaint(view.viewport(), counter, before);
        block.end();
        const TimelineListModel &model = view.timelineModel();
        const QRect last = view.visualRect(model.index(model.rowCount() - 1));
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        if (!view.viewport()->rect().intersects(last))
            state.SkipWithError("the sent note is not on screen");
    }
    block.report(state);
    state.counters["peakMB"] = peakMegabytes();
}

// A width the timeline has not been laid out at yet, each time; the time runs
// until every row has its height at the new width.
void resizeTimeline(benchmark::State &state)
{
    World &w = world();
    ShownTimeline shown(w);
    ChattingMessageView &view = shown.view;
    GuiBlock block;
    int widths = 0;
    for (auto _ : state) {
        const int width = 500 + (++widths * 7) % 400;
        block.begin();
        QElapsedTimer clock;
        clock.start();
        view.resize(width, 1000);
        // The view lays its rows out again a moment after the resize, then lays
        // out the rest in idle slices.
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        } while (clock.elapsed() < 150 || view.isPreparing());
        waitForPaint(view.viewport(), shown.counter, shown.counter.paints);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        block.end();
    }
    block.report(state);
    state.counters["loadedNotes"] = double(view.timelineModel().slice().loadedNoteCount());
}

// A comment on a photo note on screen: its pictures stay decoded.
void commentOnPhotoNote(benchmark::State &state)
{
    World &w = world();
    ShownTimeline shown(w);
    ChattingMessageView &view = shown.view;
    QUuid photo;
    for (const Note &note : w.content->filteredNotes()) {
        if (w.pictures->shownImageCount(note) > 1) {
            photo = note.id;
            break;
        }
    }
    if (photo.isNull() || !view.scrollToNote(photo)) {
        state.SkipWithError("no photo note to comment on");
        return;
    }
    BubbleImageCache &images = view.bubbleDelegate().images();
    QElapsedTimer settle;
    settle.start();
    do {
        view.viewport()->repaint();
        QCoreApplication::processEvents();
    } while ((images.pendingCount() > 0 || images.decodeCount() == 0) && settle.elapsed() < 10000);
    GuiBlock block;
    const int decodesBefore = images.decodeCount();
    for (auto _ : state) {
        block.begin();
        QElapsedTimer clock;
        clock.start();
        w.content->addComment(photo, QStringLiteral("a comment"));
        QCoreApplication::processEvents();
        waitForPaint(view.viewport(), shown.counter, shown.counter.paints);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        block.end();
    }
    block.report(state);
    state.counters["decodesAfterComments"] = double(images.decodeCount() - decodesBefore);
}

// Link notes as a page preview stores them, each with a picture of a few MB.
struct LinkWorld {
    static constexpr int notes = 20;
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    std::unique_ptr<ContentViewModel> content;
    std::unique_ptr<NotePictures> pictures;
    TimelineZone zone;
    std::unique_ptr<CalendarViewModel> calendar;
    double pictureMB = 0;

    LinkWorld()
    {
        store = BenchStores::openIn(dir);
        QImage noise(1400, 1000, QImage::Format_RGB32);
        QRandomGenerator random(7);
        for (int y = 0; y < noise.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x)
                line[x] = 0xff000000u | (random.generate() & 0xffffffu);
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        noise.save(&buffer, "PNG");
        pictureMB = bytes.size() / (1024.0 * 1024.0);
        const QDateTime start = QDateTime::currentDateTime().addDays(-1);
        auto written = store->write([&](StoreTransaction &tx) {
            for (int i = 0; i < notes; ++i) {
                Note note(QString(), start.addSecs(i * 60));
                note.type = Note::NoteType::link;
                note.linkURL = QStringLiteral("https://example.com/article/%1").arg(i);
                note.linkTitle = QStringLiteral("An article with a large picture, number %1").arg(i);
                note.linkImageData = bytes;
                tx.insert(note);
            }
        });
        if (!written)
            std::abort();
        content = std::make_unique<ContentViewModel>(*store);
        pictures = std::make_unique<NotePictures>(content->noteList(), *store);
        calendar = std::make_unique<CalendarViewModel>(*store, zone);
    }
};

// The first paint of a screen of link cards whose thumbnails are not decoded
// yet (a fresh view has an empty picture cache); rows are laid out before.
void paintUncachedLinkCards(benchmark::State &state)
{
    static LinkWorld w;
    GuiBlock block;
    for (auto _ : state) {
        PaintCounter counter;
        TimelineSelection selection(*w.content, *w.pictures);
        ChattingMessageView view(*w.content, *w.pictures, *w.calendar, selection);
        view.viewport()->installEventFilter(&counter);
        view.resize(900, 1000);
        view.layOutNow();
        block.begin();
        QElapsedTimer clock;
        clock.start();
        view.show();
        QCoreApplication::processEvents();
        waitForPaint(view.viewport(), counter, 0);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        block.end();
        // Let the decodes started by this paint finish before the next view.
        BubbleImageCache &images = view.bubbleDelegate().images();
        QElapsedTimer settle;
        settle.start();
        while (images.pendingCount() > 0 && settle.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    block.report(state);
    state.counters["pictureMB"] = w.pictureMB;
}

// A link to a page made to hurt, sent through the composer to a local server,
// on a timeline of its own: until its card is painted with the page's title,
// then four resizes of the view. Page 0: an ordinary page, to compare with;
// page 1: one letter under 50,000 combining marks in the title; page 2:
// 280,000 nested tags after the title.
void hostileLinkCardArrives(benchmark::State &state)
{
    QTemporaryDir dir;
    auto store = BenchStores::openIn(dir);
    ContentViewModel content(*store);
    NotePictures pictures(content.noteList(), *store);
    TimelineZone zone;
    CalendarViewModel calendar(*store, zone);
    ChattingInputViewModel input(*store, content, nullptr, nullptr, nullptr, nullptr);
    TestHttpServer server;
    if (!server.start()) {
        state.SkipWithError("no local server");
        return;
    }
    QByteArray page = "<title>An ordinary page</title>";
    if (state.range(0) == 1)
        page = (QStringLiteral("<title>a") + QString(50000, QChar(0x0301)) + QStringLiteral("</title>")).toUtf8();
    else if (state.range(0) == 2)
        page = "<title>Deep</title>" + QByteArray("<span>").repeated(280000);
    server.setReply("/page", CannedReply::text(page, "text/html; charset=utf-8"));
    server.setReply("/warm-up", CannedReply::text("<title>Warm-up</title>", "text/html"));
    PaintCounter counter;
    TimelineSelection selection(content, pictures);
    ChattingMessageView view(content, pictures, calendar, selection);
    view.viewport()->installEventFilter(&counter);
    view.resize(900, 1000);
    view.show();
    waitForPaint(view.viewport(), counter, 0);
    // The first fetch of the process sets up the network stack; that is not the card's.
    input.setMessageText(server.url(QStringLiteral("/warm-up")).toString());
    input.sendMessage(std::nullopt, false);
    const QUuid warmUp = content.allNotes().value(0).id;
    GuiBlock().turnUntil([&] { return content.note(warmUp)->linkTitle.has_value(); }, 20000);

    GuiBlock arrival;
    GuiBlock resizes;
    for (auto _ : state) {
        input.setMessageText(server.url(QStringLiteral("/page")).toString());
        input.sendMessage(std::nullopt, false);
        const QUuid id = content.allNotes().value(0).id;
        QElapsedTimer clock;
        clock.start();
        arrival.begin();
        const bool arrived = arrival.turnUntil([&] { return content.note(id)->linkTitle.has_value(); }, 20000);
        waitForPaint(view.viewport(), counter, counter.paints);
        arrival.end();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        if (!arrived) {
            state.SkipWithError("the card did not arrive");
            break;
        }
        resizes.begin();
        for (int width : {700, 1000, 640, 900}) {
            view.resize(width, 1000);
            QElapsedTimer settle;
            settle.start();
            do {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            } while (settle.elapsed() < 150 || view.isPreparing());
            waitForPaint(view.viewport(), counter, counter.paints);
        }
        resizes.end();
    }
    arrival.report(state);
    state.counters["resizeGuiBlockMs"] = resizes.longestMs();
}

constexpr const char *firstLinkCardArgument = "--first-link-card-child";

// The child's side of firstLinkCard, in a process of its own: a timeline of
// plain notes shown and painted, as a person has it before any link; then a
// plain note, a link note and a second link note, each inserted and painted
// on its own. Prints each one's GUI block as NAME=VALUE.
int firstLinkCardChild()
{
    QTemporaryDir dir;
    auto store = BenchStores::openIn(dir);
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    auto written = store->write([&](StoreTransaction &tx) {
        for (int i = 0; i < 40; ++i)
            tx.insert(Note(QStringLiteral("A plain note, number %1, as typed.").arg(i), start.addSecs(i * 60)));
    });
    if (!written)
        return 1;
    ContentViewModel content(*store);
    NotePictures pictures(content.noteList(), *store);
    TimelineZone zone;
    CalendarViewModel calendar(*store, zone);
    PaintCounter counter;
    TimelineSelection selection(content, pictures);
    ChattingMessageView view(content, pictures, calendar, selection);
    view.viewport()->installEventFilter(&counter);
    view.resize(900, 1000);
    view.show();
    waitForPaint(view.viewport(), counter, 0);
    // Whatever the first paint left for later is done before the first note.
    QElapsedTimer settle;
    settle.start();
    GuiBlock().turnUntil([&] { return settle.elapsed() >= 500 && !view.isPreparing(); });

    int sent = 0;
    auto insertAndPaint = [&](Note note) {
        note.timestamp = QDateTime::currentDateTime().addSecs(++sent);
        GuiBlock block;
        block.begin();
        if (!content.insertNewNote(note))
            std::abort();
        const int before = counter.paints;
        block.turnUntil([&] { return counter.paints > before && !view.isPreparing(); });
        waitForPaint(view.viewport(), counter, counter.paints);
        block.end();
        const TimelineListModel &model = view.timelineModel();
        if (!view.viewport()->rect().intersects(view.visualRect(model.index(model.rowCount() - 1))))
            std::abort();
        return block.longestMs();
    };
    auto linkNote = [](const QString &title) {
        Note note(QString(), QDateTime::currentDateTimeUtc());
        note.type = Note::NoteType::link;
        note.linkURL = QStringLiteral("https://example.com/a/page");
        note.linkTitle = title;
        return note;
    };
    const double plainMs = insertAndPaint(Note(QStringLiteral("A plain note sent now."), QDateTime::currentDateTime()));
    const double firstMs = insertAndPaint(linkNote(QStringLiteral("The first card")));
    const double secondMs = insertAndPaint(linkNote(QStringLiteral("The second card")));
    std::printf("plainNoteGuiBlockMs=%f\nfirstCardGuiBlockMs=%f\nsecondCardGuiBlockMs=%f\n", plainMs, firstMs, secondMs);
    return 0;
}

// The first link card of a process, from its note inserted until it is
// painted, each in a fresh process: whatever the card is the first to use (a
// font, an icon, the shaping of its text) counts here and nowhere else. A
// plain note before it and a second card after it, in the same process, are
// told beside it.
void firstLinkCard(benchmark::State &state)
{
    std::map<QString, double> worst;
    for (auto _ : state) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(firstLinkCardArgument)});
        if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            state.SkipWithError("the child did not finish");
            break;
        }
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            const qsizetype at = line.indexOf('=');
            if (at <= 0)
                continue;
            const QString name = QString::fromLatin1(line.left(at));
            worst[name] = std::max(worst[name], line.mid(at + 1).toDouble());
        }
        state.SetIterationTime(worst[QStringLiteral("firstCardGuiBlockMs")] / 1000.0);
    }
    for (const auto &[name, value] : worst)
        state.counters[name.toStdString()] = value;
    state.counters["guiBlockMs"] = worst[QStringLiteral("firstCardGuiBlockMs")];
}

} // namespace

BENCHMARK(firstLinkCard)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(firstPaint)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(sendToPainted)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(scrollToTheTop)->Arg(500)->ArgName("stepPx")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(dragThumbToTheTop)->Arg(8)->ArgName("stepPx")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(resizeTimeline)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(commentOnPhotoNote)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(paintUncachedLinkCards)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(hostileLinkCardArrives)->DenseRange(0, 2)->ArgName("page")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], firstLinkCardArgument) == 0)
        return firstLinkCardChild();
    LinkPreviewHelpers::setProgram(QStringLiteral(QUILLOVANE_LINK_PREVIEW_HELPER));
    benchmark::Initialize(&argc, argv);
    world();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
