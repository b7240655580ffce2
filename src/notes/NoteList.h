#pragma once

#include "model/Category.h"
#include "model/Later.h"
#include "model/Note.h"
#include "notes/NoteIndex.h"
#include "notes/NoteListMerge.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

class Store;

// The notes the timeline shows, as the store holds them: every note newest
// first, the ones the category and checklist filter let through, their counts
// and revisions, and the row-level signals views follow. It reads the notes
// (whole, or the newest first and the rest on a thread of its own) and follows
// the store: writes made through it are already in; other writers of this
// application are compared with a fresh read on the next turn; other
// connections' commits are worked out on the loader's thread and taken in as
// one change when they touch many notes.
class NoteList : public QObject
{
    Q_OBJECT
public:
    explicit NoteList(Store &store, QObject *parent = nullptr);
    ~NoteList() override;

    // Every note, read before it returns.
    void fetchNotes();
    // The newest `firstNotes` now, the rest on the loader's thread; they join
    // the end of allNotes over the next turns, and allNotesLoaded() follows.
    // Meanwhile the counts are the store's, read on the loader's thread; until
    // they come there are none (countsKnown() is false).
    // With `restWhenAsked` the rest is read only from loadRest() on: the
    // caller's own first work (a window's first frame) goes first, without
    // the read beside it.
    void loadInStages(int firstNotes, bool restWhenAsked = false);
    void loadRest();
    bool isLoadingNotes() const { return m_loading.has_value(); }

    const std::optional<Category> &selectedCategory() const { return m_selectedCategory; }
    void setSelectedCategory(const std::optional<Category> &category);
    bool filterOnlyEvents() const { return m_filterOnlyEvents; }
    void setFilterOnlyEvents(bool onlyEvents);
    // A screen's whole filter at once: the list is filtered once, not once per
    // part, and whoever hears of one part's change finds the other in place.
    void setFilter(const std::optional<Category> &category, bool onlyEvents);

    const QList<Note> &allNotes() const { return m_allNotes; }
    const QList<Note> &filteredNotes() const { return m_filterActive ? m_filteredNotes : m_allNotes; }
    const Note *note(const QUuid &id) const;
    // The note when filteredNotes holds it, found without walking the list.
    const Note *listedNote(const QUuid &id) const;
    QList<Note> selectedNotes(const QSet<QUuid> &ids) const;
    quint64 noteRevision(const QUuid &id) const { return m_revisions.value(id, 0); }
    // -1 while the counts are not known.
    int noteCount(std::optional<QUuid> categoryId) const;
    int eventCount() const { return m_countsKnown ? m_eventCount : -1; }
    bool countsKnown() const { return m_countsKnown; }
    const QSet<QUuid> &notesWithInlinePictures() const { return m_inlineImageNotes; }
    void setHasInlinePictures(const QUuid &id, bool has);
    // This application wrote the note's picture bytes; its bubble shows
    // `inlineCount` pictures of its own. Told before the row change, as the
    // list tells its own picture changes.
    void picturesWritten(const QUuid &id, int inlineCount);

    // The changes of notes stored already; each keeps the filtered list, the
    // counts and the revisions and sends the row signals. A note not listed yet
    // while the rest is on its way is remembered, and read again once it is in.
    void insertNotes(const QList<Note> &notes, qsizetype at);
    void replaceNotes(const QList<Note> &notes);
    void removeNotes(const QSet<QUuid> &ids);
    void editListed(const QUuid &id, const std::function<void(Note &)> &edit);
    void changedWhileUnlisted(const QUuid &id);

    // The note as the list keeps it: image bytes stay in the store.
    static Note withoutBlobs(Note note);

signals:
    void selectedCategoryChanged();
    void filterOnlyEventsChanged();
    void allNotesChanged();
    void filteredNotesChanged();
    void filteredNoteInserted(int index);
    void filteredNoteChanged(const QUuid &id);
    void filteredNotesRemoved(const QList<QUuid> &ids);
    // Sent while filteredNotes still holds the notes that a new read or a
    // change of many notes by others replaces, before its filteredNotesReset():
    // whoever keeps something about the listed notes in another form than ids
    // turns it into ids here. A new filter does not send it.
    void filteredNotesAboutToReset();
    void filteredNotesReset();
    void countsChanged();
    void filteredNotesAppended(int count);
    void allNotesLoaded();
    // For the picture service, each sent before the row signals of the same
    // change: every note's picture bytes may have changed; this note's may have
    // (with the count its bubble shows when the bytes were at hand, else -1);
    // these notes left the list.
    void notePicturesReset();
    void notePicturesChanged(const QUuid &id, int knownInlineCount);
    void notesLeft(const QList<QUuid> &ids);

private:
    // Every note and which of them hold pictures of their own, read through a
    // connection of the loader's thread.
    struct WholeRead {
        QList<Note> notes;
        QSet<QUuid> inlineImageNotes;
    };
    static std::optional<WholeRead> readWhole(const QString &path, const std::atomic<bool> *stop);

