#include "ui/main/SearchView.h"

#include "model/BackgroundWork.h"
#include "ui/common/PointerTrackingView.h"
#include "ui/main/SearchImageListModel.h"
#include "ui/timeline/BubbleImageCache.h"
#include "ui/main/SearchResultDelegate.h"
#include "ui/main/SearchResultListModel.h"

#include "model/WhenFinished.h"
#include "notes/CategoryViewModel.h"
#include "notes/ContentViewModel.h"
#include "notes/NotePictures.h"
#include "ui/common/SymbolIcons.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>
#include <utility>

namespace {

const char *const titleText = "Search Notes";
const char *const placeholderText = "Search notes...";
const char *const clearText = "Clear";
const char *const categoryText = "Category";
const char *const allCategoriesText = "All Categories";
const char *const closeText = "Close";
const char *const noResultsText = "No Results";
const char *const kindTexts[] = {"Text", "Image", "File", "Link"};
const char *const kindValues[] = {"text", "image", "file", "link"};
const char *const kindButtonNames[] = {"textKindButton", "imageKindButton", "fileKindButton", "linkKindButton"};
const char *const resultListName = "Results";
const char *const imageGridName = "Images";
constexpr int sheetSide = 600;

struct EmptyState {
    const char *symbol;
    const char *description;
};

EmptyState emptyStateFor(NoteSearch::Kind kind, bool queryEmpty)
{
    switch (kind) {
    case NoteSearch::Kind::image:
        return {"photo", "No notes with images found"};
    case NoteSearch::Kind::file:
        return {"doc", "No notes with file attachments found"};
    case NoteSearch::Kind::link:
        return {"link", "No notes with links found"};
    case NoteSearch::Kind::text:
        break;
    }
    return {"magnifyingglass", queryEmpty ? "Start typing to search notes" : "No notes found"};
}

// A grid cell: the picture scaled to fill its square and clipped to it.
class ImageCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRect cell = option.rect;
        const QImage image = index.data(Qt::DecorationRole).value<QImage>();
        painter->save();
        if (image.isNull()) {
            QColor fill = option.palette.color(QPalette::PlaceholderText);
            fill.setAlphaF(0.15);
            painter->fillRect(cell.adjusted(1, 1, -1, -1), fill);
        } else {
            const QImage scaled = image.scaled(cell.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            painter->drawImage(cell, scaled,
                               QRect((scaled.width() - cell.width()) / 2, (scaled.height() - cell.height()) / 2,
                                     cell.width(), cell.height()));
        }
        if (option.state & QStyle::State_MouseOver) {
            QColor hover = option.palette.color(QPalette::Highlight);
            hover.setAlphaF(0.2);
            painter->fillRect(cell, hover);
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return {SearchImageListModel::cellSide, SearchImageListModel::cellSide};
    }
};

} // namespace

SearchView::SearchView(ContentViewModel &contentViewModel, NotePictures &pictures, CategoryViewModel &categoryViewModel,
                       const QString &currentCategoryId, QWidget *parent, BubbleImageCache *images)
    : QDialog(parent)
    , m_contentViewModel(contentViewModel)
    , m_pictures(pictures)
    , m_categoryViewModel(categoryViewModel)
    , m_selectedCategoryId(currentCategoryId.isEmpty() ? QStringLiteral("all") : currentCategoryId)
    , m_titleLabel(new QLabel(QString::fromUtf8(titleText), this))
    , m_searchIconLabel(new QLabel(this))
    , m_queryField(new QLineEdit(this))
    , m_clearButton(new QToolButton(this))
    , m_categoryPicker(new QComboBox(this))
    , m_kindGroup(new QButtonGroup(this))
    , m_textKindButton(new QPushButton(QString::fromUtf8(kindTexts[0]), this))
    , m_imageKindButton(new QPushButton(QString::fromUtf8(kindTexts[1]), this))
    , m_fileKindButton(new QPushButton(QString::fromUtf8(kindTexts[2]), this))
    , m_linkKindButton(new QPushButton(QString::fromUtf8(kindTexts[3]), this))
    , m_resultStack(new QStackedWidget(this))
    , m_emptyState(new QWidget(this))
    , m_emptyIconLabel(new QLabel(m_emptyState))
    , m_emptyTitleLabel(new QLabel(QString::fromUtf8(noResultsText), m_emptyState))
    , m_emptyDescriptionLabel(new QLabel(m_emptyState))
    , m_resultModel(new SearchResultListModel([this](const QUuid &id) { return resultNote(id); }, this))
    , m_images(images ? images : new BubbleImageCache(pictures, 32ll * 1024 * 1024, this))
    , m_resultDelegate(new SearchResultDelegate(*m_resultModel, contentViewModel, *m_images, this))
    , m_resultList(new PointerTrackingView<QListView>(this))
    , m_imageModel(new SearchImageListModel(
          pictures, *m_images, [this](const QUuid &id) { return resultNote(id); }, this))
    , m_imageGrid(new PointerTrackingView<QListView>(this))
    , m_closeButton(new QToolButton(this))
{
    setObjectName(QStringLiteral("searchView"));
    // One search at a time: a newer one waits for the older to give up.
    m_searchThread.setMaxThreadCount(1);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QString::fromUtf8(titleText));
    buildLayout();
    bindViewModel();
    refreshCategories();
    refreshResults();
    m_queryField->setFocus(Qt::OtherFocusReason);
}

