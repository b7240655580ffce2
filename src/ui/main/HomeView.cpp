#include "ui/main/HomeView.h"

#include "ui/common/PointerTrackingView.h"
#include "ui/main/AddCategorySheet.h"
#include "ui/main/AskAIView.h"
#include "ui/main/CalendarView.h"
#include "ui/main/CategoryDetailView.h"
#include "ui/main/MainViewModels.h"
#include "ui/main/SearchView.h"
#include "ui/main/SidebarDelegate.h"
#include "ui/main/SidebarListModel.h"

#include "ai/AIChattingInputViewModel.h"
#include "app/SystemSettingViewModel.h"
#include "notes/CategoryViewModel.h"
#include "notes/ContentViewModel.h"
#include "ui/common/SymbolIcons.h"
#include "ui/timeline/BubbleImageCache.h"
#include "ui/timeline/SelectionToolbarView.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char *const appTitle = "Quillovane";
const char *const allNotesTitle = "All Notes";
const char *const allEventsTitle = "All Events";
const char *const askAITitle = "Ask AI";
const char *const emptyTitle = "Select a Category";
const char *const emptyDescription = "Choose a category from the sidebar";
const char *const newCategoryText = "New Category";
const char *const settingsText = "Settings";
const char *const searchText = "Search";
const char *const pinText = "Pin to Top";
const char *const unpinText = "Unpin from Top";
const char *const editText = "Edit";
const char *const deleteText = "Delete";
const char *const sidebarName = "Sidebar";

constexpr int sidebarMinimumWidth = 250;
constexpr int sidebarIdealWidth = 300;
constexpr int sidebarMaximumWidth = 350;

const QString allValue = QStringLiteral("all");
const QString eventsValue = QStringLiteral("events");
const QString aiValue = QStringLiteral("ai");

QToolButton *symbolButton(const QString &name, const char *label, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(QString::fromUtf8(label));
    button->setToolTip(QString::fromUtf8(label));
    button->setAutoRaise(true);
    button->setIconSize(QSize(18, 18));
    return button;
}

} // namespace

HomeView::HomeView(MainViewModels &viewModels, QWidget *parent)
    : QWidget(parent)
    , m_viewModels(viewModels)
    , m_splitter(new QSplitter(Qt::Horizontal, this))
    , m_sidebar(new QWidget(m_splitter))
    , m_detail(new QWidget(m_splitter))
    , m_appTitleLabel(new QLabel(QString::fromUtf8(appTitle), m_sidebar))
    , m_addCategoryButton(symbolButton(QStringLiteral("addCategoryButton"), newCategoryText, m_sidebar))
    , m_sidebarModel(new SidebarListModel(this))
    , m_sidebarDelegate(new SidebarDelegate(this))
    , m_sidebarListRoom(new QWidget(m_sidebar))
    , m_sidebarList(new PointerTrackingView<QListView>(m_sidebarListRoom))
    , m_calendarView(new CalendarView(viewModels.calendar, m_sidebar))
    , m_detailTitleLabel(new QLabel(m_detail))
    , m_settingsButton(symbolButton(QStringLiteral("settingsButton"), settingsText, m_detail))
    , m_searchButton(symbolButton(QStringLiteral("searchButton"), searchText, m_detail))
    , m_detailStack(new QStackedWidget(m_detail))
    , m_emptyStateView(new QWidget(m_detailStack))
    , m_emptyIconLabel(new QLabel(m_emptyStateView))
    , m_images(new BubbleImageCache(viewModels.pictures, 96ll * 1024 * 1024, this))
    , m_categoryDetailView(new CategoryDetailView(viewModels, m_detailStack, m_images))
    , m_blankView(new QWidget(m_detailStack))
{
    setObjectName(QStringLiteral("homeView"));
    buildLayout();
    bindViewModel();
    refreshCategories();
    refreshCounts();
    refreshCalendar();
    refreshDetail();
}

