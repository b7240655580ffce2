#pragma once

#include "model/Note.h"

#include <QList>
#include <QObject>
#include <QUuid>

// The notes a timeline shows, as it follows them: the list narrowed to the
// selected category and filter, newest first, each note's revision, and one
// signal for each change of the list. ContentViewModel is the application's;
// a timeline's own tests hand the timeline a list of their own, without a store.
class FilteredNotes : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Index 0 is the newest.
    virtual const QList<Note> &filteredNotes() const = 0;
    // Grows with every change of the note, so a layout made for one revision can
    // be kept until the next; 0 for an unknown id.
    virtual quint64 noteRevision(const QUuid &id) const = 0;

signals:
    // The list changed in some way (also after every row-level change).
    void filteredNotesChanged();
    // Row-level changes, each sent after the list changed.
    void filteredNoteInserted(int index);
    void filteredNoteChanged(const QUuid &id);
    void filteredNotesRemoved(const QList<QUuid> &ids);
    void filteredNotesReset();
    // Notes older than every shown one joined the end of the list.
    void filteredNotesAppended(int count);
};
