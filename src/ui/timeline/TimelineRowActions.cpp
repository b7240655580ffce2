#include "ui/timeline/TimelineRowActions.h"

#include "model/AttachmentFileStore.h"
#include "model/Color.h"
#include "model/StringExtensions.h"
#include "notes/NotePictures.h"
#include "notes/CategoryViewModel.h"
#include "notes/ContentViewModel.h"
#include "ui/common/CheckMarkMenuStyle.h"
#include "ui/common/FileManager.h"
#include "ui/common/MessageBox.h"
#include "ui/common/SymbolIcons.h"
#include "ui/timeline/AddCommentSheet.h"
#include "ui/timeline/ChattingMessageView.h"
#include "ui/timeline/EditMessageSheet.h"
#include "ui/timeline/TimelineSelection.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPoint>

namespace {

const QString setCategoryText = QStringLiteral("Set Category");
const QString switchToNoteText = QStringLiteral("Switch to Note");
const QString switchToEventText = QStringLiteral("Switch to Event");
const QString selectText = QStringLiteral("Select");
const QString copyText = QStringLiteral("Copy");
const QString editText = QStringLiteral("Edit");
const QString openInFileManagerText = QStringLiteral("Open in File Manager");
const QString addCommentText = QStringLiteral("Add Comment");
const QString deleteText = QStringLiteral("Delete");
const QString editCommentText = QStringLiteral("Edit Comment");
const QString deleteCommentText = QStringLiteral("Delete Comment");
const QString selectAllText = QStringLiteral("Select All");
const QString unselectAllText = QStringLiteral("Unselect All");
const QString combineSelectedText = QStringLiteral("Combine Selected");
const QString deleteSelectedText = QStringLiteral("Delete Selected");
const QString exitSelectionModeText = QStringLiteral("Exit Selection Mode");

const QString deleteMessageTitle = QStringLiteral("Delete Message?");
const QString deleteSelectedTitle = QStringLiteral("Delete selected messages?");
const QString deleteSelectedMessage = QStringLiteral("All selected messages will be removed permanently.");
const QString deleteAllText = QStringLiteral("Delete All");
const QString deleteCommentTitle = QStringLiteral("Delete Comment?");
const QString cannotBeUndoneMessage = QStringLiteral("This action cannot be undone.");

QAction *addAction(QMenu *menu, const QString &objectName, const QString &text, const QString &symbol = QString())
{
    auto *action = symbol.isEmpty() ? menu->addAction(text) : menu->addAction(SymbolIcons::icon(symbol), text);
    action->setObjectName(objectName);
    return action;
}

bool isTextOrEvent(const Note &note)
{
    return note.noteType() == Note::NoteType::text || note.noteType() == Note::NoteType::event;
}

} // namespace

TimelineRowActions::TimelineRowActions(ContentViewModel &contentViewModel, const NotePictures &pictures,
                                       CategoryViewModel &categoryViewModel, TimelineSelection &selection,
                                       QWidget *dialogParent, QObject *parent)
    : QObject(parent)
    , m_contentViewModel(contentViewModel)
    , m_pictures(pictures)
    , m_categoryViewModel(categoryViewModel)
    , m_selection(selection)
    , m_dialogParent(dialogParent)
{
}

void TimelineRowActions::attach(ChattingMessageView &view)
{
    QPointer<ChattingMessageView> list(&view);
    connect(&view, &ChattingMessageView::contextMenuRequested, this, [this, list](const QUuid &id, const QPoint &pos) {
        if (list)
            popupNoteMenu(id, pos, list);
    });
    connect(&view, &ChattingMessageView::commentContextMenuRequested, this,
            [this, list](const QUuid &noteId, const QUuid &commentId, const QPoint &pos) {
                if (list)
                    popupCommentMenu(noteId, commentId, pos, list);
            });
}

