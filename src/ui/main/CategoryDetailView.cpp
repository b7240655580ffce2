#include "ui/main/CategoryDetailView.h"

#include "ui/timeline/SelectionToolbarView.h"

#include "ui/main/MainViewModels.h"
#include "ui/main/PromptMenuView.h"
#include "ui/timeline/ChattingMessageView.h"
#include "ui/composer/ComposerBar.h"
#include "ui/composer/NoteComposerBackend.h"
#include "ui/timeline/TimelineRowActions.h"
#include "ui/timeline/TimelineSelection.h"

#include "ai/PromptMenuViewModel.h"
#include "notes/ChattingInputViewModel.h"
#include "notes/ContentViewModel.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int screenMinimumHeight = 560;
constexpr int timelineMinimumHeight = 320;
constexpr int composerMinimumHeight = 180;
constexpr int composerIdealHeight = 260;
constexpr int composerMaximumHeight = 500;
// The "/" menu stands 25 points in, its top 350 points above the composer's editor.
constexpr PromptMenuView::Placement menuPlacement{25, 350, false};

QWidget *placeholderPane(const QString &name, QWidget *parent)
{
    auto *pane = new QWidget(parent);
    pane->setObjectName(name);
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    return pane;
}

} // namespace

int CategoryDetailView::initialComposerHeight(int screenHeight)
{
    if (screenHeight <= 0)
        return composerIdealHeight;
    return std::clamp(screenHeight / 5, composerMinimumHeight, composerIdealHeight);
}

CategoryDetailView::Entry CategoryDetailView::allNotesEntry()
{
    return {std::nullopt, false, InputMode::note, true};
}

CategoryDetailView::Entry CategoryDetailView::allEventsEntry()
{
    return {std::nullopt, true, InputMode::event, false};
}

CategoryDetailView::Entry CategoryDetailView::categoryEntry(const Category &category)
{
    return {category, false, std::nullopt, true};
}

CategoryDetailView::CategoryDetailView(MainViewModels &viewModels, QWidget *parent, BubbleImageCache *images)
    : QWidget(parent)
    , m_viewModels(viewModels)
    , m_splitter(new QSplitter(Qt::Vertical, this))
    // Made inside the splitter: moved there later, the timeline and composer in
    // them would take the application's style sheet once more.
    , m_timelinePane(placeholderPane(QStringLiteral("timelinePane"), m_splitter))
    , m_composerPane(placeholderPane(QStringLiteral("composerPane"), m_splitter))
    , m_promptMenuView(new PromptMenuView(viewModels.promptMenu, this))
    , m_selection(new TimelineSelection(viewModels.content, viewModels.pictures, this))
    , m_timeline(images ? new ChattingMessageView(viewModels.content, viewModels.pictures, viewModels.calendar,
                                                  *m_selection, *images, m_timelinePane)
                        : new ChattingMessageView(viewModels.content, viewModels.pictures, viewModels.calendar,
                                                  *m_selection, m_timelinePane))
    , m_composerBackend(new NoteComposerBackend(viewModels.content, viewModels.chattingInput, this))
    , m_composer(new ComposerBar(*m_composerBackend, viewModels.promptMenu,
                                 {.inputModeSwitch = true, .attachments = true, .emoji = true},
                                 ComposerBar::Shape::pane, m_composerPane))
    , m_rowActions(new TimelineRowActions(viewModels.content, viewModels.pictures, viewModels.categories, *m_selection,
                                          this, this))
    , m_toolbarItems(new SelectionToolbarView(*m_selection, *m_rowActions))
{
    setObjectName(QStringLiteral("categoryDetailView"));
    m_composer->setVoiceInput(viewModels.settings, viewModels.voice);
    m_composer->setCoordinateSpace(this);
    buildLayout();
    bindViewModel();
}

CategoryDetailView::~CategoryDetailView()
{
    // They act on this view's selection: a screen that no window's toolbar took
    // them from takes them with it.
    if (m_toolbarItems && !m_toolbarItems->parent())
        delete m_toolbarItems;
}

SelectionToolbarView *CategoryDetailView::toolbarItems() const
{
    return m_toolbarItems;
}

void CategoryDetailView::buildLayout()
{
    setMinimumHeight(screenMinimumHeight);
    m_timelinePane->setMinimumHeight(timelineMinimumHeight);
    m_composerPane->setMinimumHeight(composerMinimumHeight);
    m_composerPane->setMaximumHeight(composerMaximumHeight);

    m_timelinePane->layout()->addWidget(m_timeline);
    m_composerPane->layout()->addWidget(m_composer);
    m_rowActions->attach(*m_timeline);

    m_splitter->setObjectName(QStringLiteral("splitter"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_timelinePane);
    m_splitter->addWidget(m_composerPane);
    // The timeline takes the height the composer does not need.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    const QScreen *screen = QGuiApplication::primaryScreen();
    m_splitter->setSizes({screenMinimumHeight, initialComposerHeight(screen ? screen->availableGeometry().height() : 0)});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    m_promptMenuView->setPlacement(menuPlacement);
}

void CategoryDetailView::bindViewModel()
{
    connect(m_promptMenuView, &PromptMenuView::promptSettingsRequested, this,
            &CategoryDetailView::promptSettingsRequested);
}

void CategoryDetailView::showEntry(const Entry &entry)
{
    m_entry = entry;
    m_viewModels.content.setFilter(entry.category, entry.filterOnlyEvents);
    // Forced only once the screen's own category is selected, so that the mode
    // never reaches the category shown before; it is never stored either.
    m_viewModels.chattingInput.applyForcedInputMode(entry.forceInputMode);
    m_composer->setInputModeSwitchShown(entry.showInputModeToggle);
    // The timeline store keeps every note current from the store's changes, so
    // narrowing what it holds is enough; reading 100,000 notes again is not.
    if (!entry.forceInputMode)
        m_viewModels.chattingInput.loadInputMode();
    layOutTimelineNow();
}

void CategoryDetailView::changeCategory(const Category &category)
{
    m_entry.category = category;
    m_viewModels.content.setSelectedCategory(category);
    layOutTimelineNow();
}

// An item view lays a new list out at its next turn, after the frame that
// shows the sidebar's new selection: the switch would reach the screen in two
// frames, the old notes under the new selection first.
void CategoryDetailView::layOutTimelineNow()
{
    if (m_timeline->isVisible())
        m_timeline->layOutNow();
}

void CategoryDetailView::scrollToNote(const QUuid &noteId)
{
    m_scrollToNoteId = noteId;
    m_timeline->setScrollToNoteId(noteId);
}
