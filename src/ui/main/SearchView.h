#pragma once

#include "ui/main/NoteSearch.h"

#include <QDialog>
#include <QThreadPool>
#include <QUuid>

#include <atomic>
#include <memory>

class BubbleImageCache;
class CategoryViewModel;
class ContentViewModel;
class NotePictures;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;
class SearchImageListModel;
class SearchResultDelegate;
class SearchResultListModel;

// The search sheet: a query, a category scope and one of four kinds (text,
// image, file, link) over every note in memory, newest first. Choosing a result
// hands its note back through noteSelected; the caller closes the sheet.
//
// A search runs on a thread of the sheet's own over the notes as they were when
// it started (the list is shared, not copied), so typing never waits for it.
// While the older notes are still loading, the store answers text, file and
// link searches itself over a connection of that thread: the newest results
// first, the rest in a second step, with the same rows in the same order as
// the notes in memory give once they are all in. Each change of query, scope,
// kind or notes starts a new search; an older one still running gives up, and
// a result that arrives after a newer search began is dropped: no answer but
// the latest query's is shown. Until it comes, a new query shows at once the
// newest of the rows found already that answer it too, or, when none does,
// the rows shown stay: the list is never emptied while a search runs.
class SearchView : public QDialog
{
    Q_OBJECT

public:
    // `currentCategoryId` is the scope to start with: "all", a category's
    // upper-case UUID text, or any other selection, which searches everything.
    // `images`: the decoded pictures the timeline shows too; without them the
    // sheet keeps its own.
    SearchView(ContentViewModel &contentViewModel, NotePictures &pictures, CategoryViewModel &categoryViewModel,
               const QString &currentCategoryId, QWidget *parent = nullptr, BubbleImageCache *images = nullptr);
    ~SearchView() override;

    QString searchText() const;
    QString selectedCategoryId() const { return m_selectedCategoryId; }
    NoteSearch::Kind contentType() const { return m_contentType; }
    // Whether the results of the latest query are still being searched for (or,
    // from the store, the rest of them after the newest).
    bool isSearching() const { return m_searching; }

signals:
    void noteSelected(const QUuid &noteId);
    // The results of the latest query are in the list (or the empty state
    // shows); from the store, once for the newest and once for all.
    void resultsShown();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildLayout();
    void bindViewModel();
    void refreshIcons();
    void refreshCategories();
    void refreshResults();
    // The newest of the results shown that answer the new query too, shown at
    // once while its search runs; with none, the rows shown stay.
    void showRowsFoundAlready(NoteSearch::Kind kind, const QString &query, const QStringList &categoryIds,
                              const QHash<QUuid, QString> &categoryNames);
    // Lays the rows held out at once, and holds the next page of results while
    // the last row is in view: the list holds a page at a time.
    void showMoreRowsAtTheEnd();
    // Answered by the store over a connection of the search thread.
    void searchStore(const NoteSearchQuery &query, quint64 generation, const QHash<QUuid, QString> &categoryNames);
    // `answeredNotes`: the notes of a store's answer not in memory yet.
    void showResults(const QList<QUuid> &noteIds, NoteSearch::Kind kind, const QHash<QUuid, QString> &categoryNames,
                     const QHash<QUuid, Note> &answeredNotes = {});
    void refreshEmptyState(bool empty);
    // A result's note: the listed one, else the one the store's answer brought.
    const Note *resultNote(const QUuid &id) const;

    ContentViewModel &m_contentViewModel;
    NotePictures &m_pictures;
    CategoryViewModel &m_categoryViewModel;
    QString m_selectedCategoryId;
    NoteSearch::Kind m_contentType = NoteSearch::Kind::text;
    // The generation of the latest search; shared with the running one, which
    // gives up once it is no longer the latest.
    std::shared_ptr<std::atomic<quint64>> m_latestSearch = std::make_shared<std::atomic<quint64>>(0);
    bool m_searching = false;
    QThreadPool m_searchThread;
    // Set when the latest search of the store is no longer wanted: its reads are
    // interrupted.
    std::shared_ptr<std::atomic<bool>> m_stopReading = std::make_shared<std::atomic<bool>>(false);
    // The notes of the store's latest answer, for rows whose notes are not in
    // memory yet; notes in memory stand first.
    QHash<QUuid, Note> m_answeredNotes;
    // The query text the rows were shown for.
    QString m_shownQuery;
    // The store could not be read: the notes in memory answer meanwhile.
    bool m_storeUnreadable = false;

    QLabel *const m_titleLabel;
    QLabel *const m_searchIconLabel;
    QLineEdit *const m_queryField;
    QToolButton *const m_clearButton;
    QComboBox *const m_categoryPicker;
    QButtonGroup *const m_kindGroup;
    QPushButton *const m_textKindButton;
    QPushButton *const m_imageKindButton;
    QPushButton *const m_fileKindButton;
    QPushButton *const m_linkKindButton;
    QStackedWidget *const m_resultStack;
    QWidget *const m_emptyState;
    QLabel *const m_emptyIconLabel;
    QLabel *const m_emptyTitleLabel;
    QLabel *const m_emptyDescriptionLabel;
    SearchResultListModel *const m_resultModel;
    // The decoded pictures of the rows and the grid: the timeline's when given.
    BubbleImageCache *const m_images;
    SearchResultDelegate *const m_resultDelegate;
    QListView *const m_resultList;
    SearchImageListModel *const m_imageModel;
    QListView *const m_imageGrid;
    QToolButton *const m_closeButton;
};
