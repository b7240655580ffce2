#include "FakeVoiceSettings.h"
#include "FutureWait.h"
#include "StdoutCapture.h"
#include "StoreFaults.h"

#include "model/Store.h"
#include "voice/DictionaryCsv.h"
#include "voice/DictionaryViewModel.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <future>

#include <sys/stat.h>

class TestDictionaryViewModel : public QObject
{
    Q_OBJECT

    struct Rig {
        QTemporaryDir dir;
        std::unique_ptr<Store> store;
        FakeVoiceSettings settings;
        std::unique_ptr<DictionaryViewModel> dictionary;

        QString path() const { return dir.filePath(QStringLiteral("test.store")); }
    };

    enum class Read { landed, underWay };

    // Entries stored with creation times one minute apart, in the given order;
    // the dictionary has read them unless asked for its read under way.
    static std::unique_ptr<Rig> rig(const QList<DictionaryEntry> &entries = {}, Read read = Read::landed)
    {
        auto r = std::make_unique<Rig>();
        auto opened = Store::open(r->path());
        if (!opened)
            qFatal("no store");
        r->store = std::move(*opened);
        const QDateTime start(QDate(2025, 1, 1), QTime(9, 0));
        const auto written = r->store->write([&](StoreTransaction &tx) {
            for (qsizetype i = 0; i < entries.size(); ++i) {
                DictionaryEntry entry = entries.at(i);
                entry.dateCreated = start.addSecs(60 * i);
                tx.insert(entry);
            }
        });
        if (!written)
            qFatal("no entries");
        r->dictionary = std::make_unique<DictionaryViewModel>(*r->store, &r->settings);
        if (read == Read::landed && !readLands(*r->dictionary))
            qFatal("the entries were never read");
        return r;
    }

    // Runs the event loop until the entries read have come, and every import.
    static bool readLands(DictionaryViewModel &dictionary)
    {
        return QTest::qWaitFor([&] { return !dictionary.isReading() && !dictionary.importing(); }, 15000);
    }

    // What a transcription finished now gets, applied on a thread of its own
    // as the transcription applies it; waited for without turning the event
    // loop, so that nothing the dictionary hands the window arrives meanwhile.
    static QString replacedElsewhere(const DictionaryViewModel &dictionary, const QString &text)
    {
        return std::async(std::launch::async, dictionary.replacementsNow(), text).get();
    }

    static QStringList sources(const QList<DictionaryEntry> &entries)
    {
        QStringList out;
        for (const DictionaryEntry &e : entries)
            out.append(e.sourceWord);
        return out;
    }

    // Rows "w0", "w1", … in file order; their source words go on `sources` too.
    static QList<DictionaryCsv::Row> numberedRows(int count, QStringList &sources)
    {
        QList<DictionaryCsv::Row> rows;
        for (int i = 0; i < count; ++i) {
            rows.append({QStringLiteral("w%1").arg(i), QStringLiteral("t"), false, true});
            sources.append(rows.last().sourceWord);
        }
        return rows;
    }