QMenu *TimelineRowActions::noteMenu(const QUuid &noteId, QWidget *parent)
{
    const std::optional<Note> found = currentNote(noteId);
    if (!found)
        return nullptr;
    const Note &note = *found;
    const bool showsImages = m_pictures.showsImages(note);

    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("noteMenu"));

    const QList<Category> &categories = m_categoryViewModel.categories();
    if (!categories.isEmpty()) {
        QMenu *categoryMenu = menu->addMenu(SymbolIcons::icon(QStringLiteral("tag")), setCategoryText);
        categoryMenu->setObjectName(QStringLiteral("setCategoryMenu"));
        categoryMenu->menuAction()->setObjectName(QStringLiteral("setCategoryAction"));
        CheckMarkMenuStyle::apply(categoryMenu);
        for (const Category &category : categories) {
            QAction *action = categoryMenu->addAction(
                SymbolIcons::icon(QStringLiteral("tag.fill"), Color::fromHex(category.color)),
                escapedMnemonics(category.name));
            action->setObjectName(QStringLiteral("categoryAction"));
            action->setData(category.id);
            // The current category is marked the way a menu marks a chosen entry.
            action->setCheckable(true);
            action->setChecked(note.categoryId == category.id);
            connect(action, &QAction::triggered, this,
                    [this, noteId, categoryId = category.id] { setCategory(noteId, categoryId); });
        }
        menu->addSeparator();
    }

    if (!showsImages && isTextOrEvent(note)) {
        QAction *action = note.isEvent()
            ? addAction(menu, QStringLiteral("switchTypeAction"), switchToNoteText, QStringLiteral("text.alignleft"))
            : addAction(menu, QStringLiteral("switchTypeAction"), switchToEventText,
                        QStringLiteral("calendar.badge.clock"));
        connect(action, &QAction::triggered, this, [this, noteId] { switchType(noteId); });
        menu->addSeparator();
    }

    connect(addAction(menu, QStringLiteral("selectAction"), selectText, QStringLiteral("checkmark.square")),
            &QAction::triggered, this, [this, noteId] { m_selection.select(noteId); });

    if (!showsImages) {
        connect(addAction(menu, QStringLiteral("copyAction"), copyText, QStringLiteral("doc.on.doc")),
                &QAction::triggered, this, [this, noteId] { copy(noteId); });
        connect(addAction(menu, QStringLiteral("editAction"), editText, QStringLiteral("pencil")), &QAction::triggered,
                this, [this, noteId] { edit(noteId); });
    }

    const bool hasFile = std::any_of(note.attachments.cbegin(), note.attachments.cend(),
                                     [](const NoteAttachment &a) { return a.kind == NoteAttachment::Kind::file; });
    if (hasFile) {
        menu->addSeparator();
        connect(
            addAction(menu, QStringLiteral("openInFileManagerAction"), openInFileManagerText, QStringLiteral("folder")),
            &QAction::triggered, this, [this, noteId] { openInFileManager(noteId); });
    }

    connect(addAction(menu, QStringLiteral("addCommentAction"), addCommentText, QStringLiteral("bubble.left")),
            &QAction::triggered, this, [this, noteId] { addComment(noteId); });
    menu->addSeparator();
    connect(addAction(menu, QStringLiteral("deleteAction"), deleteText, QStringLiteral("trash")), &QAction::triggered,
            this, [this, noteId] { deleteNote(noteId); });
    return menu;
}

void TimelineRowActions::popupNoteMenu(const QUuid &noteId, const QPoint &globalPos, QWidget *parent)
{
    if (QMenu *menu = noteMenu(noteId, parent)) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(globalPos);
    }
}

QMenu *TimelineRowActions::commentMenu(const QUuid &noteId, const QUuid &commentId, QWidget *parent)
{
    if (!currentComment(noteId, commentId))
        return nullptr;
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("commentMenu"));
    connect(addAction(menu, QStringLiteral("editCommentAction"), editCommentText, QStringLiteral("pencil")),
            &QAction::triggered, this, [this, noteId, commentId] { editComment(noteId, commentId); });
    connect(addAction(menu, QStringLiteral("deleteCommentAction"), deleteCommentText, QStringLiteral("trash")),
            &QAction::triggered, this, [this, noteId, commentId] { deleteComment(noteId, commentId); });
    return menu;
}

