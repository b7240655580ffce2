#include "notes/CategoryViewModel.h"

#include "model/ConsoleLine.h"
#include "model/Store.h"

#include <algorithm>

namespace {

bool isPinned(const Category &category)
{
    return category.stickToTop.value_or(false);
}

} // namespace

CategoryViewModel::CategoryViewModel(Store &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    connect(&m_store, &Store::changedBy, this, &CategoryViewModel::storeChanged);
    fetchCategories();
}

void CategoryViewModel::fetchCategories()
{
    auto fetched = m_store.fetchCategories();
    QList<Category> categories = fetched ? std::move(*fetched) : QList<Category>();
    std::stable_sort(categories.begin(), categories.end(), [](const Category &a, const Category &b) {
        if (isPinned(a) != isPinned(b))
            return isPinned(a);
        return a.createdAt < b.createdAt;
    });
    m_categories = std::move(categories);
    if (m_editingCategory && !m_categories.contains(*m_editingCategory))
        setEditingCategory(std::nullopt);
    emit categoriesChanged();
}

bool CategoryViewModel::addCategory(const QString &name, const QString &color, bool pinned)
{
    Category category(name, color);
    category.stickToTop = pinned;
    return saveContext([&](StoreTransaction &tx) { tx.insert(category); });
}

bool CategoryViewModel::updateCategory(const Category &category, const QString &name, const QString &color, bool pinned)
{
    Category updated = category;
    updated.name = name;
    updated.color = color;
    updated.stickToTop = pinned;
    return saveContext([&](StoreTransaction &tx) { tx.update(updated); });
}

void CategoryViewModel::toggleStickToTop(const Category &category)
{
    Category updated = category;
    updated.stickToTop = !isPinned(category);
    saveContext([&](StoreTransaction &tx) { tx.update(updated); });
}

void CategoryViewModel::deleteCategory(const Category &category)
{
    saveContext([&](StoreTransaction &tx) { tx.removeCategory(category.id); });
}

void CategoryViewModel::setShowAddCategory(bool show)
{
    if (show == m_showAddCategory)
        return;
    m_showAddCategory = show;
    emit showAddCategoryChanged();
}

void CategoryViewModel::setEditingCategory(const std::optional<Category> &category)
{
    m_editingCategory = category;
    emit editingCategoryChanged();
}

bool CategoryViewModel::saveContext(const std::function<void(StoreTransaction &)> &work)
{
    const StoreResult<void> result = m_store.write(work, this);
    if (!result) {
        printConsoleLine(QStringLiteral("Error saving context: ") + result.error().description());
        return false;
    }
    fetchCategories();
    return true;
}

// Others change categories too (the composer stores a category's input mode).
void CategoryViewModel::storeChanged(Store::RecordKind kind, const QObject *writer, bool)
{
    if (writer != this && kind == Store::RecordKind::category)
        fetchCategories();
}
