#pragma once

#include "model/Category.h"
#include "model/Note.h"
#include "model/RecordKind.h"
#include "model/StoreError.h"
#include "notes/FilteredNotes.h"
#include "notes/NoteList.h"
#include "notes/NoteStoreSearch.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>

class Store;
class StoreTransaction;
struct NoteLinkPreview;

// The timeline store: the notes the timeline shows and every change the timeline
// makes to existing notes. Each change is written to the store first and copied
// into allNotes only after it committed, so a failed write leaves both the store
// and this list as they were. Changes that touch several notes are one
// transaction. Edits are patches: each reads the note as the store holds it now
// and writes only the fields it is about, so a copy held by a view since before
// another change never puts old values back.
//
// Views follow filteredNotes through the row-level signals; only a refetch or a
// change of the category or the events-only filter resets it. The list itself,
// its staged loading and its following of others' writes are NoteList's; this
// is the face the views use, and the commands over the list.
class ContentViewModel : public FilteredNotes
{
    Q_OBJECT
    Q_PROPERTY(std::optional<Category> selectedCategory READ selectedCategory WRITE setSelectedCategory NOTIFY
                   selectedCategoryChanged)
    Q_PROPERTY(bool filterOnlyEvents READ filterOnlyEvents WRITE setFilterOnlyEvents NOTIFY filterOnlyEventsChanged)
    Q_PROPERTY(QList<Note> allNotes READ allNotes NOTIFY allNotesChanged)
    Q_PROPERTY(QList<Note> filteredNotes READ filteredNotes NOTIFY filteredNotesChanged)

public:
    // Fetches every note before it returns.
    explicit ContentViewModel(Store &store, QObject *parent = nullptr);
    // Fetches the newest `firstNotes` before it returns, and the rest on a
    // thread of its own; they join the end of allNotes over the next turns of
    // the event loop, and allNotesLoaded() follows. Meanwhile the counts are
    // the store's, and every change is kept as with a whole list.
    // With `restWhenAsked` the rest is read from loadRestOfNotes() on.
    struct InStages {
        int firstNotes;
        bool restWhenAsked = false;
    };
    ContentViewModel(Store &store, InStages stages, QObject *parent = nullptr);
    ~ContentViewModel() override;
    void loadRestOfNotes() { m_list.loadRest(); }

    // Whether older notes are still on their way.
    bool isLoadingNotes() const { return m_list.isLoadingNotes(); }
    // The list behind this face, for those that only follow it: what it tells of
    // the notes' pictures reaches no view through here.
    const NoteList &noteList() const { return m_list; }
    // The store's own search of the notes, for any thread.
    NoteStoreSearch storeSearch() const;

    // What the timeline shows: the category (absent: every note) and whether only
    // checklist notes are shown. Either switch narrows the notes in memory.
    const std::optional<Category> &selectedCategory() const { return m_list.selectedCategory(); }
    void setSelectedCategory(const std::optional<Category> &category) { m_list.setSelectedCategory(category); }
    bool filterOnlyEvents() const { return m_list.filterOnlyEvents(); }
    void setFilterOnlyEvents(bool onlyEvents) { m_list.setFilterOnlyEvents(onlyEvents); }
    void setFilter(const std::optional<Category> &category, bool onlyEvents) { m_list.setFilter(category, onlyEvents); }

    // Every note, newest first (notes added since the last fetch stand first).
    void fetchNotes() { m_list.fetchNotes(); }
    const QList<Note> &allNotes() const { return m_list.allNotes(); }
    // allNotes narrowed by the two settings above, kept up to date on each change;
    // index 0 is the newest.
    const QList<Note> &filteredNotes() const override { return m_list.filteredNotes(); }
    // The note of allNotes with this id, or null.
    const Note *note(const QUuid &id) const { return m_list.note(id); }
    // The notes of allNotes whose id is in the set, in allNotes order.
    QList<Note> selectedNotes(const QSet<QUuid> &ids) const { return m_list.selectedNotes(ids); }
    // Grows with every change of the note, so a layout made for one revision can
    // be kept until the next; 0 for an unknown id.
    quint64 noteRevision(const QUuid &id) const override { return m_list.noteRevision(id); }

    // How many notes the store holds (of one category, or all with nullopt), and
    // how many checklist notes; kept from the changes without fetching again.
    // -1 while a list loaded in stages waits for the store's counts.
    int noteCount(std::optional<QUuid> categoryId) const { return m_list.noteCount(categoryId); }
    int eventCount() const { return m_list.eventCount(); }
    bool countsKnown() const { return m_list.countsKnown(); }

