#include "AppFixture.h"
#include "UiTestEnvironment.h"
#include "WidgetFinder.h"

#include "notes/CalendarViewModel.h"
#include "notes/TimelineZone.h"
#include "ui/common/MessageBox.h"
#include "ui/timeline/ChattingMessageView.h"
#include "ui/timeline/AddCommentSheet.h"
#include "ui/timeline/EditMessageSheet.h"
#include "ui/timeline/SelectionToolbarView.h"
#include "ui/timeline/TimelineRowActions.h"
#include "ui/timeline/TimelineListModel.h"
#include "ui/timeline/TimelineSelection.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <array>
#include <memory>

namespace {

// The "Actions" menu's entries by object name, in the order entries() lists
// them: "|" a separator, and a trailing "!" an entry shown disabled.
std::array<QString, 9> menuEntryNames()
{
    return {QStringLiteral("selectAllAction"),
            QStringLiteral("unselectAllAction"),
            QStringLiteral("switchToNoteAction"),
            QStringLiteral("switchToEventAction"),
            QStringLiteral("combineSelectedAction"),
            QStringLiteral("deleteSelectedAction"),
            QStringLiteral("exitSelectionModeAction"),
            QStringLiteral("|"),
            QStringLiteral("!")};
}

// A note's moment: minutes after a fixed morning.
QDateTime minuteAt(int minute)
{
    return QDateTime(QDate(2026, 3, 10), QTime(9, 0)).addSecs(60 * minute);
}

enum class Kind { text, untyped, checklist, link, fileNote, textWithFile, picture };

// The menu as the user reads it: entry names in order, "|" for a divider, "!" after
// a disabled entry.
QStringList entries(const QMenu *menu)
{
    QStringList out;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator())
            out << QStringLiteral("|");
        else
            out << action->objectName() + (action->isEnabled() ? QString() : QStringLiteral("!"));
    }
    return out;
}

