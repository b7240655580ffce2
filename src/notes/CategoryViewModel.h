#pragma once

#include "model/Category.h"
#include "model/RecordKind.h"

#include <QList>
#include <QObject>

#include <functional>
#include <optional>

class Store;

// The categories of the sidebar, the popover's picker and "Set Category": pinned
// ones first, each group oldest first. Every change is written at once and the
// list fetched again after it committed; a failed write leaves both as they were.
class CategoryViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<Category> categories READ categories NOTIFY categoriesChanged)
    Q_PROPERTY(bool showAddCategory READ showAddCategory WRITE setShowAddCategory NOTIFY showAddCategoryChanged)
    Q_PROPERTY(std::optional<Category> editingCategory READ editingCategory WRITE setEditingCategory NOTIFY
                   editingCategoryChanged)

public:
    // Fetches the categories before it returns.
    explicit CategoryViewModel(Store &store, QObject *parent = nullptr);

    const QList<Category> &categories() const { return m_categories; }
    void fetchCategories();

    // The category sheet: name already trimmed, colour as hex text. False when
    // the save failed (printed): the sheet keeps what was typed.
    bool addCategory(const QString &name, const QString &color, bool pinned);
    bool updateCategory(const Category &category, const QString &name, const QString &color, bool pinned);

    // The sidebar's row menu.
    void toggleStickToTop(const Category &category);
    // Its notes stay, without a category.
    void deleteCategory(const Category &category);

    bool showAddCategory() const { return m_showAddCategory; }
    void setShowAddCategory(bool show);
    const std::optional<Category> &editingCategory() const { return m_editingCategory; }
    void setEditingCategory(const std::optional<Category> &category);

signals:
    void categoriesChanged();
    void showAddCategoryChanged();
    void editingCategoryChanged();

private:
    // One write; fetches the list again after it committed, prints otherwise.
    bool saveContext(const std::function<void(StoreTransaction &)> &work);
    void storeChanged(RecordKind kind, const QObject *writer, bool elsewhere);

    Store &m_store;
    QList<Category> m_categories;
    bool m_showAddCategory = false;
    std::optional<Category> m_editingCategory;
};