    static QString writeFile(const QTemporaryDir &dir, const QByteArray &bytes)
    {
        const QString path = dir.filePath(QStringLiteral("import.csv"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the import file");
        return path;
    }

    // Starts an import and runs the event loop until its outcome is there.
    static QString importAndWait(DictionaryViewModel &dictionary, const QString &path)
    {
        if (!dictionary.importFile(path))
            return QStringLiteral("refused");
        if (!QTest::qWaitFor([&] { return !dictionary.importing(); }, 15000))
            return QStringLiteral("still importing");
        return dictionary.importOutcome();
    }

    static DictionaryEntry entry(const QString &from, const QString &to, bool caseSensitive = false, bool enabled = true)
    {
        return DictionaryEntry(from, to, caseSensitive, enabled);
    }

private slots:
    void replacements_data()
    {
        QTest::addColumn<QList<DictionaryEntry>>("entries");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("ignoring case") << QList{entry("mac os", "macOS")} << "Mac OS and MAC OS"
                                       << "macOS and macOS";
        QTest::newRow("exact case") << QList{entry("mac os", "macOS", true)} << "Mac OS and mac os"
                                    << "Mac OS and macOS";
        QTest::newRow("no word bounds") << QList{entry("cat", "dog")} << "concatenate"
                                        << "condogenate";
        QTest::newRow("chained, oldest first") << QList{entry("colour", "color"), entry("color", "hue")} << "colour"
                                               << "hue";
        QTest::newRow("chained the other way") << QList{entry("color", "hue"), entry("colour", "color")} << "colour"
                                               << "color";
        QTest::newRow("no overlaps") << QList{entry("aa", "b")} << "aaa"
                                     << "ba";
        QTest::newRow("disabled entry") << QList{entry("teh", "the", false, false)} << "teh"
                                        << "teh";
        QTest::newRow("empty source") << QList{entry("", "x"), entry("", "")} << "abc"
                                      << "abc";
        QTest::newRow("target contains source") << QList{entry("a", "aa")} << "banana"
                                                << "baanaanaa";
        QTest::newRow("canonically equivalent") << QList{entry(QStringLiteral("caf\u00e9"), "coffee")}
                                                << QStringLiteral("cafe\u0301 time") << "coffee time";
    }

    void replacements()
    {
        QFETCH(QList<DictionaryEntry>, entries);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const auto r = rig(entries);
        QCOMPARE(r->dictionary->applyReplacements(text), expected);
    }

    void theSettingsSwitchDecides_data()
    {
        QTest::addColumn<std::optional<bool>>("enabled");
        QTest::addColumn<QString>("expected");
        QTest::newRow("off") << std::optional(false) << "teh";
        QTest::newRow("on") << std::optional(true) << "the";
        QTest::newRow("unset") << std::optional<bool>() << "the";
    }

    void theSettingsSwitchDecides()
    {
        QFETCH(std::optional<bool>, enabled);
        QFETCH(QString, expected);
        const auto r = rig({entry("teh", "the")});
        r->settings.dictionary = enabled;
        QCOMPARE(r->dictionary->applyReplacements(QStringLiteral("teh")), expected);
    }

    void addedAndImportedEntriesComeLast()
    {
        const auto r = rig({entry("old", "older")});
        QSignalSpy changed(r->store.get(), &Store::changed);
        QVERIFY(r->dictionary->addEntry(QString(), QString(), false, true));
        QCOMPARE(changed.size(), 1);
        QVERIFY(r->dictionary->importEntries(
            {{"one", "1", false, true}, {"two", "2", true, false}, {"one", "uno", false, true}}));
        // One transaction for the whole import.
        QCOMPARE(changed.size(), 2);
        QStringList sources;
        for (const DictionaryEntry &e : r->dictionary->entries())
            sources.append(e.sourceWord);
        QCOMPARE(sources, QStringList({"old", "", "one", "two", "one"}));
        QCOMPARE(r->dictionary->entries().at(3).isCaseSensitive, true);
        QCOMPARE(r->dictionary->entries().at(3).isEnabled, false);
        // The empty entry from "Add Entry" changes nothing; the first "one" wins.
        QCOMPARE(r->dictionary->applyReplacements(QStringLiteral("one two")), QStringLiteral("1 two"));
    }

    void flagsChangeOnlyTheRowsGiven()
    {
        const auto r = rig({entry("a", "1"), entry("b", "2"), entry("c", "3")});
        const QList<DictionaryEntry> shown = {r->dictionary->entries().at(0), r->dictionary->entries().at(2)};
        QVERIFY(r->dictionary->setEnabled(shown, false));
        QVERIFY(r->dictionary->setCaseSensitive({r->dictionary->entries().at(1)}, true));
        QCOMPARE(r->dictionary->applyReplacements(QStringLiteral("abc B")), QStringLiteral("a2c B"));
        QVERIFY(r->dictionary->entries().at(0).dateModified > r->dictionary->entries().at(0).dateCreated);
    }

    void editsAndDeletionsKeepTheOrder()
    {
        const auto r = rig({entry("colour", "color"), entry("color", "hue")});
        DictionaryEntry first = r->dictionary->entries().at(0);
        first.targetWord = QStringLiteral("colr");
        QVERIFY(r->dictionary->updateEntry(first));
        QCOMPARE(r->dictionary->entries().at(0).targetWord, QStringLiteral("colr"));
        QCOMPARE(r->dictionary->applyReplacements(QStringLiteral("colour color")), QStringLiteral("colr hue"));
        QVERIFY(r->dictionary->deleteEntries({r->dictionary->entries().at(1).id}));
        QCOMPARE(r->dictionary->entries().size(), 1);
    }

    // Typing into a word writes that entry and announces its row; nothing is
    // read back from the store, so a keystroke costs the same at any size.
    void anEditAnnouncesItsRowOnly()
    {
        const auto r = rig({entry("a", "1"), entry("b", "2"), entry("c", "3")});
        QSignalSpy all(r->dictionary.get(), &DictionaryViewModel::entriesChanged);
        QSignalSpy one(r->dictionary.get(), &DictionaryViewModel::entryChanged);
        DictionaryEntry edited = r->dictionary->entries().at(1);
        edited.sourceWord = QStringLiteral("bb");
        QVERIFY(r->dictionary->updateEntry(edited, 1));
        QCOMPARE(all.size(), 0);
        QCOMPARE(one.size(), 1);
        QCOMPARE(one.first().at(0).value<qsizetype>(), 1);
        QCOMPARE(one.first().at(1).value<DictionaryEntry>().sourceWord, QStringLiteral("b"));
        QCOMPARE(sources(r->dictionary->entries()), QStringList({"a", "bb", "c"}));
        QCOMPARE(sources(*r->store->fetchDictionaryEntries()), QStringList({"a", "bb", "c"}));
        // A wrong row is only a hint: the entry is found by its id.
        edited.sourceWord = QStringLiteral("bbb");
        QVERIFY(r->dictionary->updateEntry(edited, 0));
        QCOMPARE(one.last().at(0).value<qsizetype>(), 1);
        QCOMPARE(sources(r->dictionary->entries()), QStringList({"a", "bbb", "c"}));
    }

    // Imported entries follow the older ones in file order, an entry added
    // afterwards comes after them, and no date lies ahead of the clock; the
    // store, read afresh, agrees with the list in memory.
    void importedEntriesKeepFileOrderAndDates()
    {
        const auto r = rig({entry("old", "older")});
        QStringList expected = {QStringLiteral("old")};
        const QList<DictionaryCsv::Row> rows = numberedRows(3000, expected);
        QTemporaryDir dir;
        QCOMPARE(importAndWait(*r->dictionary, writeFile(dir, DictionaryCsv::write(rows))),
                 QStringLiteral("Successfully imported 3000 entries"));
        QVERIFY(r->dictionary->addEntry(QStringLiteral("added"), QString(), false, true));
        expected.append(QStringLiteral("added"));
        QCOMPARE(sources(r->dictionary->entries()), expected);
        QCOMPARE(sources(*r->store->fetchDictionaryEntries()), expected);
        const QDateTime now = QDateTime::currentDateTime();
        for (const DictionaryEntry &e : r->dictionary->entries()) {
            QVERIFY2(e.dateCreated <= now, qPrintable(e.sourceWord));
            QVERIFY2(e.dateModified <= now, qPrintable(e.sourceWord));
        }
    }

    // The list changes while a file is read: the change stays, and the
    // imported entries go where their moment puts them, before the entry
    // added later.
    void changesWhileAnImportRunsAreKept()
    {
        const auto r = rig({entry("old", "older")});
        QStringList expected = {QStringLiteral("old")};
        const QList<DictionaryCsv::Row> rows = numberedRows(3000, expected);
        expected.append(QStringLiteral("added"));
        QTemporaryDir dir;
        QVERIFY(r->dictionary->importFile(writeFile(dir, DictionaryCsv::write(rows))));
        DictionaryEntry old = r->dictionary->entries().at(0);
        old.targetWord = QStringLiteral("oldest");
        QVERIFY(r->dictionary->updateEntry(old, 0));
        QThread::msleep(5); // a later moment than the import's, without turning the event loop
        QVERIFY(r->dictionary->addEntry(QStringLiteral("added"), QString(), false, true));
        QVERIFY(r->dictionary->importing());
        QVERIFY(QTest::qWaitFor([&] { return !r->dictionary->importing(); }, 15000));
        QCOMPARE(r->dictionary->importOutcome(), QStringLiteral("Successfully imported 3000 entries"));
        QCOMPARE(sources(r->dictionary->entries()), expected);
        QCOMPARE(r->dictionary->entries().at(0).targetWord, QStringLiteral("oldest"));
        QCOMPARE(sources(*r->store->fetchDictionaryEntries()), expected);
    }

    // The import goes on without anyone watching it, and its outcome waits
    // until someone has shown it.
    void importOutcomes_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("added");
        QTest::newRow("inch marks") << QByteArray(
            "Source,Target,Case Sensitive,Enabled\n5\" screen,five inch screen,0,1\n"
            "a,b,0,1\n7\" tablet,seven inch tablet,0,1\nc,d,0,1\n")
                                    << "Successfully imported 4 entries"
                                    << QStringList{"5\" screen", "a", "7\" tablet", "c"};
        QTest::newRow("header only") << QByteArray("Source,Target,Case Sensitive,Enabled\n")
                                     << "Failed to import: CSV file is empty or has no data rows" << QStringList();
        QTest::newRow("bad UTF-8 after good rows")
            << QByteArray("h\nok,ok,0,1\nbad\xff,x,0,1\n") << "Failed to import: Line 3 is not valid UTF-8 text."
            << QStringList();
    }

    void importOutcomes()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, outcome);
        QFETCH(QStringList, added);
        const auto r = rig({entry("keep", "kept")});
        QTemporaryDir dir;
        QCOMPARE(importAndWait(*r->dictionary, writeFile(dir, file)), outcome);
        QCOMPARE(sources(r->dictionary->entries()), QStringList{"keep"} + added);
        QCOMPARE(sources(*r->store->fetchDictionaryEntries()), QStringList{"keep"} + added);
        r->dictionary->acknowledgeImportOutcome();
        QCOMPARE(r->dictionary->importOutcome(), QString());
    }

    void importOfAMissingFileSaysWhy()
    {
        const auto r = rig();
        QTemporaryDir dir;
        const QString outcome = importAndWait(*r->dictionary, dir.filePath(QStringLiteral("gone.csv")));
        QVERIFY2(outcome.startsWith(QStringLiteral("Failed to import: ")) && outcome.size() > 18, qPrintable(outcome));
    }

    void importOfWhatIsNoFileIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a pipe") << "pipe";
        QTest::newRow("a device") << "device";
        QTest::newRow("a folder") << "folder";
    }

    // A pipe would block the read, and the quit that waits for it; a device
    // may never end.
    void importOfWhatIsNoFileIsRefused()
    {
        QFETCH(QString, kind);
        const auto r = rig({entry("keep", "kept")});
        QTemporaryDir dir;
        QString path = dir.filePath(kind);
        if (kind == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == QLatin1String("device"))
            path = QStringLiteral("/dev/zero");
        else
            QVERIFY(QDir().mkpath(path));
        const QString outcome = importAndWait(*r->dictionary, path);
        QCOMPARE(outcome,
                 QStringLiteral("Failed to import: “%1” is not a file that can be imported (it is a folder, a "
                                "device, a pipe or a socket).")
                     .arg(QFileInfo(path).fileName()));
        QCOMPARE(sources(r->dictionary->entries()), QStringList{"keep"});
    }

    void oneImportAtATime()
    {
        const auto r = rig();
        QTemporaryDir dir;
        const QString path = writeFile(dir, "h\na,b,0,1\n");
        QVERIFY(r->dictionary->importFile(path));
        QVERIFY(!r->dictionary->importFile(path));
        QVERIFY(QTest::qWaitFor([&] { return !r->dictionary->importing(); }, 15000));
        QCOMPARE(r->dictionary->entries().size(), 1);
    }

    void importThatCannotBeSavedChangesNothing()
    {
        const auto r = rig({entry("keep", "kept")});
        QVERIFY(breakWrites(r->path(), QStringLiteral("DictionaryEntry")));
        QTemporaryDir dir;
        StdoutCapture console;
        const QString outcome = importAndWait(*r->dictionary, writeFile(dir, "h\na,b,0,1\nc,d,0,1\n"));
        const QStringList lines = console.finish();
        QCOMPARE(outcome,
                 QStringLiteral("Failed to import: The entries could not be saved; the dictionary is unchanged."));
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith(QStringLiteral("Failed to save dictionary entry: ")));
        QCOMPARE(r->dictionary->entries().size(), 1);
        QVERIFY(healWrites(r->path(), QStringLiteral("DictionaryEntry")));
        QCOMPARE(r->store->fetchDictionaryEntries()->size(), 1);
    }

    // A failed save leaves the store and the list as they were and says so once.
    void aFailedSaveChangesNothing()
    {
        const auto r = rig({entry("keep", "kept")});
        QVERIFY(breakWrites(r->path(), QStringLiteral("DictionaryEntry")));
        StdoutCapture console;
        QVERIFY(!r->dictionary->importEntries({{"a", "b", false, true}, {"c", "d", false, true}}));
        QVERIFY(!r->dictionary->addEntry(QStringLiteral("x"), QStringLiteral("y"), false, true));
        const QStringList lines = console.finish();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.first().startsWith(QStringLiteral("Failed to save dictionary entry: ")));
        QCOMPARE(r->dictionary->entries().size(), 1);
        QVERIFY(healWrites(r->path(), QStringLiteral("DictionaryEntry")));
        r->dictionary->fetchEntries();
        QVERIFY(readLands(*r->dictionary));
        QCOMPARE(r->dictionary->entries().size(), 1);
    }

    // Changes made before the entries read at start-up have come, each right
    // after the read has read the store: the list that comes is the store as
    // the change left it, and a transcription finished before it came got
    // every replacement.
    void changesBeforeTheFirstReadLands_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("none: a replacement asked") << "none" << QStringList{"a", "b", "c"};
        QTest::newRow("an entry added") << "add" << QStringList{"a", "b", "c", "added"};
        QTest::newRow("entries imported") << "import" << QStringList{"a", "b", "c", "one", "two"};
        QTest::newRow("a file imported") << "file" << QStringList{"a", "b", "c", "w0", "w1"};
        QTest::newRow("an entry deleted") << "delete" << QStringList{"a", "c"};
    }

    void changesBeforeTheFirstReadLands()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, expected);
        const auto r = rig({entry("a", "1"), entry("b", "2"), entry("c", "3")}, Read::underWay);
        QCOMPARE(replacedElsewhere(*r->dictionary, QStringLiteral("abc")), QStringLiteral("123"));
        QVERIFY(r->dictionary->isReading());
        QCOMPARE(r->dictionary->entryCount(), 0);
        QTemporaryDir dir;
        if (change == QLatin1String("add")) {
            QVERIFY(r->dictionary->addEntry(QStringLiteral("added"), QString(), false, true));
        } else if (change == QLatin1String("import")) {
            QVERIFY(r->dictionary->importEntries({{"one", "1", false, true}, {"two", "2", false, true}}));
        } else if (change == QLatin1String("file")) {
            QStringList words;
            QVERIFY(r->dictionary->importFile(writeFile(dir, DictionaryCsv::write(numberedRows(2, words)))));
        } else if (change == QLatin1String("delete")) {
            QVERIFY(r->dictionary->deleteEntries({r->store->fetchDictionaryEntries()->at(1).id}));
        }
        QVERIFY(readLands(*r->dictionary));
        QCOMPARE(sources(r->dictionary->entries()), expected);
        QCOMPARE(sources(*r->store->fetchDictionaryEntries()), expected);
    }

    // The window may close while the entries are read, with a transcription
    // waiting for them: the quit is not held up, and neither is the transcription.
    void quitWhileTheEntriesAreRead()
    {
        QList<DictionaryEntry> many;
        for (int i = 0; i < 20000; ++i)
            many.append(entry(QStringLiteral("w%1").arg(i), QStringLiteral("t")));
        auto r = rig(many, Read::underWay);
        auto waiting = std::async(std::launch::async, r->dictionary->replacementsNow(), QStringLiteral("w1 x"));
        r->dictionary.reset();
        QCOMPARE(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const QString replaced = waiting.get();
        QVERIFY2(replaced == QStringLiteral("t x") || replaced == QStringLiteral("w1 x"), qPrintable(replaced));
    }

    // An export asked while the entries are still read, with the quit coming
    // right after it: the read is cut short, and the file the person chose
    // keeps every byte it had. An export that got the whole list writes it all.
    void anExportCutShortLeavesTheFileAsItWas()
    {
        constexpr int stored = 100000;
        QList<DictionaryEntry> many;
        for (int i = 0; i < stored; ++i)
            many.append(entry(QStringLiteral("w%1").arg(i), QStringLiteral("t")));
        auto r = rig(many, Read::underWay);
        const QString chosen = r->dir.filePath(QStringLiteral("chosen.csv"));
        const QByteArray before = QByteArrayLiteral("Source,Target,Case Sensitive,Enabled\nkept,as it was,0,1\n");
        int cutShort = 0;
        for (int round = 0; round < 5 && cutShort == 0; ++round) {
            {
                QFile file(chosen);
                QVERIFY(file.open(QIODevice::WriteOnly) && file.write(before) == before.size());
            }
            if (!r->dictionary)
                r->dictionary = std::make_unique<DictionaryViewModel>(*r->store, &r->settings);
            QVERIFY(r->dictionary->isReading());
            QFuture<DictionaryViewModel::ExportResult> exported = r->dictionary->exportFile(chosen);
            // The quit: the read is stopped, and the export runs before the dictionary goes.
            r->dictionary.reset();
            QVERIFY(exported.isFinished() && exported.resultCount() == 1);
            const DictionaryViewModel::ExportResult result = exported.result();
            QFile file(chosen);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray after = file.readAll();
            if (result.error.isEmpty()) {
                QCOMPARE(result.count, qsizetype(stored));
                QCOMPARE(after.count('\n'), stored + 1);
            } else {
                ++cutShort;
                QCOMPARE(result.error, QStringLiteral("the dictionary could not be read"));
                QVERIFY2(after == before, after.left(200).constData());
            }
        }
        QVERIFY2(cutShort > 0, "no read was cut short");
    }
};

QTEST_GUILESS_MAIN(TestDictionaryViewModel)
#include "TestDictionaryViewModel.moc"
