// The dictionary page: one typed character in a word of a 10,000-entry
// dictionary (target 8 ms, GUI block 8 ms); imports of 100,000 rows (5 MB) and
// of a 50 MB file while the page is shown (GUI block 16 ms, peak memory above
// what the process held before at most 3 times the file); the import of one
// word of 50 MB (GUI block 16 ms); "Add Entry" right
// after a 100,000-row import (GUI block 16 ms); the dictionary made at start-up
// over 100,000 stored entries, until its list holds them all (GUI block 16 ms);
// a keystroke in the search over 100,000 entries, until the table shows what
// the search finds (GUI block 16 ms).
// Each reports guiBlockMs, the longest the GUI thread stopped turning its event
// loop while the action ran.

#include "BenchStores.h"
#include "GuiBlock.h"
#include "ResidentMemory.h"

#include "app/SystemSettingViewModel.h"
#include "model/Store.h"
#include "ui/common/MessageBox.h"
#include "ui/settings/DictionaryEntryListModel.h"
#include "ui/settings/DictionaryPage.h"
#include "voice/DictionaryCsv.h"
#include "voice/DictionaryViewModel.h"

#include <QApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

// A store holding `entryCount` entries, one second apart over the last month.
std::unique_ptr<Store> storeOfEntries(const QTemporaryDir &dir, int entryCount)
{
    auto store = BenchStores::openIn(dir);
    const QDateTime start = QDateTime::currentDateTime().addDays(-30);
    auto written = store->write([&](StoreTransaction &tx) {
        for (int i = 0; i < entryCount; ++i) {
            DictionaryEntry entry(QStringLiteral("source %1").arg(i), QStringLiteral("target %1").arg(i), i % 3 == 0,
                                  true);
            entry.dateCreated = start.addSecs(i);
            tx.insert(entry);
        }
    });
    if (!written)
        std::abort();
    return store;
}

struct World {
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    std::unique_ptr<SystemSettingViewModel> settings;
    std::unique_ptr<DictionaryViewModel> dictionary;
    std::unique_ptr<DictionaryPage> page;

    explicit World(int entryCount)
    {
        store = storeOfEntries(dir, entryCount);
        settings = std::make_unique<SystemSettingViewModel>(*store);
        dictionary = std::make_unique<DictionaryViewModel>(*store, settings.get());
        page = std::make_unique<DictionaryPage>(*settings, *dictionary);
        page->resize(760, 700);
        page->show();
        if (!QTest::qWaitForWindowExposed(page.get())
            || !QTest::qWaitFor([&] { return !dictionary->isReading(); }, 60000))
            std::abort();
        QTest::qWait(20);
    }

    // The file to import, in the world's folder.
    QString writeImportFile(const QByteArray &file) const
    {
        const QString path = dir.filePath(QStringLiteral("import.csv"));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
            std::abort();
        return path;
    }
};

void typeCharacter(benchmark::State &state)
{
    World world(int(state.range(0)));
    auto *table = world.page->findChild<QTableView *>(QStringLiteral("entryTable"));
    const QModelIndex cell = table->model()->index(int(state.range(0) / 2), DictionaryEntryListModel::sourceColumn);
    table->scrollTo(cell);
    table->setCurrentIndex(cell);
    table->edit(cell);
    auto *editor = table->findChild<QLineEdit *>(QStringLiteral("sourceEditor"));
    if (!editor)
        std::abort();
    editor->setFocus();
    QTest::qWait(10);
    QList<double> blocks;
    bool type = true;
    for (auto _ : state) {
        GuiBlock one;
        one.measure([&] {
            QTest::keyClick(editor, type ? Qt::Key_A : Qt::Key_Backspace);
            table->viewport()->repaint();
        });
        type = !type;
        blocks.append(one.longestMs());
    }
    std::sort(blocks.begin(), blocks.end());
    state.counters["guiBlockMs"] = blocks.isEmpty() ? 0 : blocks.last();
    state.counters["guiBlockP99Ms"] = blocks.isEmpty() ? 0 : blocks.at(qsizetype(blocks.size() * 0.99));
    state.counters["guiBlockMedianMs"] = blocks.isEmpty() ? 0 : blocks.at(blocks.size() / 2);
}

