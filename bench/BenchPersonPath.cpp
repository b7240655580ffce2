// What a person meets by the clock, cold, on a store of a year's notes
// (100,000, pictures and links among them):
//   - launchToFirstFrame: the real executable, from exec until it says its
//     first frame whose pixels, read back from its screen, show notes is
//     there (asked for through its environment); the time is the mean, worstMs
//     the slowest launch. Target: 350 ms.
//   - firstSearchKeystrokes: a fresh process of this program builds the window
//     as the executable does, opens search as soon as the first frame is
//     painted (afterNotesIn:0) or once the older notes are all in
//     (afterNotesIn:1), and types "t", "r", "a", each posted as the window
//     system would. Each key's time runs until the first frame read off the
//     screen whose list shows rows and holds that query's answer
//     (first/second/thirdPaintedMs). A frame of a blank list after a key fails
//     the run (blankMs: how long the longest stayed). Target: 150 ms each, the
//     worst of the runs, and no blank frame. allRowsMs runs from the last
//     key's rows until its search has read every note; guiBlockMs is the
//     longest GUI-thread block from the first key until then, openingGuiBlockMs
//     that of opening the sheet.
//   - switchCategoryInWindow: the real window, a category chosen in the
//     sidebar: paintedMs until the first frame on the screen that is not the
//     one before (a blank timeline fails the run); then, until no repaint has
//     followed for a while, the longest GUI-thread block, the repaints of the
//     timeline and when the last one came (settledMs). Targets: painted and
//     settled within 100 ms, block 16 ms, one repaint.
//   - sendNoteInWindow: a note sent in the window until the first frame on the
//     screen that shows its bubble in its row (a blank timeline fails the
//     run). Target: 100 ms, the worst of the sends; block 16 ms.
//   - switchThemeInWindow: the theme picked in the settings, which stay open
//     over the main window, dark and light in turn: the longest GUI-thread
//     block until the window's pixels show the other theme (paintedMs, the
//     worst). Target: block 16 ms.
//
// BENCH_PERSON_DATA in the environment keeps the store in that folder (made
// on the first run), for profiling the executable over it.

#include "GuiBlock.h"
#include "RunningApp.h"
#include "ScreenFrames.h"

#include "app/QuillovaneApp.h"
#include "app/SettingsNavigationState.h"
#include "app/SystemSettingViewModel.h"
#include "model/ProductFolder.h"
#include "model/Store.h"
#include "notes/ContentViewModel.h"
#include "ui/main/CategoryDetailView.h"
#include "ui/main/HomeView.h"
#include "ui/main/SearchResultListModel.h"
#include "ui/main/SearchView.h"
#include "ui/timeline/ChattingMessageView.h"
#include "ui/timeline/TimelineListModel.h"
#include "notes/ChattingInputViewModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr int noteCount = 100000;
constexpr const char *searchChildArgument = "--first-search-child";

QString dataFolder;
QString configFolder;
QString selfPath;

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataFolder);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder);
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// Ends a child politely (it closes its store on the signal), then for sure.
void endChild(QProcess &child)
{
    if (child.state() == QProcess::NotRunning)
        return;
    child.terminate();
    if (!child.waitForFinished(10000)) {
        child.kill();
        child.waitForFinished(5000);
    }
}