const Note *SearchView::resultNote(const QUuid &id) const
{
    if (const Note *listed = m_contentViewModel.note(id))
        return listed;
    const auto answered = m_answeredNotes.constFind(id);
    return answered == m_answeredNotes.cend() ? nullptr : &*answered;
}

SearchView::~SearchView()
{
    ++*m_latestSearch;
    m_stopReading->store(true);
    m_searchThread.waitForDone();
    m_imageModel->forgetPictures();
}

QString SearchView::searchText() const
{
    return m_queryField->text();
}

void SearchView::buildLayout()
{
    setFixedSize(sheetSide, sheetSide);

    QFont title = m_titleLabel->font();
    title.setPointSizeF(title.pointSizeF() * 1.6);
    title.setWeight(QFont::DemiBold);
    m_titleLabel->setFont(title);
    m_titleLabel->setAlignment(Qt::AlignCenter);

    m_queryField->setObjectName(QStringLiteral("queryField"));
    m_queryField->setAccessibleName(QString::fromUtf8(placeholderText));
    m_queryField->setPlaceholderText(QString::fromUtf8(placeholderText));
    m_queryField->setFrame(false);

    m_clearButton->setObjectName(QStringLiteral("clearButton"));
    m_clearButton->setAccessibleName(QString::fromUtf8(clearText));
    m_clearButton->setToolTip(QString::fromUtf8(clearText));
    m_clearButton->setAutoRaise(true);

    m_categoryPicker->setObjectName(QStringLiteral("categoryPicker"));
    m_categoryPicker->setAccessibleName(QString::fromUtf8(categoryText));

    auto *searchBar = new QFrame(this);
    searchBar->setObjectName(QStringLiteral("searchBar"));
    auto *barLayout = new QHBoxLayout(searchBar);
    barLayout->setContentsMargins(16, 8, 16, 8);
    barLayout->setSpacing(8);
    barLayout->addWidget(m_searchIconLabel);
    barLayout->addWidget(m_queryField, 1);
    barLayout->addWidget(m_clearButton);
    barLayout->addWidget(m_categoryPicker);

    auto *kindRow = new QHBoxLayout;
    kindRow->setSpacing(0);
    QPushButton *kindButtons[] = {m_textKindButton, m_imageKindButton, m_fileKindButton, m_linkKindButton};
    for (int i = 0; i < 4; ++i) {
        QPushButton *button = kindButtons[i];
        button->setObjectName(QString::fromLatin1(kindButtonNames[i]));
        button->setAccessibleName(QString::fromUtf8(kindTexts[i]));
        button->setCheckable(true);
        button->setProperty("segment", true);
        button->setAutoDefault(false);
        m_kindGroup->addButton(button, i);
        kindRow->addWidget(button, 1);
    }
    m_textKindButton->setChecked(true);

    QFont emptyTitle = m_emptyTitleLabel->font();
    emptyTitle.setPointSizeF(emptyTitle.pointSizeF() * 1.4);
    emptyTitle.setWeight(QFont::DemiBold);
    m_emptyTitleLabel->setFont(emptyTitle);
    m_emptyTitleLabel->setObjectName(QStringLiteral("emptyTitleLabel"));
    m_emptyDescriptionLabel->setObjectName(QStringLiteral("emptyDescriptionLabel"));
    m_emptyDescriptionLabel->setForegroundRole(QPalette::PlaceholderText);
    for (QLabel *label : {m_emptyIconLabel, m_emptyTitleLabel, m_emptyDescriptionLabel})
        label->setAlignment(Qt::AlignCenter);
    auto *emptyLayout = new QVBoxLayout(m_emptyState);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(m_emptyIconLabel);
    emptyLayout->addWidget(m_emptyTitleLabel);
    emptyLayout->addWidget(m_emptyDescriptionLabel);
    emptyLayout->addStretch(1);

    m_resultList->setObjectName(QStringLiteral("resultList"));
    m_resultList->setAccessibleName(QString::fromUtf8(resultListName));
    m_resultList->setModel(m_resultModel);
    m_resultList->setItemDelegate(m_resultDelegate);
    m_resultList->setFrameShape(QFrame::NoFrame);
    m_resultList->setMouseTracking(true);
    m_resultList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_resultList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Laid out in one pass: the model holds a page of rows at a time
    // (showMoreRowsAtTheEnd), and a list laid out in batches draws no row until
    // its last batch is done.
    m_resultDelegate->setRowWidth(sheetSide - 48 - m_resultList->verticalScrollBar()->sizeHint().width());

    m_imageGrid->setObjectName(QStringLiteral("imageGrid"));
    m_imageGrid->setAccessibleName(QString::fromUtf8(imageGridName));
    m_imageGrid->setModel(m_imageModel);
    m_imageGrid->setItemDelegate(new ImageCellDelegate(m_imageGrid));
    m_imageGrid->setViewMode(QListView::IconMode);
    m_imageGrid->setFlow(QListView::LeftToRight);
    m_imageGrid->setWrapping(true);
    m_imageGrid->setResizeMode(QListView::Adjust);
    m_imageGrid->setMovement(QListView::Static);
    m_imageGrid->setUniformItemSizes(true);
    m_imageGrid->setSpacing(0);
    m_imageGrid->setGridSize(QSize(SearchImageListModel::cellSide, SearchImageListModel::cellSide));
    m_imageGrid->setFrameShape(QFrame::NoFrame);
    m_imageGrid->setMouseTracking(true);
    // Five 110-point columns, centred in the sheet.
    const int gridWidth = 5 * SearchImageListModel::cellSide + m_imageGrid->verticalScrollBar()->sizeHint().width() + 2;
    m_imageGrid->setFixedWidth(gridWidth);
    auto *imagePage = new QWidget(this);
    auto *imageLayout = new QHBoxLayout(imagePage);
    imageLayout->setContentsMargins(0, 0, 0, 0);
    imageLayout->addStretch(1);
    imageLayout->addWidget(m_imageGrid);
    imageLayout->addStretch(1);

    m_resultStack->addWidget(m_emptyState);
    m_resultStack->addWidget(m_resultList);
    m_resultStack->addWidget(imagePage);

    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setAccessibleName(QString::fromUtf8(closeText));
    m_closeButton->setToolTip(QString::fromUtf8(closeText));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setIconSize(QSize(22, 22));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    layout->addWidget(m_titleLabel);
    layout->addSpacing(20);
    layout->addWidget(searchBar);
    layout->addSpacing(12);
    layout->addLayout(kindRow);
    layout->addSpacing(20);
    layout->addWidget(m_resultStack, 1);

    refreshIcons();
}

