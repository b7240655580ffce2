#include "AppFixture.h"
#include "AppScreens.h"
#include "ImageDifference.h"
#include "UiTestEnvironment.h"
#include "WidgetFinder.h"

#include "model/AIServiceInstance.h"
#include "ui/common/Theme.h"
#include "ui/settings/SettingsPageFrame.h"
#include "ui/settings/SettingsPages.h"
#include "ui/settings/SettingsSheetPresenter.h"
#include "ui/settings/SettingsView.h"

#include <QMainWindow>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

namespace {

// The sidebar as a person reads it: each header followed by its rows.
QStringList sidebarLines(QTreeWidget *sidebar)
{
    QStringList lines;
    for (int r = 0; r < sidebar->topLevelItemCount(); ++r) {
        QTreeWidgetItem *item = sidebar->topLevelItem(r);
        // Headers are the items that cannot be selected.
        lines << (item->flags() & Qt::ItemIsSelectable ? QString() : QStringLiteral("# ")) + item->text(0);
    }
    return lines;
}

QStringList highlighted(QTreeWidget *sidebar)
{
    QStringList titles;
    for (QTreeWidgetItem *item : sidebar->selectedItems())
        titles << item->text(0);
    return titles;
}

QTreeWidgetItem *rowTitled(QTreeWidget *sidebar, const QString &title)
{
    const auto found = sidebar->findItems(title, Qt::MatchExactly | Qt::MatchRecursive);
    for (QTreeWidgetItem *item : found) {
        if (item->flags() & Qt::ItemIsSelectable)
            return item;
    }
    return nullptr;
}

} // namespace

class TestSettingsView : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFixture> m_fixture;
    std::unique_ptr<QMainWindow> m_mainWindow;
    std::unique_ptr<SettingsSheetPresenter> m_presenter;

    // What every opener does, in one action: the flag, then the page.
    void openSettings(SettingsDestination destination)
    {
        m_fixture->navigation().setShowSettingsSheet(true);
        m_fixture->navigation().setInitSettingsTab(destination);
    }

    SettingsView *openedView()
    {
        // The presenter reacts once both steps of the opener have run.
        if (!QTest::qWaitFor([this] { return m_presenter->view() && m_presenter->view()->isVisible(); }))
            return nullptr;
        return m_presenter->view();
    }

