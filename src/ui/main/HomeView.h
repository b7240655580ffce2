#pragma once

#include "model/Category.h"

#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>

struct MainViewModels;
class AddCategorySheet;
class AskAIView;
class BubbleImageCache;
class CalendarView;
class CategoryDetailView;
class QLabel;
class QListView;
class QHBoxLayout;
class QMenu;
class QSplitter;
class QStackedWidget;
class QToolButton;
class SearchView;
class SidebarDelegate;
class SidebarListModel;

// The main window's content: the sidebar ("All Notes", "All Events", "Ask AI",
// the categories and, when enabled, the month calendar) beside the screen of the
// selected entry, with the toolbar buttons for a new category, the settings and
// search. It keeps only the selection and what is presented.
class HomeView : public QWidget
{
    Q_OBJECT

public:
    explicit HomeView(MainViewModels &viewModels, QWidget *parent = nullptr);

    // "all", "events", "ai", a category's upper-case UUID text, or none.
    std::optional<QString> selectedCategoryId() const { return m_selectedCategoryId; }
    void setSelectedCategoryId(const std::optional<QString> &value);
    // The title of the screen shown, which is the window's title.
    QString detailTitle() const;
    std::optional<QUuid> selectedNoteId() const { return m_selectedNoteId; }

    // The row menu of a category ("Pin to Top"/"Unpin from Top", "Edit",
    // "Delete"); the caller owns it.
    QMenu *createCategoryMenu(const QUuid &categoryId);

    void openAddCategory();
    void openEditCategory(const Category &category);
    void openSearch();

    CategoryDetailView *categoryDetailView() const { return m_categoryDetailView; }
    // Made the first time it is asked for or shown: the window's first frame
    // shows the notes.
    AskAIView *askAIView();
    SearchView *searchView() const;
    AddCategorySheet *categorySheet() const;
    CalendarView *calendarView() const { return m_calendarView; }

signals:
    void detailTitleChanged(const QString &title);
    // The settings, at their general page or at the user prompts. The settings
    // window itself belongs to the application.
    void generalSettingsRequested();
    void promptSettingsRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildLayout();
    void bindViewModel();
    void refreshIcons();
    void refreshCategories();
    void fitSidebarList();
    void refreshCounts();
    void refreshCalendar();
    void refreshDetail();
    void refreshSelection();
    void deleteCategory(const QUuid &categoryId);
    std::optional<Category> categoryFor(const QString &value) const;

    MainViewModels &m_viewModels;
    std::optional<QString> m_selectedCategoryId;
    std::optional<QUuid> m_selectedNoteId;
    // What the category screen was last set up for: "all", "events" or "category".
    QString m_shownEntryKind;
    bool m_appeared = false;

    // Every widget is made inside the one it is shown in: moved there later, it
    // and everything in it would take the application's style sheet again.
    QSplitter *const m_splitter;
    QWidget *const m_sidebar;
    QWidget *const m_detail;
    QLabel *const m_appTitleLabel;
    QToolButton *m_addCategoryButton;
    SidebarListModel *const m_sidebarModel;
    SidebarDelegate *const m_sidebarDelegate;
    // The room between the header and the calendar; the list stands at its top.
    QWidget *const m_sidebarListRoom;
    QListView *const m_sidebarList;
    CalendarView *const m_calendarView;
    QLabel *const m_detailTitleLabel;
    QToolButton *m_settingsButton;
    QToolButton *m_searchButton;
    QStackedWidget *const m_detailStack;
    QHBoxLayout *m_toolbar = nullptr;
    QWidget *const m_emptyStateView;
    QLabel *m_emptyIconLabel;
    // One cache of decoded pictures for the timeline and the search sheet,
    // which show the same notes.
    BubbleImageCache *const m_images;
    CategoryDetailView *const m_categoryDetailView;
    AskAIView *m_askAIView = nullptr;
    QWidget *const m_blankView;
    QPointer<SearchView> m_searchView;
    QPointer<AddCategorySheet> m_categorySheet;
};