void SearchView::refreshIcons()
{
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    m_searchIconLabel->setPixmap(SymbolIcons::icon(QStringLiteral("magnifyingglass"), secondary).pixmap(14, 14));
    m_clearButton->setIcon(SymbolIcons::icon(QStringLiteral("xmark.circle.fill"), secondary));
    m_closeButton->setIcon(SymbolIcons::icon(QStringLiteral("xmark.circle.fill"), secondary));
    refreshEmptyState(m_resultStack->currentWidget() == m_emptyState);
}

void SearchView::bindViewModel()
{
    connect(m_queryField, &QLineEdit::textEdited, this, &SearchView::refreshResults);
    connect(m_clearButton, &QToolButton::clicked, this, [this] {
        m_queryField->clear();
        refreshResults();
    });
    connect(m_categoryPicker, &QComboBox::activated, this, [this](int index) {
        m_selectedCategoryId = m_categoryPicker->itemData(index).toString();
        refreshResults();
    });
    connect(m_kindGroup, &QButtonGroup::idClicked, this, [this](int id) {
        m_contentType = NoteSearch::kindFromRaw(QString::fromLatin1(kindValues[id]));
        refreshResults();
    });
    connect(m_resultList, &QListView::clicked, this, [this](const QModelIndex &index) {
        emit noteSelected(index.data(SearchResultListModel::NoteIdRole).toUuid());
    });
    connect(m_resultList, &QListView::activated, this, [this](const QModelIndex &index) {
        emit noteSelected(index.data(SearchResultListModel::NoteIdRole).toUuid());
    });
    connect(m_imageGrid, &QListView::clicked, this, [this](const QModelIndex &index) {
        emit noteSelected(index.data(SearchImageListModel::NoteIdRole).toUuid());
    });
    connect(m_closeButton, &QToolButton::clicked, this, &QDialog::reject);
    connect(m_resultList->verticalScrollBar(), &QScrollBar::valueChanged, this, &SearchView::showMoreRowsAtTheEnd);
    connect(m_resultDelegate, &SearchResultDelegate::thumbnailReady, m_resultList->viewport(),
            qOverload<>(&QWidget::update));
    // A picture that would not decode took its cell away: the grid may now be empty.
    connect(m_imageModel, &SearchImageListModel::rowsRemoved, this, [this] {
        if (m_contentType == NoteSearch::Kind::image && m_imageModel->rowCount() == 0) {
            refreshEmptyState(true);
            m_resultStack->setCurrentIndex(0);
        }
    });
    connect(&m_categoryViewModel, &CategoryViewModel::categoriesChanged, this, [this] {
        refreshCategories();
        refreshResults();
    });
    connect(&m_contentViewModel, &ContentViewModel::allNotesChanged, this, &SearchView::refreshResults);
}

