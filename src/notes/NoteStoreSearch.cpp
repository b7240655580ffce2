#include "notes/NoteStoreSearch.h"

#include "model/Store.h"

NoteStoreSearch::NoteStoreSearch(QString storePath)
    : m_path(std::move(storePath))
{
}

StoreResult<void> NoteStoreSearch::run(const NoteSearchQuery &query, int firstBatch, const std::atomic<bool> *stop,
                                       const std::function<bool(QList<Note> &&)> &batch) const
{
    auto store = Store::openWorker(m_path, stop);
    if (!store)
        return std::unexpected(store.error());
    return (*store)->searchNotes(query, firstBatch, batch);
}
