#pragma once

#include "model/Category.h"
#include "model/InputMode.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

struct MainViewModels;
class BubbleImageCache;
class ChattingMessageView;
class ComposerBar;
class NoteComposerBackend;
class PromptMenuView;
class SelectionToolbarView;
class TimelineRowActions;
class TimelineSelection;
class QSplitter;

// The screen of "All Notes", "All Events" and each category: the timeline above
// the composer in a splitter the user can drag, with the "/" menu laid over both
// while it is open. It points the timeline store at the notes to list and, for
// the two fixed entries, puts the composer into their input mode.
class CategoryDetailView : public QWidget
{
    Q_OBJECT

public:
    struct Entry {
        std::optional<Category> category;
        bool filterOnlyEvents = false;
        std::optional<InputMode> forceInputMode;
        bool showInputModeToggle = true;
    };

    static Entry allNotesEntry();
    static Entry allEventsEntry();
    static Entry categoryEntry(const Category &category);
    // The composer's height when the screen opens, on a screen `screenHeight`
    // high: its ideal height where there is room, less on a low screen, so the
    // timeline keeps the larger part.
    static int initialComposerHeight(int screenHeight);

    // `images`: the decoded pictures shared with the search sheet; without
    // them the timeline keeps its own.
    explicit CategoryDetailView(MainViewModels &viewModels, QWidget *parent = nullptr,
                                BubbleImageCache *images = nullptr);
    ~CategoryDetailView() override;

    // The screen comes on screen for an entry: category, events-only filter and
    // forced input mode, in that order.
    void showEntry(const Entry &entry);
    // Another category while the screen stays: only the category changes.
    void changeCategory(const Category &category);
    const Entry &entry() const { return m_entry; }

    // The timeline's toolbar items ("Select Messages", then "Actions"), for the
    // window's toolbar while this screen is shown.
    SelectionToolbarView *toolbarItems() const;

    // A note picked elsewhere (search): the timeline outlines it and scrolls to it.
    void scrollToNote(const QUuid &noteId);
    std::optional<QUuid> scrollTarget() const { return m_scrollToNoteId; }

    QSplitter *splitter() const { return m_splitter; }
    PromptMenuView *promptMenuView() const { return m_promptMenuView; }
    QWidget *timelinePane() const { return m_timelinePane; }
    QWidget *composerPane() const { return m_composerPane; }
    ChattingMessageView *timeline() const { return m_timeline; }
    ComposerBar *composer() const { return m_composer; }

signals:
    void promptSettingsRequested();

private:
    void buildLayout();
    void bindViewModel();
    void layOutTimelineNow();

    MainViewModels &m_viewModels;
    Entry m_entry;
    std::optional<QUuid> m_scrollToNoteId;
    QSplitter *m_splitter;
    QWidget *m_timelinePane;
    QWidget *m_composerPane;
    PromptMenuView *m_promptMenuView;
    TimelineSelection *m_selection;
    ChattingMessageView *m_timeline;
    NoteComposerBackend *m_composerBackend;
    ComposerBar *m_composer;
    TimelineRowActions *m_rowActions;
    // Until a window's toolbar takes them, which may delete them before this view.
    QPointer<SelectionToolbarView> m_toolbarItems;
};
