#pragma once

#include "model/Category.h"
#include "model/Note.h"
#include "model/Store.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <optional>

// The timeline store: the notes the timeline shows and every change the timeline
// makes to existing notes. Each change is written to the store first and copied
// into allNotes only after it committed, so a failed write leaves both the store
// and this list as they were. Changes that touch several notes are one
// transaction. Notes that others write to the store directly are picked up
// through the store's change signal with a full fetch, once per turn of the event
// loop; the operations below patch the list instead.
class ContentViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(std::optional<Category> selectedCategory READ selectedCategory WRITE setSelectedCategory
                   NOTIFY selectedCategoryChanged)
    Q_PROPERTY(bool filterOnlyEvents READ filterOnlyEvents WRITE setFilterOnlyEvents NOTIFY filterOnlyEventsChanged)
    Q_PROPERTY(QList<Note> allNotes READ allNotes NOTIFY allNotesChanged)
    Q_PROPERTY(QList<Note> filteredNotes READ filteredNotes NOTIFY filteredNotesChanged)

public:
    // Fetches every note before it returns.
    explicit ContentViewModel(Store &store, QObject *parent = nullptr);

    // What the timeline shows: the category (absent: every note) and whether only
    // checklist notes are shown.
    const std::optional<Category> &selectedCategory() const { return m_selectedCategory; }
    void setSelectedCategory(const std::optional<Category> &category);
    bool filterOnlyEvents() const { return m_filterOnlyEvents; }
    void setFilterOnlyEvents(bool onlyEvents);

    // Every note, newest first (notes added since the last fetch stand first).
    void fetchNotes();
    const QList<Note> &allNotes() const { return m_allNotes; }
    // allNotes narrowed by the two settings above, kept up to date on each change.
    const QList<Note> &filteredNotes() const { return m_filteredNotes; }
    // The notes of allNotes whose id is in the set, in allNotes order.
    QList<Note> selectedNotes(const QSet<QUuid> &ids) const;

    // Stores a new note and, only when that succeeded, puts it first in allNotes.
    // Prints nothing: the caller reports a failure in its own words.
    StoreResult<void> insertNewNote(const Note &note);
    // For the composer's later steps on a note it made (link preview, attachment
    // records): write, then patch the note in allNotes. Print nothing either.
    StoreResult<void> updateNote(const Note &note);
    StoreResult<void> addAttachments(const QUuid &noteId, const QList<NoteAttachment> &attachments);

    // The edit sheet: a content of only white space is ignored; fields that did
    // not change are not written.
    void updateNoteContent(const Note &note, const QString &content, const std::optional<QString> &eventTitle);
    // Writes the note's own fields as given (for example a new category).
    void saveNoteUpdates(const Note &note);
    // Switches a text or checklist note without images between the two types,
    // and saves it either way.
    void changeNoteType(const Note &note, Note::NoteType type);
    // Checklist lines of a text, as a note switched to a checklist gets them (and
    // as a new checklist note is stored).
    static QString convertToChecklist(const QString &content);
    // Ticks or unticks line `index` of a checklist note (blank lines counted).
    void toggleEventItem(int index, const Note &note);
    // What "Copy" puts on the clipboard: checklists without their markers.
    static QString copyText(const Note &note);
    static QString stripChecklistMarkers(const QString &text);
    // Deletes the note and, once that committed, its attachment folder.
    void deleteNote(const Note &note);

    // The selection bar.
    void changeNoteTypes(const QSet<QUuid> &ids, Note::NoteType type);
    // Merges the texts into the newest note; the others' comments and attachments
    // move to it and the others are deleted.
    void combineNotes(const QSet<QUuid> &ids);
    void deleteNotes(const QSet<QUuid> &ids);

    // Comments of a note.
    void addComment(const Note &note, const QString &text);
    void updateComment(const Comment &comment, const QString &text);
    void deleteComment(const Comment &comment);

signals:
    void selectedCategoryChanged();
    void filterOnlyEventsChanged();
    void allNotesChanged();
    void filteredNotesChanged();

private:
    // Runs one transaction; on failure prints the prefix and the error.
    bool write(const char *failurePrefix, const std::function<void(StoreTransaction &)> &work);
    StoreResult<void> writeOwn(const std::function<void(StoreTransaction &)> &work);
    void storeChanged(Store::RecordKind kind);
    void followCategories();
    template <typename Edit>
    void editNote(const QUuid &id, Edit &&edit);

    bool canChangeType(const Note &note) const;
    bool hasInlineImages(const Note &note) const;
    bool showsImages(const Note &note) const;
    static Note withType(Note note, Note::NoteType type);

    // Every change of allNotes goes through these, which keep filteredNotes.
    void setAllNotes(QList<Note> notes);
    void replaceNote(const Note &note);
    void removeNotes(const QSet<QUuid> &ids);
    template <typename Edit>
    void editNotes(Edit &&edit);
    bool isShown(const Note &note) const;
    void refilter();

    Store &m_store;
    std::optional<Category> m_selectedCategory;
    bool m_filterOnlyEvents = false;
    QList<Note> m_allNotes;
    QList<Note> m_filteredNotes;
    bool m_writing = false;
    QTimer m_refetch;
};
