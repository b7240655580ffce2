#include "StoreFixture.h"

#include "ai/AIPromptViewModel.h"
#include "ai/PromptMenuViewModel.h"

#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

namespace {

QStringList titles(const QList<AIPrompt> &list)
{
    QStringList out;
    for (const AIPrompt &p : list)
        out << p.title;
    return out;
}

} // namespace

class TestPromptMenuViewModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<StoreFixture> m_fixture;
    std::unique_ptr<QSettings> m_defaults;
    std::unique_ptr<AIPromptViewModel> m_library;
    std::unique_ptr<PromptMenuViewModel> m_menu;

private slots:
    void init()
    {
        m_fixture = std::make_unique<StoreFixture>();
        QVERIFY(m_fixture->isValid());
        m_defaults = std::make_unique<QSettings>(m_fixture->dirPath() + QStringLiteral("/defaults.ini"),
                                                 QSettings::IniFormat);
        m_library = std::make_unique<AIPromptViewModel>(m_fixture->store(), m_defaults.get());
        m_menu = std::make_unique<PromptMenuViewModel>(m_library.get());
    }

    void filtering_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("searchText");

        const QStringList all{"Paragraph Summary", "Bullet Points Summary", "Refine Note Text",
                              "Polish Note Text",  "Generate To-do List",   "Write as an Email"};
        QTest::newRow("slash alone") << "/" << all << "";
        QTest::newRow("anywhere in the title, any case")
            << "/SUMM" << QStringList{"Paragraph Summary", "Bullet Points Summary"} << "SUMM";
        QTest::newRow("middle of a title")
            << "/note t" << QStringList{"Refine Note Text", "Polish Note Text"} << "note t";
        QTest::newRow("blank after the slash is kept")
            << "/ Summary" << QStringList{"Paragraph Summary", "Bullet Points Summary"} << " Summary";
        QTest::newRow("leading blank is no menu") << " /Summary" << QStringList{} << "";
        QTest::newRow("no match") << "/zebra" << QStringList{} << "zebra";
        QTest::newRow("after a pick") << "/[Paragraph Summary] text" << QStringList{} << "[Paragraph Summary] text";
    }

    void filtering()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, offered);
        QFETCH(QString, searchText);

        m_menu->handleTextChange(text);
        QCOMPARE(titles(m_menu->filteredPrompts()), offered);
        QCOMPARE(m_menu->showPromptMenu(), !offered.isEmpty());
        QCOMPARE(m_menu->searchText(), searchText);
        QCOMPARE(m_menu->selectedPromptIndex(), 0);
    }

    void disabledPromptsAreNeverOffered()
    {
        m_library->togglePromptEnabled(m_library->prompts().first());
        m_menu->handleTextChange(QStringLiteral("/Paragraph"));
        QVERIFY(!m_menu->showPromptMenu());
        m_menu->handleTextChange(QStringLiteral("/"));
        QCOMPARE(m_menu->filteredPrompts().size(), 5);
        QVERIFY(!titles(m_menu->filteredPrompts()).contains(QStringLiteral("Paragraph Summary")));
    }

    void everyTextChangeResetsTheHighlight()
    {
        m_menu->handleTextChange(QStringLiteral("/"));
        m_menu->moveSelectionDown();
        m_menu->moveSelectionDown();
        QCOMPARE(m_menu->selectedPromptIndex(), 2);
        m_menu->handleTextChange(QStringLiteral("/"));
        QCOMPARE(m_menu->selectedPromptIndex(), 0);
    }

    void selectionIsClampedToTheList()
    {
        m_menu->handleTextChange(QStringLiteral("/summ"));
        QCOMPARE(m_menu->filteredPrompts().size(), 2);
        m_menu->moveSelectionUp();
        QCOMPARE(m_menu->selectedPromptIndex(), 0);
        m_menu->moveSelectionDown();
        m_menu->moveSelectionDown();
        m_menu->moveSelectionDown();
        QCOMPARE(m_menu->selectedPromptIndex(), 1);
        m_menu->moveSelectionUp();
        m_menu->moveSelectionUp();
        QCOMPARE(m_menu->selectedPromptIndex(), 0);
    }

    void hiddenMenuIgnoresArrows()
    {
        m_menu->handleTextChange(QStringLiteral("/zebra"));
        m_menu->moveSelectionDown();
        QCOMPARE(m_menu->selectedPromptIndex(), 0);
        m_menu->moveSelectionUp();
        QCOMPARE(m_menu->selectedPromptIndex(), 0);
    }

    void selectPrompt_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("picked");
        QTest::newRow("first") << 0 << true;
        QTest::newRow("last") << 1 << true;
        QTest::newRow("negative") << -1 << false;
        QTest::newRow("one past the end") << 2 << false;
    }

    void selectPrompt()
    {
        QFETCH(int, index);
        QFETCH(bool, picked);

        QStringList received;
        m_menu->setOnPromptSelected([&](const AIPrompt &p) { received << p.title; });
        m_menu->handleTextChange(QStringLiteral("/summ"));
        m_menu->setTextEditorPosition(QPointF(12, 40));
        const QList<AIPrompt> offered = m_menu->filteredPrompts();
        m_menu->selectPrompt(index);
        if (picked) {
            QCOMPARE(received, QStringList{offered.at(index).title});
            QVERIFY(!m_menu->showPromptMenu());
            QVERIFY(m_menu->filteredPrompts().isEmpty());
            QCOMPARE(m_menu->searchText(), QString());
            QCOMPARE(m_menu->textEditorPosition(), QPointF(0, 0));
        } else {
            QVERIFY(received.isEmpty());
            QVERIFY(m_menu->showPromptMenu());
            QCOMPARE(m_menu->filteredPrompts().size(), 2);
            QCOMPARE(m_menu->textEditorPosition(), QPointF(12, 40));
        }
    }

    void pickWithoutHandlerOnlyHides()
    {
        m_menu->handleTextChange(QStringLiteral("/"));
        m_menu->selectPrompt(3);
        QVERIFY(!m_menu->showPromptMenu());
    }

    void lastHandlerWins()
    {
        QString owner;
        m_menu->setOnPromptSelected([&](const AIPrompt &) { owner = QStringLiteral("composer"); });
        m_menu->setOnPromptSelected([&](const AIPrompt &) { owner = QStringLiteral("ask-ai"); });
        m_menu->handleTextChange(QStringLiteral("/"));
        m_menu->selectPrompt(0);
        QCOMPARE(owner, QStringLiteral("ask-ai"));
    }

    void libraryGoneOffersNothing()
    {
        m_library.reset();
        m_menu->handleTextChange(QStringLiteral("/sum"));
        QVERIFY(!m_menu->showPromptMenu());
        QVERIFY(m_menu->filteredPrompts().isEmpty());
        QCOMPARE(m_menu->searchText(), QStringLiteral("sum"));
    }

    // Views redraw on the notices, so a reset announces every property even when
    // the menu was hidden already.
    void hidingAnnouncesEveryReset()
    {
        QSignalSpy show(m_menu.get(), &PromptMenuViewModel::showPromptMenuChanged);
        QSignalSpy index(m_menu.get(), &PromptMenuViewModel::selectedPromptIndexChanged);
        QSignalSpy search(m_menu.get(), &PromptMenuViewModel::searchTextChanged);
        QSignalSpy filtered(m_menu.get(), &PromptMenuViewModel::filteredPromptsChanged);
        QSignalSpy position(m_menu.get(), &PromptMenuViewModel::textEditorPositionChanged);
        m_menu->handleTextChange(QStringLiteral("plain text"));
        QCOMPARE(show.count(), 1);
        QCOMPARE(index.count(), 1);
        QCOMPARE(search.count(), 1);
        QCOMPARE(filtered.count(), 1);
        QCOMPARE(position.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPromptMenuViewModel)
#include "TestPromptMenuViewModel.moc"