void launchToFirstFrame(benchmark::State &state)
{
    double worstMs = 0;
    double totalMs = 0;
    for (auto _ : state) {
        QProcess child;
        QProcessEnvironment environment = childEnvironment();
        environment.insert(QStringLiteral("QUILLOVANE_REPORT_FIRST_FRAME"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer clock;
        clock.start();
        child.start(QStringLiteral(QUILLOVANE_EXECUTABLE), {});
        QByteArray output;
        double ms = -1;
        while (clock.elapsed() < 30000) {
            if (!child.waitForReadyRead(30000 - int(clock.elapsed())))
                break;
            output += child.readAll();
            if (output.contains("first frame with notes")) {
                ms = clock.nsecsElapsed() / 1e6;
                break;
            }
        }
        endChild(child);
        if (ms < 0) {
            state.SkipWithError(("no first frame reported: " + output.right(400)).constData());
            break;
        }
        state.SetIterationTime(ms / 1000.0);
        worstMs = std::max(worstMs, ms);
        totalMs += ms;
    }
    state.counters["worstMs"] = worstMs;
    state.counters["notes"] = noteCount;
}

// One search keystroke as the person sees it: from the key until the first
// frame on the screen that shows rows of its own answer; any frame between
// whose list is blank.
struct KeystrokeSeen {
    double paintedMs = -1;
    // From the first frame of a blank list until the next frame that is not.
    double blankMs = 0;
    int blankFrames = 0;
};

// The child's side of firstSearchKeystrokes: prints its figures as NAME=VALUE.
int firstSearchChild(bool afterNotesIn)
{
    RunningApp running;
    QuillovaneApp &app = *running.app;
    QObject::connect(running.window.get(), &MainWindow::contentShown, &app, &QuillovaneApp::runLaunchSteps);
    HomeView *home = running.content->homeView();
    QAbstractItemView *timeline = home->categoryDetailView()->timeline();
    PaintCounter timelinePaints;
    timeline->viewport()->installEventFilter(&timelinePaints);
    running.window->show();
    GuiBlock block;
    block.turnUntil([&] { return timelinePaints.paints > 0 && timeline->model()->rowCount() > 0; }, 30000);
    if (afterNotesIn)
        block.turnUntil([&] { return !app.contentViewModel().isLoadingNotes(); }, 60000);
    // The person opens search and starts typing.
    block.begin();
    home->openSearch();
    SearchView *search = home->searchView();
    if (!search)
        return 1;
    auto *field = search->findChild<QLineEdit *>(QStringLiteral("queryField"));
    auto *list = search->findChild<QAbstractItemView *>(QStringLiteral("resultList"));
    block.turnUntil([&] { return search->isVisible(); }, 5000);
    ScreenFrames frames(search);
    block.turnUntil([&] { return frames.frames() > 0; }, 5000);
    block.end();
    // Opening the sheet and typing are held apart: the typing's block is the
    // search's own.
    GuiBlock typing;
    typing.begin();
    // Which query's answer the list holds: while the older notes are still
    // coming in, the store answers text searches over all of them.
    QString shownFor;
    QObject::connect(search, &SearchView::resultsShown, search, [&] { shownFor = search->searchText(); });
    // One key as the window system delivers it: queued behind whatever the
    // window is still doing. Each frame drawn meanwhile is read off the screen.
    const auto type = [&](Qt::Key key, const QString &text) {
        const QString expected = field->text() + text;
        KeystrokeSeen seen;
        QElapsedTimer clock;
        clock.start();
        double blankSince = -1;
        frames.takeFrame();
        QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
        typing.turnUntil(
            [&] {
                if (!frames.takeFrame() || !list->isVisible())
                    return false;
                const double now = clock.nsecsElapsed() / 1e6;
                if (ScreenPixels::blank(ScreenPixels::shown(list->viewport()))) {
                    ++seen.blankFrames;
                    if (blankSince < 0)
                        blankSince = now;
                    return false;
                }
                if (blankSince >= 0)
                    seen.blankMs = std::max(seen.blankMs, now - blankSince);
                blankSince = -1;
                if (shownFor != expected)
                    return false;
                seen.paintedMs = now;
                return true;
            },
            30000);
        return seen;
    };
    const KeystrokeSeen keys[] = {type(Qt::Key_T, QStringLiteral("t")), type(Qt::Key_R, QStringLiteral("r")),
                                  type(Qt::Key_A, QStringLiteral("a"))};
    QElapsedTimer sinceLast;
    sinceLast.start();
    const bool allIn = typing.turnUntil([&] { return !search->isSearching(); }, 30000);
    const double allRows = allIn ? sinceLast.nsecsElapsed() / 1e6 : -1;
    typing.end();
    double blankMs = 0;
    int blankFrames = 0;
    for (const KeystrokeSeen &key : keys) {
        blankMs = std::max(blankMs, key.blankMs);
        blankFrames = std::max(blankFrames, key.blankFrames);
    }
    std::printf("firstPaintedMs=%.3f secondPaintedMs=%.3f thirdPaintedMs=%.3f blankMs=%.3f blankFrames=%d "
                "guiBlockMs=%.3f results=%d allRowsMs=%.3f openingGuiBlockMs=%.3f\n",
                keys[0].paintedMs, keys[1].paintedMs, keys[2].paintedMs, blankMs, blankFrames, typing.longestMs(),
                int(search->findChild<SearchResultListModel *>()->noteIds().size()), allRows, block.longestMs());
    std::fflush(stdout);
    return 0;
}

void firstSearchKeystrokes(benchmark::State &state)
{
    // The figures of the child, the worst of the runs.
    std::map<std::string, double> worst;
    for (auto _ : state) {
        QProcess child;
        child.setProcessEnvironment(childEnvironment());
        child.start(selfPath, {QString::fromLatin1(searchChildArgument), QString::number(state.range(0))});
        if (!child.waitForFinished(180000)) {
            endChild(child);
            state.SkipWithError("the search child did not finish");
            break;
        }
        std::map<std::string, double> figures;
        for (const QByteArray &pair : child.readAllStandardOutput().trimmed().split('\n').last().split(' ')) {
            const qsizetype equals = pair.indexOf('=');
            if (equals > 0)
                figures[pair.left(equals).toStdString()] = pair.mid(equals + 1).toDouble();
        }
        for (const auto &[name, value] : figures)
            worst[name] = std::max(worst.count(name) ? worst[name] : value, value);
        const double slowest = std::max(
            {figures["firstPaintedMs"], figures["secondPaintedMs"], figures["thirdPaintedMs"]});
        if (child.exitCode() != 0 || figures.size() != 9 || figures["firstPaintedMs"] < 0
            || figures["secondPaintedMs"] < 0 || figures["thirdPaintedMs"] < 0) {
            state.SkipWithError(
                ("the search never painted its results: " + child.readAllStandardError().right(400)).constData());
            break;
        }
        // A frame of a blank list while a query runs fails the run, figures told.
        if (figures["blankFrames"] > 0) {
            char told[200];
            std::snprintf(told, sizeof told,
                          "the list showed blank for %.0f ms (%.0f frames); rows painted at %.0f, %.0f, %.0f ms",
                          figures["blankMs"], figures["blankFrames"], figures["firstPaintedMs"],
                          figures["secondPaintedMs"], figures["thirdPaintedMs"]);
            state.SkipWithError(told);
            break;
        }
        state.SetIterationTime(slowest / 1000.0);
    }
    for (const auto &[name, value] : worst)
        state.counters[name] = value;
}

// Turns the event loop until `shows(now, image)` holds for a frame of the
// timeline read off the screen (the image is its viewport there), or
// `timeoutMs` passes. Returns when, from `clock`, or -1; a frame of a blank
// timeline on the way is counted in `blankFrames`.
template <typename Shows>
double untilTimelineShows(GuiBlock &block, ScreenFrames &frames, QAbstractItemView *timeline,
                          const QElapsedTimer &clock, int &blankFrames, Shows &&shows, int timeoutMs = 10000)
{
    double at = -1;
    block.turnUntil(
        [&] {
            if (!frames.takeFrame())
                return false;
            const QImage image = ScreenPixels::shown(timeline->viewport());
            if (ScreenPixels::blank(image)) {
                ++blankFrames;
                return false;
            }
            if (!shows(image))
                return false;
            at = clock.nsecsElapsed() / 1e6;
            return true;
        },
        timeoutMs);
    return at;
}

void switchCategoryInWindow(benchmark::State &state)
{
    // How long without a repaint counts as settled: longer than any timed
    // follow-up a switch might file.
    constexpr int quietMs = 800;
    RunningApp running;
    QuillovaneApp &app = *running.app;
    GuiBlock block;
    running.showAndLoad(block);
    QTest::qWait(quietMs);
    HomeView *home = running.content->homeView();
    QAbstractItemView *timeline = home->categoryDetailView()->timeline();
    PaintCounter paints;
    timeline->viewport()->installEventFilter(&paints);
    ScreenFrames frames(timeline);
    const auto categories = app.store().fetchCategories();
    if (!categories || categories->isEmpty())
        std::abort();
    QStringList entries;
    for (const Category &category : *categories)
        entries.append(uuidText(category.id));
    entries.append(QStringLiteral("all"));
    qsizetype next = 0;
    double worstSettledMs = 0;
    double worstPaintedMs = 0;
    int mostRepaints = 0;
    int blankFrames = 0;
    GuiBlock switching;
    for (auto _ : state) {
        const int before = paints.paints;
        int seen = before;
        const QImage shownBefore = ScreenPixels::shown(timeline->viewport());
        frames.takeFrame();
        QElapsedTimer clock;
        clock.start();
        double lastPaintMs = 0;
        switching.begin();
        home->setSelectedCategoryId(entries.at(next));
        next = (next + 1) % entries.size();
        // The category's notes on the screen: the first frame that is not the
        // one before the switch.
        const double paintedMs = untilTimelineShows(switching, frames, timeline, clock, blankFrames,
                                                    [&](const QImage &image) { return image != shownBefore; });
        QElapsedTimer quiet;
        quiet.start();
        switching.turnUntil(
            [&] {
                if (paints.paints != seen) {
                    seen = paints.paints;
                    lastPaintMs = clock.nsecsElapsed() / 1e6;
                    quiet.restart();
                }
                return quiet.elapsed() >= quietMs;
            },
            10000);
        switching.end();
        if (paintedMs < 0) {
            state.SkipWithError("the category's notes were never painted");
            break;
        }
        state.SetIterationTime(lastPaintMs / 1000.0);
        worstSettledMs = std::max(worstSettledMs, lastPaintMs);
        worstPaintedMs = std::max(worstPaintedMs, paintedMs);
        mostRepaints = std::max(mostRepaints, paints.paints - before);
    }
    if (blankFrames > 0)
        state.SkipWithError(("the timeline showed blank for " + std::to_string(blankFrames) + " frames").c_str());
    switching.report(state);
    state.counters["settledMs"] = worstSettledMs;
    state.counters["paintedMs"] = worstPaintedMs;
    state.counters["repaints"] = mostRepaints;
}

// A note typed and sent in the window over a year's notes, until the first
// frame on the screen that shows its bubble where its row is.
void sendNoteInWindow(benchmark::State &state)
{
    RunningApp running;
    QuillovaneApp &app = *running.app;
    GuiBlock block;
    running.showAndLoad(block);
    auto *timeline = running.content->homeView()->categoryDetailView()->timeline();
    ScreenFrames frames(timeline);
    ChattingInputViewModel &input = app.chattingInputViewModel();
    double worstMs = 0;
    int blankFrames = 0;
    int sent = 0;
    GuiBlock sending;
    for (auto _ : state) {
        const QString text = QStringLiteral("sent note %1").arg(++sent);
        input.setMessageText(text);
        block.turnUntil([&] { return frames.takeFrame(); }, 1000);
        const QImage shownBefore = ScreenPixels::shown(timeline->viewport());
        QElapsedTimer clock;
        clock.start();
        sending.begin();
        input.sendMessage(std::nullopt, true);
        const double ms = untilTimelineShows(sending, frames, timeline, clock, blankFrames, [&](const QImage &image) {
            const QList<Note> &notes = app.contentViewModel().filteredNotes();
            if (notes.isEmpty() || notes.first().content != text)
                return false;
            const TimelineListModel &model = timeline->timelineModel();
            const int row = model.rowOfNote(notes.first().id);
            const QRect bubble = row < 0 ? QRect()
                                         : timeline->visualRect(model.index(row)) & timeline->viewport()->rect();
            return !bubble.isEmpty() && !ScreenPixels::blank(image.copy(bubble))
                && image.copy(bubble) != shownBefore.copy(bubble);
        });
        sending.end();
        if (ms < 0) {
            state.SkipWithError("the sent note was never painted");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
        worstMs = std::max(worstMs, ms);
    }
    if (blankFrames > 0)
        state.SkipWithError(("the timeline showed blank for " + std::to_string(blankFrames) + " frames").c_str());
    sending.report(state);
    state.counters["worstPaintedMs"] = worstMs;
}

void switchThemeInWindow(benchmark::State &state)
{
    RunningApp running;
    QuillovaneApp &app = *running.app;
    GuiBlock block;
    running.showAndLoad(block);
    app.settingsNavigationState().setInitSettingsTab(SettingsDestination::general);
    app.settingsNavigationState().setShowSettingsSheet(true);
    block.turnUntil([] { return false; }, 500);
    QWidget *window = running.window.get();
    const auto lightness = [&] {
        return ScreenPixels::shown(window).pixelColor(window->width() - 20, window->height() - 20).lightness();
    };
    bool dark = lightness() < 128;
    double worstPaintedMs = 0;
    GuiBlock switching;
    for (auto _ : state) {
        dark = !dark;
        QElapsedTimer clock;
        clock.start();
        switching.begin();
        app.systemSettingViewModel().setSelectedTheme(dark ? AppTheme::dark : AppTheme::light);
        const bool shown = switching.turnUntil([&] { return (lightness() < 128) == dark; }, 10000);
        const double paintedMs = clock.nsecsElapsed() / 1e6;
        switching.turnUntil([] { return false; }, 300);
        switching.end();
        if (!shown) {
            state.SkipWithError("the window never showed the other theme");
            break;
        }
        state.SetIterationTime(paintedMs / 1000.0);
        worstPaintedMs = std::max(worstPaintedMs, paintedMs);
    }
    switching.report(state);
    state.counters["paintedMs"] = worstPaintedMs;
}

} // namespace

BENCHMARK(launchToFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(firstSearchKeystrokes)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("afterNotesIn")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(switchCategoryInWindow)->UseManualTime()->Iterations(11)->Unit(benchmark::kMillisecond);
BENCHMARK(sendNoteInWindow)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(switchThemeInWindow)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 2 && std::strcmp(argv[1], searchChildArgument) == 0) {
        QApplication app(argc, argv);
        return firstSearchChild(std::strcmp(argv[2], "1") == 0);
    }
    QTemporaryDir root;
    dataFolder = root.filePath(QStringLiteral("data"));
    configFolder = root.filePath(QStringLiteral("config"));
    const QString kept = qEnvironmentVariable("BENCH_PERSON_DATA");
    if (!kept.isEmpty())
        dataFolder = kept;
    const bool filled = QFile::exists(dataFolder + QLatin1Char('/') + QString::fromLatin1(ProductFolder::name)
                                      + QStringLiteral("/default.store"));
    if (!filled && !BenchStores::fillYearInChild(dataFolder, noteCount, argc, argv))
        return 1;
    qputenv("XDG_DATA_HOME", dataFolder.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", configFolder.toLocal8Bit());
    QApplication app(argc, argv);
    selfPath = QCoreApplication::applicationFilePath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
