// What a person meets by the clock, cold, on a store of a year's notes
// (100,000, pictures and links among them):
//   - launchToFirstFrame: the real executable, from exec until it says it has
//     painted its first frame that shows notes (asked for through its
//     environment); the time is the mean, worstMs the slowest launch.
//     Target: 350 ms.
//   - firstSearchKeystrokes: a fresh process of this program builds the window
//     as the executable does, opens search as soon as the first frame is
//     painted (afterNotesIn:0) or once the older notes are all in
//     (afterNotesIn:1), and types two letters, each posted as the window
//     system would; firstKeystrokeMs and secondKeystrokeMs run from each key
//     until its results over every note are painted (while the notes load, the
//     store's answer: its newest rows first). Target: 150 ms each, the worst of
//     the runs. secondKeystrokeAllRowsMs runs until the last of the second
//     key's rows are in the list. guiBlockMs is the longest GUI-thread block
//     from the first key until then; openingGuiBlockMs that of opening the sheet.
//   - switchCategoryInWindow: the real window, a category chosen in the
//     sidebar, until no repaint has followed for a while: the longest GUI-thread
//     block, the repaints of the timeline and when the last one came
//     (settledMs). Targets: block 16 ms, one repaint, settled within 100 ms.
//
// BENCH_PERSON_DATA in the environment keeps the store in that folder (made
// on the first run), for profiling the executable over it.

#include "GuiBlock.h"
#include "RunningApp.h"

#include "app/QuillovaneApp.h"
#include "model/ProductFolder.h"
#include "model/Store.h"
#include "notes/ContentViewModel.h"
#include "ui/main/CategoryDetailView.h"
#include "ui/main/HomeView.h"
#include "ui/main/SearchView.h"
#include "ui/timeline/ChattingMessageView.h"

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

// The child's side of firstSearchKeystrokes: prints "<first> <second> <block>".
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
    PaintCounter listPaints;
    list->viewport()->installEventFilter(&listPaints);
    block.turnUntil([&] { return search->isVisible(); }, 5000);
    block.end();
    // Opening the sheet and typing are held apart: the typing's block is the
    // search's own.
    GuiBlock typing;
    typing.begin();
    // The results count once they are of every note: while the older notes
    // are still coming in, the store answers text searches over all of them.
    QString shownFor;
    QObject::connect(search, &SearchView::resultsShown, search, [&] { shownFor = search->searchText(); });
    // One key as the window system delivers it: queued behind whatever the
    // window is still doing.
    const auto type = [&](Qt::Key key, const QString &text) -> double {
        const QString expected = field->text() + text;
        QElapsedTimer clock;
        clock.start();
        QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
        int paintsAtResults = -1;
        const bool shown = typing.turnUntil(
            [&] {
                if (paintsAtResults < 0 && shownFor == expected)
                    paintsAtResults = listPaints.paints;
                return paintsAtResults >= 0 && listPaints.paints > paintsAtResults;
            },
            30000);
        return shown ? clock.nsecsElapsed() / 1e6 : -1;
    };
    const double first = type(Qt::Key_N, QStringLiteral("n"));
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    const double second = type(Qt::Key_U, QStringLiteral("u"));
    const bool allIn = typing.turnUntil([&] { return !search->isSearching(); }, 30000);
    const double allRows = allIn ? sinceSecond.nsecsElapsed() / 1e6 : -1;
    typing.end();
    std::printf("%.3f %.3f %.3f %d %.3f %.3f\n", first, second, typing.longestMs(), int(list->model()->rowCount()),
                allRows, block.longestMs());
    std::fflush(stdout);
    return 0;
}

void firstSearchKeystrokes(benchmark::State &state)
{
    double worstFirst = 0;
    double worstSecond = 0;
    double worstBlock = 0;
    double worstAllRows = 0;
    double worstOpening = 0;
    int results = 0;
    for (auto _ : state) {
        QProcess child;
        child.setProcessEnvironment(childEnvironment());
        child.start(selfPath, {QString::fromLatin1(searchChildArgument), QString::number(state.range(0))});
        if (!child.waitForFinished(120000)) {
            endChild(child);
            state.SkipWithError("the search child did not finish");
            break;
        }
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
        if (child.exitCode() != 0 || figures.size() != 6 || figures.at(0).toDouble() < 0 || figures.at(1).toDouble() < 0) {
            state.SkipWithError(
                ("the search never showed its results: " + child.readAllStandardError().right(400)).constData());
            break;
        }
        const double first = figures.at(0).toDouble();
        const double second = figures.at(1).toDouble();
        worstFirst = std::max(worstFirst, first);
        worstSecond = std::max(worstSecond, second);
        worstBlock = std::max(worstBlock, figures.at(2).toDouble());
        results = figures.at(3).toInt();
        worstAllRows = std::max(worstAllRows, figures.at(4).toDouble());
        worstOpening = std::max(worstOpening, figures.at(5).toDouble());
        state.SetIterationTime(std::max(first, second) / 1000.0);
    }
    state.counters["firstKeystrokeMs"] = worstFirst;
    state.counters["secondKeystrokeMs"] = worstSecond;
    state.counters["guiBlockMs"] = worstBlock;
    state.counters["results"] = results;
    state.counters["secondKeystrokeAllRowsMs"] = worstAllRows;
    state.counters["openingGuiBlockMs"] = worstOpening;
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
    const auto categories = app.store().fetchCategories();
    if (!categories || categories->isEmpty())
        std::abort();
    QStringList entries;
    for (const Category &category : *categories)
        entries.append(uuidText(category.id));
    entries.append(QStringLiteral("all"));
    qsizetype next = 0;
    double worstSettledMs = 0;
    int mostRepaints = 0;
    GuiBlock switching;
    for (auto _ : state) {
        const int before = paints.paints;
        int seen = before;
        QElapsedTimer clock;
        clock.start();
        double lastPaintMs = 0;
        switching.begin();
        home->setSelectedCategoryId(entries.at(next));
        next = (next + 1) % entries.size();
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
        state.SetIterationTime(lastPaintMs / 1000.0);
        worstSettledMs = std::max(worstSettledMs, lastPaintMs);
        mostRepaints = std::max(mostRepaints, paints.paints - before);
    }
    switching.report(state);
    state.counters["settledMs"] = worstSettledMs;
    state.counters["repaints"] = mostRepaints;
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