void HomeView::buildLayout()
{
    QFont title = m_appTitleLabel->font();
    title.setPointSizeF(title.pointSizeF() * 1.25);
    title.setWeight(QFont::DemiBold);
    m_appTitleLabel->setFont(title);
    m_detailTitleLabel->setObjectName(QStringLiteral("detailTitleLabel"));
    m_detailTitleLabel->setFont(title);

    m_sidebarList->setObjectName(QStringLiteral("sidebarList"));
    m_sidebarList->setAccessibleName(QString::fromUtf8(sidebarName));
    m_sidebarList->setModel(m_sidebarModel);
    m_sidebarList->setItemDelegate(m_sidebarDelegate);
    m_sidebarList->setFrameShape(QFrame::NoFrame);
    m_sidebarList->setMouseTracking(true);
    m_sidebarList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebarList->setContextMenuPolicy(Qt::CustomContextMenu);
    m_sidebarList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Only the base is fixed, so every other colour still follows the theme (a
    // style sheet would freeze the palette the list was polished with).
    {
        QPalette clear = m_sidebarList->palette();
        clear.setColor(QPalette::Base, Qt::transparent);
        m_sidebarList->setPalette(clear);
    }

    auto *sidebarHeader = new QHBoxLayout;
    sidebarHeader->setContentsMargins(16, 10, 10, 6);
    sidebarHeader->addWidget(m_appTitleLabel);
    sidebarHeader->addStretch(1);
    sidebarHeader->addWidget(m_addCategoryButton);

    auto *sidebarLayout = new QVBoxLayout(m_sidebar);
    sidebarLayout->setContentsMargins(0, 0, 0, 8);
    sidebarLayout->setSpacing(6);
    sidebarLayout->addLayout(sidebarHeader);
    m_sidebarListRoom->setObjectName(QStringLiteral("sidebarListRoom"));
    m_sidebarListRoom->installEventFilter(this);
    sidebarLayout->addWidget(m_sidebarListRoom, 1);
    sidebarLayout->addWidget(m_calendarView);
    m_sidebar->setObjectName(QStringLiteral("sidebar"));
    m_sidebar->setMinimumWidth(sidebarMinimumWidth);
    m_sidebar->setMaximumWidth(sidebarMaximumWidth);
    m_sidebar->setAutoFillBackground(true);
    m_sidebar->setBackgroundRole(QPalette::AlternateBase);

    m_emptyIconLabel->setObjectName(QStringLiteral("emptyIconLabel"));
    auto *emptyTitleLabel = new QLabel(QString::fromUtf8(emptyTitle), m_emptyStateView);
    QFont emptyFont = emptyTitleLabel->font();
    emptyFont.setPointSizeF(emptyFont.pointSizeF() * 1.4);
    emptyFont.setWeight(QFont::DemiBold);
    emptyTitleLabel->setFont(emptyFont);
    auto *emptyDescriptionLabel = new QLabel(QString::fromUtf8(emptyDescription), m_emptyStateView);
    emptyDescriptionLabel->setForegroundRole(QPalette::PlaceholderText);
    auto *emptyLayout = new QVBoxLayout(m_emptyStateView);
    emptyLayout->addStretch(1);
    for (QLabel *label : {m_emptyIconLabel, emptyTitleLabel, emptyDescriptionLabel}) {
        label->setAlignment(Qt::AlignCenter);
        emptyLayout->addWidget(label);
    }
    emptyLayout->addStretch(1);
    m_emptyStateView->setObjectName(QStringLiteral("emptyStateView"));
    m_blankView->setObjectName(QStringLiteral("blankView"));

    m_detailStack->setObjectName(QStringLiteral("detailStack"));
    m_detailStack->addWidget(m_emptyStateView);
    m_detailStack->addWidget(m_categoryDetailView);
    m_detailStack->addWidget(m_blankView);

    m_toolbar = new QHBoxLayout;
    m_toolbar->setContentsMargins(16, 8, 12, 8);
    m_toolbar->addWidget(m_detailTitleLabel);
    m_toolbar->addStretch(1);
    m_toolbar->addWidget(m_categoryDetailView->toolbarItems());
    m_toolbar->addWidget(m_settingsButton);
    m_toolbar->addWidget(m_searchButton);

    m_detail->setObjectName(QStringLiteral("detail"));
    auto *detailLayout = new QVBoxLayout(m_detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    detailLayout->addLayout(m_toolbar);
    detailLayout->addWidget(m_detailStack, 1);

    m_splitter->setObjectName(QStringLiteral("homeSplitter"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_detail);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({sidebarIdealWidth, 900});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    refreshIcons();
}

void HomeView::refreshIcons()
{
    m_addCategoryButton->setIcon(SymbolIcons::icon(QStringLiteral("plus")));
    m_settingsButton->setIcon(SymbolIcons::icon(QStringLiteral("gearshape")));
    m_searchButton->setIcon(SymbolIcons::icon(QStringLiteral("magnifyingglass")));
    m_emptyIconLabel->setPixmap(
        SymbolIcons::icon(QStringLiteral("sidebar.left"), palette().color(QPalette::PlaceholderText)).pixmap(48, 48));
}

void HomeView::bindViewModel()
{
    connect(&m_viewModels.categories, &CategoryViewModel::categoriesChanged, this, &HomeView::refreshCategories);
    connect(&m_viewModels.content, &ContentViewModel::countsChanged, this, &HomeView::refreshCounts);
    connect(&m_viewModels.aiChattingInput, &AIChattingInputViewModel::messagesChanged, this, &HomeView::refreshCounts);
    connect(&m_viewModels.settings, &SystemSettingViewModel::showCalendarChanged, this, &HomeView::refreshCalendar);
    for (const auto rowsChanged : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_sidebarModel, rowsChanged, this, &HomeView::fitSidebarList);
    connect(m_sidebarModel, &QAbstractItemModel::modelReset, this, &HomeView::fitSidebarList);
    connect(m_sidebarList->verticalScrollBar(), &QScrollBar::valueChanged, this, &HomeView::fitSidebarList);

    connect(m_sidebarList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (!current.isValid() || !(current.flags() & Qt::ItemIsSelectable))
                    return;
                setSelectedCategoryId(current.data(SidebarListModel::SelectionValueRole).toString());
            });
    // A Ctrl+click deselects the current row without moving the current index,
    // and a click on it again selects it without moving it either: the screen
    // follows the selection itself. Stepping onto the "Categories" heading by
    // keyboard empties the selection too, and leaves the screen as it was.
    connect(m_sidebarList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList selected = m_sidebarList->selectionModel()->selectedIndexes();
        if (!selected.isEmpty()) {
            setSelectedCategoryId(selected.first().data(SidebarListModel::SelectionValueRole).toString());
            return;
        }
        const QModelIndex current = m_sidebarList->currentIndex();
        if (current.isValid() && (current.flags() & Qt::ItemIsSelectable))
            setSelectedCategoryId(std::nullopt);
    });
    // A right-click only opens the row's menu: it neither selects the row nor
    // switches the screen.
    m_sidebarList->viewport()->installEventFilter(this);
    connect(m_sidebarList, &QListView::customContextMenuRequested, this, [this](const QPoint &position) {
        const QModelIndex index = m_sidebarList->indexAt(position);
        const QUuid id = index.data(SidebarListModel::CategoryIdRole).toUuid();
        if (id.isNull())
            return;
        QMenu *menu = createCategoryMenu(id);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_sidebarList->viewport()->mapToGlobal(position));
    });
    connect(m_addCategoryButton, &QToolButton::clicked, this, &HomeView::openAddCategory);
    connect(m_settingsButton, &QToolButton::clicked, this, &HomeView::generalSettingsRequested);
    connect(m_searchButton, &QToolButton::clicked, this, &HomeView::openSearch);
    connect(m_categoryDetailView, &CategoryDetailView::promptSettingsRequested, this, &HomeView::promptSettingsRequested);
}