void SearchView::refreshCategories()
{
    const QSignalBlocker blocker(m_categoryPicker);
    m_categoryPicker->clear();
    m_categoryPicker->addItem(QString::fromUtf8(allCategoriesText), QStringLiteral("all"));
    for (const Category &category : m_categoryViewModel.categories())
        m_categoryPicker->addItem(category.name, uuidText(category.id));
    const int index = m_categoryPicker->findData(m_selectedCategoryId);
    // A scope that names no category searches every one, and the picker says so.
    m_categoryPicker->setCurrentIndex(index >= 0 ? index : 0);
}

void SearchView::refreshResults()
{
    const QString query = m_queryField->text();
    m_clearButton->setVisible(!query.isEmpty());

    QStringList categoryIds;
    QHash<QUuid, QString> categoryNames;
    for (const Category &category : m_categoryViewModel.categories()) {
        categoryIds.append(uuidText(category.id));
        categoryNames.insert(category.id, category.name);
    }
    const quint64 generation = ++*m_latestSearch;
    m_stopReading->store(true);
    const NoteSearch::Kind kind = m_contentType;
    // Nothing to search for: shown at once, and any search still running is void.
    if (kind == NoteSearch::Kind::text && query.isEmpty()) {
        showResults({}, kind, categoryNames);
        return;
    }
    m_searching = true;
    showRowsFoundAlready(kind, query, categoryIds, categoryNames);
    // The notes in memory are a part until the rest is in; which notes show
    // pictures only the notes in memory tell.
    if (m_contentViewModel.isLoadingNotes() && kind != NoteSearch::Kind::image && !m_storeUnreadable) {
        searchStore(NoteSearch::storeQuery(kind, query, m_selectedCategoryId, categoryIds), generation, categoryNames);
        return;
    }
    // Whether a note has pictures, answered from what is in memory so the
    // search thread never reads the store.
    const QSet<QUuid> inlineImages = m_pictures.inlineImageNoteIds();
    const auto hasImages = [inlineImages](const Note &note) {
        return inlineImages.contains(note.id)
            || std::any_of(note.attachments.cbegin(), note.attachments.cend(), [](const NoteAttachment &attachment) {
                   return attachment.kind == NoteAttachment::Kind::image;
               });
    };
    const auto latest = m_latestSearch;
    const QFuture<QList<QUuid>> found = QtConcurrent::run(
        &m_searchThread,
        [notes = m_contentViewModel.allNotes(), kind, query, scope = m_selectedCategoryId, categoryIds, hasImages,
         latest, generation] {
            return NoteSearch::results(notes, kind, query, scope, categoryIds, hasImages,
                                       [&] { return latest->load() != generation; });
        });
    // Shown in a turn of its own, never inside the keystroke's turn ahead of
    // keystrokes already waiting, and only while it answers the latest query.
    whenFinished(found, this, [this, latest, generation, kind, categoryNames](const QList<QUuid> &ids) {
        if (latest->load() == generation)
            showResults(ids, kind, categoryNames);
    });
}

