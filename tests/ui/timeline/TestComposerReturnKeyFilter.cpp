#include "ui/timeline/ComposerReturnKeyFilter.h"

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

class TestComposerReturnKeyFilter : public QObject
{
    Q_OBJECT

private:
    struct Window {
        QWidget window;
        QPlainTextEdit *editor = new QPlainTextEdit(&window);
        QLineEdit *other = new QLineEdit(&window);
        ComposerReturnKeyFilter *filter = new ComposerReturnKeyFilter(editor);
        Window()
        {
            auto *layout = new QVBoxLayout(&window);
            layout->addWidget(editor);
            layout->addWidget(other);
        }
    };

private slots:
    void returnSendsOrPassesOn_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("menuOpen");
        QTest::addColumn<bool>("composing");
        QTest::addColumn<int>("sends");
        QTest::addColumn<QString>("text");

        const int plain = Qt::NoModifier;
        QTest::newRow("Return") << int(Qt::Key_Return) << plain << false << false << 1 << QStringLiteral("ab");
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << false << 1
                                      << QStringLiteral("ab");
        QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false << false << 0
                                      << QStringLiteral("a\nb");
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false << false << 0
                                     << QStringLiteral("a\nb");
        QTest::newRow("Alt+Return") << int(Qt::Key_Return) << int(Qt::AltModifier) << false << false << 0
                                    << QStringLiteral("a\nb");
        QTest::newRow("Shift+keypad Enter") << int(Qt::Key_Enter) << int(Qt::ShiftModifier | Qt::KeypadModifier)
                                            << false << false << 0 << QStringLiteral("a\nb");
        QTest::newRow("prompt menu open") << int(Qt::Key_Return) << plain << true << false << 0
                                          << QStringLiteral("a\nb");
        QTest::newRow("input method composing") << int(Qt::Key_Return) << plain << false << true << 0
                                                << QStringLiteral("a\nb");
        QTest::newRow("another key") << int(Qt::Key_X) << plain << false << false << 0 << QStringLiteral("axb");
    }

    void returnSendsOrPassesOn()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, menuOpen);
        QFETCH(bool, composing);
        QFETCH(int, sends);
        QFETCH(QString, text);

        Window w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.editor->setFocus();
        w.editor->setPlainText(QStringLiteral("ab"));
        QTextCursor cursor = w.editor->textCursor();
        cursor.setPosition(1);
        w.editor->setTextCursor(cursor);
        w.filter->setPromptMenuOpen(menuOpen);
        if (composing) {
            QInputMethodEvent preedit(QStringLiteral("ka"), {});
            QApplication::sendEvent(w.editor, &preedit);
            QVERIFY(w.filter->isComposing());
            QInputMethodEvent done; // the composition withdrawn, nothing committed
            QApplication::sendEvent(w.editor, &done);
            QInputMethodEvent again(QStringLiteral("ka"), {});
            QApplication::sendEvent(w.editor, &again);
        }
        QSignalSpy sent(w.filter, &ComposerReturnKeyFilter::returnPressed);
        QTest::keyClick(w.editor, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(sent.count(), sends);
        if (composing) {
            QInputMethodEvent finish;
            QApplication::sendEvent(w.editor, &finish);
        }
        QCOMPARE(w.editor->toPlainText(), text);
    }

    void returnOutsideTheFocusedEditorPassesOn()
    {
        Window w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.other->setFocus();
        QSignalSpy sent(w.filter, &ComposerReturnKeyFilter::returnPressed);
        QTest::keyClick(w.other, Qt::Key_Return);
        // A key sent to the editor while it lacks the focus is not the composer's.
        QTest::keyClick(w.editor, Qt::Key_Return);
        QCOMPARE(sent.count(), 0);
    }

    void returnWhileAnotherWindowIsActivePassesOn()
    {
        Window w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.editor->setFocus();
        QWidget sheet;
        sheet.show();
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        QSignalSpy sent(w.filter, &ComposerReturnKeyFilter::returnPressed);
        QTest::keyClick(w.editor, Qt::Key_Return);
        QCOMPARE(sent.count(), 0);
    }
};

QTEST_MAIN(TestComposerReturnKeyFilter)
#include "TestComposerReturnKeyFilter.moc"