AskAIView *HomeView::askAIView()
{
    if (m_askAIView)
        return m_askAIView;
    m_askAIView = new AskAIView(m_viewModels.aiChattingInput, m_viewModels.aiServices, m_viewModels.promptMenu,
                                m_viewModels.settings, m_viewModels.voice, m_detailStack);
    m_detailStack->insertWidget(m_detailStack->indexOf(m_blankView), m_askAIView);
    // Its items stand in the header bar after the timeline's, before the settings.
    QWidget *items = m_askAIView->toolbarItems();
    items->setVisible(false);
    m_toolbar->insertWidget(m_toolbar->indexOf(m_settingsButton), items);
    connect(m_askAIView, &AskAIView::promptSettingsRequested, this, &HomeView::promptSettingsRequested);
    return m_askAIView;
}

// Opens on "All Notes" the first time the window shows.
void HomeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    setSelectedCategoryId(allValue);
}

bool HomeView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_sidebarListRoom && event->type() == QEvent::Resize)
        fitSidebarList();
    if (watched == m_sidebarList->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::RightButton)
                return true;
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// A list taller than its room ended in half a row where the calendar begins:
// the list shows whole rows from the first one in view, and what is left
// stands empty above the calendar.
void HomeView::fitSidebarList()
{
    const int room = m_sidebarListRoom->height();
    const int rows = m_sidebarModel->rowCount();
    const auto rowHeight = [this](int row) { return m_sidebarList->sizeHintForRow(row) + 2 * m_sidebarList->spacing(); };
    int total = 0;
    for (int row = 0; row < rows && total <= room; ++row)
        total += rowHeight(row);
    int height = room;
    if (total > room) {
        height = 0;
        for (int row = std::max(0, m_sidebarList->indexAt(QPoint(1, 1)).row()); row < rows; ++row) {
            if (height + rowHeight(row) > room)
                break;
            height += rowHeight(row);
        }
        // The last rows, scrolled into view, may be lower than the ones they replace.
        height = std::max(height, std::min(room, rows > 0 ? rowHeight(rows - 1) : 0));
    }
    const QRect place(0, 0, m_sidebarListRoom->width(), height);
    if (m_sidebarList->geometry() != place)
        m_sidebarList->setGeometry(place);
}