void SearchView::showRowsFoundAlready(NoteSearch::Kind kind, const QString &query, const QStringList &categoryIds,
                                      const QHash<QUuid, QString> &categoryNames)
{
    // How many of the results shown are looked at: a keystroke's worth of time
    // even when few of them answer the new query.
    constexpr qsizetype mostLookedAt = 4096;
    // Only a new query: the same one asked again (its notes changed, more came
    // in) keeps its rows and the reader's place until its answer.
    if (kind == NoteSearch::Kind::image || query == m_shownQuery || m_resultStack->currentWidget() != m_resultList)
        return;
    const QString scope = NoteSearch::effectiveScope(m_selectedCategoryId, categoryIds);
    const QList<QUuid> &shown = m_resultModel->noteIds();
    QList<QUuid> found;
    for (qsizetype i = 0; i < shown.size() && i < mostLookedAt && found.size() < SearchResultListModel::pageRows; ++i) {
        const Note *note = m_resultModel->note(shown.at(i));
        if (note && NoteSearch::matches(*note, kind, query, scope))
            found.append(note->id);
    }
    // None of them answers: the rows stay until the search's own can be drawn.
    if (found.isEmpty())
        return;
    m_resultDelegate->setQuery(query);
    m_resultModel->setResults(found, kind, categoryNames);
    showMoreRowsAtTheEnd();
}

void SearchView::showMoreRowsAtTheEnd()
{
    if (!m_resultList->isVisible() || m_resultModel->rowCount() == 0)
        return;
    for (;;) {
        // Asking where the last row is lays the rows out now: a frame drawn
        // before the list's own layout turn would show none of them.
        const QRect last = m_resultList->visualRect(m_resultModel->index(m_resultModel->rowCount() - 1));
        if (!m_resultModel->hasMoreRows() || !m_resultList->viewport()->rect().intersects(last))
            return;
        m_resultModel->showMoreRows();
    }
}

