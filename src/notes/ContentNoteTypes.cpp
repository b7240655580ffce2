// Switching notes between text and checklist: one note, or many from the
// selection bar, each only while it is a text or checklist note without
// pictures as the store holds it when the switch is written.
#include "notes/ContentViewModel.h"

#include "model/Store.h"
#include "notes/ChecklistText.h"
#include "notes/NoteList.h"

namespace {

bool isTextOrEvent(Note::NoteType type)
{
    return type == Note::NoteType::text || type == Note::NoteType::event;
}

} // namespace

void ContentViewModel::changeNoteType(const QUuid &id, Note::NoteType type)
{
    const Note *listed = note(id);
    if (!listed || !canChangeType(*listed))
        return;
    saveNoteUpdates(id, [&](Note &stored) {
        if (canChangeType(stored))
            stored = withType(std::move(stored), type);
    });
}

QString ContentViewModel::convertToChecklist(const QString &content)
{
    return ChecklistText::toChecklist(content);
}

void ContentViewModel::changeNoteTypes(const QSet<QUuid> &ids, Note::NoteType type)
{
    if (ids.isEmpty() || !isTextOrEvent(type))
        return;
    QList<Note> changed;
    for (const Note &listed : selectedNotes(ids)) {
        if (!isTextOrEvent(listed.noteType()) || listed.noteType() == type)
            continue;
        // The stored note, so that only the type and its text are written.
        auto stored = m_store.fetchNote(listed.id);
        if (!stored) {
            printFailure("Error saving note updates: ", stored.error().description());
            return;
        }
        if (*stored && isTextOrEvent((*stored)->noteType()) && (*stored)->noteType() != type && canChangeType(**stored))
            changed.append(withType(std::move(**stored), type));
    }
    if (changed.isEmpty())
        return;
    const bool saved = write("Error saving note updates: ", [&](StoreTransaction &tx) {
        for (const Note &note : changed)
            tx.update(note);
    });
    if (!saved)
        return;
    for (Note &note : changed)
        note = NoteList::withoutBlobs(note);
    m_list.replaceNotes(changed);
}

bool ContentViewModel::canChangeType(const Note &note) const
{
    if (!isTextOrEvent(note.noteType()))
        return false;
    for (const NoteAttachment &attachment : note.attachments) {
        if (attachment.kind == NoteAttachment::Kind::image)
            return false;
    }
    return !hasInlineImages(note);
}

// List fetches leave the image bytes in the store; only their presence matters.
bool ContentViewModel::hasInlineImages(const Note &note) const
{
    if (note.blobsLoaded)
        return note.imageDataArray && !note.imageDataArray->isEmpty();
    auto blobs = m_store.fetchNoteBlobs(note.id);
    // Unreadable counts as having images: the note is then left alone.
    return !blobs || (blobs->imageDataArray && !blobs->imageDataArray->isEmpty());
}

Note ContentViewModel::withType(Note note, Note::NoteType type)
{
    note.type = type;
    if (type == Note::NoteType::text) {
        note.isCompleted = false;
        note.content = stripChecklistMarkers(note.content);
    } else if (type == Note::NoteType::event) {
        note.content = convertToChecklist(note.content);
    }
    return note;
}
