#pragma once

#include "ui/main/NoteSearch.h"

#include <QDialog>
#include <QUuid>

class CategoryViewModel;
class ContentViewModel;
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
class SearchView : public QDialog
{
    Q_OBJECT

public:
    // `currentCategoryId` is the scope to start with: "all", a category's
    // upper-case UUID text, or any other selection, which searches everything.
    SearchView(ContentViewModel &contentViewModel, CategoryViewModel &categoryViewModel,
               const QString &currentCategoryId, QWidget *parent = nullptr);

    QString searchText() const;
    QString selectedCategoryId() const { return m_selectedCategoryId; }
    NoteSearch::Kind contentType() const { return m_contentType; }

signals:
    void noteSelected(const QUuid &noteId);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildLayout();
    void bindViewModel();
    void refreshCategories();
    void refreshResults();
    void refreshEmptyState(bool empty);

    ContentViewModel &m_contentViewModel;
    CategoryViewModel &m_categoryViewModel;
    QString m_selectedCategoryId;
    NoteSearch::Kind m_contentType = NoteSearch::Kind::text;

    QLabel *m_titleLabel;
    QLabel *m_searchIconLabel;
    QLineEdit *m_queryField;
    QToolButton *m_clearButton;
    QComboBox *m_categoryPicker;
    QButtonGroup *m_kindGroup;
    QPushButton *m_textKindButton;
    QPushButton *m_imageKindButton;
    QPushButton *m_fileKindButton;
    QPushButton *m_linkKindButton;
    QStackedWidget *m_resultStack;
    QWidget *m_emptyState;
    QLabel *m_emptyIconLabel;
    QLabel *m_emptyTitleLabel;
    QLabel *m_emptyDescriptionLabel;
    SearchResultListModel *m_resultModel;
    SearchResultDelegate *m_resultDelegate;
    QListView *m_resultList;
    SearchImageListModel *m_imageModel;
    QListView *m_imageGrid;
    QToolButton *m_closeButton;
};
