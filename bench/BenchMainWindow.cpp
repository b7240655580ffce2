// The main window over 100,000 notes: moving from one category to another until
// the window has painted; one keystroke in search until its results are painted,
// and one right after a note is deleted;
// the timeline's "Actions" menu, "Select All" and "Combine Selected" with every
// note selected; the log viewer over a log of several megabytes until all of it
// is in; attaching a file through the composer until it is read and sent. Each
// reports the longest the GUI thread was blocked meanwhile.

#include "BenchStores.h"
#include "GuiBlock.h"

#include "ai/AIChattingInputViewModel.h"
#include "ai/AIPromptViewModel.h"
#include "ai/AIServiceViewModel.h"
#include "ai/PromptMenuViewModel.h"
#include "app/SystemSettingViewModel.h"
#include "model/Store.h"
#include "notes/CalendarViewModel.h"
#include "notes/TimelineZone.h"
#include "notes/CategoryViewModel.h"
#include "notes/ChattingInputViewModel.h"
#include "notes/ContentViewModel.h"
#include "notes/NotePictures.h"
#include "ui/main/AppLogView.h"
#include "ui/main/CategoryDetailView.h"
#include "ui/main/HomeView.h"
#include "ui/main/MainViewModels.h"
#include "ui/main/SearchResultListModel.h"
#include "ui/main/SearchView.h"
#include "ui/common/FileDialog.h"
#include "ui/common/MessageBox.h"
#include "ui/composer/ComposerBar.h"
#include "ui/timeline/SelectionToolbarView.h"
#include "ui/timeline/TimelineRowActions.h"
#include "ui/timeline/TimelineSelection.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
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
    std::unique_ptr<NotePictures> pictures;
    std::unique_ptr<PromptMenuViewModel> promptMenu;
    std::unique_ptr<ChattingInputViewModel> chattingInput;
    std::unique_ptr<AIChattingInputViewModel> aiChattingInput;
    TimelineZone zone;
    std::unique_ptr<CalendarViewModel> calendar;
    std::unique_ptr<MainViewModels> viewModels;
    std::unique_ptr<HomeView> home;

    World()
    {
        store = BenchStores::openIn(dir);
        categories = BenchStores::fill(*store, noteCount, categoryCount, false);
        // The oldest note has a picture of its own, so that deciding whether the
        // selection can be combined looks at every selected note.
        Note picture(QString(), QDateTime::currentDateTime().addDays(-500), QList<QByteArray>{QByteArray(64, 'x')});
        if (!store->insert(picture))
            std::abort();
        defaults = std::make_unique<QSettings>(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        settings = std::make_unique<SystemSettingViewModel>(*store);
        prompts = std::make_unique<AIPromptViewModel>(*store, defaults.get());
        services = std::make_unique<AIServiceViewModel>(*store);
        categoryViewModel = std::make_unique<CategoryViewModel>(*store);
        content = std::make_unique<ContentViewModel>(*store);
        pictures = std::make_unique<NotePictures>(content->noteList(), *store);
        promptMenu = std::make_unique<PromptMenuViewModel>(prompts.get());
        chattingInput = std::make_unique<ChattingInputViewModel>(*store, *content, settings.get(), prompts.get(),
                                                                 services.get(), promptMenu.get());
        aiChattingInput = std::make_unique<AIChattingInputViewModel>(*store);
        calendar = std::make_unique<CalendarViewModel>(*store, zone);
        viewModels.reset(new MainViewModels{*content, *pictures, *categoryViewModel, *calendar, *chattingInput,
                                            *promptMenu, *aiChattingInput, *services, *settings});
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

// The search sheet over every note, with "numbe" typed (80,000 hits) and its
// results in.
struct SearchSheet {
    SearchView view{*world().content, *world().pictures, *world().categoryViewModel, QStringLiteral("all")};
    QLineEdit *field = nullptr;
    QAbstractItemView *list = nullptr;
    PaintCounter painted;
    bool typeR = true;

    SearchSheet()
    {
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            std::abort();
        field = view.findChild<QLineEdit *>(QStringLiteral("queryField"));
        list = view.findChild<QAbstractItemView *>(QStringLiteral("resultList"));
        list->viewport()->installEventFilter(&painted);
        GuiBlock block;
        block.begin();
        QTest::keyClicks(field, QStringLiteral("numbe"));
        block.turnUntil([&] { return !view.isSearching(); });
        block.end();
    }

    // One keystroke ("numbe" → "number" → "numbe" …, 80,000 hits each), turning
    // the event loop until the results of that query are painted.
    bool keystroke(GuiBlock &block)
    {
        QTest::keyClick(field, typeR ? Qt::Key_R : Qt::Key_Backspace);
        typeR = !typeR;
        const int before = painted.paints;
        return block.turnUntil([&] { return !view.isSearching() && painted.paints > before; });
    }
};

// One keystroke until the results of that query are painted: the time is how
// long after the keystroke they are on screen.
void searchKeystroke(benchmark::State &state)
{
    SearchSheet search;
    GuiBlock keystroke;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        keystroke.begin();
        if (!search.keystroke(keystroke))
            state.SkipWithError("the results never showed");
        keystroke.end();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    // Every result, the rows the list has not asked for yet too.
    state.counters["results"] = double(search.view.findChild<SearchResultListModel *>()->noteIds().size());
    keystroke.report(state);
}

// A note in the middle of the list deleted while the sheet shows 80,000 results,
// then one keystroke until its results are painted: the list's lookups by id
// after a delete must not go through every note again.
void searchAfterDelete(benchmark::State &state)
{
    World &w = world();
    SearchSheet search;
    GuiBlock block;
    QElapsedTimer settle;
    settle.start();
    block.turnUntil([&] { return settle.elapsed() > 500; });
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        block.begin();
        w.content->deleteNote(w.content->allNotes().at(w.content->allNotes().size() / 2).id);
        if (!search.keystroke(block))
            state.SkipWithError("the results never showed");
        block.end();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        QElapsedTimer rest;
        rest.start();
        block.turnUntil([&] { return rest.elapsed() > 100; });
    }
    block.report(state);
}

// The timeline of every note in selection mode, with the "Actions" menu's parts.
struct SelectionBench {
    CategoryDetailView *detail;
    TimelineSelection *selection;
    TimelineRowActions *actions;
    QMenu *menu;

    SelectionBench()
    {
        World &w = world();
        w.home->setSelectedCategoryId(QStringLiteral("all"));
        w.home->repaint();
        detail = w.home->categoryDetailView();
        selection = detail->findChild<TimelineSelection *>();
        actions = detail->findChild<TimelineRowActions *>();
        menu = detail->toolbarItems()->findChild<QMenu *>(QStringLiteral("actionsMenu"));
        if (!selection || !actions || !menu)
            std::abort();
        selection->beginSelection();
        QCoreApplication::processEvents();
    }

    ~SelectionBench() { selection->leaveSelectionMode(); }

    // Each iteration runs the action under the meter, with the GUI thread's
    // follow-up (repaints, queued signals), then undoes it unmeasured.
    template <typename Action, typename Undo>
    static void run(benchmark::State &state, Action &&action, Undo &&undo)
    {
        GuiBlock block;
        for (auto _ : state) {
            QElapsedTimer clock;
            clock.start();
            block.begin();
            action();
            state.SetIterationTime(clock.nsecsElapsed() / 1e9);
            QElapsedTimer followUp;
            followUp.start();
            block.turnUntil([&] { return followUp.elapsed() >= 20; });
            block.end();
            undo();
            QCoreApplication::processEvents();
        }
        block.report(state);
    }
};

void selectAll(benchmark::State &state)
{
    SelectionBench bench;
    qsizetype selected = 0;
    SelectionBench::run(
        state,
        [&] {
            bench.selection->selectAll();
            selected = bench.selection->selectedNoteIDs().size();
        },
        [&] { bench.selection->unselectAll(); });
    state.counters["selected"] = double(selected);
}

void openActionsMenu(benchmark::State &state)
{
    SelectionBench bench;
    bench.selection->selectAll();
    QCoreApplication::processEvents();
    SelectionBench::run(
        state, [&] { bench.menu->popup(QPoint(0, 0)); }, [&] { bench.menu->hide(); });
    state.counters["selected"] = double(bench.selection->selectedNoteIDs().size());
}

// "Combine Selected" asks again whether the selection can be combined; here it
// cannot (the oldest note has a picture), so the question is all it costs.
void combineSelected(benchmark::State &state)
{
    SelectionBench bench;
    bench.selection->selectAll();
    QCoreApplication::processEvents();
    // Benchmarks before this one may have deleted notes of the shared world.
    const qsizetype selected = bench.selection->selectedNoteIDs().size();
    GuiBlock block;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        block.measure([&] { bench.actions->combineSelected(); });
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    if (bench.selection->selectedNoteIDs().size() != selected)
        state.SkipWithError("the selection changed: the notes were combined");
    state.counters["selected"] = double(bench.selection->selectedNoteIDs().size());
    block.report(state);
}

// The log viewer from being shown until the whole log is in its editor.
void openLogViewer(benchmark::State &state)
{
    const qint64 bytes = state.range(0) * 1024 * 1024;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.log"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        const QByteArray line = "[10:00:00] a line of captured output that goes on for a while\n";
        for (qint64 written = 0; written < bytes; written += line.size())
            file.write(line);
    }
    GuiBlock block;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        AppLogView view(path);
        block.begin();
        view.show();
        if (!block.turnUntil([&] { return view.isLoaded(); }, 60000))
            state.SkipWithError("the log never finished loading");
        block.end();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    block.report(state);
}

