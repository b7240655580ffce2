// Resident memory of the running application over a year's notes (100,000,
// photos and links among them): the window as the executable builds it, then a
// tour a person might make, in the light theme and again in the dark one: the
// timeline scrolled far back and down again, its scroll bar's thumb dragged
// far back, a photo opened in the image viewer, every sidebar entry, months of
// the calendar, a search with tens of thousands of results scrolled through,
// the search's image grid scrolled, every settings page and the log viewer.
//
//   - residentAfterTour: the resident set after start-up and after the tour,
//     and its peak. Target: 250 MB after the tour.
//   - residentOverLongUse: the tour over and over for --long_use_seconds
//     (1200 by default, some ninety rounds; an hour is the real test), the
//     resident set sampled after each round once the window has been idle for a
//     second; growthMiBPerHour is the slope over the rounds of the second half
//     of the run, the first half being warm-up. A run this long, because 1 MiB
//     an hour is 0.17 MB over ten minutes, about what the resident set moves
//     from one round to the next: over a two-minute run the slope is warm-up and
//     noise. The slope is the median of the slopes between every two of those
//     rounds: now and then a sample lands while a few megabytes just freed have
//     not yet gone back to the system, and one such round at either end would
//     tilt a least-squares line by several MiB an hour. heapGrowthMiBPerHour is
//     the same over the heap's bytes in use: live memory that grows, as against
//     a heap that only spreads. Target: no growth, 1 MiB an hour at most.
//     The timeline's cache of laid-out notes, which fills and empties from round
//     to round, moves the heap 4 MiB either way.
//
// The store is written by a child process, so that nothing of the writing
// stays in this process's heap.
#include "GuiBlock.h"
#include "RunningApp.h"

#include "app/AppUpdaterVM.h"
#include "app/LogStoreVM.h"
#include "app/QuillovaneApp.h"
#include "app/SettingsNavigationState.h"
#include "model/ProductFolder.h"
#include "model/SecretStore.h"
#include "model/Store.h"
#include "notes/CalendarViewModel.h"
#include "notes/ContentViewModel.h"
#include "notes/NotePictures.h"
#include "ui/main/AppLogView.h"
#include "ui/main/CategoryDetailView.h"
#include "ui/main/ContentView.h"
#include "ui/main/HomeView.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SearchView.h"
#include "ui/settings/SettingsSheetPresenter.h"
#include "ui/settings/SettingsView.h"
#include "ui/common/Theme.h"
#include "ui/timeline/ChattingMessageView.h"

#include "ScrollBarThumb.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int noteCount = 100000;

QString dataFolder;