void HomeView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
    QWidget::changeEvent(event);
}

void HomeView::setSelectedCategoryId(const std::optional<QString> &value)
{
    if (value == m_selectedCategoryId)
        return;
    m_selectedCategoryId = value;
    refreshSelection();
    refreshDetail();
}

std::optional<Category> HomeView::categoryFor(const QString &value) const
{
    for (const Category &category : m_viewModels.categories.categories()) {
        if (uuidText(category.id) == value)
            return category;
    }
    return std::nullopt;
}

QString HomeView::detailTitle() const
{
    if (!m_selectedCategoryId)
        return QString::fromUtf8(appTitle);
    const QString &value = *m_selectedCategoryId;
    if (value == allValue)
        return QString::fromUtf8(allNotesTitle);
    if (value == eventsValue)
        return QString::fromUtf8(allEventsTitle);
    if (value == aiValue)
        return QString::fromUtf8(askAITitle);
    const std::optional<Category> category = categoryFor(value);
    return category ? category->name : QString::fromUtf8(appTitle);
}

void HomeView::refreshCategories()
{
    m_sidebarModel->setCategories(m_viewModels.categories.categories());
    refreshCounts();
    // A selected category that is gone (deleted here or elsewhere) sends the
    // window back to "All Notes" rather than leaving a blank screen.
    if (m_selectedCategoryId && m_sidebarModel->rowOf(*m_selectedCategoryId) < 0) {
        setSelectedCategoryId(allValue);
        return;
    }
    refreshSelection();
    refreshDetail();
}

// The timeline store keeps the counts from the changes; nothing is counted here.
void HomeView::refreshCounts()
{
    const ContentViewModel &content = m_viewModels.content;
    QHash<QUuid, qint64> perCategory;
    for (const Category &category : m_viewModels.categories.categories())
        perCategory.insert(category.id, content.noteCount(category.id));
    m_sidebarModel->setFixedCounts(content.noteCount(std::nullopt), content.eventCount(),
                                   m_viewModels.aiChattingInput.messages().size());
    m_sidebarModel->setCategoryCounts(perCategory);
}

void HomeView::refreshCalendar()
{
    m_calendarView->setVisible(m_viewModels.settings.showCalendar());
}

void HomeView::refreshSelection()
{
    const QSignalBlocker blocker(m_sidebarList->selectionModel());
    const int row = m_selectedCategoryId ? m_sidebarModel->rowOf(*m_selectedCategoryId) : -1;
    if (row < 0) {
        m_sidebarList->selectionModel()->clear();
        return;
    }
    const QModelIndex index = m_sidebarModel->index(row);
    m_sidebarList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_sidebarList->scrollTo(index);
}