    // Stores a new note and, only when that succeeded, puts it first in allNotes.
    // Prints nothing: the caller reports a failure in its own words.
    StoreResult<void> insertNewNote(const Note &note);
    // The notes of one send, with their attachments, in one transaction: all
    // stored or none. Once it committed, `committed` runs, then the notes are
    // put first in allNotes in the given order (the last stands first). On a
    // failure, `failedAt` gets the position of the note that was refused.
    // `alongside` records other changes that belong to the same transaction.
    StoreResult<void> insertNewNotes(const QList<Note> &notes, const std::function<void()> &committed = {},
                                     qsizetype *failedAt = nullptr,
                                     const std::function<void(StoreTransaction &)> &alongside = {});
    // Applies the change to the note as stored now and writes it; allNotes then
    // holds the stored note. A note that is gone is left gone (no error).
    StoreResult<void> patchNote(const QUuid &id, const std::function<void(Note &)> &patch);
    // patchNote for several notes, in one transaction: all written or none.
    using NotePatch = std::pair<QUuid, std::function<void(Note &)>>;
    StoreResult<void> patchNotes(const QList<NotePatch> &patches);
    // Link previews that arrived: only their columns are written, in one
    // transaction, and nothing is read first; a note deleted meanwhile stays
    // deleted (no error), and an edit made meanwhile stays.
    StoreResult<void> saveLinkPreviews(const QList<NoteLinkPreview> &previews);
    StoreResult<void> addAttachments(const QUuid &noteId, const QList<NoteAttachment> &attachments);

    // The edit sheet, given the copy of the note it opened on: a content of only
    // white space is ignored; a field equal to that copy's is not written, so
    // whatever changed it meanwhile (a tick, a conversion, a reply) stays.
    void updateNoteContent(const Note &opened, const QString &content, const std::optional<QString> &eventTitle);
    // The row menu's "Set Category".
    void setNoteCategory(const QUuid &id, const std::optional<QUuid> &categoryId);
    // Switches a text or checklist note without images between the two types,
    // and saves it either way.
    void changeNoteType(const QUuid &id, Note::NoteType type);
    // Whether changeNoteType would switch the note: a text or checklist note
    // without pictures. May read the note's image bytes from the store.
    bool canChangeType(const Note &note) const;
    // Checklist lines of a text, as a note switched to a checklist gets them (and
    // as a new checklist note is stored).
    static QString convertToChecklist(const QString &content);
    // Ticks or unticks line `index` of a checklist note (blank lines counted).
    void toggleEventItem(int index, const QUuid &id);
    // What "Copy" puts on the clipboard: checklists without their markers.
    static QString copyText(const Note &note);
    static QString stripChecklistMarkers(const QString &text);
    // Deletes the note and, once that committed, its attachment folder.
    void deleteNote(const QUuid &id);

    // The selection bar.
    void changeNoteTypes(const QSet<QUuid> &ids, Note::NoteType type);
    // Merges the texts into the newest note; the others' comments and attachments
    // move to it and the others are deleted. Files still being written for the
    // notes are waited for first.
    void combineNotes(const QSet<QUuid> &ids);
    void deleteNotes(const QSet<QUuid> &ids);

    // Comments of a note.
    void addComment(const QUuid &noteId, const QString &text);
    void updateComment(const Comment &comment, const QString &text);
    void deleteComment(const Comment &comment);

signals:
    void selectedCategoryChanged();
    void filterOnlyEventsChanged();
    // The whole lists changed in some way (also after every row-level change).
    void allNotesChanged();
    // filteredNotes and its row-level changes are signalled as FilteredNotes says.
    void countsChanged();
    // The older notes of a staged fetch are all in allNotes.
    void allNotesLoaded();

private:
    ContentViewModel(Store &store, std::optional<InStages> stages, QObject *parent);
    // One console line: the prefix, then what went wrong.
    static void printFailure(const char *prefix, const QString &description);
    // Runs one transaction; on failure prints the prefix and the error.
    bool write(const char *failurePrefix, const std::function<void(StoreTransaction &)> &work);
    // Writes name the list, which therefore takes them as its own.
    StoreResult<void> writeOwn(const std::function<void(StoreTransaction &)> &work);
    StoreResult<void> writeOwnInSteps(const StoreWriteStep &step);
    void saveNoteUpdates(const QUuid &id, const std::function<void(Note &)> &patch);
    void removeFiles(const QList<NoteAttachment> &attachments);

    bool hasInlineImages(const Note &note) const;
    static Note withType(Note note, Note::NoteType type);

    Store &m_store;
    NoteList m_list;
    // Notes combined into another: files still on their way follow them there.
    QHash<QUuid, QUuid> m_combinedInto;
};
