#pragma once

#include "model/Note.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <optional>

class AddCommentSheet;
class ChattingMessageView;
class CategoryViewModel;
class ContentViewModel;
class NotePictures;
class EditMessageSheet;
class QMenu;
class QPoint;
class QWidget;
class TimelineSelection;

// What the user does to the notes of the timeline: the context menu of a note's
// bubble, the context menu of a comment chip, and the "Actions" menu of selection
// mode, with their confirmations and the edit and comment sheets. Menus are built
// for the note as it stands when they open, and every action looks the note up
// again by id when it runs, so nothing ever writes back an earlier copy of a note.
// Bulk actions act on the selected notes that the list shows.
class TimelineRowActions : public QObject
{
    Q_OBJECT

public:
    // `dialogParent` is the window the sheets and confirmations belong to.
    TimelineRowActions(ContentViewModel &contentViewModel, const NotePictures &pictures,
                       CategoryViewModel &categoryViewModel, TimelineSelection &selection, QWidget *dialogParent,
                       QObject *parent = nullptr);

    // Puts the menus on the timeline's right clicks.
    void attach(ChattingMessageView &view);

    // A new menu for the note (none when the list no longer holds it); the caller
    // owns it. popupNoteMenu shows it at a global position and deletes it on close.
    QMenu *noteMenu(const QUuid &noteId, QWidget *parent);
    void popupNoteMenu(const QUuid &noteId, const QPoint &globalPos, QWidget *parent);
    QMenu *commentMenu(const QUuid &noteId, const QUuid &commentId, QWidget *parent);
    void popupCommentMenu(const QUuid &noteId, const QUuid &commentId, const QPoint &globalPos, QWidget *parent);
    // Empties the menu and fills it with the "Actions" entries as they apply now;
    // meant for the menu's aboutToShow.
    void fillActionsMenu(QMenu *menu);

    // The entries' own operations, usable from a keyboard binding as well.
    void setCategory(const QUuid &noteId, const QUuid &categoryId);
    void switchType(const QUuid &noteId);
    void copy(const QUuid &noteId);
    EditMessageSheet *edit(const QUuid &noteId);
    void openInFileManager(const QUuid &noteId);
    AddCommentSheet *addComment(const QUuid &noteId);
    void deleteNote(const QUuid &noteId);
    AddCommentSheet *editComment(const QUuid &noteId, const QUuid &commentId);
    void deleteComment(const QUuid &noteId, const QUuid &commentId);
    void switchSelectedTypes(Note::NoteType type);
    void combineSelected();
    void deleteSelected();

    // The stored files of the note's file attachments, in attachment order; those
    // whose place cannot be resolved are left out.
    static QStringList fileAttachmentPaths(const Note &note);

private:
    std::optional<Note> currentNote(const QUuid &noteId) const;
    std::optional<Comment> currentComment(const QUuid &noteId, const QUuid &commentId) const;

    ContentViewModel &m_contentViewModel;
    const NotePictures &m_pictures;
    CategoryViewModel &m_categoryViewModel;
    TimelineSelection &m_selection;
    QPointer<QWidget> m_dialogParent;
};