QByteArray csvOfRows(qsizetype rows)
{
    QList<DictionaryCsv::Row> out;
    out.reserve(rows);
    for (qsizetype i = 0; i < rows; ++i)
        out.append({QStringLiteral("imported word %1").arg(i), QStringLiteral("its replacement, number %1").arg(i),
                    i % 2 == 0, true});
    return DictionaryCsv::write(out);
}

QByteArray csvOfBytes(qsizetype bytes)
{
    QByteArray file = DictionaryCsv::header.toUtf8() + '\n';
    for (qsizetype i = 0; file.size() < bytes; ++i)
        file += QStringLiteral("imported word %1,\"its replacement, number %1\",%2,1\n").arg(i).arg(i % 2).toUtf8();
    return file;
}

void importFile(benchmark::State &state, const QByteArray &file, int entriesBefore = 1000)
{
    for (auto _ : state) {
        state.PauseTiming();
        World world(entriesBefore);
        const QString path = world.writeImportFile(file);
        QTest::qWait(10);
        const double baseline = residentMb("VmRSS:");
        resetPeakResident();
        GuiBlock block;
        state.ResumeTiming();

        auto *table = world.page->findChild<QTableView *>(QStringLiteral("entryTable"));
        block.begin();
        if (!world.dictionary->importFile(path))
            std::abort();
        // Until the table has every row, however many turns it takes to hear of them.
        if (!block.turnUntil(
                [&] {
                    return !world.dictionary->importing() && table->model()->rowCount() == world.dictionary->entryCount();
                },
                600000))
            std::abort();
        world.page->repaint();
        block.end();

        state.PauseTiming();
        block.report(state);
        state.counters["fileMB"] = file.size() / 1048576.0;
        state.counters["peakAboveBaselineMB"] = residentMb("VmHWM:") - baseline;
        state.counters["peakPerFileSize"] = (residentMb("VmHWM:") - baseline) / (file.size() / 1048576.0);
        state.counters["keptAboveBaselineMB"] = residentMb("VmRSS:") - baseline;
        state.counters["entries"] = double(world.dictionary->entryCount());
        // The page on screen has shown the outcome already.
        if (!MessageBox::lastText().startsWith(QStringLiteral("Successfully"))) {
            state.SkipWithError(qPrintable(MessageBox::lastText()));
            break;
        }
        state.ResumeTiming();
    }
}

// "Add Entry" clicked as soon as a 100,000-row import has finished, until the
// new row is painted and the page has settled.
void addEntryAfterImport(benchmark::State &state)
{
    const QByteArray file = csvOfRows(100000);
    for (auto _ : state) {
        state.PauseTiming();
        World world(1000);
        const QString path = world.writeImportFile(file);
        GuiBlock waiting;
        if (!world.dictionary->importFile(path)
            || !waiting.turnUntil([&] { return !world.dictionary->importing(); }, 600000))
            std::abort();
        auto *add = world.page->findChild<QPushButton *>(QStringLiteral("addEntryButton"));
        if (!add)
            std::abort();
        const qsizetype before = world.dictionary->entryCount();
        GuiBlock block;
        state.ResumeTiming();
        block.begin();
        add->click();
        QElapsedTimer settling;
        settling.start();
        block.turnUntil([&] { return settling.elapsed() >= 100; });
        block.end();
        state.PauseTiming();
        block.report(state);
        state.counters["entries"] = double(world.dictionary->entryCount());
        if (world.dictionary->entryCount() != before + 1)
            state.SkipWithError("no entry was added");
        state.ResumeTiming();
    }
}

