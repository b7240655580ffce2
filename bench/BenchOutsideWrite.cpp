#include "BenchStores.h"
#include "GuiBlock.h"

#include "model/Store.h"
#include "notes/CalendarViewModel.h"
#include "notes/TimelineZone.h"
#include "notes/ContentViewModel.h"
#include "notes/NotePictures.h"
#include "ui/timeline/ChattingMessageView.h"
#include "ui/timeline/TimelineListModel.h"
#include "ui/timeline/TimelineSelection.h"

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

namespace {

constexpr int outsideNotes = 100000;

// Another process's connection to the same file, writing in one transaction
// while the window stays open.
std::chrono::steady_clock::time_point writeElsewhere(const QString &path, const QDateTime &start)
{
    std::chrono::steady_clock::time_point committed;
    QThread *writer = QThread::create([&] {
        auto store = Store::openWorker(path);
        if (!store)
            std::abort();
        int written = 0;
        const auto done = (*store)->writeInSteps([&](StoreTransaction &tx) -> std::expected<bool, StoreError> {
            for (int end = std::min(outsideNotes, written + 1000); written < end; ++written)
                tx.insert(Note(QStringLiteral("written elsewhere %1").arg(written), start.addMSecs(written)));
            return written < outsideNotes;
        });
        if (!done)
            std::abort();
        committed = std::chrono::steady_clock::now();
    });
    writer->start();
    while (!writer->wait(1))
        QCoreApplication::processEvents();
    delete writer;
    return committed;
}

// An open window over a store of a thousand notes; another process writes
// 100,000 more, newer than all of them. Timed from that commit until the window
// has painted them; the GUI block covers the whole wait.
void outsideWrite(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        auto store = BenchStores::openIn(dir);
        BenchStores::fill(*store, 1000, 4, false);
        ContentViewModel content(*store);
        NotePictures pictures(content.noteList(), *store);
        TimelineZone zone;
        CalendarViewModel calendar(*store, zone);
        TimelineSelection selection(content, pictures);
        ChattingMessageView view(content, pictures, calendar, selection);
        PaintCounter counter;
        view.viewport()->installEventFilter(&counter);
        view.resize(900, 1000);
        view.show();
        GuiBlock settle;
        settle.turnUntil([&] { return counter.paints > 0; });
        const qsizetype before = content.allNotes().size();

        GuiBlock block;
        block.begin();
        const auto committed = writeElsewhere(store->path(), QDateTime::currentDateTime().addSecs(60));
        const bool arrived = block.turnUntil([&] { return content.allNotes().size() == before + outsideNotes; }, 30000);
        const int paints = counter.paints;
        block.turnUntil([&] { return counter.paints > paints; }, 5000);
        const auto shown = std::chrono::steady_clock::now();
        block.end();
        if (!arrived) {
            state.SkipWithError("the notes written elsewhere never arrived");
            return;
        }
        const double ms = std::chrono::duration<double, std::milli>(shown - committed).count();
        state.SetIterationTime(ms / 1000);
        state.counters["shownAfterCommitMs"] = ms;
        block.report(state);
    }
}

} // namespace

BENCHMARK(outsideWrite)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