void TimelineRowActions::popupCommentMenu(const QUuid &noteId, const QUuid &commentId, const QPoint &globalPos,
                                          QWidget *parent)
{
    if (QMenu *menu = commentMenu(noteId, commentId, parent)) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(globalPos);
    }
}

void TimelineRowActions::fillActionsMenu(QMenu *menu)
{
    menu->clear();
    const bool anySelected = !m_selection.selectedNoteIDs().isEmpty();
    const TimelineSelection::MenuState state = m_selection.menuState();
    const bool canSwitch = state.canSwitchTypes;

    connect(addAction(menu, QStringLiteral("selectAllAction"), selectAllText), &QAction::triggered, &m_selection,
            &TimelineSelection::selectAll);
    QAction *unselectAll = addAction(menu, QStringLiteral("unselectAllAction"), unselectAllText);
    unselectAll->setEnabled(anySelected);
    connect(unselectAll, &QAction::triggered, &m_selection, &TimelineSelection::unselectAll);
    menu->addSeparator();

    QAction *toNote = addAction(menu, QStringLiteral("switchToNoteAction"), switchToNoteText,
                                QStringLiteral("text.alignleft"));
    toNote->setEnabled(canSwitch);
    connect(toNote, &QAction::triggered, this, [this] { switchSelectedTypes(Note::NoteType::text); });
    QAction *toEvent = addAction(menu, QStringLiteral("switchToEventAction"), switchToEventText,
                                 QStringLiteral("calendar.badge.clock"));
    toEvent->setEnabled(canSwitch);
    connect(toEvent, &QAction::triggered, this, [this] { switchSelectedTypes(Note::NoteType::event); });
    menu->addSeparator();

    if (state.canCombine) {
        connect(addAction(menu, QStringLiteral("combineSelectedAction"), combineSelectedText,
                          QStringLiteral("arrow.triangle.merge")),
                &QAction::triggered, this, &TimelineRowActions::combineSelected);
        menu->addSeparator();
    }
    QAction *deleteSelectedAction = addAction(menu, QStringLiteral("deleteSelectedAction"), deleteSelectedText,
                                              QStringLiteral("trash"));
    deleteSelectedAction->setEnabled(state.anySelectedInList);
    connect(deleteSelectedAction, &QAction::triggered, this, &TimelineRowActions::deleteSelected);
    menu->addSeparator();
    connect(addAction(menu, QStringLiteral("exitSelectionModeAction"), exitSelectionModeText), &QAction::triggered,
            &m_selection, &TimelineSelection::leaveSelectionMode);
}

void TimelineRowActions::setCategory(const QUuid &noteId, const QUuid &categoryId)
{
    m_contentViewModel.setNoteCategory(noteId, categoryId);
}

void TimelineRowActions::switchType(const QUuid &noteId)
{
    const std::optional<Note> note = currentNote(noteId);
    if (!note || !isTextOrEvent(*note))
        return;
    m_contentViewModel.changeNoteType(noteId, note->isEvent() ? Note::NoteType::text : Note::NoteType::event);
}

void TimelineRowActions::copy(const QUuid &noteId)
{
    if (const std::optional<Note> note = currentNote(noteId))
        QGuiApplication::clipboard()->setText(ContentViewModel::copyText(*note));
}