// "All Notes" and "All Events" each set the category screen up afresh; moving
// from one category to another only changes its category.
void HomeView::refreshDetail()
{
    QWidget *page = m_blankView;
    QString kind;
    if (!m_selectedCategoryId) {
        page = m_emptyStateView;
    } else if (*m_selectedCategoryId == allValue || *m_selectedCategoryId == eventsValue) {
        page = m_categoryDetailView;
        kind = *m_selectedCategoryId;
        if (kind != m_shownEntryKind) {
            m_categoryDetailView->showEntry(kind == allValue ? CategoryDetailView::allNotesEntry()
                                                             : CategoryDetailView::allEventsEntry());
        }
    } else if (*m_selectedCategoryId == aiValue) {
        page = askAIView();
    } else if (const std::optional<Category> category = categoryFor(*m_selectedCategoryId)) {
        page = m_categoryDetailView;
        kind = QStringLiteral("category");
        const auto &shown = m_categoryDetailView->entry().category;
        if (m_shownEntryKind != kind)
            m_categoryDetailView->showEntry(CategoryDetailView::categoryEntry(*category));
        else if (!shown || shown->id != category->id)
            m_categoryDetailView->changeCategory(*category);
    }
    // Leaving the category screen ends what it imposed; coming back sets it up again.
    m_shownEntryKind = page == m_categoryDetailView ? kind : QString();
    m_detailStack->setCurrentWidget(page);
    m_categoryDetailView->toolbarItems()->setVisible(page == m_categoryDetailView);
    if (m_askAIView)
        m_askAIView->toolbarItems()->setVisible(page == m_askAIView);

    const QString title = detailTitle();
    if (m_detailTitleLabel->text() != title) {
        m_detailTitleLabel->setText(title);
        emit detailTitleChanged(title);
    }
}

QMenu *HomeView::createCategoryMenu(const QUuid &categoryId)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("categoryMenu"));
    const std::optional<Category> category = categoryFor(uuidText(categoryId));
    if (!category)
        return menu;
    const bool pinned = category->stickToTop.value_or(false);
    QAction *pinAction = menu->addAction(SymbolIcons::icon(pinned ? QStringLiteral("pin.slash") : QStringLiteral("pin")),
                                         QString::fromUtf8(pinned ? unpinText : pinText));
    pinAction->setObjectName(QStringLiteral("pinAction"));
    QAction *editAction = menu->addAction(SymbolIcons::icon(QStringLiteral("square.and.pencil")),
                                          QString::fromUtf8(editText));
    editAction->setObjectName(QStringLiteral("editAction"));
    QAction *deleteAction = menu->addAction(SymbolIcons::icon(QStringLiteral("trash")), QString::fromUtf8(deleteText));
    deleteAction->setObjectName(QStringLiteral("deleteAction"));

    const Category chosen = *category;
    connect(pinAction, &QAction::triggered, this, [this, chosen] { m_viewModels.categories.toggleStickToTop(chosen); });
    connect(editAction, &QAction::triggered, this, [this, chosen] { openEditCategory(chosen); });
    connect(deleteAction, &QAction::triggered, this, [this, id = chosen.id] { deleteCategory(id); });
    return menu;
}

void HomeView::deleteCategory(const QUuid &categoryId)
{
    if (const std::optional<Category> category = categoryFor(uuidText(categoryId)))
        m_viewModels.categories.deleteCategory(*category);
}

SearchView *HomeView::searchView() const
{
    return m_searchView.data();
}

AddCategorySheet *HomeView::categorySheet() const
{
    return m_categorySheet.data();
}

void HomeView::openAddCategory()
{
    if (m_categorySheet)
        m_categorySheet->close();
    m_categorySheet = new AddCategorySheet(m_viewModels.categories, std::nullopt, this);
    m_categorySheet->setAttribute(Qt::WA_DeleteOnClose);
    m_categorySheet->open();
}

void HomeView::openEditCategory(const Category &category)
{
    if (m_categorySheet)
        m_categorySheet->close();
    m_categorySheet = new AddCategorySheet(m_viewModels.categories, category, this);
    m_categorySheet->setAttribute(Qt::WA_DeleteOnClose);
    m_categorySheet->open();
}

void HomeView::openSearch()
{
    if (m_searchView) {
        m_searchView->raise();
        return;
    }
    m_searchView = new SearchView(m_viewModels.content, m_viewModels.pictures, m_viewModels.categories,
                                  m_selectedCategoryId.value_or(QString()), this, m_images);
    m_searchView->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_searchView, &SearchView::noteSelected, this, [this](const QUuid &noteId) {
        m_selectedNoteId = noteId;
        m_categoryDetailView->scrollToNote(noteId);
        if (m_searchView)
            m_searchView->close();
    });
    m_searchView->open();
}
