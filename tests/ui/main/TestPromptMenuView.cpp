#include "AppFixture.h"
#include "AppScreens.h"
#include "StdoutCapture.h"
#include "UiTestEnvironment.h"
#include "WidgetFinder.h"

#include "ui/main/AskAIView.h"
#include "ui/main/CategoryDetailView.h"
#include "ui/main/PromptMenuView.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// A window with a text field that keeps the focus, as a composer does, a button
// elsewhere and the menu laid over them.
struct Host {
    explicit Host(PromptMenuViewModel &viewModel)
        : field(new QLineEdit(&window))
        , other(new QPushButton(QStringLiteral("Other"), &window))
        , menu(new PromptMenuView(viewModel, &window))
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addStretch(1);
        layout->addWidget(other);
        layout->addWidget(field);
        window.resize(700, 600);
        window.show();
        QApplication::setActiveWindow(&window);
        field->setFocus();
        menu->setGeometry(25, 10, 500, 280);
        menu->show();
        menu->raise();
    }
    QWidget window;
    QLineEdit *field;
    QPushButton *other;
    PromptMenuView *menu;
};

} // namespace

class TestPromptMenuView : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetDialogSeams(); }

    void keysMoveAndPickWhileTheFieldKeepsFocus_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<Qt::KeyboardModifiers>("lastModifiers");
        QTest::addColumn<bool>("stillOpen");
        QTest::addColumn<int>("highlighted");
        QTest::addColumn<int>("picked");
        QTest::newRow("escape closes without picking")
            << QList<int>{Qt::Key_Escape} << Qt::KeyboardModifiers() << false << 0 << -1;
        QTest::newRow("down then return picks the second")
            << QList<int>{Qt::Key_Down, Qt::Key_Return} << Qt::KeyboardModifiers() << false << 0 << 1;
        QTest::newRow("up on the first row stays")
            << QList<int>{Qt::Key_Up} << Qt::KeyboardModifiers() << true << 0 << -1;
        QTest::newRow("down past the last row stays")
            << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down,
                          Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}
            << Qt::KeyboardModifiers() << true << -2 << -1;
        QTest::newRow("keypad enter picks")
            << QList<int>{Qt::Key_Enter} << Qt::KeyboardModifiers(Qt::KeypadModifier) << false << 0 << 0;
        QTest::newRow("shift return is the composer's")
            << QList<int>{Qt::Key_Return} << Qt::KeyboardModifiers(Qt::ShiftModifier) << true << 0 << -1;
        QTest::newRow("control return is the composer's")
            << QList<int>{Qt::Key_Return} << Qt::KeyboardModifiers(Qt::ControlModifier) << true << 0 << -1;
        QTest::newRow("alt return is the composer's")
            << QList<int>{Qt::Key_Return} << Qt::KeyboardModifiers(Qt::AltModifier) << true << 0 << -1;
    }

    void keysMoveAndPickWhileTheFieldKeepsFocus()
    {
        QFETCH(QList<int>, keys);
        QFETCH(Qt::KeyboardModifiers, lastModifiers);
        QFETCH(bool, stillOpen);
        QFETCH(int, highlighted);
        QFETCH(int, picked);
        AppFixture f;
        QStringList pickedTitles;
        f.promptMenu().setOnPromptSelected([&](const AIPrompt &prompt) { pickedTitles.append(prompt.title); });
        f.promptMenu().handleTextChange(QStringLiteral("/"));
        const QList<AIPrompt> offered = f.promptMenu().filteredPrompts();
        QVERIFY(offered.size() >= 3);
        Host host(f.promptMenu());
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        FIND_CHILD(list, QListView, host.menu, "promptList");
        QAbstractItemModelTester tester(list->model());

        StdoutCapture console;
        for (int i = 0; i < keys.size(); ++i) {
            const bool last = i == keys.size() - 1;
            QTest::keyClick(host.field, Qt::Key(keys.at(i)), last ? lastModifiers : Qt::KeyboardModifiers());
            QCoreApplication::processEvents();
        }
        const QStringList lines = console.finish();
        QCOMPARE(f.promptMenu().showPromptMenu(), stillOpen);
        if (highlighted == -2)
            highlighted = int(offered.size()) - 1;
        if (stillOpen)
            QCOMPARE(f.promptMenu().selectedPromptIndex(), highlighted);
        QCOMPARE(pickedTitles, picked < 0 ? QStringList() : QStringList{offered.at(picked).title});
        if (picked >= 0)
            QVERIFY(lines.contains(QStringLiteral("Enter key pressed, selectedIndex: %1").arg(picked)));
        QVERIFY(host.field->hasFocus());
    }

    void keysAreLeftAloneWhileTheWindowIsInactiveOrTheMenuClosed()
    {
        AppFixture f;
        f.promptMenu().handleTextChange(QStringLiteral("/"));
        Host host(f.promptMenu());
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        QWidget elsewhere;
        elsewhere.show();
        QApplication::setActiveWindow(&elsewhere);
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        QTest::keyClick(host.field, Qt::Key_Down);
        QCoreApplication::processEvents();
        QCOMPARE(f.promptMenu().selectedPromptIndex(), 0);

        QApplication::setActiveWindow(&host.window);
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        f.promptMenu().hidePromptMenu();
        host.field->setText(QStringLiteral("typed"));
        QTest::keyClick(host.field, Qt::Key_Backspace);
        QTest::keyClick(host.field, Qt::Key_Escape);
        QCoreApplication::processEvents();
        QCOMPARE(host.field->text(), QStringLiteral("type"));
    }

    void clickOutsideClosesAndStillReachesItsTarget()
    {
        AppFixture f;
        f.promptMenu().handleTextChange(QStringLiteral("/"));
        Host host(f.promptMenu());
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        QSignalSpy clicked(host.other, &QPushButton::clicked);
        QTest::mouseClick(host.other, Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(clicked.count(), 1);
        QVERIFY(!f.promptMenu().showPromptMenu());
    }

    void clickOnARowPicksThatRow()
    {
        AppFixture f;
        QStringList picked;
        f.promptMenu().setOnPromptSelected([&](const AIPrompt &prompt) { picked.append(prompt.title); });
        f.promptMenu().handleTextChange(QStringLiteral("/"));
        const QList<AIPrompt> offered = f.promptMenu().filteredPrompts();
        Host host(f.promptMenu());
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        FIND_CHILD(list, QListView, host.menu, "promptList");
        const QRect third = list->visualRect(list->model()->index(2, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third.center());
        QCoreApplication::processEvents();
        QCOMPARE(picked, QStringList{offered.at(2).title});
        QVERIFY(!f.promptMenu().showPromptMenu());
    }

    void settingsLinkClosesTheMenuAndAsksForThePromptSettings()
    {
        AppFixture f;
        f.promptMenu().handleTextChange(QStringLiteral("/"));
        Host host(f.promptMenu());
        QSignalSpy requested(host.menu, &PromptMenuView::promptSettingsRequested);
        FIND_CHILD(link, QPushButton, host.menu, "settingsLinkButton");
        QCOMPARE(link->text(), QStringLiteral("Settings"));
        link->click();
        QCOMPARE(requested.count(), 1);
        QVERIFY(!f.promptMenu().showPromptMenu());
    }

    void movingTheHighlightKeepsItInView()
    {
        AppFixture f;
        for (int i = 0; i < 20; ++i) {
            AIPrompt prompt(QStringLiteral("Prompt %1").arg(i), QStringLiteral("text"));
            QVERIFY(f.store().insert(prompt));
        }
        f.prompts().fetchPrompts();
        f.promptMenu().handleTextChange(QStringLiteral("/prompt"));
        QCOMPARE(f.promptMenu().filteredPrompts().size(), 20);
        Host host(f.promptMenu());
        QVERIFY(QTest::qWaitForWindowActive(&host.window));
        FIND_CHILD(list, QListView, host.menu, "promptList");
        for (int i = 0; i < 15; ++i)
            QTest::keyClick(host.field, Qt::Key_Down);
        QCoreApplication::processEvents();
        QCOMPARE(f.promptMenu().selectedPromptIndex(), 15);
        const QRect highlighted = list->visualRect(list->model()->index(15, 0));
        QVERIFY(list->viewport()->rect().contains(highlighted.center()));
    }

    // Each screen lays the menu over its composer at offsets of its own, from
    // where the composer reported its editor; the Ask-AI screen prints each placement.
    void screensPlaceTheMenuAboveTheEditor_data()
    {
        QTest::addColumn<bool>("askAI");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("above");
        QTest::newRow("category screen") << false << 25 << 350;
        QTest::newRow("Ask-AI screen") << true << 40 << 300;
    }

    void screensPlaceTheMenuAboveTheEditor()
    {
        QFETCH(bool, askAI);
        QFETCH(int, left);
        QFETCH(int, above);
        AppFixture f;
        MainViewModels viewModels = AppScreens::mainViewModels(f.app());
        std::unique_ptr<QWidget> screen;
        if (askAI)
            screen = std::make_unique<AskAIView>(f.aiChattingInput(), f.services(), f.promptMenu(), f.settings());
        else
            screen = std::make_unique<CategoryDetailView>(viewModels);
        screen->resize(900, 800);
        screen->show();
        FIND_CHILD(menu, PromptMenuView, screen.get(), "promptMenuView");
        FIND_CHILD(editor, QPlainTextEdit, screen.get(), "messageEditor");
        QVERIFY(!menu->isVisible());
        // The composer reports where its editor stands, in the screen's coordinates.
        QTRY_VERIFY(!f.promptMenu().textEditorPosition().isNull());
        const int editorTop = editor->mapTo(screen.get(), QPoint(0, 0)).y();
        QCOMPARE(int(f.promptMenu().textEditorPosition().y()), editorTop);

        StdoutCapture console;
        f.promptMenu().handleTextChange(QStringLiteral("/"));
        QVERIFY(menu->isVisible());
        // A full card's top stands `above` over the editor; a shorter one keeps
        // that card's bottom edge.
        const int bottom = editorTop - above + 300;
        const QPoint expected(left, qMax(0, bottom - menu->height()));
        QCOMPARE(menu->geometry().topLeft(), expected);
        QVERIFY(menu->width() <= 500);
        QVERIFY(menu->height() <= 300);
        const QString shown =
            QStringLiteral("DEBUG: Showing PromptMenuView at position: (%1, %2)").arg(expected.x()).arg(expected.y());
        QCOMPARE(console.finish().contains(shown), askAI);

        // Closing forgets the editor's place; opening again finds it anew.
        f.promptMenu().hidePromptMenu();
        QVERIFY(!menu->isVisible());
        f.promptMenu().handleTextChange(QStringLiteral("/"));
        QVERIFY(menu->isVisible());
        QCOMPARE(menu->geometry().topLeft(), expected);

        // Filtered down to fewer rows, the card shrinks from the top.
        const int fullHeight = menu->height();
        f.promptMenu().handleTextChange(QStringLiteral("/Sum"));
        QVERIFY(menu->isVisible());
        QVERIFY(menu->height() < fullHeight);
        QCOMPARE(menu->geometry().bottom() + 1, bottom);
    }
};

QTEST_MAIN(TestPromptMenuView)
#include "TestPromptMenuView.moc"
