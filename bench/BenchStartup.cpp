// Start-up to the main window shown, over a store of 100,000 notes and over an
// empty one: opening the store, making and linking every view model, building
// and showing the window. Prints both and their ratio at the end. The notes
// the first screen does not need arrive after the window is shown: how long
// until they are all in, and the longest the GUI thread was blocked meanwhile
// once the first frame has been painted, are reported beside (allNotesInMs,
// guiBlockWhileArrivingMs). The first frame's own painting counts in guiBlockMs.

#include "AppScreens.h"
#include "GuiBlock.h"

#include "app/AppUpdaterVM.h"
#include "app/LogStoreVM.h"
#include "app/QuillovaneApp.h"
#include "model/ProductFolder.h"
#include "model/SecretStore.h"
#include "model/Store.h"
#include "notes/ContentViewModel.h"
#include "ui/main/ContentView.h"
#include "ui/main/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <map>

namespace {

constexpr int bigStore = 100000;

// Whether a widget of the window has been painted since it was made: the first
// frame is under way then, and whole once that turn has ended.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(const QWidget &window)
        : m_window(window)
    {
        qApp->installEventFilter(this);
    }
    ~FirstPaint() override { qApp->removeEventFilter(this); }

    bool painted() const { return m_painted; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_painted && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == &m_window)
            m_painted = true;
        return false;
    }

private:
    const QWidget &m_window;
    bool m_painted = false;
};

std::map<int, double> meanMs;

// A data folder per note count, filled once.
QString dataFolder(int notes)
{
    static QTemporaryDir root;
    static std::map<int, QString> folders;
    if (auto it = folders.find(notes); it != folders.end())
        return it->second;
    const QString data = root.filePath(QStringLiteral("data-%1").arg(notes));
    const QString product = data + QLatin1Char('/') + QString::fromLatin1(ProductFolder::name);
    QDir().mkpath(product);
    auto store = Store::open(product + QStringLiteral("/default.store"));
    if (!store)
        std::abort();
    const QDateTime start = QDateTime::currentDateTime().addDays(-400);
    auto written = (*store)->write([&](StoreTransaction &tx) {
        for (int i = 0; i < notes; ++i) {
            tx.insert(Note(QStringLiteral("A note of a few words, number %1, as typed or dictated.").arg(i),
                           start.addSecs(i * 300)));
        }
    });
    if (!written)
        std::abort();
    folders[notes] = data;
    return data;
}

void startUpToWindowShown(benchmark::State &state)
{
    const int notes = int(state.range(0));
    const QString data = dataFolder(notes);
    qputenv("XDG_DATA_HOME", data.toLocal8Bit());
    QTemporaryDir scratch;
    QSettings defaults(scratch.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    MemorySecretStore secrets;
    double totalMs = 0;
    double allInMs = 0;
    GuiBlock block;
    GuiBlock arriving;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        block.begin();
        auto store = QuillovaneApp::openStore(&secrets);
        if (!store)
            std::abort();
        QuillovaneApp app(std::move(*store), &defaults);
        MainWindow window;
        app.logStoreVM();
        app.updaterVM();
        // The content as the executable builds it: sidebar, timeline and composer.
        MainViewModels viewModels = AppScreens::mainViewModels(app);
        window.setContent(new ContentView(viewModels));
        bool shown = false;
        QObject::connect(&window, &MainWindow::contentShown, [&] { shown = true; });
        window.show();
        block.turnUntil([&] { return shown; }, 60000);
        const double ms = clock.nsecsElapsed() / 1e6;
        {
            const FirstPaint frame(window);
            block.turnUntil([&] { return frame.painted(); }, 60000);
        }
        block.end();
        state.SetIterationTime(ms / 1000.0);
        totalMs += ms;
        state.PauseTiming();
        arriving.begin();
        if (!arriving.turnUntil([&] { return !app.contentViewModel().isLoadingNotes(); }, 60000))
            state.SkipWithError("the older notes never arrived");
        arriving.end();
        allInMs = std::max(allInMs, clock.nsecsElapsed() / 1e6);
        state.ResumeTiming();
    }
    state.counters["allNotesInMs"] = allInMs;
    state.counters["guiBlockWhileArrivingMs"] = arriving.longestMs();
    meanMs[notes] = totalMs / double(state.iterations());
    block.report(state);
    state.counters["notes"] = notes;
}

BENCHMARK(startUpToWindowShown)->Arg(0)->Arg(bigStore)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (meanMs.count(0) && meanMs.count(bigStore) && meanMs[0] > 0) {
        std::fprintf(stderr, "start-up to window shown: empty store %.1f ms, %d notes %.1f ms, ratio %.2f\n", meanMs[0],
                     bigStore, meanMs[bigStore], meanMs[bigStore] / meanMs[0]);
    }
    return 0;
}