void SearchView::searchStore(const NoteSearchQuery &query, quint64 generation, const QHash<QUuid, QString> &categoryNames)
{
    // The newest results, a few sheets' worth: shown while the rest is read.
    constexpr int newestRows = 100;
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    m_stopReading = stop;
    const auto latest = m_latestSearch;
    const NoteSearch::Kind kind = query.kind;
    // Shown in a turn of its own, as the search in memory is: never ahead of
    // keystrokes already waiting, and only while it answers the latest query.
    const auto show = [this, latest, generation, kind, categoryNames](const QList<QUuid> &ids,
                                                                      const QHash<QUuid, Note> &notes, bool complete) {
        // Called on the search thread: a post from another thread.
        QMetaObject::invokeMethod(
            this,
            [this, latest, generation, kind, categoryNames, ids, notes, complete] {
                if (latest->load() != generation)
                    return;
                showResults(ids, kind, categoryNames, notes);
                m_searching = !complete;
            },
            Qt::QueuedConnection);
    };
    // The sheet waits for this thread before it goes, so the worker may post to it.
    const QFuture<bool> searched = QtConcurrent::run(
        &m_searchThread, [search = m_contentViewModel.storeSearch(), query, stop, latest, generation, show] {
            QList<QUuid> ids;
            QHash<QUuid, Note> notes;
            bool first = true;
            const auto read = search.run(query, newestRows, stop.get(), [&](QList<Note> &&batch) {
                if (latest->load() != generation)
                    return false;
                ids.reserve(ids.size() + batch.size());
                notes.reserve(notes.size() + batch.size());
                for (Note &note : batch) {
                    ids.append(note.id);
                    const QUuid id = note.id;
                    notes.insert(id, std::move(note));
                }
                show(ids, notes, !first || batch.size() < newestRows);
                first = false;
                return true;
            });
            // Interrupted for a newer search is not unreadable.
            return read || latest->load() != generation;
        });
    whenFinished(searched, this, [this, latest, generation](bool readable) {
        if (readable || latest->load() != generation)
            return;
        // A store that cannot be read: the notes in memory answer what they can.
        m_storeUnreadable = true;
        refreshResults();
    });
}

void SearchView::showResults(const QList<QUuid> &noteIds, NoteSearch::Kind kind,
                             const QHash<QUuid, QString> &categoryNames, const QHash<QUuid, Note> &answeredNotes)
{
    m_searching = false;
    // The store's answer before may hold a hundred thousand notes: let go of
    // off the GUI thread. The rows shown meanwhile are replaced below.
    const bool rowsFromStore = !m_answeredNotes.isEmpty();
    if (rowsFromStore)
        (void)QtConcurrent::run(BackgroundWork::pool(), [old = std::exchange(m_answeredNotes, {})] {});
    m_answeredNotes = answeredNotes;
    const QString query = m_queryField->text();
    if (kind == NoteSearch::Kind::image) {
        m_imageModel->setNotes(noteIds);
        m_resultModel->setResults({}, kind, categoryNames);
        const bool empty = m_imageModel->rowCount() == 0;
        refreshEmptyState(empty);
        m_resultStack->setCurrentIndex(empty ? 0 : 2);
    } else if (rowsFromStore && !noteIds.isEmpty() && m_resultStack->currentWidget() == m_resultList
               && query == m_shownQuery && kind == m_resultModel->kind()
               && categoryNames == m_resultModel->categoryNames() && noteIds.size() >= m_resultModel->noteIds().size()
               && std::equal(m_resultModel->noteIds().cbegin(), m_resultModel->noteIds().cend(), noteIds.cbegin())) {
        // The same query answered again with the rows shown at its top (the rest
        // of the store's answer, or the notes in memory once they are all in):
        // the rows shown and the reader's place stay.
        m_resultModel->appendResults(noteIds.mid(m_resultModel->noteIds().size()));
    } else {
        m_imageModel->setNotes({});
        m_resultDelegate->setQuery(query);
        m_resultModel->setResults(noteIds, kind, categoryNames);
        const bool empty = noteIds.isEmpty();
        refreshEmptyState(empty);
        m_resultStack->setCurrentIndex(empty ? 0 : 1);
    }
    m_shownQuery = query;
    showMoreRowsAtTheEnd();
    emit resultsShown();
}

void SearchView::refreshEmptyState(bool empty)
{
    if (!empty)
        return;
    const EmptyState state = emptyStateFor(m_contentType, m_queryField->text().isEmpty());
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    m_emptyIconLabel->setPixmap(SymbolIcons::icon(QString::fromLatin1(state.symbol), secondary).pixmap(40, 40));
    m_emptyDescriptionLabel->setText(QString::fromUtf8(state.description));
}

void SearchView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
    QDialog::changeEvent(event);
}

void SearchView::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    m_closeButton->adjustSize();
    m_closeButton->move(width() - 24 - m_closeButton->width(), 24);
    m_closeButton->raise();
}
