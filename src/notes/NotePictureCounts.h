#pragma once

#include "notes/NoteImageRef.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

struct Note;

// What laying out a timeline's notes needs of their pictures: which pictures a
// note shows and how many, which notes keep pictures in their own record, and
// when a count became known. NotePictures is the application's; a timeline's
// own tests count no pictures, without a store.
class NotePictureCounts : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The pictures of a note, in the order the bubble shows them. Reads no file
    // and no image bytes.
    virtual QList<NoteImageRef> noteImages(const Note &note) const = 0;
    // How many pictures the bubble shows, as far as is known, without reading
    // anything or starting a count.
    virtual int shownImageCount(const Note &note) const = 0;
    // Starts a count of the note's pictures where it is not known yet;
    // noteImagesChanged() follows a new count.
    virtual void countShownImages(const Note &note) = 0;
    // The notes whose stored record holds pictures of its own.
    virtual QSet<QUuid> inlineImageNoteIds() const = 0;

signals:
    // The note's picture count became known or changed without a new revision.
    void noteImagesChanged(const QUuid &id);
};