// The dictionary as the application makes it at start-up, until its list
// holds every stored entry.
void constructAndRead(benchmark::State &state)
{
    const int entryCount = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const auto store = storeOfEntries(dir, entryCount);
        SystemSettingViewModel settings(*store);
        std::unique_ptr<DictionaryViewModel> dictionary;
        GuiBlock block;
        state.ResumeTiming();
        block.begin();
        dictionary = std::make_unique<DictionaryViewModel>(*store, &settings);
        if (!block.turnUntil([&] { return !dictionary->isReading(); }, 60000) || dictionary->entryCount() != entryCount)
            std::abort();
        block.end();
        state.PauseTiming();
        block.report(state);
        state.counters["entries"] = double(dictionary->entryCount());
        dictionary.reset();
        state.ResumeTiming();
    }
}

// Keystrokes in the search field, each until the table shows the rows its
// text finds: the search grows one "9" at a time, shrinks again and is
// cleared, so that each step shows another number of rows.
void searchKeystroke(benchmark::State &state)
{
    const int entryCount = int(state.range(0));
    World world(entryCount);
    auto *search = world.page->findChild<QLineEdit *>(QStringLiteral("searchField"));
    auto *table = world.page->findChild<QTableView *>(QStringLiteral("entryTable"));
    if (!search || !table)
        std::abort();
    const QStringList texts = {QStringLiteral("9"),  QStringLiteral("99"), QStringLiteral("999"),
                               QStringLiteral("99"), QStringLiteral("9"),  QString()};
    QList<int> found;
    for (const QString &text : texts) {
        int rows = 0;
        for (int i = 0; i < entryCount; ++i)
            rows += text.isEmpty() || QString::number(i).contains(text);
        found.append(rows);
    }
    search->setFocus();
    QList<double> blocks;
    qsizetype step = 0;
    for (auto _ : state) {
        const qsizetype at = step++ % texts.size();
        const QString &text = texts.at(at);
        GuiBlock one;
        one.begin();
        if (text.size() > search->text().size())
            QTest::keyClick(search, Qt::Key_9);
        else
            QTest::keyClick(search, Qt::Key_Backspace);
        if (!one.turnUntil([&] { return table->model()->rowCount() == found.at(at); }, 60000))
            std::abort();
        table->viewport()->repaint();
        one.end();
        blocks.append(one.longestMs());
    }
    std::sort(blocks.begin(), blocks.end());
    state.counters["entries"] = entryCount;
    state.counters["guiBlockMs"] = blocks.isEmpty() ? 0 : blocks.last();
    state.counters["guiBlockMedianMs"] = blocks.isEmpty() ? 0 : blocks.at(blocks.size() / 2);
}

// One row whose source is a single word of 50 MB, into an empty dictionary so
// that its row is in view: what the table shows of it must not cost what the
// whole word does.
QByteArray csvOfOneLongWord(qsizetype bytes)
{
    QByteArray word(bytes, 'w');
    for (qsizetype at = 0; at < bytes; at += 7)
        word[at] = char('a' + at % 26);
    return DictionaryCsv::header.toUtf8() + '\n' + word + ",short,0,1\n";
}

void importRows(benchmark::State &state)
{
    importFile(state, csvOfRows(state.range(0)));
}

void importFiftyMegabytes(benchmark::State &state)
{
    importFile(state, csvOfBytes(50 * 1024 * 1024));
}

void importOneLongWord(benchmark::State &state)
{
    importFile(state, csvOfOneLongWord(50 * 1024 * 1024), 0);
}

} // namespace

BENCHMARK(typeCharacter)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(searchKeystroke)->Arg(100000)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(importRows)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(importFiftyMegabytes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(importOneLongWord)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(addEntryAfterImport)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(constructAndRead)->Arg(100000)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The import's alert would wait for a click.
    MessageBox::setAutoAnswer(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