// A line of /proc/self/status in megabytes.
double statusMB(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

void settle(GuiBlock &block, int ms)
{
    QElapsedTimer clock;
    clock.start();
    block.turnUntil([&] { return clock.elapsed() >= ms; }, ms + 1000);
}

// The scroll bar's thumb pressed and dragged up by `steps` moves of 40 pixels.
void dragThumbBack(QScrollBar *bar, GuiBlock &block, int steps)
{
    QPoint pos = scrollBarThumb(*bar).center();
    QMouseEvent press(QEvent::MouseButtonPress, pos, bar->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(bar, &press);
    for (int i = 0; i < steps && pos.y() > 0; ++i) {
        pos.ry() = std::max(0, pos.y() - 40);
        QMouseEvent move(QEvent::MouseMove, pos, bar->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(bar, &move);
        settle(block, 16);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, pos, bar->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(bar, &release);
    settle(block, 50);
}

void tourInTheme(RunningApp &running, GuiBlock &block)
{
    QuillovaneApp &app = *running.app;
    HomeView *home = running.content->homeView();
    // The timeline: far back a page at a time, then down again.
    home->setSelectedCategoryId(QStringLiteral("all"));
    settle(block, 50);
    ChattingMessageView *timeline = home->categoryDetailView()->timeline();
    QScrollBar *bar = timeline->verticalScrollBar();
    for (int step = 0; step < 60; ++step) {
        bar->setValue(0);
        settle(block, 20);
    }
    for (int step = 0; step < 60; ++step) {
        bar->setValue(bar->maximum());
        settle(block, 20);
    }
    // The thumb dragged far back, as a person looks for last spring.
    dragThumbBack(timeline->timelineScrollBar(), block, 12);
    bar->setValue(bar->maximum());
    settle(block, 50);
    // A photo opened full size, and closed again.
    const QSet<QUuid> photos = app.notePictures().inlineImageNoteIds();
    if (!photos.isEmpty()) {
        timeline->openImageViewer(*photos.cbegin(), 0);
        settle(block, 200);
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->inherits("FullImageViewer") && top->isVisible())
                top->close();
        }
        settle(block, 50);
    }
    // Every sidebar entry, and the months of the calendar.
    QStringList entries{QStringLiteral("events"), QStringLiteral("ai"), QStringLiteral("all")};
    // Held here: a range over the result of a call ends with that call.
    const auto categories = app.store().fetchCategories();
    if (!categories)
        std::abort();
    for (const Category &category : *categories)
        entries.prepend(uuidText(category.id));
    for (const QString &entry : std::as_const(entries)) {
        home->setSelectedCategoryId(entry);
        settle(block, 60);
    }
    for (int month = 0; month < 14; ++month)
        app.calendarViewModel().moveMonth(-1);
    settle(block, 20);
    for (int month = 0; month < 14; ++month)
        app.calendarViewModel().moveMonth(1);
    settle(block, 20);
    // A search with tens of thousands of results, scrolled through; then the
    // image grid, scrolled to its end.
    home->openSearch();
    SearchView *search = home->searchView();
    if (!search)
        std::abort();
    auto *field = search->findChild<QLineEdit *>(QStringLiteral("queryField"));
    auto *results = search->findChild<QAbstractItemView *>(QStringLiteral("resultList"));
    QTest::keyClicks(field, QStringLiteral("number"));
    block.turnUntil([&] { return !search->isSearching(); }, 20000);
    settle(block, 100);
    for (int step = 0; step <= 20; ++step) {
        results->verticalScrollBar()->setValue(results->verticalScrollBar()->maximum() * step / 20);
        settle(block, 20);
    }
    if (auto *images = search->findChild<QAbstractButton *>(QStringLiteral("imageKindButton"))) {
        images->click();
        block.turnUntil([&] { return !search->isSearching(); }, 20000);
        settle(block, 100);
        auto *grid = search->findChild<QAbstractItemView *>(QStringLiteral("imageGrid"));
        for (int step = 0; grid && step <= 20; ++step) {
            grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() * step / 20);
            settle(block, 30);
        }
    }
    search->close();
    settle(block, 50);
    // Every settings page.
    app.settingsNavigationState().setInitSettingsTab(SettingsDestination::general);
    app.settingsNavigationState().setShowSettingsSheet(true);
    settle(block, 100);
    if (SettingsView *view = running.settings->view()) {
        for (const auto &[destination, raw] : RawEnumTraits<SettingsDestination>::table) {
            Q_UNUSED(raw);
            view->setSelection(destination);
            settle(block, 60);
        }
    }
    app.settingsNavigationState().setShowSettingsSheet(false);
    settle(block, 50);
    // The log viewer over the application's log.
    {
        AppLogView log(app.logStoreVM().logFileURL());
        log.show();
        block.turnUntil([&] { return log.isLoaded(); }, 20000);
        settle(block, 50);
    }
}

// The whole tour, light and then dark, as the executable applies a theme.
void tour(RunningApp &running, GuiBlock &block)
{
    for (AppTheme theme : {AppTheme::light, AppTheme::dark}) {
        Theme::instance().setAppTheme(theme);
        settle(block, 50);
        tourInTheme(running, block);
    }
    Theme::instance().setAppTheme(AppTheme::light);
    settle(block, 300);
}

void residentAfterTour(benchmark::State &state)
{
    GuiBlock block;
    for (auto _ : state) {
        RunningApp running;
        running.showAndLoad(block);
        settle(block, 300);
        state.counters["residentAtStartMB"] = statusMB("VmRSS");
        tour(running, block);
        state.counters["residentMB"] = statusMB("VmRSS");
        state.counters["peakResidentMB"] = statusMB("VmHWM");
        state.counters["notes"] = double(running.app->contentViewModel().allNotes().size());
    }
}

int longUseSeconds = 1200;

// The median of the slopes between every two samples taken from `from` seconds on.
double medianSlopeAfter(const QList<std::pair<double, double>> &samples, double from)
{
    std::vector<double> slopes;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        for (qsizetype j = i + 1; j < samples.size(); ++j) {
            const auto &[x0, y0] = samples.at(i);
            const auto &[x1, y1] = samples.at(j);
            if (x0 >= from && x1 > x0)
                slopes.push_back((y1 - y0) / (x1 - x0));
        }
    }
    if (slopes.empty())
        return 0;
    const auto middle = slopes.begin() + qsizetype(slopes.size() / 2);
    std::nth_element(slopes.begin(), middle, slopes.end());
    if (slopes.size() % 2)
        return *middle;
    return (*middle + *std::max_element(slopes.begin(), middle)) / 2;
}

void residentOverLongUse(benchmark::State &state)
{
    GuiBlock block;
    for (auto _ : state) {
        RunningApp running;
        running.showAndLoad(block);
        QElapsedTimer clock;
        clock.start();
        // (seconds since the start, MiB) after each round: resident, heap in use.
        QList<std::pair<double, double>> samples;
        QList<std::pair<double, double>> heap;
        while (clock.elapsed() < qint64(longUseSeconds) * 1000 || samples.size() < 4) {
            tour(running, block);
            // What the tour left to idle turns (rows laid out ahead, late deletions) done.
            settle(block, 1000);
            const double seconds = clock.elapsed() / 1000.0;
            samples.append({seconds, statusMB("VmRSS")});
            heap.append({seconds, double(mallinfo2().uordblks) / (1024.0 * 1024.0)});
        }
        const double warm = samples.constLast().first / 2;
        state.counters["growthMiBPerHour"] = medianSlopeAfter(samples, warm) * 3600;
        state.counters["heapGrowthMiBPerHour"] = medianSlopeAfter(heap, warm) * 3600;
        state.counters["rounds"] = double(samples.size());
        state.counters["seconds"] = samples.constLast().first;
        state.counters["residentFirstRoundMB"] = samples.constFirst().second;
        state.counters["residentLastRoundMB"] = samples.constLast().second;
    }
}

BENCHMARK(residentAfterTour)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(residentOverLongUse)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    dataFolder = root.filePath(QStringLiteral("data"));
    if (!BenchStores::fillYearInChild(dataFolder, noteCount, argc, argv))
        return 1;
    // The length of the long-use run: --long_use_seconds=N.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--long_use_seconds=", 19) == 0) {
            longUseSeconds = std::max(1, std::atoi(argv[i] + 19));
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            break;
        }
    }
    qputenv("XDG_DATA_HOME", dataFolder.toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