private slots:
    void init()
    {
        resetDialogSeams();
        m_fixture = std::make_unique<AppFixture>();
        QVERIFY(m_fixture->isValid());
        m_mainWindow = std::make_unique<QMainWindow>();
        m_mainWindow->show();
        m_presenter = std::make_unique<SettingsSheetPresenter>(AppScreens::settingsEnvironment(m_fixture->app()),
                                                               m_mainWindow.get());
    }

    void cleanup()
    {
        m_presenter.reset();
        m_mainWindow.reset();
        m_fixture.reset();
    }

    void sidebarListsSectionsInOrder()
    {
        SettingsView view(SettingsDestination::general, AppScreens::settingsEnvironment(m_fixture->app()));
        FIND_CHILD(sidebar, QTreeWidget, &view, "sidebar");
        const QStringList expected = {
            "# General",      "General",           "# Voice & Transcription",
            "Voice Input",    "Transcribe Models", "Dictionary",
            "# AI & Prompts", "AI Services",       "System Prompts",
            "User Prompts",   "Dictation Prompts", "# App",
            "About",
        };
        QCOMPARE(sidebarLines(sidebar), expected);
        QCOMPARE(sidebar->width(), 200);
        QCOMPARE(view.minimumSize(), QSize(800, 600));
    }

    // Each opener sets the flag, then the page, in one action.
    void entryPointsOpenAtTheirPage_data()
    {
        QTest::addColumn<SettingsDestination>("destination");
        QTest::addColumn<QString>("title");
        QTest::newRow("main window gear") << SettingsDestination::general << "General";
        QTest::newRow("Ask-AI Model Settings") << SettingsDestination::transcription << "Transcribe Models";
        QTest::newRow("composer Model Settings") << SettingsDestination::transcription << "Transcribe Models";
        QTest::newRow("prompt menu Settings link") << SettingsDestination::userPrompts << "User Prompts";
        QTest::newRow("about") << SettingsDestination::about << "About";
    }

    void entryPointsOpenAtTheirPage()
    {
        QFETCH(SettingsDestination, destination);
        QFETCH(QString, title);
        // Whatever page was open last time.
        openSettings(SettingsDestination::dictionary);
        SettingsView *first = openedView();
        QVERIFY(first);
        first->setSelection(SettingsDestination::aiServices);
        FIND_CHILD(close, QToolButton, first->currentPage(), "closeButton");
        close->click();
        QTRY_VERIFY(!m_presenter->view());
        QVERIFY(!m_fixture->navigation().showSettingsSheet());

        openSettings(destination);
        SettingsView *view = openedView();
        QVERIFY(view);
        QCOMPARE(view->currentDestination(), destination);
        QCOMPARE(view->currentPage()->title(), title);
        FIND_CHILD(sidebar, QTreeWidget, view, "sidebar");
        QCOMPARE(highlighted(sidebar), QStringList{title});
        QVERIFY(view->isModal() || view->windowModality() == Qt::WindowModal);
        QCOMPARE(view->parentWidget(), m_mainWindow.get());
    }

    void openingTwiceAtTheSamePage()
    {
        for (int round = 0; round < 2; ++round) {
            openSettings(SettingsDestination::transcription);
            SettingsView *view = openedView();
            QVERIFY(view);
            QVERIFY(view);
            QCOMPARE(view->currentDestination(), SettingsDestination::transcription);
            view->setSelection(SettingsDestination::about);
            view->accept();
            QTRY_VERIFY(!m_presenter->view());
        }
        QCOMPARE(m_fixture->navigation().initSettingsTab(), SettingsDestination::transcription);
    }

    void requestedPageChangeMovesTheOpenWindow()
    {
        openSettings(SettingsDestination::general);
        SettingsView *view = openedView();
        QVERIFY(view);
        openSettings(SettingsDestination::aiServices);
        QCOMPARE(view->currentDestination(), SettingsDestination::aiServices);
        QCOMPARE(view->currentPage()->title(), QStringLiteral("AI Services"));
        QCOMPARE(m_presenter->view(), view);
    }

    void clickingARowShowsItsPageAndDeselectingReturnsToTheOpeningPage()
    {
        openSettings(SettingsDestination::about);
        SettingsView *view = openedView();
        QVERIFY(view);
        FIND_CHILD(sidebar, QTreeWidget, view, "sidebar");
        QTreeWidgetItem *general = rowTitled(sidebar, QStringLiteral("General"));
        QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebar->visualItemRect(general).center());
        QCOMPARE(view->currentPage()->title(), QStringLiteral("General"));

        QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          sidebar->visualItemRect(general).center());
        QCOMPARE(highlighted(sidebar), QStringList());
        QVERIFY(!view->selection());
        QCOMPARE(view->currentPage()->title(), QStringLiteral("About"));
    }

    void arrowKeysMoveBetweenPagesAndSkipHeaders()
    {
        openSettings(SettingsDestination::general);
        SettingsView *view = openedView();
        QVERIFY(view);
        FIND_CHILD(sidebar, QTreeWidget, view, "sidebar");
        sidebar->setFocus();
        const QStringList expected = {"Voice Input",    "Transcribe Models", "Dictionary",        "AI Services",
                                      "System Prompts", "User Prompts",      "Dictation Prompts", "About",
                                      "About"};
        QStringList visited;
        for (int i = 0; i < expected.size(); ++i) {
            QTest::keyClick(sidebar, Qt::Key_Down);
            visited << view->currentPage()->title();
        }
        QCOMPARE(visited, expected);
        QTest::keyClick(sidebar, Qt::Key_Up);
        QCOMPARE(view->currentPage()->title(), QStringLiteral("Dictation Prompts"));
        QTest::keyClick(sidebar, Qt::Key_Home);
        QCOMPARE(view->currentPage()->title(), QStringLiteral("General"));
    }

    void everyPagesCloseButtonClosesTheWindow_data()
    {
        QTest::addColumn<SettingsDestination>("destination");
        for (SettingsDestination destination : allCases<SettingsDestination>())
            QTest::newRow(qPrintable(toRawValue(destination))) << destination;
    }

    void everyPagesCloseButtonClosesTheWindow()
    {
        QFETCH(SettingsDestination, destination);
        openSettings(destination);
        SettingsView *view = openedView();
        QVERIFY(view);
        QCOMPARE(view->currentPage()->title(), SettingsPages::of(destination).titleText());
        FIND_CHILD(close, QToolButton, view->currentPage(), "closeButton");
        QCOMPARE(close->toolTip(), QStringLiteral("Close"));
        QCOMPARE(close->accessibleName(), QStringLiteral("Close"));
        QCOMPARE(close->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_VERIFY(!m_presenter->view());
        QVERIFY(!m_fixture->navigation().showSettingsSheet());
        QCOMPARE(m_fixture->navigation().initSettingsTab(), destination);
    }

    void turningTheFlagOffClosesTheWindow()
    {
        openSettings(SettingsDestination::general);
        QVERIFY(openedView());
        m_fixture->navigation().setShowSettingsSheet(false);
        QTRY_VERIFY(!m_presenter->view());
    }

    void pagesAreBuiltAnewOnEachVisit()
    {
        openSettings(SettingsDestination::general);
        SettingsView *view = openedView();
        QVERIFY(view);
        QPointer<SettingsPageFrame> first = view->currentPage();
        view->setSelection(SettingsDestination::about);
        view->setSelection(SettingsDestination::general);
        QTRY_VERIFY(!first);
        QCOMPARE(view->currentPage()->title(), QStringLiteral("General"));
    }

    // Shown while the theme switches, the window and its pages look exactly as
    // when built in the new theme: a colour of the old one kept anywhere (a symbol
    // tinted once, a palette a style sheet held on to) shows up as a difference.
    void pagesFollowAThemeSwitch_data()
    {
        QTest::addColumn<AppTheme>("from");
        QTest::addColumn<AppTheme>("to");
        QTest::addColumn<SettingsDestination>("page");
        const QList<std::pair<const char *, SettingsDestination>> pages{
            {"general", SettingsDestination::general},
            {"voice input", SettingsDestination::voiceInput},
            {"transcribe models", SettingsDestination::transcription},
            {"AI services", SettingsDestination::aiServices},
            {"system prompts", SettingsDestination::systemPrompts},
            {"user prompts", SettingsDestination::userPrompts},
            {"about", SettingsDestination::about}};
        for (const auto &[name, page] : pages) {
            QTest::addRow("%s, light to dark", name) << AppTheme::light << AppTheme::dark << page;
            QTest::addRow("%s, dark to light", name) << AppTheme::dark << AppTheme::light << page;
        }
    }

    void pagesFollowAThemeSwitch()
    {
        QFETCH(AppTheme, from);
        QFETCH(AppTheme, to);
        QFETCH(SettingsDestination, page);
        QVERIFY(m_fixture->services().addService(AIServiceProvider::ollama));
        // One window at a time, so that each is the active one when it is taken.
        const auto shoot = [&](const std::function<void()> &beforeShot) -> QImage {
            SettingsView view(page, AppScreens::settingsEnvironment(m_fixture->app()));
            view.show();
            if (!QTest::qWaitForWindowExposed(&view))
                return {};
            QCoreApplication::processEvents();
            beforeShot();
            return view.grab().toImage();
        };
        Theme::instance().setAppTheme(from);
        const QImage switched = shoot([&] {
            Theme::instance().setAppTheme(to);
            QCoreApplication::processEvents();
        });
        QCOMPARE(ImageDifference::between(switched, shoot([] {})).text(), QString());
    }
};

QTEST_MAIN(TestSettingsView)
#include "TestSettingsView.moc"
