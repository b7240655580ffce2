#include "notes/ChattingInputViewModel.h"
#include "ui/common/FocusedTextInput.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest>

// Dictated text goes into whichever text field of the application has the focus.
class TestFocusedTextInput : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    QLineEdit *m_line = nullptr;
    QTextEdit *m_rich = nullptr;
    QPlainTextEdit *m_plain = nullptr;
    QPushButton *m_button = nullptr;

    void focus(QWidget *widget)
    {
        widget->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), widget);
    }

private slots:
    void init()
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->addWidget(m_line = new QLineEdit);
        layout->addWidget(m_rich = new QTextEdit);
        layout->addWidget(m_plain = new QPlainTextEdit);
        layout->addWidget(m_button = new QPushButton(QStringLiteral("Send")));
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    void cleanup() { m_window.reset(); }

    void aLineEditTakesTheTextAtItsCursor()
    {
        m_line->setText(QStringLiteral("Hello world"));
        m_line->setSelection(6, 5); // "world"
        focus(m_line);

        QVERIFY(FocusedTextInput::insertTextAtFirstResponder(QStringLiteral("there")));
        QCOMPARE(m_line->text(), QStringLiteral("Hello there"));
    }

    void textEditorsTakeTheTextAtTheirCursor()
    {
        m_rich->setPlainText(QStringLiteral("ab"));
        QTextCursor cursor = m_rich->textCursor();
        cursor.setPosition(1);
        m_rich->setTextCursor(cursor);
        focus(m_rich);
        QVERIFY(FocusedTextInput::insertTextAtFirstResponder(QStringLiteral("<b>x</b>")));
        QCOMPARE(m_rich->toPlainText(), QStringLiteral("a<b>x</b>b"));

        m_plain->setPlainText(QStringLiteral("first"));
        m_plain->moveCursor(QTextCursor::End);
        focus(m_plain);
        QVERIFY(FocusedTextInput::insertTextAtFirstResponder(QStringLiteral(" second")));
        QCOMPARE(m_plain->toPlainText(), QStringLiteral("first second"));
    }

    void nothingTakesItWithoutAWritableTextField()
    {
        focus(m_button);
        QVERIFY(!FocusedTextInput::insertTextAtFirstResponder(QStringLiteral("x")));

        m_line->setReadOnly(true);
        focus(m_line);
        QVERIFY(!FocusedTextInput::insertTextAtFirstResponder(QStringLiteral("x")));
        QCOMPARE(m_line->text(), QString());

        m_window->hide();
        QTRY_VERIFY(!QApplication::focusWidget());
        QVERIFY(!FocusedTextInput::insertTextAtFirstResponder(QStringLiteral("x")));
    }

    // The composer's model types dictated text only through what the
    // application installs: it has no widgets of its own.
    void theComposerModelTypesThroughTheInstalledInserter()
    {
        m_line->clear();
        focus(m_line);
        ChattingInputViewModel::setFocusedTextInserter({});
        QVERIFY(!ChattingInputViewModel::insertTextAtFirstResponder(QStringLiteral("x")));
        QCOMPARE(m_line->text(), QString());

        ChattingInputViewModel::setFocusedTextInserter(&FocusedTextInput::insertTextAtFirstResponder);
        QVERIFY(ChattingInputViewModel::insertTextAtFirstResponder(QStringLiteral("dictated")));
        QCOMPARE(m_line->text(), QStringLiteral("dictated"));
        ChattingInputViewModel::setFocusedTextInserter({});
    }
};

QTEST_MAIN(TestFocusedTextInput)
#include "TestFocusedTextInput.moc"
