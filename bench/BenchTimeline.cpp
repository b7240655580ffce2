// The timeline with 100,000 notes: a full fetch, and one edit of a note, which
// writes it and brings the list (and the shown category's list) up to date.

#include "model/Store.h"
#include "notes/CalendarViewModel.h"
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
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
        auto opened = Store::open(dir.filePath(QStringLiteral("bench.store")));
        if (!opened)
            std::abort();
        store = std::move(*opened);
        for (int i = 0; i < 10; ++i)
            categories.append(Category(QStringLiteral("Category %1").arg(i), QStringLiteral("#007AFF")));
        const QDateTime start = QDateTime::currentDateTime().addDays(-400);
        auto written = store->write([&](StoreTransaction &tx) {
            for (const Category &c : categories)
                tx.insert(c);
            for (int i = 0; i < noteCount; ++i) {
                const bool event = i % 5 == 0;
                Note note(event ? QStringLiteral("[ ] buy milk\n[x] call back\n[ ] item %1").arg(i)
                                : QStringLiteral("A note of a few words, number %1, as typed or dictated.").arg(i),
                          start.addSecs(i * 300), std::nullopt, std::nullopt, categories.at(i % 10).id,
                          event ? Note::NoteType::event : Note::NoteType::text);
                if (i % 100 == 0)
                    note.comments.append(Comment(QStringLiteral("a comment"), note.timestamp, note.id));
                tx.insert(note);
            }
        });
        if (!written)
            std::abort();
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
// forth: one store write and the list patched.
void toggleOneNote(benchmark::State &state)
{
    ContentViewModel model(*timeline().store);
    if (state.range(0))
        model.setSelectedCategory(timeline().categories.first());
    const QList<Note> &shown = model.filteredNotes();
    const auto middle = std::find_if(shown.cbegin() + shown.size() / 2, shown.cend(),
                                     [](const Note &n) { return n.isEvent(); });
    const QUuid id = middle->id;
    for (auto _ : state) {
        const auto it = std::find_if(model.allNotes().cbegin(), model.allNotes().cend(),
                                     [&](const Note &n) { return n.id == id; });
        model.toggleEventItem(0, *it);
    }
}

// Six weeks of a note every five minutes: about 12,000 notes.
void calendarFetch(benchmark::State &state)
{
    CalendarViewModel model(*timeline().store);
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
