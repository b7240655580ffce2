#include "app/EditorText.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QtTest>

namespace {

// One change made in the editor as typing or pasting makes it: the characters from
// `position` on, `removed` of them, replaced by `inserted` (a line feed in it
// starts a new line, as Return does).
struct Edit {
    int position;
    int removed;
    QString inserted;
};

const QString nbsp = QStringLiteral("\u00A0");
const QString lineSeparator = QStringLiteral("\u2028");
const QString paragraphSeparator = QStringLiteral("\u2029");

} // namespace

Q_DECLARE_METATYPE(QList<Edit>)

// The text an editor hands back is the person's: what they did not edit stays
// as it was given, character for character, and what they typed is what they typed.
class TestEditorText : public QObject
{
    Q_OBJECT

private slots:
    void keepsWhatWasNotEdited_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QList<Edit>>("edits");
        QTest::addColumn<QString>("expected");

        const QString mixed = QStringLiteral("10") + nbsp + QStringLiteral("km") + lineSeparator
            + QStringLiteral("easy") + paragraphSeparator + QStringLiteral("café\r\nstretch\rsleep\n");
        QTest::newRow("untouched") << mixed << QList<Edit>{} << mixed;
        QTest::newRow("typed at the start")
            << mixed << QList<Edit>{{0, 0, QStringLiteral("Run ")}} << QStringLiteral("Run ") + mixed;
        QTest::newRow("typed at the end") << mixed << QList<Edit>{{int(mixed.size()) - 2, 0, QStringLiteral("!")}}
                                          << mixed.left(mixed.size() - 1) + QStringLiteral("!\n");
        // The new break is a line feed; the stored "\r\n" after it stays.
        QTest::newRow("Return typed inside a line") << mixed << QList<Edit>{{14, 0, QStringLiteral("\nx")}}
                                                    << QStringLiteral("10") + nbsp + QStringLiteral("km") + lineSeparator
                + QStringLiteral("easy") + paragraphSeparator + QStringLiteral("caf\nxé\r\nstretch\rsleep\n");
        QTest::newRow("a line break deleted")
            << QStringLiteral("a\r\nb") + paragraphSeparator + QStringLiteral("c") << QList<Edit>{{1, 1, QString()}}
            << QStringLiteral("ab") + paragraphSeparator + QStringLiteral("c");
        QTest::newRow("two edits apart") << QStringLiteral("a") + paragraphSeparator + QStringLiteral("b")
                + paragraphSeparator + QStringLiteral("c")
                                         << QList<Edit>{{0, 0, QStringLiteral("X")}, {6, 0, QStringLiteral("Y")}}
                                         << QStringLiteral("Xa") + paragraphSeparator + QStringLiteral("b")
                + paragraphSeparator + QStringLiteral("cY");
        QTest::newRow("pasted no-break space kept") << QStringLiteral("a") << QList<Edit>{{1, 0, nbsp + lineSeparator}}
                                                    << QStringLiteral("a") + nbsp + lineSeparator;
        QTest::newRow("everything replaced")
            << mixed << QList<Edit>{{0, int(mixed.size()) - 1, QStringLiteral("new")}} << QStringLiteral("new");
        QTest::newRow("typed into an empty editor")
            << QString() << QList<Edit>{{0, 0, QStringLiteral("one\ntwo")}} << QStringLiteral("one\ntwo");
        QTest::newRow("frame marks are line breaks")
            << QStringLiteral("a\uFDD0b") << QList<Edit>{{3, 0, QStringLiteral("!")}} << QStringLiteral("a\uFDD0b!");
    }

    void keepsWhatWasNotEdited()
    {
        QFETCH(QString, given);
        QFETCH(QList<Edit>, edits);
        QFETCH(QString, expected);

        QPlainTextEdit editor;
        EditorText text(&editor);
        text.setText(given);
        QCOMPARE(text.text(), given);
        for (const Edit &edit : std::as_const(edits)) {
            QTextCursor cursor(editor.document());
            cursor.setPosition(edit.position);
            cursor.setPosition(edit.position + edit.removed, QTextCursor::KeepAnchor);
            cursor.insertText(edit.inserted);
            // Read after each edit, as the screens do on every change.
            text.text();
        }
        QCOMPARE(text.text(), expected);
    }

    void setTextReplacesTheBase()
    {
        QPlainTextEdit editor;
        EditorText text(&editor);
        text.setText(QStringLiteral("first") + nbsp);
        text.setText(QStringLiteral("second") + paragraphSeparator + QStringLiteral("line"));
        QCOMPARE(editor.toPlainText(), QStringLiteral("second\nline"));
        editor.moveCursor(QTextCursor::End);
        editor.insertPlainText(QStringLiteral("s"));
        QCOMPARE(text.text(), QStringLiteral("second") + paragraphSeparator + QStringLiteral("lines"));
    }
};

QTEST_MAIN(TestEditorText)
#include "TestEditorText.moc"
