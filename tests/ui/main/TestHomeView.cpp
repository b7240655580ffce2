#include "AppFixture.h"
#include "AppScreens.h"
#include "ImageDifference.h"
#include "UiTestEnvironment.h"
#include "WidgetFinder.h"

#include "ui/main/AddCategorySheet.h"
#include "ui/main/AskAIView.h"
#include "ui/main/CalendarView.h"
#include "ui/main/CategoryDetailView.h"
#include "ui/main/ContentView.h"
#include "ui/main/HomeView.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SearchView.h"
#include "ui/main/SidebarListModel.h"
#include "ui/common/Theme.h"
#include "ui/timeline/ChattingMessageView.h"
#include "ui/timeline/SelectionToolbarView.h"
#include "voice/RecordingTranscribeViewModel.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <functional>

namespace {

QDateTime at(int minute)
{
    return QDateTime(QDate(2026, 3, 10), QTime(9, 0)).addSecs(60 * minute);
}

struct SidebarRow {
    QString title;
    qint64 count;
    bool pinned;
    friend bool operator==(const SidebarRow &, const SidebarRow &) = default;
};

QList<SidebarRow> sidebarRows(QListView *list)
{
    QList<SidebarRow> rows;
    QAbstractItemModel *model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (SidebarListModel::RowKind(index.data(SidebarListModel::RowKindRole).toInt())
            == SidebarListModel::RowKind::heading)
            continue;
        rows.append({index.data().toString(), index.data(SidebarListModel::CountRole).toLongLong(),
                     index.data(SidebarListModel::PinnedRole).toBool()});
    }
    return rows;
}

QString rowsText(const QList<SidebarRow> &rows)
{
    QStringList parts;
    for (const SidebarRow &row : rows)
        parts.append(QStringLiteral("%1:%2%3").arg(row.title).arg(row.count).arg(row.pinned ? "*" : ""));
    return parts.join(QLatin1Char(' '));
}

Category storedCategory(Store &store, const QUuid &id)
{
    const auto categories = store.fetchCategories();
    if (categories) {
        for (const Category &category : *categories) {
            if (category.id == id)
                return category;
        }
    }
    return {};
}

// A click on the sidebar row of a selection value, as the person makes it;
// false when there is no such row.
bool clickSidebarRow(HomeView &home, const QString &value, Qt::MouseButton button = Qt::LeftButton,
                     Qt::KeyboardModifiers modifiers = {})
{
    auto *list = home.findChild<QListView *>(QStringLiteral("sidebarList"));
    const int row = list ? static_cast<SidebarListModel *>(list->model())->rowOf(value) : -1;
    if (row < 0)
        return false;
    const QModelIndex index = list->model()->index(row, 0);
    list->scrollTo(index);
    const QPoint at = list->visualRect(index).center();
    QTest::mouseClick(list->viewport(), button, modifiers, at);
    // The window system follows a right press with a context-menu request; Qt
    // Test's clicks go to the widget straight, so it is sent here.
    if (button == Qt::RightButton) {
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at), modifiers);
        QCoreApplication::sendEvent(list->viewport(), &request);
    }
    return true;
}

// True when the click selected that entry.
bool clickSidebar(HomeView &home, const QString &value)
{
    return clickSidebarRow(home, value) && home.selectedCategoryId() == std::optional<QString>(value);
}

// At the size of a main window, on screen.
bool showOnScreen(HomeView &home)
{
    home.resize(1100, 760);
    home.show();
    return QTest::qWaitForWindowExposed(&home);
}

QString shownPage(HomeView &home)
{
    auto *stack = home.findChild<QStackedWidget *>(QStringLiteral("detailStack"));
    return stack && stack->currentWidget() ? stack->currentWidget()->objectName() : QString();
}

void triggerMenuAction(HomeView &home, const QUuid &categoryId, const char *name)
{
    std::unique_ptr<QMenu> menu(home.createCategoryMenu(categoryId));
    auto *action = menu->findChild<QAction *>(QString::fromLatin1(name));
    QVERIFY2(action, name);
    action->trigger();
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
    int count = 0;
};

// The frames of a window (its repaint passes) in which each watched widget
// was painted.
class FrameLog : public QObject
{
public:
    FrameLog(QWidget &window, const QList<QWidget *> &watched)
        : m_window(window)
    {
        window.installEventFilter(this);
        for (QWidget *widget : watched)
            widget->installEventFilter(this);
    }
    QHash<QObject *, QList<int>> frames;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_window && event->type() == QEvent::UpdateRequest)
            ++m_frame;
        else if (event->type() == QEvent::Paint)
            frames[watched].append(m_frame);
        return false;
    }

private:
    QWidget &m_window;
    int m_frame = 0;
};

} // namespace

