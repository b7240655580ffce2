#include "UiTestEnvironment.h"
#include "WidgetFinder.h"

#include "ui/timeline/AddCommentSheet.h"
#include "ui/timeline/EditMessageSheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <optional>

namespace {

struct EditCall {
    QString content;
    std::optional<QString> title;
};

Note noteWith(const QString &content, Note::NoteType type, std::optional<QString> title = std::nullopt)
{
    Note note(content, QDateTime::currentDateTime(), std::nullopt, std::nullopt, std::nullopt, type);
    note.eventTitle = std::move(title);
    return note;
}

} // namespace

class TestNoteSheets : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetDialogSeams(); }

    void editSheetShowsTheTitleOnlyForChecklists_data()
    {
        QTest::addColumn<Note::NoteType>("type");
        QTest::addColumn<bool>("titleShown");
        QTest::newRow("text") << Note::NoteType::text << false;
        QTest::newRow("link") << Note::NoteType::link << false;
        QTest::newRow("file") << Note::NoteType::file << false;
        QTest::newRow("checklist") << Note::NoteType::event << true;
    }

    void editSheetShowsTheTitleOnlyForChecklists()
    {
        QFETCH(Note::NoteType, type);
        QFETCH(bool, titleShown);
        EditMessageSheet sheet(noteWith(QStringLiteral("x"), type), {});
        QCOMPARE(sheet.findChild<QLineEdit *>(QStringLiteral("eventTitleField")) != nullptr, titleShown);
        QCOMPARE(sheet.windowTitle(), QStringLiteral("Edit Message"));
    }

    void editSheetSavesCleanedTexts_data()
    {
        QTest::addColumn<Note::NoteType>("type");
        QTest::addColumn<std::optional<QString>>("storedTitle");
        QTest::addColumn<QString>("typedContent");
        QTest::addColumn<QString>("typedTitle");
        QTest::addColumn<bool>("canSave");
        QTest::addColumn<QString>("content");
        QTest::addColumn<std::optional<QString>>("title");

        const std::optional<QString> none;
        QTest::newRow("ends trimmed, inside kept")
            << Note::NoteType::event << none << QStringLiteral("  [ ] a\n\n[x] b\n") << QStringLiteral("  Trip  ")
            << true << QStringLiteral("[ ] a\n\n[x] b") << std::optional<QString>(QStringLiteral("Trip"));
        QTest::newRow("blank title is none") << Note::NoteType::event << none << QStringLiteral("x")
                                             << QStringLiteral("   ") << true << QStringLiteral("x") << none;
        QTest::newRow("blank content refused")
            << Note::NoteType::text << none << QStringLiteral(" \n ") << QString() << false << QString() << none;
        QTest::newRow("hidden title passed back as stored")
            << Note::NoteType::text << std::optional<QString>(QStringLiteral(" Kept ")) << QStringLiteral("y")
            << QString() << true << QStringLiteral("y") << std::optional<QString>(QStringLiteral(" Kept "));
    }

    void editSheetSavesCleanedTexts()
    {
        QFETCH(Note::NoteType, type);
        QFETCH(std::optional<QString>, storedTitle);
        QFETCH(QString, typedContent);
        QFETCH(QString, typedTitle);
        QFETCH(bool, canSave);
        QFETCH(QString, content);
        QFETCH(std::optional<QString>, title);

        std::optional<EditCall> call;
        EditMessageSheet sheet(noteWith(QString(), type, storedTitle),
                               [&](const QString &c, const std::optional<QString> &t) {
                                   call = EditCall{c, t};
                               });
        sheet.show();
        FIND_CHILD(editor, QPlainTextEdit, &sheet, "messageEditor");
        FIND_CHILD(save, QPushButton, &sheet, "saveButton");
        QVERIFY(!save->isEnabled()); // the stored text is empty
        editor->setPlainText(typedContent);
        if (auto *titleField = sheet.findChild<QLineEdit *>(QStringLiteral("eventTitleField")))
            titleField->setText(typedTitle);
        QCOMPARE(save->isEnabled(), canSave);

        sheet.save();
        QCOMPARE(call.has_value(), canSave);
        QCOMPARE(sheet.isVisible(), !canSave);
        if (call) {
            QCOMPARE(call->content, content);
            QCOMPARE(call->title, title);
        }
    }

    void editSheetKeys_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("saves");
        QTest::newRow("Ctrl+Return in the editor") << QStringLiteral("messageEditor") << int(Qt::ControlModifier) << true;
        QTest::newRow("Ctrl+Return in the title")
            << QStringLiteral("eventTitleField") << int(Qt::ControlModifier) << true;
        QTest::newRow("Return in the editor") << QStringLiteral("messageEditor") << int(Qt::NoModifier) << false;
        QTest::newRow("Return in the title") << QStringLiteral("eventTitleField") << int(Qt::NoModifier) << false;
    }

    void editSheetKeys()
    {
        QFETCH(QString, field);
        QFETCH(int, modifiers);
        QFETCH(bool, saves);
        int calls = 0;
        EditMessageSheet sheet(noteWith(QStringLiteral("[ ] item"), Note::NoteType::event),
                               [&](const QString &, const std::optional<QString> &) { ++calls; });
        sheet.show();
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        auto *target = sheet.findChild<QWidget *>(field);
        QVERIFY(target);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(calls, saves ? 1 : 0);
        QCOMPARE(sheet.isVisible(), !saves);
        if (field == QLatin1String("messageEditor") && !saves)
            QCOMPARE(static_cast<QPlainTextEdit *>(target)->toPlainText().count(QLatin1Char('\n')), 1);
    }

    void editSheetStartsInTheMessageAndCancelSavesNothing()
    {
        int calls = 0;
        EditMessageSheet sheet(noteWith(QStringLiteral("text"), Note::NoteType::event),
                               [&](const QString &, const std::optional<QString> &) { ++calls; });
        sheet.show();
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        FIND_CHILD(editor, QPlainTextEdit, &sheet, "messageEditor");
        QTRY_VERIFY(editor->hasFocus());
        FIND_CHILD(cancel, QPushButton, &sheet, "cancelButton");
        editor->setPlainText(QStringLiteral("changed"));
        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(calls, 0);
        QVERIFY(!sheet.isVisible());
    }

    void commentSheetHeadingAndStartText_data()
    {
        QTest::addColumn<std::optional<Comment>>("existing");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("saveEnabled");
        QTest::newRow("new") << std::optional<Comment>() << QStringLiteral("Add Comment") << QString() << false;
        QTest::newRow("existing") << std::optional<Comment>(Comment(QStringLiteral("seen"), {}, std::nullopt))
                                  << QStringLiteral("Edit Comment") << QStringLiteral("seen") << true;
        QTest::newRow("existing blank") << std::optional<Comment>(Comment(QStringLiteral("  "), {}, std::nullopt))
                                        << QStringLiteral("Edit Comment") << QStringLiteral("  ") << false;
    }

    void commentSheetHeadingAndStartText()
    {
        QFETCH(std::optional<Comment>, existing);
        QFETCH(QString, heading);
        QFETCH(QString, text);
        QFETCH(bool, saveEnabled);
        AddCommentSheet sheet(std::nullopt, existing, {});
        QCOMPARE(sheet.windowTitle(), heading);
        FIND_CHILD(field, QLineEdit, &sheet, "commentField");
        FIND_CHILD(save, QPushButton, &sheet, "saveButton");
        QCOMPARE(field->text(), text);
        QCOMPARE(field->placeholderText(), QStringLiteral("Enter your comment"));
        QCOMPARE(save->isEnabled(), saveEnabled);
        bool headingShown = false;
        for (const QLabel *label : sheet.findChildren<QLabel *>())
            headingShown = headingShown || label->text() == heading;
        QVERIFY(headingShown);
    }

    void commentSheetSaves_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QStringList>("saved");
        QTest::newRow("Return, trimmed") << QStringLiteral("  a  b ") << int(Qt::NoModifier)
                                         << QStringList{QStringLiteral("a  b")};
        QTest::newRow("Ctrl+Return") << QStringLiteral("x") << int(Qt::ControlModifier)
                                     << QStringList{QStringLiteral("x")};
        QTest::newRow("Return on blank") << QStringLiteral("   ") << int(Qt::NoModifier) << QStringList{};
    }

    void commentSheetSaves()
    {
        QFETCH(QString, typed);
        QFETCH(int, modifiers);
        QFETCH(QStringList, saved);
        QStringList calls;
        AddCommentSheet sheet(std::nullopt, std::nullopt, [&](const QString &text) { calls << text; });
        sheet.show();
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        FIND_CHILD(field, QLineEdit, &sheet, "commentField");
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(calls, saved);
        QCOMPARE(sheet.isVisible(), saved.isEmpty());
        if (saved.isEmpty())
            QCOMPARE(field->text(), typed);
    }

    void commentSheetCancelSavesNothing()
    {
        int calls = 0;
        AddCommentSheet sheet(std::nullopt, Comment(QStringLiteral("old"), {}, std::nullopt),
                              [&](const QString &) { ++calls; });
        sheet.show();
        FIND_CHILD(field, QLineEdit, &sheet, "commentField");
        FIND_CHILD(cancel, QPushButton, &sheet, "cancelButton");
        field->setText(QStringLiteral("new"));
        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(calls, 0);
        QVERIFY(!sheet.isVisible());
    }
};

QTEST_MAIN(TestNoteSheets)
#include "TestNoteSheets.moc"