EditMessageSheet *TimelineRowActions::edit(const QUuid &noteId)
{
    const std::optional<Note> note = currentNote(noteId);
    if (!note)
        return nullptr;
    auto *sheet = new EditMessageSheet(
        *note,
        [this, opened = *note](const QString &content, const std::optional<QString> &eventTitle) {
            // Measured against the copy the sheet opened on, not the note as it is
            // now: a preview or a tick that arrived while the sheet was open stays.
            m_contentViewModel.updateNoteContent(opened, content, eventTitle);
        },
        m_dialogParent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

void TimelineRowActions::openInFileManager(const QUuid &noteId)
{
    const std::optional<Note> note = currentNote(noteId);
    if (!note)
        return;
    const QStringList paths = fileAttachmentPaths(*note);
    if (!paths.isEmpty())
        FileManager::showItems(paths);
}

AddCommentSheet *TimelineRowActions::addComment(const QUuid &noteId)
{
    const std::optional<Note> note = currentNote(noteId);
    if (!note)
        return nullptr;
    auto *sheet = new AddCommentSheet(
        note, std::nullopt, [this, noteId](const QString &text) { m_contentViewModel.addComment(noteId, text); },
        m_dialogParent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

void TimelineRowActions::deleteNote(const QUuid &noteId)
{
    if (!MessageBox::confirm(m_dialogParent, deleteMessageTitle, cannotBeUndoneMessage, deleteText, true))
        return;
    m_contentViewModel.deleteNote(noteId);
    m_selection.forget(noteId);
}

AddCommentSheet *TimelineRowActions::editComment(const QUuid &noteId, const QUuid &commentId)
{
    const std::optional<Comment> comment = currentComment(noteId, commentId);
    if (!comment)
        return nullptr;
    auto *sheet = new AddCommentSheet(
        currentNote(noteId), comment,
        [this, noteId, commentId](const QString &text) {
            if (const std::optional<Comment> current = currentComment(noteId, commentId))
                m_contentViewModel.updateComment(*current, text);
        },
        m_dialogParent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

void TimelineRowActions::deleteComment(const QUuid &noteId, const QUuid &commentId)
{
    if (!MessageBox::confirm(m_dialogParent, deleteCommentTitle, cannotBeUndoneMessage, deleteText, true))
        return;
    if (const std::optional<Comment> comment = currentComment(noteId, commentId))
        m_contentViewModel.deleteComment(*comment);
}

void TimelineRowActions::switchSelectedTypes(Note::NoteType type)
{
    if (!m_selection.canSwitchTypes())
        return;
    m_contentViewModel.changeNoteTypes(m_selection.selectedIdsInList(), type);
}

void TimelineRowActions::combineSelected()
{
    if (!m_selection.canCombine())
        return;
    // Selection mode ends before the notes leave the list, which then has no
    // selection to keep up to date.
    const QSet<QUuid> ids = m_selection.selectedIdsInList();
    m_selection.leaveSelectionMode();
    m_contentViewModel.combineNotes(ids);
}

void TimelineRowActions::deleteSelected()
{
    if (!MessageBox::confirm(m_dialogParent, deleteSelectedTitle, deleteSelectedMessage, deleteAllText, true))
        return;
    const QSet<QUuid> ids = m_selection.selectedIdsInList();
    if (ids.isEmpty())
        return;
    m_selection.leaveSelectionMode();
    m_contentViewModel.deleteNotes(ids);
}

QStringList TimelineRowActions::fileAttachmentPaths(const Note &note)
{
    QStringList paths;
    for (const NoteAttachment &attachment : note.attachments) {
        if (attachment.kind != NoteAttachment::Kind::file)
            continue;
        // A stored path that would lead outside the file store is refused there.
        if (const auto path = AttachmentFileStore::absolutePath(attachment.originalRelativePath))
            paths.append(*path);
    }
    return paths;
}

std::optional<Note> TimelineRowActions::currentNote(const QUuid &noteId) const
{
    const Note *note = m_contentViewModel.note(noteId);
    return note ? std::optional<Note>(*note) : std::nullopt;
}

std::optional<Comment> TimelineRowActions::currentComment(const QUuid &noteId, const QUuid &commentId) const
{
    const std::optional<Note> note = currentNote(noteId);
    if (!note)
        return std::nullopt;
    for (const Comment &comment : note->comments) {
        if (comment.id == commentId)
            return comment;
    }
    return std::nullopt;
}
