#include "model/Store.h"
#include "ui/settings/DictionaryEntryListModel.h"
#include "voice/DictionaryViewModel.h"

#include <QTemporaryDir>
#include <QtTest>

// The dictionary's search, typed into faster than it answers, over the real
// store and view model: a search that finishes on its thread just as the
// window asks for its answer must neither crash nor show an older text's rows.
// QUILLOVANE_SEARCHES sets how many searches a run types (the busy run types
// more).
class TestDictionarySearchRace : public QObject
{
    Q_OBJECT

private slots:
    void everySearchTypedSettlesOnTheNewestText()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        auto opened = Store::open(folder.filePath(QStringLiteral("notes.sqlite")));
        QVERIFY(opened);
        std::unique_ptr<Store> store = std::move(*opened);
        DictionaryViewModel dictionary(*store, nullptr);
        QTRY_VERIFY(!dictionary.isReading());
        // Small enough that a search ends about when it is asked for.
        const QStringList sources{QStringLiteral("teh"), QStringLiteral("adn"), QStringLiteral("Teh"),
                                  QStringLiteral("ten"), QStringLiteral("xyz"), QStringLiteral("tad")};
        for (const QString &source : sources)
            QVERIFY(dictionary.addEntry(source, QStringLiteral("x"), false, true));
        DictionaryEntryListModel model(dictionary);
        QSignalSpy settled(&model, &DictionaryEntryListModel::searchSettled);

        bool ok = false;
        int searches = qEnvironmentVariableIntValue("QUILLOVANE_SEARCHES", &ok);
        if (!ok || searches <= 0)
            searches = 20000;
        // A wider text, a narrower one, another, none: each search path in turn.
        const QStringList texts{QStringLiteral("t"), QStringLiteral("te"), QStringLiteral("ad"), QString()};
        for (int i = 0; i < searches; ++i) {
            model.setFilterText(texts.at(i % texts.size()));
            if (i % 64 == 0)
                QCoreApplication::processEvents();
        }
        // The last text typed is the one shown, and it stays so.
        model.setFilterText(QStringLiteral("te"));
        QTRY_VERIFY_WITH_TIMEOUT(!model.isSearching(), 60000);
        const auto shown = [&] {
            QStringList words;
            for (int row = 0; row < model.rowCount(); ++row)
                words.append(model.index(row, DictionaryEntryListModel::sourceColumn).data(Qt::EditRole).toString());
            return words;
        };
        const QStringList found{QStringLiteral("teh"), QStringLiteral("Teh"), QStringLiteral("ten")};
        QCOMPARE(shown(), found);
        QTest::qWait(100);
        QCOMPARE(shown(), found);
        QCOMPARE(model.filterText(), QStringLiteral("te"));
        QVERIFY(!settled.isEmpty());
    }
};

QTEST_MAIN(TestDictionarySearchRace)
#include "TestDictionarySearchRace.moc"