// One picked file through the composer's attach button until it is read and
// sent: sizeMB megabytes of data, 100 being the most a note takes; above that
// the file is refused by its size and only the alert remains.
void attachFile(benchmark::State &state)
{
    World &w = world();
    ComposerBar *composer = w.home->categoryDetailView()->findChild<ComposerBar *>();
    if (!composer)
        std::abort();
    const qint64 bytes = state.range(0) * 1000 * 1000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recording.bin"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        if (bytes > SelectedMediaItem::maxFileBytes) {
            file.resize(bytes); // sparse: never read
        } else {
            QByteArray block(1000 * 1000, '\0');
            for (qsizetype i = 0; i < block.size(); ++i)
                block[i] = char(i * 31);
            for (qint64 written = 0; written < bytes; written += block.size())
                file.write(block);
        }
    }
    MessageBox::setAutoAnswer(true);
    int handled = 0;
    const auto connection = QObject::connect(composer, &ComposerBar::attachmentsHandled, [&] { ++handled; });
    GuiBlock block;
    for (auto _ : state) {
        FileDialog::setNextFileNames({path});
        const int before = handled;
        QElapsedTimer clock;
        clock.start();
        block.begin();
        composer->attachFiles();
        if (!block.turnUntil([&] { return handled > before; }, 60000))
            state.SkipWithError("the file was never attached");
        block.end();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    QObject::disconnect(connection);
    MessageBox::setAutoAnswer(false);
    block.report(state);
}

} // namespace

BENCHMARK(switchCategory)->Unit(benchmark::kMillisecond);
BENCHMARK(searchKeystroke)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(searchAfterDelete)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(selectAll)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(openActionsMenu)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(combineSelected)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(openLogViewer)->Arg(6)->Arg(20)->ArgName("sizeMB")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(attachFile)->Arg(1)->Arg(100)->Arg(5000)->ArgName("sizeMB")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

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
