#pragma once

#include "model/Note.h"
#include "model/NoteSearchQuery.h"
#include "model/StoreError.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>

// A search the store answers itself, over a connection of the calling thread's
// own, so it runs on any thread: for while the older notes are still on their
// way and the notes in memory would answer only for the newest. Copyable.
class NoteStoreSearch
{
public:
    explicit NoteStoreSearch(QString storePath);

    // The notes a text, file or link search finds, newest first, in two
    // batches (see Store::searchNotes). Once `stop` turns true the read gives
    // up; `stop` must outlive the call.
    StoreResult<void> run(const NoteSearchQuery &query, int firstBatch, const std::atomic<bool> *stop,
                          const std::function<bool(QList<Note> &&)> &batch) const;

private:
    QString m_path;
};
