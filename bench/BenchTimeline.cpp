// The timeline with 100,000 notes: a full fetch; sending a note and ticking a
// checklist line, each one store write with the lists patched in place; and
// switching the shown category or the events-only filter, which narrows the notes
// in memory. Targets: send and tick within 1 ms, a switch within 20 ms.

#include "BenchStores.h"

#include "model/Store.h"
#include "notes/CalendarViewModel.h"
#include "notes/TimelineZone.h"
#include "notes/ContentViewModel.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

constexpr int noteCount = 100000;

struct Timeline {
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    QList<Category> categories;

    Timeline()
    {
        store = BenchStores::openIn(dir);
        categories = BenchStores::fill(*store, noteCount, 10, true);
    }
};

Timeline &timeline()
{
    static Timeline t;
    return t;
}

void fetchNotes(benchmark::State &state)
{
    ContentViewModel model(*timeline().store);
    for (auto _ : state) {
        model.fetchNotes();
        benchmark::DoNotOptimize(model.filteredNotes().size());
    }
    state.counters["notes"] = double(model.allNotes().size());
}

void fetchNotesOfACategory(benchmark::State &state)
{
    ContentViewModel model(*timeline().store);
    model.setSelectedCategory(timeline().categories.first());
    for (auto _ : state) {
        model.fetchNotes();
        benchmark::DoNotOptimize(model.filteredNotes().size());
    }
    state.counters["shown"] = double(model.filteredNotes().size());
}

// Ticks the first line of a checklist note in the middle of the list, back and
// forth: one store write and the lists patched.
void toggleOneNote(benchmark::State &state)
{
    ContentViewModel model(*timeline().store);
    if (state.range(0))
        model.setSelectedCategory(timeline().categories.first());
    const QList<Note> &shown = model.filteredNotes();
    const auto middle = std::find_if(shown.cbegin() + shown.size() / 2, shown.cend(),
                                     [](const Note &n) { return n.isEvent(); });
    const QUuid id = middle->id;
    for (auto _ : state)
        model.toggleEventItem(0, id);
}

// Sends a note into the shown category (or into none with every note shown):
// one insert and the note put first. The notes sent are deleted untimed.
void sendNote(benchmark::State &state)
{
    ContentViewModel model(*timeline().store);
    std::optional<QUuid> category;
    if (state.range(0)) {
        model.setSelectedCategory(timeline().categories.first());
        category = timeline().categories.first().id;
    }
    // The first write after the 100,000 notes were written folds the store's
    // journal back into the file: a one-off that is not what a send costs.
    const Note warmUp(QStringLiteral("warm-up"), QDateTime::currentDateTime());
    if (!model.insertNewNote(warmUp))
        std::abort();
    model.deleteNote(warmUp.id);
    QSet<QUuid> sent;
    for (auto _ : state) {
        const Note note(QStringLiteral("A new note"), QDateTime::currentDateTime(), std::nullopt, std::nullopt, category);
        if (!model.insertNewNote(note))
            std::abort();
        state.PauseTiming();
        sent.insert(note.id);
        if (sent.size() >= 200) {
            model.deleteNotes(sent);
            sent.clear();
        }
        state.ResumeTiming();
    }
    model.deleteNotes(sent);
}

// Switches between two categories, or the events-only filter on and off.
void switchCategory(benchmark::State &state)
{
    ContentViewModel model(*timeline().store);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        if (state.range(0) == 0)
            model.setSelectedCategory(timeline().categories.at(flip ? 1 : 2));
        else if (state.range(0) == 1)
            model.setSelectedCategory(flip ? std::optional<Category>(timeline().categories.at(1)) : std::nullopt);
        else
            model.setFilterOnlyEvents(flip);
        benchmark::DoNotOptimize(model.filteredNotes().size());
    }
}

// Six weeks of a note every five minutes: about 12,000 notes.
void calendarFetch(benchmark::State &state)
{
    TimelineZone zone;
    CalendarViewModel model(*timeline().store, zone);
    model.setSelectedMonth(QDateTime::currentDateTime().addDays(-200));
    for (auto _ : state) {
        model.fetchNotes();
        benchmark::DoNotOptimize(model.notes(model.selectedMonth().date()).size());
    }
    state.counters["notes"] = double(model.allNotes().size());
}

} // namespace

BENCHMARK(fetchNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(fetchNotesOfACategory)->Unit(benchmark::kMillisecond);
BENCHMARK(toggleOneNote)->Arg(0)->Arg(1)->ArgName("categoryShown")->Unit(benchmark::kMillisecond);
BENCHMARK(sendNote)->Arg(0)->Arg(1)->ArgName("categoryShown")->Unit(benchmark::kMillisecond);
// 0: one category to another, 1: a category and all notes, 2: events only on and off.
BENCHMARK(switchCategory)->Arg(0)->Arg(1)->Arg(2)->ArgName("switch")->Unit(benchmark::kMillisecond);
BENCHMARK(calendarFetch)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    timeline();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
