// The main window over 100,000 notes: moving from one category to another until
// the window has painted, and one keystroke in search until the results are
// painted, each with the longest the GUI thread was blocked meanwhile.

#include "BenchStores.h"
#include "GuiBlock.h"

#include "ai/AIChattingInputViewModel.h"
#include "ai/AIPromptViewModel.h"
#include "ai/AIServiceViewModel.h"
#include "ai/PromptMenuViewModel.h"
#include "app/SystemSettingViewModel.h"
#include "model/Store.h"
#include "notes/CalendarViewModel.h"
#include "notes/CategoryViewModel.h"
#include "notes/ChattingInputViewModel.h"
#include "notes/ContentViewModel.h"
#include "ui/main/HomeView.h"
#include "ui/main/MainViewModels.h"
#include "ui/main/SearchView.h"

#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr int noteCount = 100000;
constexpr int categoryCount = 10;

struct World {
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    std::unique_ptr<QSettings> defaults;
    QList<Category> categories;
    std::unique_ptr<SystemSettingViewModel> settings;
    std::unique_ptr<AIPromptViewModel> prompts;
    std::unique_ptr<AIServiceViewModel> services;
    std::unique_ptr<CategoryViewModel> categoryViewModel;
    std::unique_ptr<ContentViewModel> content;
    std::unique_ptr<PromptMenuViewModel> promptMenu;
    std::unique_ptr<ChattingInputViewModel> chattingInput;
    std::unique_ptr<AIChattingInputViewModel> aiChattingInput;
    std::unique_ptr<CalendarViewModel> calendar;
    std::unique_ptr<MainViewModels> viewModels;
    std::unique_ptr<HomeView> home;

    World()
    {
        store = BenchStores::openIn(dir);
        categories = BenchStores::fill(*store, noteCount, categoryCount, false);
        defaults = std::make_unique<QSettings>(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        settings = std::make_unique<SystemSettingViewModel>(*store);
        prompts = std::make_unique<AIPromptViewModel>(*store, defaults.get());
        services = std::make_unique<AIServiceViewModel>(*store);
        categoryViewModel = std::make_unique<CategoryViewModel>(*store);
        content = std::make_unique<ContentViewModel>(*store);
        promptMenu = std::make_unique<PromptMenuViewModel>(prompts.get());
        chattingInput = std::make_unique<ChattingInputViewModel>(*store, *content, settings.get(), prompts.get(),
                                                                 services.get(), promptMenu.get());
        aiChattingInput = std::make_unique<AIChattingInputViewModel>(*store);
        calendar = std::make_unique<CalendarViewModel>(*store);
        viewModels.reset(new MainViewModels{*content, *categoryViewModel, *calendar, *chattingInput, *promptMenu,
                                            *aiChattingInput, *services, *settings});
        home = std::make_unique<HomeView>(*viewModels);
        home->resize(1200, 800);
        home->show();
        if (!QTest::qWaitForWindowExposed(home.get()))
            std::abort();
        QCoreApplication::processEvents();
    }
};

// Made and ended inside main(), while the application object lives: widgets
// must not outlive it.
std::unique_ptr<World> theWorld;

World &world()
{
    return *theWorld;
}

// Runs the event loop until nothing is left to do; the longest single turn is
// how long the GUI thread was blocked.
qint64 drainEvents()
{
    qint64 longest = 0;
    QElapsedTimer turn;
    for (int i = 0; i < 10000; ++i) {
        turn.start();
        const bool more = QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents);
        longest = qMax(longest, turn.nsecsElapsed());
        if (!more)
            break;
    }
    return longest;
}

void switchCategory(benchmark::State &state)
{
    World &w = world();
    GuiBlock block;
    int next = 0;
    for (auto _ : state) {
        block.measure([&] {
            w.home->setSelectedCategoryId(uuidText(w.categories.at(next).id));
            w.home->repaint();
        });
        next = (next + 1) % categoryCount;
    }
    block.report(state);
    state.counters["shown"] = double(w.content->filteredNotes().size());
}

void searchKeystroke(benchmark::State &state)
{
    World &w = world();
    SearchView search(*w.content, *w.categoryViewModel, QStringLiteral("all"));
    search.show();
    if (!QTest::qWaitForWindowExposed(&search))
        std::abort();
    auto *field = search.findChild<QLineEdit *>(QStringLiteral("queryField"));
    QTest::keyClicks(field, QStringLiteral("numbe"));
    drainEvents();
    GuiBlock block;
    bool typeR = true;
    for (auto _ : state) {
        // One keystroke: "numbe" → "number" → "numbe" …, each a full search.
        block.begin();
        if (typeR)
            QTest::keyClick(field, Qt::Key_R);
        else
            QTest::keyClick(field, Qt::Key_Backspace);
        typeR = !typeR;
        search.repaint();
        state.PauseTiming();
        drainEvents();
        block.end();
        state.ResumeTiming();
    }
    if (auto *list = search.findChild<QAbstractItemView *>(QStringLiteral("resultList")))
        state.counters["results"] = double(list->model()->rowCount());
    block.report(state);
}

} // namespace

BENCHMARK(switchCategory)->Unit(benchmark::kMillisecond);
BENCHMARK(searchKeystroke)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    theWorld = std::make_unique<World>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theWorld.reset();
    return 0;
}
