// Resident memory of the running application over 100,000 notes: the window as
// the executable builds it, then a tour a person might make: the timeline
// scrolled far back and down again, every sidebar entry, months of the
// calendar, a search with tens of thousands of results scrolled through, every
// settings page and the log viewer. Reports the process's resident set after
// start-up and after the tour, and its peak.
//
// The store is written by a child process, so that nothing of the writing
// stays in this process's heap.

#include "AppScreens.h"
#include "BenchStores.h"
#include "GuiBlock.h"

#include "app/AppUpdaterVM.h"
#include "app/LogStoreVM.h"
#include "app/QuillovaneApp.h"
#include "app/SettingsNavigationState.h"
#include "model/ProductFolder.h"
#include "model/SecretStore.h"
#include "model/Store.h"
#include "notes/CalendarViewModel.h"
#include "notes/ContentViewModel.h"
#include "ui/main/AppLogView.h"
#include "ui/main/CategoryDetailView.h"
#include "ui/main/ContentView.h"
#include "ui/main/HomeView.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SearchView.h"
#include "ui/settings/SettingsSheetPresenter.h"
#include "ui/settings/SettingsView.h"
#include "ui/timeline/ChattingMessageView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr int noteCount = 100000;
constexpr int categoryCount = 10;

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

void fillStore(const QString &data)
{
    const QString product = data + QLatin1Char('/') + QString::fromLatin1(ProductFolder::name);
    QDir().mkpath(product);
    auto store = Store::open(product + QStringLiteral("/default.store"));
    if (!store)
        std::abort();
    BenchStores::fill(**store, noteCount, categoryCount, true);
}

void settle(GuiBlock &block, int ms)
{
    QElapsedTimer clock;
    clock.start();
    block.turnUntil([&] { return clock.elapsed() >= ms; }, ms + 1000);
}

void BM_ResidentAfterTour(benchmark::State &state)
{
    qputenv("XDG_DATA_HOME", dataFolder.toLocal8Bit());
    QTemporaryDir scratch;
    QSettings defaults(scratch.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    MemorySecretStore secrets;
    GuiBlock block;
    for (auto _ : state) {
        auto store = QuillovaneApp::openStore(&secrets);
        if (!store)
            std::abort();
        QuillovaneApp app(std::move(*store), &defaults);
        MainWindow window;
        LogStoreVM &logStore = app.logStoreVM();
        app.updaterVM();
        MainViewModels viewModels = AppScreens::mainViewModels(app);
        auto *content = new ContentView(viewModels);
        window.setContent(content);
        SettingsEnvironment environment = AppScreens::settingsEnvironment(app);
        environment.showLog = [](QWidget *) {};
        environment.openUrl = [](const QUrl &) {};
        SettingsSheetPresenter settings(environment, &window);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            std::abort();
        ContentViewModel &notes = app.contentViewModel();
        block.turnUntil([&] { return !notes.isLoadingNotes(); }, 60000);
        settle(block, 300);
        state.counters["residentAtStartMB"] = statusMB("VmRSS");

        HomeView *home = content->homeView();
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
        for (int month = 0; month < 14; ++month) {
            app.calendarViewModel().moveMonth(-1);
            settle(block, 20);
        }
        // A search with tens of thousands of results, scrolled through.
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
        search->close();
        settle(block, 50);
        // Every settings page.
        app.settingsNavigationState().setInitSettingsTab(SettingsDestination::general);
        app.settingsNavigationState().setShowSettingsSheet(true);
        settle(block, 100);
        if (SettingsView *view = settings.view()) {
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
            AppLogView log(logStore.logFileURL());
            log.show();
            block.turnUntil([&] { return log.isLoaded(); }, 20000);
            settle(block, 50);
        }
        settle(block, 300);
        state.counters["residentMB"] = statusMB("VmRSS");
        state.counters["peakResidentMB"] = statusMB("VmHWM");
        state.counters["notes"] = double(notes.allNotes().size());
    }
}

BENCHMARK(BM_ResidentAfterTour)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    dataFolder = root.filePath(QStringLiteral("data"));
    const pid_t child = fork();
    if (child == 0) {
        QCoreApplication filler(argc, argv);
        fillStore(dataFolder);
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 1;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
