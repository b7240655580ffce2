#pragma once

#include "model/Note.h"
#include "ui/timeline/TimelineSelectionMarks.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <optional>

class ContentViewModel;
class NotePictures;

// Selection mode of the timeline: whether the rows show their selection marks and
// which notes are selected. The timeline paints the marks from it and toggles a
// note when its mark is clicked; the row menus and the "Actions" menu change it.
// Switching the list to another category or filter leaves selection mode, so a
// bulk action never reaches notes the user no longer sees.
class TimelineSelection : public TimelineSelectionMarks
{
    Q_OBJECT
    Q_PROPERTY(bool isSelectionMode READ isSelectionMode NOTIFY selectionModeChanged)
    Q_PROPERTY(QSet<QUuid> selectedNoteIDs READ selectedNoteIDs NOTIFY selectedNoteIDsChanged)

public:
    TimelineSelection(ContentViewModel &contentViewModel, const NotePictures &pictures, QObject *parent = nullptr);

    // The selected ids as a set, its size and membership answered without
    // listing them: after "Select All" that would be every note.
    class Ids
    {
    public:
        explicit Ids(const TimelineSelection &selection)
            : m_selection(&selection)
        {
        }
        qsizetype size() const { return m_selection->selectedCount(); }
        bool isEmpty() const { return size() == 0; }
        bool contains(const QUuid &noteId) const { return m_selection->isSelected(noteId); }
        QSet<QUuid> toSet() const { return m_selection->selectedIdSet(); }
        operator QSet<QUuid>() const { return toSet(); }
        bool operator==(const QSet<QUuid> &ids) const { return toSet() == ids; }

    private:
        const TimelineSelection *m_selection;
    };

    bool isSelectionMode() const override { return m_selectionMode; }
    Ids selectedNoteIDs() const { return Ids(*this); }
    qsizetype selectedCount() const;
    bool isSelected(const QUuid &noteId) const override;

    // "Select Messages": selection mode with nothing selected.
    void beginSelection();
    // A note menu's "Select": selection mode, the note added to the selection.
    void select(const QUuid &noteId);
    // A click on a note's mark. Deselecting the last selected note leaves
    // selection mode.
    void toggle(const QUuid &noteId);
    // Every note of the list; nothing at all with an empty list.
    void selectAll();
    // Nothing selected; selection mode stays.
    void unselectAll();
    // Selection mode off, then the selection emptied.
    void leaveSelectionMode();
    // After a single note was deleted: it is no longer selected, and selection
    // mode ends when nothing selected is left.
    void forget(const QUuid &noteId);

    // The selected notes that the list shows, in list order, and their ids: what
    // bulk actions act on.
    QList<Note> selectedNotes() const;
    QSet<QUuid> selectedIdsInList() const;

    // What the "Actions" menu offers, from memory alone: over the selected
    // notes when they are a few picked one by one, else in one pass over the
    // list that hashes nothing while no note was unselected since "Select All",
    // so that opening the menu stays quick with every note selected.
    struct MenuState {
        // A selected note is shown.
        bool anySelectedInList = false;
        // Every selected note shown is a text or checklist note (and there is one).
        bool canSwitchTypes = false;
        // At least two selected notes shown, none of them showing images.
        bool canCombine = false;
    };
    MenuState menuState() const;
    bool canSwitchTypes() const { return menuState().canSwitchTypes; }
    bool canCombine() const { return menuState().canCombine; }

private:
    void setSelectionMode(bool on);
    void clearSelection();
    QSet<QUuid> selectedIdSet() const;
    bool isListed(const QUuid &noteId) const;
    // Flips one note in whichever form the selection is kept.
    void setSelected(const QUuid &noteId, bool selected);
    void listedNotesLeft(const QList<QUuid> &ids);
    void notesListedSince(qsizetype from, qsizetype count);
    void keepAsIds();

    ContentViewModel &m_contentViewModel;
    const NotePictures &m_pictures;
    bool m_selectionMode = false;
    // The selection is one of two forms. Picked one by one: the ids.
    QSet<QUuid> m_selectedNoteIDs;
    // After "Select All": every note listed then, less the listed ones
    // unselected since or listed since (m_unpicked), and the unlisted ones kept
    // selected (m_selectedUnlisted): a note that leaves the list moves from the
    // one reading to the other, so m_unpicked holds only listed notes.
    bool m_everyListed = false;
    QSet<QUuid> m_unpicked;
    QSet<QUuid> m_selectedUnlisted;
    std::optional<QUuid> m_shownCategoryId;
};