class TestHomeView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A blinking caret would make two pictures of one field differ.
        QApplication::setCursorFlashTime(0);
    }

    void init() { resetDialogSeams(); }

    // The window opens at a size in step with the screen, and the timeline keeps
    // the larger part of it beside the composer.
    void windowAndComposerFollowTheScreen_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("composer");
        QTest::newRow("1366x768") << QSize(1366, 740) << 180;
        QTest::newRow("1440x900") << QSize(1440, 872) << 180;
        QTest::newRow("1920x1080") << QSize(1920, 1052) << 210;
        QTest::newRow("2560x1440") << QSize(2560, 1412) << 260;
        QTest::newRow("smaller than the window's minimum") << QSize(560, 380) << 180;
    }

    void windowAndComposerFollowTheScreen()
    {
        QFETCH(QSize, screen);
        QFETCH(int, composer);
        const QSize window = MainWindow::initialSize(screen);
        QVERIFY(window.width() >= 600 && window.height() >= 400);
        if (screen.width() >= 600 && screen.height() >= 400) {
            QVERIFY(window.width() <= screen.width() && window.height() <= screen.height());
            QVERIFY(window.width() >= screen.width() * 7 / 10 && window.height() >= screen.height() * 8 / 10);
            QVERIFY(window.height() - composer > 2 * composer);
        }
        QCOMPARE(CategoryDetailView::initialComposerHeight(screen.height()), composer);
    }

    // More categories than the room above the calendar holds: the sidebar shows
    // whole rows, at the top and scrolled to the end, none cut where the calendar
    // begins, and the list ends above the calendar.
    // The selection's toolbar items wait for a window's toolbar to take them; a
    // screen that was never placed in one takes them with it when it goes.
    void toolbarItemsGoWithAScreenNoToolbarTook()
    {
        AppFixture f;
        MainViewModels viewModels = AppScreens::mainViewModels(f.app());
        auto *screen = new CategoryDetailView(viewModels);
        const QPointer<QWidget> items = screen->toolbarItems();
        QVERIFY(items);
        delete screen;
        QVERIFY(items.isNull());
    }

    void sidebarShowsWholeRowsAboveTheCalendar_data()
    {
        QTest::addColumn<int>("height");
        QTest::newRow("main window size") << 760;
        QTest::newRow("short window") << 640;
        QTest::newRow("between") << 700;
    }

    void sidebarShowsWholeRowsAboveTheCalendar()
    {
        QFETCH(int, height);
        AppFixture f;
        QVERIFY(f.isValid());
        for (int i = 1; i <= 12; ++i)
            f.addCategory(QStringLiteral("Category %1").arg(i));
        MainViewModels viewModels = AppScreens::mainViewModels(f.app());
        HomeView view(viewModels);
        view.resize(1100, height);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        FIND_CHILD(list, QListView, &view, "sidebarList");
        FIND_CHILD(calendar, CalendarView, &view, "calendarView");
        QVERIFY2(list->verticalScrollBar()->maximum() > 0, "the rows outgrow their room");

        const auto cutRows = [&] {
            QStringList cut;
            const QRect shown = list->viewport()->rect();
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                const QRect r = list->visualRect(list->model()->index(row, 0));
                if (r.intersects(shown) && !shown.contains(r))
                    cut.append(
                        QStringLiteral("row %1 at %2..%3 of %4").arg(row).arg(r.top()).arg(r.bottom()).arg(shown.bottom()));
            }
            return cut.join(QStringLiteral(", "));
        };
        QCOMPARE(cutRows(), QString());
        QVERIFY(list->mapTo(&view, QPoint(0, list->height())).y() <= calendar->mapTo(&view, QPoint(0, 0)).y());
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        QTRY_COMPARE(cutRows(), QString());
        QVERIFY(list->mapTo(&view, QPoint(0, list->height())).y() <= calendar->mapTo(&view, QPoint(0, 0)).y());
    }

    // A failed transcription's long message ends in an ellipsis inside its own
    // room under the composer, whole for assistive tools: the sidebar, the
    // calendar and the timeline stay where they were, at any window width.
    void longStatusLineStaysInItsRoom_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("main window size") << 1100;
        QTest::newRow("narrow window") << 900;
    }

    void longStatusLineStaysInItsRoom()
    {
        QFETCH(int, width);
        AppFixture f;
        QVERIFY(f.isValid());
        MainViewModels viewModels = AppScreens::mainViewModels(f.app());
        HomeView home(viewModels);
        home.resize(width, 760);
        home.show();
        QVERIFY(QTest::qWaitForWindowExposed(&home));
        FIND_CHILD(sidebar, QWidget, &home, "sidebar");
        FIND_CHILD(calendar, CalendarView, &home, "calendarView");
        FIND_CHILD(timeline, QWidget, &home, "chattingMessageView");
        // The composer of the screen shown: All Notes.
        const auto shownHint = [&home]() -> QLabel * {
            for (QLabel *label : home.findChildren<QLabel *>(QStringLiteral("voiceHintLabel")))
                if (label->isVisible())
                    return label;
            return nullptr;
        };
        QTRY_VERIFY(shownHint());
        QLabel *hint = shownHint();
        const auto place = [&home](QWidget *widget) { return QRect(widget->mapTo(&home, QPoint()), widget->size()); };
        const QList<QRect> before{place(sidebar), place(calendar), place(timeline)};

        const QString message = QStringLiteral("Transcription failed: No speech model is installed. Download one in "
                                               "Settings under Transcribe Models.");
        f.app().recordingTranscribeViewModel().setStatusMessage(message, false);
        QTRY_COMPARE(hint->accessibleName(), message);
        QVERIFY2(hint->text().endsWith(QChar(0x2026)), qPrintable(hint->text()));
        QVERIFY(hint->fontMetrics().horizontalAdvance(hint->text()) <= hint->contentsRect().width());
        QWidget *bar = hint->parentWidget();
        QVERIFY(bar->rect().contains(hint->geometry()));
        QCOMPARE((QList<QRect>{place(sidebar), place(calendar), place(timeline)}), before);

        f.app().recordingTranscribeViewModel().setStatusMessage(std::nullopt);
        QTRY_VERIFY(!hint->text().endsWith(QChar(0x2026)));
        QCOMPARE((QList<QRect>{place(sidebar), place(calendar), place(timeline)}), before);
    }

    void sidebarListsFixedRowsThenPinnedCategoriesWithCounts()
    {
        AppFixture f;
        QVERIFY(f.isValid());
        const Category work = f.addCategory(QStringLiteral("Work"));
        const Category home = f.addCategory(QStringLiteral("Home"), QStringLiteral("#52C41A"), true);
        const Category ideas = f.addCategory(QStringLiteral("Ideas"));
        f.addNote(QStringLiteral("a"), at(1), Note::NoteType::text, work.id);
        f.addNote(QStringLiteral("[ ] b"), at(2), Note::NoteType::event, work.id);
        f.addNote(QStringLiteral("[ ] c"), at(3), Note::NoteType::event, home.id);
        Note untyped(QStringLiteral("no type"), at(4));
        untyped.type.reset();
        QVERIFY(f.store().insert(untyped));
        f.content().fetchNotes();

        MainViewModels viewModels = AppScreens::mainViewModels(f.app());
        HomeView view(viewModels);
        FIND_CHILD(list, QListView, &view, "sidebarList");
        QAbstractItemModelTester tester(list->model());
        const QList<SidebarRow> expected = {
            {QStringLiteral("All Notes"), 4, false}, {QStringLiteral("All Events"), 2, false},
            {QStringLiteral("Ask AI"), 0, false},    {QStringLiteral("Home"), 1, true},
            {QStringLiteral("Work"), 2, false},      {QStringLiteral("Ideas"), 0, false},
        };
        QCOMPARE(rowsText(sidebarRows(list)), rowsText(expected));
        QCOMPARE(list->model()->index(SidebarListModel::headingRow, 0).data().toString(), QStringLiteral("Categories"));
        QVERIFY(!(list->model()->flags(list->model()->index(SidebarListModel::headingRow, 0)) & Qt::ItemIsSelectable));

        // Adding, deleting and moving notes anywhere keeps the counts current.
        f.chattingInput().setMessageText(QStringLiteral("new idea"));
        f.chattingInput().sendMessage(ideas, true);
        const Note moved = f.content().allNotes().last();
        f.content().setNoteCategory(moved.id, ideas.id);
        f.content().deleteNote(f.content().allNotes().at(1).id);
        QCoreApplication::processEvents();
        const QList<SidebarRow> after = sidebarRows(list);
        qint64 total = f.content().allNotes().size();
        QCOMPARE(after.at(0).count, total);
        QCOMPARE(after.at(0).count, 4);
        qint64 ideasCount = 0, workCount = 0;
        for (const Note &note : f.content().allNotes()) {
            ideasCount += note.categoryId == ideas.id;
            workCount += note.categoryId == work.id;
        }
        QCOMPARE(after.at(5).count, ideasCount);
        QCOMPARE(after.at(4).count, workCount);
        QVERIFY(ideasCount >= 1);
    }

    void askAICountFollowsTheConversation()
    {
        AppFixture f;
        QVERIFY(f.store().insert(AIMessage(QStringLiteral("hi"), at(0), AIMessage::MessageRole::user)));
        QVERIFY(f.store().insert(AIMessage(QStringLiteral("hello"), at(1), AIMessage::MessageRole::assistant)));
        f.aiChattingInput().fetchMessages();
        MainViewModels viewModels = AppScreens::mainViewModels(f.app());
        HomeView view(viewModels);
        FIND_CHILD(list, QListView, &view, "sidebarList");
        QCOMPARE(list->model()->index(2, 0).data(SidebarListModel::CountRole).toLongLong(), 2);
        QVERIFY(f.aiChattingInput().clearMessages());
        QCOMPARE(list->model()->index(2, 0).data(SidebarListModel::CountRole).toLongLong(), 0);
    }

    void pinningMovesTheRowAndTheMenuSaysWhichWay()
    {
        AppFixture f;
        const Category first = f.addCategory(QStringLiteral("First"));
        const Category second = f.addCategory(QStringLiteral("Second"));
        MainViewModels viewModels = AppScreens::mainViewModels(f.app());
        HomeView view(viewModels);
        FIND_CHILD(list, QListView, &view, "sidebarList");
        QAbstractItemModelTester tester(list->model());

        std::unique_ptr<QMenu> menu(view.createCategoryMenu(second.id));
        QCOMPARE(menu->findChild<QAction *>(QStringLiteral("pinAction"))->text(), QStringLiteral("Pin to Top"));
        triggerMenuAction(view, second.id, "pinAction");
        QCOMPARE(rowsText(sidebarRows(list).mid(3)), QStringLiteral("Second:0* First:0"));

        menu.reset(view.createCategoryMenu(second.id));
        QCOMPARE(menu->findChild<QAction *>(QStringLiteral("pinAction"))->text(), QStringLiteral("Unpin from Top"));
        triggerMenuAction(view, second.id, "pinAction");
        QCOMPARE(rowsText(sidebarRows(list).mid(3)), QStringLiteral("First:0 Second:0"));
        Q_UNUSED(first);
    }

    void deletingTheSelectedCategoryGoesBackToAllNotes()
    {
        AppFixture f;
        const Category gone = f.addCategory(QStringLiteral("Gone"));
        f.addNote(QStringLiteral("kept"), at(0), Note::NoteType::text, gone.id);
        f.content().fetchNotes();
        MainViewModels viewModels = AppScreens::mainViewModels(f.app());
        HomeView view(viewModels);
        view.setSelectedCategoryId(uuidText(gone.id));
        QCOMPARE(view.detailTitle(), QStringLiteral("Gone"));
        QCOMPARE(f.content().selectedCategory()->id, gone.id);

        triggerMenuAction(view, gone.id, "deleteAction");
        QCOMPARE(view.selectedCategoryId(), std::optional<QString>(QStringLiteral("all")));
        QCOMPARE(view.detailTitle(), QStringLiteral("All Notes"));
        QVERIFY(!f.content().selectedCategory());
        QCOMPARE(f.content().filteredNotes().size(), 1);
        FIND_CHILD(list, QListView, &view, "sidebarList");
        QCOMPARE(list->currentIndex().row(), 0);
        QCOMPARE(list->model()->index(0, 0).data(SidebarListModel::CountRole).toLongLong(), 1);
    }

    void detailFollowsTheSelection_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("page");
        QTest::newRow("nothing") << QString() << "Quillovane"
                                 << "emptyStateView";
        QTest::newRow("all notes") << "all"
                                   << "All Notes"
                                   << "categoryDetailView";
        QTest::newRow("all events") << "events"
                                    << "All Events"
                                    << "categoryDetailView";
        QTest::newRow("ask ai") << "ai"
                                << "Ask AI"
                                << "askAIView";
        QTest::newRow("category") << "CATEGORY"
                                  << "Travel"
                                  << "categoryDetailView";
        QTest::newRow("no such category") << "00000000-0000-0000-0000-000000000001"
                                          << "Quillovane"
                                          << "blankView";
    }

    void detailFollowsTheSelection()
    {
        QFETCH(QString, value);
        QFETCH(QString, title);
        QFETCH(QString, page);
        AppFixture f;
        const Category travel = f.addCategory(QStringLiteral("Travel"));
        MainViewModels viewModels = AppScreens::mainViewModels(f.app());
        HomeView view(viewModels);
        view.show(); // its first appearance selects "All Notes"
        view.setSelectedCategoryId(QStringLiteral("all"));
        QSignalSpy titles(&view, &HomeView::detailTitleChanged);
        if (value == QLatin1String("CATEGORY"))
            value = uuidText(travel.id);
        view.setSelectedCategoryId(value.isNull() ? std::nullopt : std::optional<QString>(value));
        QCOMPARE(view.detailTitle(), title);
        FIND_CHILD(stack, QStackedWidget, &view, "detailStack");
        QCOMPARE(stack->currentWidget()->objectName(), page);
        // The timeline's selection items stand in the toolbar only over a timeline.
        FIND_CHILD(selectionItems, QWidget, &view, "selectionToolbarView");
        QCOMPARE(selectionItems->isVisible(), page == QLatin1String("categoryDetailView"));
        // The AI-service menu stands in the same header bar, only over Ask AI;
        // until Ask AI is first shown it is not made at all.
        auto *serviceMenu = view.findChild<QWidget *>(QStringLiteral("serviceMenuButton"));
        QCOMPARE(serviceMenu && serviceMenu->isVisible(), page == QLatin1String("askAIView"));
        FIND_CHILD(searchButton, QWidget, &view, "searchButton");
        if (serviceMenu)
            QCOMPARE(serviceMenu->parentWidget(), searchButton->parentWidget());
        if (title != QLatin1String("All Notes"))
            QCOMPARE(titles.last().at(0).toString(), title);
    }

    void fixedEntriesForceTheirModeWithoutChangingTheSavedDefault()
    {
        AppFixture f;
        Category checklist = f.addCategory(QStringLiteral("Checklists"));
        checklist.inputModeRawValue = QStringLiteral("event");
        QVERIFY(f.store().update(checklist));
        f.categories().fetchCategories();
        f.addNote(QStringLiteral("text"), at(0));
        f.addNote(QStringLiteral("[ ] event"), at(1), Note::NoteType::event);
        f.content().fetchNotes();
        QCOMPARE(f.settings().inputMode(), InputMode::note);

        MainViewModels viewModels = AppScreens::mainViewModels(f.app());
        HomeView view(viewModels);
        view.setSelectedCategoryId(QStringLiteral("events"));
        QCOMPARE(f.chattingInput().selectedInputMode(), InputMode::event);
        QVERIFY(f.content().filterOnlyEvents());
        QCOMPARE(f.content().filteredNotes().size(), 1);
        QVERIFY(!view.categoryDetailView()->entry().showInputModeToggle);
        // The screen's own mode coming back from the composer is not the user's choice.
        f.chattingInput().saveInputMode(InputMode::event);
        QCOMPARE(f.settings().inputMode(), InputMode::note);

        view.setSelectedCategoryId(uuidText(checklist.id));
        QCOMPARE(f.chattingInput().selectedInputMode(), InputMode::event);
        QVERIFY(!f.content().filterOnlyEvents());

        view.setSelectedCategoryId(QStringLiteral("all"));
        QCOMPARE(f.chattingInput().selectedInputMode(), InputMode::note);
        QCOMPARE(f.content().filteredNotes().size(), 2);
        QVERIFY(view.categoryDetailView()->entry().showInputModeToggle);

        QCOMPARE(f.settings().inputMode(), InputMode::note);
        QCOMPARE(f.settings().setting().inputMode(), InputMode::note);
        QCOMPARE(storedCategory(f.store(), checklist.id).inputMode(), InputMode::event);
    }

    // Each category keeps the mode the person gave it with the switch, whatever
    // entries are opened after it; the fixed entries' own modes are never stored.
    void navigationKeepsEachCategorysMode_data()
    {
        QTest::addColumn<bool>("eventCategory");
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<InputMode>("shownMode");

        QTest::newRow("event category, then All Notes") << true << QStringList{QStringLiteral("all")} << InputMode::note;
        QTest::newRow("note category, then All Events")
            << false << QStringList{QStringLiteral("events")} << InputMode::event;
        QTest::newRow("event category, Ask AI, then All Notes")
            << true << QStringList{QStringLiteral("ai"), QStringLiteral("all")} << InputMode::note;
        QTest::newRow("note category, Ask AI, then All Events")
            << false << QStringList{QStringLiteral("ai"), QStringLiteral("events")} << InputMode::event;
    }

    void navigationKeepsEachCategorysMode()
    {
        QFETCH(bool, eventCategory);
        QFETCH(QStringList, path);
        QFETCH(InputMode, shownMode);

        AppFixture f;
        const Category todo = f.addCategory(QStringLiteral("Todo"));
        f.categories().fetchCategories();
        MainViewModels viewModels = AppScreens::mainViewModels(f.app());
        HomeView view(viewModels);
        QVERIFY(showOnScreen(view));
        const QString todoValue = uuidText(todo.id);
        QVERIFY(clickSidebar(view, todoValue));
        FIND_CHILD(modeSwitch, QCheckBox, view.categoryDetailView(), "inputModeSwitch");
        QVERIFY(!modeSwitch->isChecked());
        QTest::mouseClick(modeSwitch, Qt::LeftButton);
        if (!eventCategory)
            QTest::mouseClick(modeSwitch, Qt::LeftButton);
        const InputMode todoMode = eventCategory ? InputMode::event : InputMode::note;
        QCOMPARE(storedCategory(f.store(), todo.id).inputMode(), todoMode);
        const std::optional<QString> savedDefault = f.settings().setting().inputModeRawValue;

        for (const QString &value : std::as_const(path))
            QVERIFY2(clickSidebar(view, value), qPrintable(value));
        QCOMPARE(f.chattingInput().selectedInputMode(), shownMode);
        QCOMPARE(storedCategory(f.store(), todo.id).inputMode(), todoMode);
        QCOMPARE(f.settings().setting().inputModeRawValue, savedDefault);

        QVERIFY(clickSidebar(view, todoValue));
        QCOMPARE(f.chattingInput().selectedInputMode(), todoMode);
        QCOMPARE(modeSwitch->isChecked(), eventCategory);
    }

    // A right-click opens the row's menu and nothing else: the selection, the
    // screen and the timeline's category stay as they were.
    void rightClickOpensOnlyTheMenu()
    {
        AppFixture f;
        const Category travel = f.addCategory(QStringLiteral("Travel"));
        MainViewModels viewModels = AppScreens::mainViewModels(f.app());
        HomeView view(viewModels);
        QVERIFY(showOnScreen(view));
        QVERIFY(clickSidebar(view, QStringLiteral("events")));

        QVERIFY(clickSidebarRow(view, uuidText(travel.id), Qt::RightButton));
        QPointer<QMenu> menu = view.findChild<QMenu *>(QStringLiteral("categoryMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(view.selectedCategoryId(), std::optional<QString>(QStringLiteral("events")));
        QCOMPARE(view.detailTitle(), QStringLiteral("All Events"));
        QVERIFY(!f.content().selectedCategory());
        FIND_CHILD(list, QListView, &view, "sidebarList");
        QCOMPARE(list->selectionModel()->selectedIndexes().value(0).row(), 1);
        menu->close();
    }

    // A Ctrl+click on the selected row deselects it and the screen follows to
    // the empty state; a click brings the entry back.
    void ctrlClickDeselectsToTheEmptyState_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("All Notes") << "all";
        QTest::newRow("Ask AI") << "ai";
        QTest::newRow("a category") << "CATEGORY";
    }

    void ctrlClickDeselectsToTheEmptyState()
    {
        QFETCH(QString, value);
        AppFixture f;
        const Category travel = f.addCategory(QStringLiteral("Travel"));
        if (value == QLatin1String("CATEGORY"))
            value = uuidText(travel.id);
        MainViewModels viewModels = AppScreens::mainViewModels(f.app());
        HomeView view(viewModels);
        QVERIFY(showOnScreen(view));
        QVERIFY(clickSidebar(view, value));
        const QString page = shownPage(view);

        QVERIFY(clickSidebarRow(view, value, Qt::LeftButton, Qt::ControlModifier));
        QCOMPARE(view.selectedCategoryId(), std::nullopt);
        QCOMPARE(shownPage(view), QStringLiteral("emptyStateView"));
        QCOMPARE(view.detailTitle(), QStringLiteral("Quillovane"));

        QVERIFY(clickSidebar(view, value));
        QCOMPARE(shownPage(view), page);
    }

    // The placeholder and the Event switch show the mode Return creates, after
    // every step of a walk through the sidebar and the switch; "All Events"
    // hides the switch. "tick" clicks the switch; "EVENTS-CAT" and "NOTES-CAT"
    // are a category in each mode.
    void composerShowsTheModeReturnCreates_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<InputMode>("mode");
        QTest::addColumn<bool>("switchShown");
        QTest::newRow("event category, then All Notes") << QStringList{"EVENTS-CAT", "all"} << InputMode::note << true;
        QTest::newRow("event category, then a note category")
            << QStringList{"EVENTS-CAT", "NOTES-CAT"} << InputMode::note << true;
        QTest::newRow("ticking Event in a category") << QStringList{"NOTES-CAT", "tick"} << InputMode::event << true;
        QTest::newRow("All Events") << QStringList{"all", "events"} << InputMode::event << false;
        QTest::newRow("All Events, then All Notes") << QStringList{"events", "all"} << InputMode::note << true;
        QTest::newRow("All Events, then an event category")
            << QStringList{"events", "EVENTS-CAT"} << InputMode::event << true;
    }

    void composerShowsTheModeReturnCreates()
    {
        QFETCH(QStringList, steps);
        QFETCH(InputMode, mode);
        QFETCH(bool, switchShown);
        AppFixture f;
        Category events = f.addCategory(QStringLiteral("Events"));
        events.inputModeRawValue = QStringLiteral("event");
        QVERIFY(f.store().update(events));
        const Category notes = f.addCategory(QStringLiteral("Notes"));
        f.categories().fetchCategories();
        MainViewModels viewModels = AppScreens::mainViewModels(f.app());
        HomeView view(viewModels);
        QVERIFY(showOnScreen(view));
        FIND_CHILD(modeSwitch, QCheckBox, view.categoryDetailView(), "inputModeSwitch");
        FIND_CHILD(editor, QPlainTextEdit, view.categoryDetailView(), "messageEditor");
        PaintCounter painted(editor->viewport());

        for (const QString &step : std::as_const(steps)) {
            painted.count = 0;
            const QString before = editor->placeholderText();
            if (step == QLatin1String("tick")) {
                QTest::mouseClick(modeSwitch, Qt::LeftButton);
            } else {
                const QString value = step == QLatin1String("EVENTS-CAT") ? uuidText(events.id)
                    : step == QLatin1String("NOTES-CAT")                  ? uuidText(notes.id)
                                                                          : step;
                QVERIFY2(clickSidebar(view, value), qPrintable(step));
            }
            const bool event = f.chattingInput().selectedInputMode() == InputMode::event;
            QCOMPARE(modeSwitch->isChecked(), event);
            QCOMPARE(editor->placeholderText(),
                     event ? QStringLiteral("Create an event...") : QStringLiteral("/ for AI prompts or Type a note..."));
            // What is on screen changes too, not only the editor's property.
            if (editor->placeholderText() != before)
                QTRY_VERIFY2(painted.count > 0, qPrintable(step));
        }
        QCOMPARE(f.chattingInput().selectedInputMode(), mode);
        QCOMPARE(modeSwitch->isVisible(), switchShown);
    }

    void movingBetweenCategoriesNarrowsTheTimelineInMemory()
    {
        AppFixture f;
        const Category a = f.addCategory(QStringLiteral("A"));
        const Category b = f.addCategory(QStringLiteral("B"));
        f.addNote(QStringLiteral("in a"), at(0), Note::NoteType::text, a.id);
        f.addNote(QStringLiteral("in b"), at(1), Note::NoteType::text, b.id);
        f.addNote(QStringLiteral("in b too"), at(2), Note::NoteType::event, b.id);
        f.content().fetchNotes();
        MainViewModels viewModels = AppScreens::mainViewModels(f.app());
        HomeView view(viewModels);
        view.setSelectedCategoryId(uuidText(a.id));
        QCOMPARE(f.content().filteredNotes().size(), 1);
        view.setSelectedCategoryId(uuidText(b.id));
        QCOMPARE(f.content().filteredNotes().size(), 2);
        QVERIFY(!f.content().filterOnlyEvents());
    }

    // A switch reaches the screen in one frame: the sidebar's new selection and
    // the other notes together, the timeline painted once.
    void switchShowsTheSelectionAndTheNotesInOneFrame_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("category to category") << "A"
                                              << "B";
        QTest::newRow("category to All Notes") << "A"
                                               << "all";
        QTest::newRow("All Notes to category") << "all"
                                               << "B";
    }

    void switchShowsTheSelectionAndTheNotesInOneFrame()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        AppFixture f;
        QHash<QString, QString> values{{QStringLiteral("all"), QStringLiteral("all")}};
        for (const QString name : {QStringLiteral("A"), QStringLiteral("B")}) {
            const Category category = f.addCategory(name);
            values.insert(name, uuidText(category.id));
            for (int i = 0; i < 20; ++i)
                f.addNote(QStringLiteral("%1 %2 ").arg(name).arg(i).repeated(1 + i % 4), at(i), Note::NoteType::text,
                          category.id);
        }
        MainViewModels viewModels = AppScreens::mainViewModels(f.app());
        HomeView home(viewModels);
        QVERIFY(showOnScreen(home));
        ChattingMessageView *timeline = home.categoryDetailView()->timeline();
        QVERIFY(from == "all" || clickSidebar(home, values.value(from)));
        QTRY_VERIFY(!timeline->isPreparing());
        QTest::qWait(TimelineWindow::scrollDelay + 100);
        // The first show's scroll request is done, however late a busy machine
        // let its delay run out: its frame is none of those counted below.
        QTRY_VERIFY(!timeline->scrollToNoteId());

        QWidget *sidebar = home.findChild<QListView *>(QStringLiteral("sidebarList"))->viewport();
        FrameLog log(home, {sidebar, timeline->viewport()});
        QVERIFY(clickSidebar(home, values.value(to)));
        QTRY_VERIFY(log.frames.contains(timeline->viewport()));
        QTest::qWait(TimelineWindow::scrollDelay + 200);
        QVERIFY(log.frames.contains(sidebar));
        QCOMPARE(log.frames.value(timeline->viewport()), QList<int>{log.frames.value(sidebar).first()});
    }

    // Entering a screen narrows the timeline to its notes in one pass, however
    // much of the filter (category, checklists only) changes: the list the
    // person sees is rebuilt once, not once per part of the filter.
    void enteringAScreenFiltersTheNotesOnce_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("shown");
        QTest::newRow("All Events to category") << "events"
                                                << "A" << 5;
        QTest::newRow("category to All Events") << "A"
                                                << "events" << 3;
        QTest::newRow("All Events to All Notes") << "events"
                                                 << "all" << 10;
        QTest::newRow("category to category") << "A"
                                              << "B" << 4;
    }

    void enteringAScreenFiltersTheNotesOnce()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, shown);
        AppFixture f;
        QHash<QString, QString> values{{QStringLiteral("all"), QStringLiteral("all")},
                                       {QStringLiteral("events"), QStringLiteral("events")}};
        const Category a = f.addCategory(QStringLiteral("A"));
        const Category b = f.addCategory(QStringLiteral("B"));
        values.insert(QStringLiteral("A"), uuidText(a.id));
        values.insert(QStringLiteral("B"), uuidText(b.id));
        int minute = 0;
        const auto add = [&](int count, Note::NoteType type, std::optional<QUuid> category) {
            for (int i = 0; i < count; ++i)
                f.addNote(QStringLiteral("[ ] note %1").arg(minute), at(minute++), type, category);
        };
        add(3, Note::NoteType::text, a.id);
        add(2, Note::NoteType::event, a.id);
        add(3, Note::NoteType::text, b.id);
        add(1, Note::NoteType::event, b.id);
        add(1, Note::NoteType::text, std::nullopt);
        f.content().fetchNotes();
        MainViewModels viewModels = AppScreens::mainViewModels(f.app());
        HomeView home(viewModels);
        QVERIFY(showOnScreen(home));
        ChattingMessageView *timeline = home.categoryDetailView()->timeline();
        QVERIFY(clickSidebar(home, values.value(from)));
        QTRY_VERIFY(!timeline->isPreparing());

        QSignalSpy refilters(&f.content(), &ContentViewModel::filteredNotesReset);
        QSignalSpy rebuilds(timeline->model(), &QAbstractItemModel::modelReset);
        QVERIFY(clickSidebar(home, values.value(to)));
        QTRY_VERIFY(!timeline->isPreparing());
        QTest::qWait(TimelineWindow::scrollDelay + 100);
        QCOMPARE(rebuilds.count(), 1);
        QCOMPARE(refilters.count(), 1);
        QCOMPARE(f.content().filteredNotes().size(), shown);
    }

    void calendarFollowsItsSetting()
    {
        AppFixture f;
        MainViewModels viewModels = AppScreens::mainViewModels(f.app());
        HomeView view(viewModels);
        view.show();
        QVERIFY(view.calendarView()->isVisible());
        f.settings().setShowCalendar(false);
        QVERIFY(!view.calendarView()->isVisible());
        f.settings().setShowCalendar(true);
        QVERIFY(view.calendarView()->isVisible());
    }

    // The window opens on the notes; Ask AI is made when it is first shown,
    // with its service menu in the header bar left of the settings and its
    // prompt footer leading to the settings as before.
    void askAIIsMadeWhenFirstShown()
    {
        AppFixture f;
        MainViewModels viewModels = AppScreens::mainViewModels(f.app());
        HomeView view(viewModels);
        QVERIFY(showOnScreen(view));
        QCOMPARE(view.selectedCategoryId(), std::optional<QString>(QStringLiteral("all")));
        QVERIFY(!view.findChild<AskAIView *>());

        view.setSelectedCategoryId(QStringLiteral("ai"));
        FIND_CHILD(askAI, AskAIView, &view, "askAIView");
        FIND_CHILD(stack, QStackedWidget, &view, "detailStack");
        QCOMPARE(stack->currentWidget(), askAI);
        FIND_CHILD(serviceMenu, QWidget, &view, "serviceMenuButton");
        FIND_CHILD(settingsButton, QWidget, &view, "settingsButton");
        QTRY_VERIFY(serviceMenu->isVisible());
        QCOMPARE(serviceMenu->parentWidget(), settingsButton->parentWidget());
        QTRY_VERIFY(serviceMenu->geometry().right() < settingsButton->geometry().left());
        QVERIFY(serviceMenu->geometry().intersects(settingsButton->parentWidget()->rect()));

        QSignalSpy prompts(&view, &HomeView::promptSettingsRequested);
        emit askAI->promptSettingsRequested();
        QCOMPARE(prompts.count(), 1);

        view.setSelectedCategoryId(QStringLiteral("all"));
        QVERIFY(!serviceMenu->isVisible());
        view.setSelectedCategoryId(QStringLiteral("ai"));
        QCOMPARE(view.findChildren<AskAIView *>().size(), 1);
        QVERIFY(serviceMenu->isVisible());
    }

    void opensOnAllNotesAndTheButtonsOpenTheirSheets()
    {
        AppFixture f;
        const Category travel = f.addCategory(QStringLiteral("Travel"));
        MainViewModels viewModels = AppScreens::mainViewModels(f.app());
        HomeView view(viewModels);
        QVERIFY(showOnScreen(view));
        QCOMPARE(view.selectedCategoryId(), std::optional<QString>(QStringLiteral("all")));

        FIND_CHILD(addButton, QToolButton, &view, "addCategoryButton");
        addButton->click();
        QVERIFY(view.categorySheet());
        QCOMPARE(view.categorySheet()->height(), 520);
        FIND_CHILD(heading, QLineEdit, view.categorySheet(), "nameField");
        QVERIFY(heading->text().isEmpty());
        view.categorySheet()->reject();
        QCoreApplication::processEvents();

        triggerMenuAction(view, travel.id, "editAction");
        QVERIFY(view.categorySheet());
        FIND_CHILD(name, QLineEdit, view.categorySheet(), "nameField");
        QCOMPARE(name->text(), QStringLiteral("Travel"));
        view.categorySheet()->reject();

        QSignalSpy settings(&view, &HomeView::generalSettingsRequested);
        FIND_CHILD(settingsButton, QToolButton, &view, "settingsButton");
        settingsButton->click();
        QCOMPARE(settings.count(), 1);
    }

    void searchHandsTheChosenNoteToTheScreenAndCloses()
    {
        AppFixture f;
        const Category a = f.addCategory(QStringLiteral("A"));
        f.addNote(QStringLiteral("other"), at(0), Note::NoteType::text, a.id);
        const Note wanted = f.addNote(QStringLiteral("Find me"), at(1), Note::NoteType::text, a.id);
        f.content().fetchNotes();
        MainViewModels viewModels = AppScreens::mainViewModels(f.app());
        HomeView view(viewModels);
        QVERIFY(showOnScreen(view));
        view.setSelectedCategoryId(uuidText(a.id));

        FIND_CHILD(searchButton, QToolButton, &view, "searchButton");
        searchButton->click();
        QPointer<SearchView> search = view.searchView();
        QVERIFY(search);
        QVERIFY(QTest::qWaitForWindowExposed(search));
        QCOMPARE(search->selectedCategoryId(), uuidText(a.id));
        FIND_CHILD(query, QLineEdit, search.data(), "queryField");
        QTest::keyClicks(query, QStringLiteral("find"));
        FIND_CHILD(results, QListView, search.data(), "resultList");
        QTRY_COMPARE(results->model()->rowCount(), 1);
        QCoreApplication::processEvents();
        const QRect row = results->visualRect(results->model()->index(0, 0));
        QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, row.center());
        QTRY_VERIFY(!search);
        QCOMPARE(view.selectedNoteId(), std::optional<QUuid>(wanted.id));
        QCOMPARE(view.categoryDetailView()->scrollTarget(), std::optional<QUuid>(wanted.id));
        QCOMPARE(view.selectedCategoryId(), std::optional<QString>(uuidText(a.id)));
    }

    void contentViewAppliesTheThemeLive()
    {
        AppFixture f;
        MainViewModels viewModels = AppScreens::mainViewModels(f.app());
        ContentView view(viewModels);
        f.settings().setSelectedTheme(AppTheme::dark);
        QVERIFY(Theme::instance().isDark());
        QCOMPARE(Theme::instance().appTheme(), AppTheme::dark);
        f.settings().setSelectedTheme(AppTheme::light);
        QVERIFY(!Theme::instance().isDark());
        view.show();
        view.homeView()->setSelectedCategoryId(QStringLiteral("events"));
        QCOMPARE(view.windowTitle(), QStringLiteral("All Events — Quillovane"));
    }

    // Shown while the theme switches, each screen of the window looks exactly as
    // one built in the new theme: a colour of the old one kept anywhere (a symbol
    // tinted once, a palette a style sheet held on to, typed text) shows up as a
    // difference.
    void screensFollowAThemeSwitch_data()
    {
        QTest::addColumn<AppTheme>("from");
        QTest::addColumn<AppTheme>("to");
        QTest::addColumn<QString>("screen");
        for (const char *screen : {"category", "ask AI", "search"}) {
            QTest::addRow("%s, light to dark", screen) << AppTheme::light << AppTheme::dark << QString::fromUtf8(screen);
            QTest::addRow("%s, dark to light", screen) << AppTheme::dark << AppTheme::light << QString::fromUtf8(screen);
        }
    }

    void screensFollowAThemeSwitch()
    {
        QFETCH(AppTheme, from);
        QFETCH(AppTheme, to);
        QFETCH(QString, screen);
        AppFixture f;
        const Category work = f.addCategory(QStringLiteral("Work"), QStringLiteral("#52C41A"), true);
        f.addNote(QStringLiteral("Call the printer"), at(1), Note::NoteType::text, work.id);
        f.addNote(QStringLiteral("Trip\n[ ] passport\n[x] tickets"), at(2), Note::NoteType::event, work.id);
        f.sendLink(QStringLiteral("https://example.com/a"), at(3), QStringLiteral("A page"));
        f.categories().fetchCategories();
        f.content().fetchNotes();
        MainViewModels viewModels = AppScreens::mainViewModels(f.app());
        // One window at a time, so that each is the active one when it is taken.
        const auto shoot = [&](const std::function<void()> &beforeShot) -> QImage {
            ContentView view(viewModels);
            view.resize(1000, 700);
            view.show();
            if (!QTest::qWaitForWindowExposed(&view))
                return {};
            QWidget *shown = &view;
            if (screen == QStringLiteral("search")) {
                view.homeView()->openSearch();
                shown = view.homeView()->searchView();
                if (!shown || !QTest::qWaitForWindowExposed(shown))
                    return {};
            } else if (screen == QStringLiteral("ask AI")) {
                view.homeView()->setSelectedCategoryId(QStringLiteral("ai"));
                auto *askAI = view.findChild<AskAIView *>(QStringLiteral("askAIView"));
                auto *editor = askAI ? askAI->findChild<QPlainTextEdit *>(QStringLiteral("messageEditor")) : nullptr;
                if (!editor)
                    return {};
                // The draft outlives the screen; each picture types it anew.
                editor->clear();
                QTest::keyClicks(editor, QStringLiteral("What is due today?"));
            } else {
                view.homeView()->setSelectedCategoryId(uuidText(work.id));
            }
            QCoreApplication::processEvents();
            beforeShot();
            return shown->grab().toImage();
        };
        f.settings().setSelectedTheme(from);
        const QImage switched = shoot([&] {
            f.settings().setSelectedTheme(to);
            QCoreApplication::processEvents();
        });
        QCOMPARE(ImageDifference::between(switched, shoot([] {})).text(), QString());
    }
};

QTEST_MAIN(TestHomeView)
#include "TestHomeView.moc"