QAction *entry(QMenu *menu, const QString &name)
{
    for (QAction *action : menu->actions()) {
        if (action->objectName() == name)
            return action;
    }
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestTimelineRowActions : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<AppFixture> m_world;
    std::unique_ptr<TimelineSelection> m_selection;
    std::unique_ptr<TimelineRowActions> m_actions;

    Note addKind(Kind kind, int minute)
    {
        switch (kind) {
        case Kind::text:
            return m_world->addNote(QStringLiteral("plain words"), minuteAt(minute));
        case Kind::untyped:
            return m_world->addNote(QStringLiteral("no type"), minuteAt(minute), std::nullopt);
        case Kind::checklist:
            return m_world->addNote(QStringLiteral("[ ] milk\n[x] bread"), minuteAt(minute), Note::NoteType::event);
        case Kind::link:
            return m_world->addNote(QStringLiteral("https://example.org"), minuteAt(minute), Note::NoteType::link);
        case Kind::fileNote:
            return m_world->addFileNote(minuteAt(minute), {QStringLiteral("a.pdf")});
        case Kind::textWithFile: {
            const Note note = m_world->addFileNote(minuteAt(minute), {QStringLiteral("b.txt")});
            m_world->content().patchNote(note.id, [](Note &n) {
                n.type = Note::NoteType::text;
                n.content = QStringLiteral("with a file");
            });
            return note;
        }
        case Kind::picture:
            return m_world->add(Note(QString(), minuteAt(minute), QList<QByteArray>{QByteArray("picture bytes")},
                                     std::nullopt, std::nullopt, Note::NoteType::image));
        }
        return {};
    }

    std::unique_ptr<QMenu> noteMenu(const QUuid &id)
    {
        return std::unique_ptr<QMenu>(m_actions->noteMenu(id, &m_world->window()));
    }

    std::unique_ptr<QMenu> actionsMenu()
    {
        auto menu = std::make_unique<QMenu>();
        m_actions->fillActionsMenu(menu.get());
        return menu;
    }

private slots:
    void init()
    {
        resetDialogSeams();
        m_world = std::make_unique<AppFixture>();
        QVERIFY(m_world->isValid());
        m_selection = std::make_unique<TimelineSelection>(m_world->content(), m_world->pictures());
        m_actions = std::make_unique<TimelineRowActions>(m_world->content(), m_world->pictures(), m_world->categories(),
                                                         *m_selection, &m_world->window());
    }

    void cleanup()
    {
        m_actions.reset();
        m_selection.reset();
        m_world.reset();
    }

    void noteMenuEntriesFollowTheNoteKind_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("withCategories");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("switchLabel");

        const QString sw = QStringLiteral("switchTypeAction");
        const QString sel = QStringLiteral("selectAction");
        const QString cp = QStringLiteral("copyAction");
        const QString ed = QStringLiteral("editAction");
        const QString fm = QStringLiteral("openInFileManagerAction");
        const QString cm = QStringLiteral("addCommentAction");
        const QString del = QStringLiteral("deleteAction");
        const QString cat = QStringLiteral("setCategoryAction");
        const QString bar = QStringLiteral("|");

        QTest::newRow("text") << Kind::text << false << QStringList{sw, bar, sel, cp, ed, cm, bar, del}
                              << QStringLiteral("Switch to Event");
        QTest::newRow("text, categories")
            << Kind::text << true << QStringList{cat, bar, sw, bar, sel, cp, ed, cm, bar, del}
            << QStringLiteral("Switch to Event");
        QTest::newRow("no type") << Kind::untyped << false << QStringList{sw, bar, sel, cp, ed, cm, bar, del}
                                 << QStringLiteral("Switch to Event");
        QTest::newRow("checklist") << Kind::checklist << false << QStringList{sw, bar, sel, cp, ed, cm, bar, del}
                                   << QStringLiteral("Switch to Note");
        QTest::newRow("link") << Kind::link << false << QStringList{sel, cp, ed, cm, bar, del} << QString();
        QTest::newRow("file") << Kind::fileNote << false << QStringList{sel, cp, ed, bar, fm, cm, bar, del} << QString();
        QTest::newRow("text with a file")
            << Kind::textWithFile << false << QStringList{sw, bar, sel, cp, ed, bar, fm, cm, bar, del}
            << QStringLiteral("Switch to Event");
        QTest::newRow("picture") << Kind::picture << false << QStringList{sel, cm, bar, del} << QString();
        QTest::newRow("picture, categories")
            << Kind::picture << true << QStringList{cat, bar, sel, cm, bar, del} << QString();
    }

    void noteMenuEntriesFollowTheNoteKind()
    {
        QFETCH(Kind, kind);
        QFETCH(bool, withCategories);
        QFETCH(QStringList, expected);
        QFETCH(QString, switchLabel);

        if (withCategories)
            m_world->addCategory(QStringLiteral("Work"));
        const Note note = addKind(kind, 1);
        const auto menu = noteMenu(note.id);
        QVERIFY(menu);
        QCOMPARE(entries(menu.get()), expected);
        if (!switchLabel.isEmpty())
            QCOMPARE(entry(menu.get(), QStringLiteral("switchTypeAction"))->text(), switchLabel);
    }

    void setCategoryMarksTheCurrentOneAndStoresTheChoice()
    {
        const Category work = m_world->addCategory(QStringLiteral("Work"));
        // "&" in a name is shown as written, not taken as a keyboard mnemonic.
        const Category home = m_world->addCategory(QStringLiteral("Health & fitness"), QStringLiteral("#34C759"));
        const Note note = m_world->addNote(QStringLiteral("errand"), minuteAt(1), Note::NoteType::text, home.id);

        auto menu = noteMenu(note.id);
        QMenu *categories = menu->findChild<QMenu *>(QStringLiteral("setCategoryMenu"));
        QVERIFY(categories);
        const QList<QAction *> choices = categories->actions();
        QCOMPARE(choices.size(), 2);
        QCOMPARE(choices.at(0)->text(), work.name);
        QVERIFY(!choices.at(0)->isChecked());
        QVERIFY(choices.at(1)->isChecked());
        QCOMPARE(choices.at(1)->iconText(), home.name);
        QVERIFY(QKeySequence::mnemonic(choices.at(1)->text()).isEmpty());

        choices.at(0)->trigger();
        QCOMPARE(m_world->stored(note.id).categoryId, std::optional<QUuid>(work.id));
    }

    // The menu was opened on an older copy of the note: the switch acts on the note
    // as it is when chosen and writes back nothing else.
    void switchingTypeKeepsChangesMadeWhileTheMenuWasOpen()
    {
        const Note note = m_world->addNote(QStringLiteral("first line"), minuteAt(1));
        auto menu = noteMenu(note.id);
        m_world->content().updateNoteContent(note, QStringLiteral("edited line"), QStringLiteral("Title"));

        entry(menu.get(), QStringLiteral("switchTypeAction"))->trigger();

        const Note stored = m_world->stored(note.id);
        QCOMPARE(stored.noteType(), Note::NoteType::event);
        QCOMPARE(stored.content, QStringLiteral("[ ] edited line"));
        QCOMPARE(stored.eventTitle, std::optional<QString>(QStringLiteral("Title")));
        QCOMPARE(entry(noteMenu(note.id).get(), QStringLiteral("switchTypeAction"))->text(),
                 QStringLiteral("Switch to Note"));
    }

    void copyPutsThePlainTextOnTheClipboard_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<Note::NoteType>("type");
        QTest::addColumn<QString>("expected");
        QTest::newRow("checklist") << QStringLiteral("[ ] milk\n[x] bread") << Note::NoteType::event
                                   << QStringLiteral("milk\nbread");
        QTest::newRow("text") << QStringLiteral("  [x] as typed  ") << Note::NoteType::text
                              << QStringLiteral("  [x] as typed  ");
    }

    void copyPutsThePlainTextOnTheClipboard()
    {
        QFETCH(QString, content);
        QFETCH(Note::NoteType, type);
        QFETCH(QString, expected);
        const Note note = m_world->addNote(content, minuteAt(1), type);
        entry(noteMenu(note.id).get(), QStringLiteral("copyAction"))->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    }

    void editSheetSavesThroughTheTimelineStore()
    {
        const Note note = m_world->addNote(QStringLiteral("old text"), minuteAt(1), Note::NoteType::event);
        entry(noteMenu(note.id).get(), QStringLiteral("editAction"))->trigger();
        auto *sheet = m_world->window().findChild<EditMessageSheet *>();
        QVERIFY(sheet);
        FIND_CHILD(editor, QPlainTextEdit, sheet, "messageEditor");
        FIND_CHILD(title, QLineEdit, sheet, "eventTitleField");
        FIND_CHILD(save, QPushButton, sheet, "saveButton");
        editor->setPlainText(QStringLiteral("[ ] new text\n"));
        title->setText(QStringLiteral(" Shopping "));
        QTest::mouseClick(save, Qt::LeftButton);

        const Note stored = m_world->stored(note.id);
        QCOMPARE(stored.content, QStringLiteral("[ ] new text"));
        QCOMPARE(stored.eventTitle, std::optional<QString>(QStringLiteral("Shopping")));
    }

    // The sheet writes back only what the person changed in it: what reached the
    // note while it was open (a tick, a conversion, a save from another sheet) stays.
    void editSheetKeepsChangesMadeWhileItWasOpen_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<Note::NoteType>("type");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("expected");

        QTest::newRow("tick, then only the title") << QStringLiteral("[ ] milk\n[ ] bread") << Note::NoteType::event
                                                   << QStringLiteral("tick") << QStringLiteral("[x] milk\n[ ] bread");
        QTest::newRow("checklist conversion, then saved untouched")
            << QStringLiteral("milk\nbread") << Note::NoteType::text << QStringLiteral("convert")
            << QStringLiteral("[ ] milk\n[ ] bread");
        QTest::newRow("another sheet's save, then only the title")
            << QStringLiteral("[ ] draft") << Note::NoteType::event << QStringLiteral("other sheet")
            << QStringLiteral("[ ] final");
    }

    void editSheetKeepsChangesMadeWhileItWasOpen()
    {
        QFETCH(QString, content);
        QFETCH(Note::NoteType, type);
        QFETCH(QString, meanwhile);
        QFETCH(QString, expected);

        const Note note = m_world->addNote(content, minuteAt(1), type);
        QPointer<EditMessageSheet> sheet = m_actions->edit(note.id);
        QVERIFY(sheet);
        if (meanwhile == QLatin1String("tick")) {
            m_world->content().toggleEventItem(0, note.id);
        } else if (meanwhile == QLatin1String("convert")) {
            entry(noteMenu(note.id).get(), QStringLiteral("switchTypeAction"))->trigger();
        } else {
            EditMessageSheet *other = m_actions->edit(note.id);
            FIND_CHILD(otherEditor, QPlainTextEdit, other, "messageEditor");
            otherEditor->setPlainText(expected);
            other->save();
        }
        QCOMPARE(m_world->stored(note.id).content, expected);

        auto *title = sheet->findChild<QLineEdit *>(QStringLiteral("eventTitleField"));
        if (title)
            QTest::keyClicks(title, QStringLiteral("Groceries"));
        FIND_CHILD(save, QPushButton, sheet.data(), "saveButton");
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(!sheet || !sheet->isVisible());

        const Note stored = m_world->stored(note.id);
        QCOMPARE(stored.content, expected);
        QCOMPARE(stored.eventTitle, title ? std::optional<QString>(QStringLiteral("Groceries")) : std::nullopt);
        QCOMPARE(m_world->content().note(note.id)->content, expected);
    }

    // A note opened and saved keeps its text exactly as stored, and an edit changes
    // only what was typed: no-break spaces and line or paragraph separators stay.
    void editSheetKeepsTheTextAsStored_data()
    {
        QTest::addColumn<QString>("typedAtEnd");
        QTest::addColumn<QString>("titleTyped");
        QTest::newRow("saved untouched") << QString() << QString();
        QTest::newRow("only the title changed") << QString() << QStringLiteral("Run");
        QTest::newRow("a word added") << QStringLiteral(" fast") << QString();
    }

    void editSheetKeepsTheTextAsStored()
    {
        QFETCH(QString, typedAtEnd);
        QFETCH(QString, titleTyped);
        const QString content = QStringLiteral("[ ] 10\u00A0km\u2028easy\u2029[ ] caf\u00E9\r\n[x] stretch\r[ ] sleep");
        const Note note = m_world->addNote(content, minuteAt(1), Note::NoteType::event);
        QSignalSpy writes(&m_world->store(), &Store::changed);
        EditMessageSheet *sheet = m_actions->edit(note.id);
        QVERIFY(sheet);
        FIND_CHILD(editor, QPlainTextEdit, sheet, "messageEditor");
        FIND_CHILD(title, QLineEdit, sheet, "eventTitleField");
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, typedAtEnd);
        QTest::keyClicks(title, titleTyped);
        FIND_CHILD(save, QPushButton, sheet, "saveButton");
        QTest::mouseClick(save, Qt::LeftButton);

        const Note stored = m_world->stored(note.id);
        QCOMPARE(stored.content, content + typedAtEnd);
        QCOMPARE(stored.eventTitle, titleTyped.isEmpty() ? std::nullopt : std::optional<QString>(titleTyped));
        QCOMPARE(writes.isEmpty(), typedAtEnd.isEmpty() && titleTyped.isEmpty());
    }

    void openInFileManagerTakesTheFilesNotTheImages()
    {
        const Note note = m_world->addFileNote(minuteAt(1), {QStringLiteral("one.pdf"), QStringLiteral("two.txt")},
                                               QStringLiteral("photo.jpg"));
        const Note listed = m_world->content().allNotes().constFirst();
        QCOMPARE(TimelineRowActions::fileAttachmentPaths(listed),
                 (QStringList{m_world->absolutePath(note.attachments.at(0).originalRelativePath),
                              m_world->absolutePath(note.attachments.at(1).originalRelativePath)}));
    }

    void addAndEditCommentGoThroughTheirSheets()
    {
        const Note note = m_world->addNote(QStringLiteral("commented"), minuteAt(1));
        AddCommentSheet *sheet = m_actions->addComment(note.id);
        QVERIFY(sheet);
        FIND_CHILD(field, QLineEdit, sheet, "commentField");
        QVERIFY(field->text().isEmpty());
        QTest::keyClicks(field, QStringLiteral("  first thought "));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(m_world->stored(note.id).comments.size(), 1);
        const Comment comment = m_world->stored(note.id).comments.constFirst();
        QCOMPARE(comment.content, QStringLiteral("first thought"));

        auto menu = std::unique_ptr<QMenu>(m_actions->commentMenu(note.id, comment.id, &m_world->window()));
        QCOMPARE(entries(menu.get()),
                 (QStringList{QStringLiteral("editCommentAction"), QStringLiteral("deleteCommentAction")}));
        entry(menu.get(), QStringLiteral("editCommentAction"))->trigger();
        QList<AddCommentSheet *> sheets = m_world->window().findChildren<AddCommentSheet *>();
        AddCommentSheet *editSheet = nullptr;
        for (AddCommentSheet *candidate : sheets) {
            if (candidate->isVisible())
                editSheet = candidate;
        }
        QVERIFY(editSheet);
        FIND_CHILD(editField, QLineEdit, editSheet, "commentField");
        QCOMPARE(editField->text(), QStringLiteral("first thought"));
        editField->setText(QStringLiteral("second thought"));
        QTest::keyClick(editField, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(m_world->stored(note.id).comments.constFirst().content, QStringLiteral("second thought"));
    }

    void confirmationsShowTheirTextsAndOnlyConfirmingDeletes_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("confirmLabel");
        QTest::newRow("note") << QStringLiteral("note") << QStringLiteral("Delete Message?")
                              << QStringLiteral("This action cannot be undone.") << QStringLiteral("Delete");
        QTest::newRow("selection") << QStringLiteral("selection") << QStringLiteral("Delete selected messages?")
                                   << QStringLiteral("All selected messages will be removed permanently.")
                                   << QStringLiteral("Delete All");
        QTest::newRow("comment") << QStringLiteral("comment") << QStringLiteral("Delete Comment?")
                                 << QStringLiteral("This action cannot be undone.") << QStringLiteral("Delete");
    }

    void confirmationsShowTheirTextsAndOnlyConfirmingDeletes()
    {
        QFETCH(QString, what);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, confirmLabel);

        const Note note = m_world->addNote(QStringLiteral("doomed"), minuteAt(1));
        const Comment comment = m_world->addComment(note, QStringLiteral("remark"));
        m_selection->select(note.id);
        const auto run = [&] {
            if (what == QLatin1String("note"))
                m_actions->deleteNote(note.id);
            else if (what == QLatin1String("selection"))
                m_actions->deleteSelected();
            else
                m_actions->deleteComment(note.id, comment.id);
        };

        MessageBox::setNextAnswer(0); // Cancel
        run();
        QCOMPARE(MessageBox::lastTitle(), title);
        QCOMPARE(MessageBox::lastText(), text);
        QCOMPARE(MessageBox::lastButtons(), (QStringList{QStringLiteral("Cancel"), confirmLabel}));
        QCOMPARE(m_world->stored(note.id).comments.size(), 1);
        QVERIFY(m_selection->isSelected(note.id));

        // Return on the box as shown deletes nothing; the question heads its body.
        QStringList body;
        pressKeyOnNextMessageBox(Qt::Key_Return, &body);
        run();
        QCOMPARE(body, (QStringList{title, text}));
        QCOMPARE(m_world->stored(note.id).comments.size(), 1);
        QVERIFY(m_selection->isSelected(note.id));

        MessageBox::setNextAnswer(1);
        run();
        const Note after = m_world->stored(note.id);
        if (what == QLatin1String("comment")) {
            QVERIFY(after.comments.isEmpty());
            QVERIFY(m_selection->isSelectionMode());
        } else {
            QVERIFY(after.id.isNull());
            QVERIFY(!m_selection->isSelectionMode());
            QVERIFY(m_selection->selectedNoteIDs().isEmpty());
        }
    }

    void deletingOneNoteKeepsTheOtherSelections()
    {
        const Note a = m_world->addNote(QStringLiteral("a"), minuteAt(1));
        const Note b = m_world->addNote(QStringLiteral("b"), minuteAt(2));
        m_selection->select(a.id);
        m_selection->select(b.id);
        MessageBox::setNextAnswer(1);
        m_actions->deleteNote(a.id);
        QVERIFY(m_selection->isSelectionMode());
        QCOMPARE(m_selection->selectedNoteIDs(), QSet<QUuid>{b.id});
        MessageBox::setNextAnswer(1);
        m_actions->deleteNote(b.id);
        QVERIFY(!m_selection->isSelectionMode());
    }

    void selectionFollowsMarksAndMenus()
    {
        const Note a = m_world->addNote(QStringLiteral("a"), minuteAt(1));
        const Note b = m_world->addNote(QStringLiteral("b"), minuteAt(2));

        entry(noteMenu(a.id).get(), QStringLiteral("selectAction"))->trigger();
        QVERIFY(m_selection->isSelectionMode());
        QCOMPARE(m_selection->selectedNoteIDs(), QSet<QUuid>{a.id});
        entry(noteMenu(b.id).get(), QStringLiteral("selectAction"))->trigger();
        QCOMPARE(m_selection->selectedNoteIDs(), (QSet<QUuid>{a.id, b.id}));

        m_selection->toggle(a.id);
        m_selection->toggle(b.id);
        QVERIFY(!m_selection->isSelectionMode());

        m_selection->beginSelection();
        QVERIFY(m_selection->isSelectionMode());
        QVERIFY(m_selection->selectedNoteIDs().isEmpty());
        entry(actionsMenu().get(), QStringLiteral("selectAllAction"))->trigger();
        QCOMPARE(m_selection->selectedNoteIDs(), (QSet<QUuid>{a.id, b.id}));
        entry(actionsMenu().get(), QStringLiteral("unselectAllAction"))->trigger();
        QVERIFY(m_selection->isSelectionMode());
        QVERIFY(m_selection->selectedNoteIDs().isEmpty());
        entry(actionsMenu().get(), QStringLiteral("exitSelectionModeAction"))->trigger();
        QVERIFY(!m_selection->isSelectionMode());
    }

    void selectAllOnAnEmptyListDoesNothing()
    {
        m_selection->selectAll();
        QVERIFY(!m_selection->isSelectionMode());
    }

    void switchingTheListLeavesSelectionMode()
    {
        const Category work = m_world->addCategory(QStringLiteral("Work"));
        const Note note = m_world->addNote(QStringLiteral("a"), minuteAt(1), Note::NoteType::text, work.id);
        m_selection->select(note.id);
        m_world->content().setSelectedCategory(work);
        QVERIFY(!m_selection->isSelectionMode());
        QVERIFY(m_selection->selectedNoteIDs().isEmpty());

        m_selection->select(note.id);
        m_world->content().setFilterOnlyEvents(true);
        QVERIFY(!m_selection->isSelectionMode());
    }

    void actionsMenuEntriesFollowTheSelection_data()
    {
        QTest::addColumn<QList<Kind>>("selectedKinds");
        QTest::addColumn<QStringList>("expected");

        const auto [all, none, toNote, toEvent, combine, del, exit, bar, off] = menuEntryNames();

        QTest::newRow("nothing selected")
            << QList<Kind>{}
            << QStringList{all, none + off, bar, toNote + off, toEvent + off, bar, del + off, bar, exit};
        QTest::newRow("one text") << QList<Kind>{Kind::text}
                                  << QStringList{all, none, bar, toNote, toEvent, bar, del, bar, exit};
        QTest::newRow("text and checklist")
            << QList<Kind>{Kind::text, Kind::checklist}
            << QStringList{all, none, bar, toNote, toEvent, bar, combine, bar, del, bar, exit};
        QTest::newRow("text and link") << QList<Kind>{Kind::text, Kind::link}
                                       << QStringList{all,     none, bar, toNote + off, toEvent + off, bar,
                                                      combine, bar,  del, bar,          exit};
        QTest::newRow("text and picture")
            << QList<Kind>{Kind::text, Kind::picture}
            << QStringList{all, none, bar, toNote + off, toEvent + off, bar, del, bar, exit};
    }

    void actionsMenuEntriesFollowTheSelection()
    {
        QFETCH(QList<Kind>, selectedKinds);
        QFETCH(QStringList, expected);
        addKind(Kind::text, 0); // never selected
        m_selection->beginSelection();
        for (int i = 0; i < selectedKinds.size(); ++i)
            m_selection->select(addKind(selectedKinds.at(i), i + 1).id);
        QCOMPARE(entries(actionsMenu().get()), expected);
    }

    // "Select All" and then a few notes unselected by their marks: the menu
    // weighs only the notes still selected.
    void actionsMenuAfterSelectAllFollowsTheUnselectedNotes_data()
    {
        QTest::addColumn<QList<Kind>>("kinds");
        QTest::addColumn<QList<int>>("unselected");
        QTest::addColumn<QStringList>("expected");

        const auto [all, none, toNote, toEvent, combine, del, exit, bar, off] = menuEntryNames();
        const QStringList everything{all, none, bar, toNote, toEvent, bar, combine, bar, del, bar, exit};

        QTest::newRow("every note") << QList<Kind>{Kind::text, Kind::checklist} << QList<int>{} << everything;
        QTest::newRow("the picture unselected")
            << QList<Kind>{Kind::text, Kind::picture, Kind::checklist} << QList<int>{1} << everything;
        QTest::newRow("the link unselected")
            << QList<Kind>{Kind::link, Kind::text, Kind::untyped} << QList<int>{0} << everything;
        QTest::newRow("the picture kept")
            << QList<Kind>{Kind::text, Kind::picture, Kind::checklist} << QList<int>{0}
            << QStringList{all, none, bar, toNote + off, toEvent + off, bar, del, bar, exit};
        QTest::newRow("one left") << QList<Kind>{Kind::text, Kind::link, Kind::checklist} << QList<int>{0, 1}
                                  << QStringList{all, none, bar, toNote, toEvent, bar, del, bar, exit};
    }

    void actionsMenuAfterSelectAllFollowsTheUnselectedNotes()
    {
        QFETCH(QList<Kind>, kinds);
        QFETCH(QList<int>, unselected);
        QFETCH(QStringList, expected);
        QList<Note> notes;
        for (int i = 0; i < kinds.size(); ++i)
            notes.append(addKind(kinds.at(i), i));
        m_selection->beginSelection();
        entry(actionsMenu().get(), QStringLiteral("selectAllAction"))->trigger();
        QSet<QUuid> selected;
        for (const Note &note : std::as_const(notes))
            selected.insert(note.id);
        for (const int i : unselected) {
            m_selection->toggle(notes.at(i).id);
            selected.remove(notes.at(i).id);
        }
        QCOMPARE(entries(actionsMenu().get()), expected);
        QCOMPARE(m_selection->selectedNoteIDs().size(), selected.size());
        QCOMPARE(m_selection->selectedIdsInList(), selected);
        for (const Note &note : std::as_const(notes))
            QCOMPARE(m_selection->isSelected(note.id), selected.contains(note.id));
    }

    // "Select All" takes the notes listed at that moment; a note listed later,
    // sent in this window or read anew after another writer stored it, is not
    // selected, and unselecting the others still ends selection mode.
    void selectAllLeavesOutNotesListedLater_data()
    {
        QTest::addColumn<bool>("readAnew");
        QTest::newRow("sent here") << false;
        QTest::newRow("stored by another writer") << true;
    }

    void selectAllLeavesOutNotesListedLater()
    {
        QFETCH(bool, readAnew);
        const Note a = m_world->addNote(QStringLiteral("a"), minuteAt(1));
        const Note b = m_world->addNote(QStringLiteral("b"), minuteAt(2));
        m_selection->selectAll();
        const Note later = readAnew ? m_world->addNote(QStringLiteral("later"), minuteAt(3))
                                    : m_world->sendText(QStringLiteral("later"), minuteAt(3));
        QVERIFY(m_world->content().noteList().listedNote(later.id));

        QVERIFY(!m_selection->isSelected(later.id));
        QCOMPARE(m_selection->selectedNoteIDs(), (QSet<QUuid>{a.id, b.id}));
        QCOMPARE(m_selection->selectedIdsInList(), (QSet<QUuid>{a.id, b.id}));
        m_selection->toggle(a.id);
        QCOMPARE(entries(actionsMenu().get()).filter(QStringLiteral("combineSelectedAction")), QStringList());
        m_selection->toggle(b.id);
        QVERIFY(!m_selection->isSelectionMode());
        QVERIFY(m_selection->selectedNoteIDs().isEmpty());
    }

    // A note selected by "Select All" that the list stops showing stays
    // selected, out of the bulk actions' reach, and is back in it when shown again.
    void selectAllKeepsNotesThatLeaveTheListAndComeBack()
    {
        const Note stays = m_world->addNote(QStringLiteral("[ ] stays"), minuteAt(1), Note::NoteType::event);
        const Note goes = m_world->addNote(QStringLiteral("[ ] goes"), minuteAt(2), Note::NoteType::event);
        m_world->content().setFilterOnlyEvents(true);
        m_selection->selectAll();
        m_world->content().changeNoteTypes({goes.id}, Note::NoteType::text);
        QVERIFY(m_selection->isSelected(goes.id));
        QCOMPARE(m_selection->selectedNoteIDs().size(), 2);
        QCOMPARE(m_selection->selectedIdsInList(), QSet<QUuid>{stays.id});
        QCOMPARE(entries(actionsMenu().get()).filter(QStringLiteral("combineSelectedAction")), QStringList());

        m_world->content().changeNoteTypes({goes.id}, Note::NoteType::event);
        QVERIFY(m_selection->isSelected(goes.id));
        QCOMPARE(m_selection->selectedIdsInList(), (QSet<QUuid>{stays.id, goes.id}));
        QCOMPARE(entries(actionsMenu().get()).filter(QStringLiteral("combineSelectedAction")),
                 QStringList{QStringLiteral("combineSelectedAction")});
    }

    void bulkSwitchAndCombineActOnTheSelection()
    {
        const Note a = m_world->addNote(QStringLiteral("first"), minuteAt(1));
        const Note b = m_world->addNote(QStringLiteral("second"), minuteAt(2));
        const Note other = m_world->addNote(QStringLiteral("left alone"), minuteAt(3));
        m_selection->select(a.id);
        m_selection->select(b.id);

        entry(actionsMenu().get(), QStringLiteral("switchToEventAction"))->trigger();
        QCOMPARE(m_world->stored(a.id).noteType(), Note::NoteType::event);
        QCOMPARE(m_world->stored(b.id).noteType(), Note::NoteType::event);
        QCOMPARE(m_world->stored(other.id).noteType(), Note::NoteType::text);
        QCOMPARE(m_selection->selectedNoteIDs(), (QSet<QUuid>{a.id, b.id}));

        entry(actionsMenu().get(), QStringLiteral("combineSelectedAction"))->trigger();
        QVERIFY(!m_selection->isSelectionMode());
        QCOMPARE(m_world->content().allNotes().size(), 2);
    }

    // Notes that left the list while selected (switched away from "events only")
    // are out of reach of the bulk actions.
    void bulkActionsSkipSelectedNotesTheListNoLongerShows()
    {
        const Note shown = m_world->addNote(QStringLiteral("[ ] stays"), minuteAt(1), Note::NoteType::event);
        const Note hidden = m_world->addNote(QStringLiteral("[ ] goes away"), minuteAt(2), Note::NoteType::event);
        m_world->content().setFilterOnlyEvents(true);
        m_selection->select(hidden.id);
        m_world->content().changeNoteTypes({hidden.id}, Note::NoteType::text);
        QVERIFY(m_selection->isSelected(hidden.id));

        QCOMPARE(entries(actionsMenu().get()).filter(QStringLiteral("deleteSelectedAction")),
                 QStringList{QStringLiteral("deleteSelectedAction!")});
        MessageBox::setNextAnswer(1);
        m_actions->deleteSelected();
        QVERIFY(!m_world->stored(hidden.id).id.isNull());

        m_selection->select(shown.id);
        MessageBox::setNextAnswer(1);
        m_actions->deleteSelected();
        QVERIFY(m_world->stored(shown.id).id.isNull());
        QVERIFY(!m_world->stored(hidden.id).id.isNull());
    }

    void theTimelineShowsTheSelectionAndOpensTheMenus()
    {
        const Note a = m_world->addNote(QStringLiteral("a"), minuteAt(1));
        const Note b = m_world->addNote(QStringLiteral("b"), minuteAt(2));
        TimelineZone zone;
        CalendarViewModel calendar(m_world->store(), zone);
        ChattingMessageView view(m_world->content(), m_world->pictures(), calendar, *m_selection);
        m_actions->attach(view);
        const TimelineListModel &rows = view.timelineModel();
        const auto marked = [&](const Note &note) {
            return rows.index(rows.rowOfNote(note.id)).data(TimelineListModel::IsSelectedRole).toBool();
        };

        // A note menu's "Select" shows at once in the list.
        entry(noteMenu(a.id).get(), QStringLiteral("selectAction"))->trigger();
        QVERIFY(marked(a));
        QVERIFY(!marked(b));
        m_selection->leaveSelectionMode();
        QVERIFY(!marked(a));

        emit view.contextMenuRequested(b.id, QPoint(10, 10));
        QMenu *menu = view.findChild<QMenu *>(QStringLiteral("noteMenu"));
        QVERIFY(menu);
        menu->close();
    }

    void toolbarShowsSelectMessagesOrTheActionsMenu()
    {
        SelectionToolbarView toolbar(*m_selection, *m_actions);
        toolbar.show();
        FIND_CHILD(selectMessages, QToolButton, &toolbar, "selectMessagesButton");
        FIND_CHILD(actions, QToolButton, &toolbar, "actionsButton");
        QVERIFY(selectMessages->isVisible());
        QVERIFY(!actions->isVisible());
        QTest::mouseClick(selectMessages, Qt::LeftButton);
        QVERIFY(m_selection->isSelectionMode());
        QVERIFY(!selectMessages->isVisible());
        QVERIFY(actions->isVisible());
        QCOMPARE(actions->text(), QStringLiteral("Actions"));
    }
};

QTEST_MAIN(TestTimelineRowActions)
#include "TestTimelineRowActions.moc"