    // Others wrote notes, attachments or comments: this application's other
    // parts, or (elsewhere) another connection to the file.
    void othersWroteNotes(bool elsewhere);
    void followStore();
    void followElsewhere();
    NoteListMerge::Listed listed() const;
    void applyMerge(NoteListMerge::Result merged);
    void followCategories();

    void resetNotes(QList<Note> notes);
    void listChanged();
    void readRest(quint64 generation);
    void appendRest();
    void finishLoading();
    qsizetype filteredIndexFor(qsizetype allIndex) const;
    bool isShown(const Note &note) const;
    void refilter();
    // Filters the notes from m_filterFrom on while this turn has time, or for
    // `atLeastNs` whatever the turn has left, and until about `wanted` have
    // joined filteredNotes. Returns how many joined.
    qsizetype filterOn(qint64 atLeastNs, qsizetype wanted = std::numeric_limits<qsizetype>::max());
    static constexpr qint64 wholeList = std::numeric_limits<qint64>::max();
    void filterRest();
    // A change of the lists comes after the filter has seen every note.
    void finishFiltering();
    void count(const Note &note, int delta);
    static QList<QUuid> takeOut(QList<Note> &notes, NoteIndex &index, const QSet<QUuid> &ids,
                                const std::function<void(const Note &)> &leaving);
    void indexesShifted();
    void foldIndexes();
    void countLoading(const Note &note, int delta);
    void bump(const QUuid &id);

    Store &m_store;
    std::optional<Category> m_selectedCategory;
    bool m_filterOnlyEvents = false;
    bool m_filterActive = false;
    QList<Note> m_allNotes;
    QList<Note> m_filteredNotes; // only while a filter is active
    // A new filter goes through a long list in slices, newest first: the notes
    // the screen shows come at once and the older ones join filteredNotes over
    // the next turns. m_filterFrom is the next note of allNotes it looks at
    // (-1 once it has seen them all).
    qsizetype m_filterFrom = -1;
    Later m_filterRest{this, [this] { filterRest(); }, Later::Mode::repeating};
    mutable NoteIndex m_allIndex;
    mutable NoteIndex m_filteredIndex;
    Later m_foldIndexes{this, [this] { foldIndexes(); }, Later::Mode::repeating};
    QHash<QUuid, quint64> m_revisions;
    quint64 m_lastRevision = 0;
    QHash<QUuid, int> m_categoryCounts;
    int m_eventCount = 0;
    qsizetype m_noteTotal = 0;
    bool m_countsKnown = true;
    QSet<QUuid> m_inlineImageNotes;
    // Grows with every change of allNotes, so that a merge worked out meanwhile is known to be late.
    quint64 m_listGeneration = 0;
    bool m_following = false;
    bool m_followAgain = false;
    // Writes of this application's other parts, compared on the next turn.
    Later m_refetch{this, [this] { followStore(); }};
    // Another connection's commit is told once for every kind of record: they
    // are followed once.
    Later m_followElsewhere{this, [this] { followElsewhere(); }};

    // A staged fetch: the rest as read on the loader's thread, how far it has
    // been appended, and what changed meanwhile that the rest may hold older.
    struct Loading {
        QList<Note> rest;
        qsizetype appended = 0;
        // What taking in one note of the rest cost, listeners included.
        qint64 nsPerNote = 8'000;
        QSet<QUuid> removed;
        QSet<QUuid> unlistedChanges;
        bool othersWrote = false;
        bool writtenElsewhere = false;
        // The list changed before the store's counts came, which then may or
        // may not hold the change.
        bool changedBeforeCounts = false;
        // The counts of the whole list, kept from the moment the rest arrived.
        bool counting = false;
        qsizetype noteTotal = 0;
        int eventCount = 0;
        QHash<QUuid, int> categoryCounts;
    };
    std::optional<Loading> m_loading;
    quint64 m_fetchGeneration = 0;
    Later m_appendRest{this, [this] { appendRest(); }};
    std::function<void()> m_heldRest;
    QThreadPool m_loader;
    std::shared_ptr<std::atomic<bool>> m_stopLoading = std::make_shared<std::atomic<bool>>(false);
};
