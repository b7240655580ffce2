#include "AppFixture.h"
#include "AppScreens.h"
#include "UiTestEnvironment.h"
#include "WidgetFinder.h"

#include "ui/main/AskAIView.h"
#include "ui/main/CategoryDetailView.h"
#include "ui/main/PromptMenuView.h"

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

// Both composers send on a plain Return through the same key handling: each row
// runs on the note composer of a category screen and on the Ask-AI composer.
namespace {

enum class Host { note, askAI };

// A window holding one screen with a composer, and another text field.
struct Composer {
    explicit Composer(Host host)
        : host(host)
    {
        if (host == Host::note)
            screen = new CategoryDetailView(viewModels, &window);
        else
            screen = new AskAIView(f.aiChattingInput(), f.services(), f.promptMenu(), f.settings(), {}, &window);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(screen);
        layout->addWidget(other);
        window.resize(900, 760);
        window.show();
    }
    QPlainTextEdit *editor() const { return screen->findChild<QPlainTextEdit *>(QStringLiteral("messageEditor")); }

    // What was sent: notes, or the person's turns of the conversation.
    int sent() const
    {
        if (host == Host::note)
            return int(f.content().allNotes().size());
        const QList<AIMessage> messages = f.aiChattingInput().messages();
        return int(std::count_if(messages.cbegin(), messages.cend(),
                                 [](const AIMessage &m) { return m.role == AIMessage::MessageRole::user; }));
    }

    Host host;
    AppFixture f;
    MainViewModels viewModels = AppScreens::mainViewModels(f.app());
    QWidget window;
    QLineEdit *other = new QLineEdit(&window);
    QWidget *screen = nullptr;
};

const QList<std::pair<Host, QString>> hosts = {{Host::note, QStringLiteral("note composer")},
                                               {Host::askAI, QStringLiteral("Ask-AI composer")}};

void addHostColumn()
{
    QTest::addColumn<Host>("host");
}

} // namespace

Q_DECLARE_METATYPE(Host)

class TestComposerReturnKey : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetDialogSeams(); }

    void returnSendsOrPassesOn_data()
    {
        addHostColumn();
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("menuOpen");
        QTest::addColumn<bool>("composing");
        QTest::addColumn<int>("sends");
        QTest::addColumn<QString>("left");

        const int plain = Qt::NoModifier;
        const int keypad = Qt::KeypadModifier;
        const int ret = Qt::Key_Return;
        const QString ab = QStringLiteral("ab");
        const QString broken = QStringLiteral("a\nb");
        for (const auto &[host, name] : hosts) {
            // The row's name is copied before qPrintable's bytes go at the end of the statement.
            const auto row = [&name](const char *what) -> QTestData & {
                return QTest::addRow("%s: %s", qPrintable(name), what);
            };
            row("Return") << host << ab << ret << plain << false << false << 1 << QString();
            row("keypad Enter") << host << ab << int(Qt::Key_Enter) << keypad << false << false << 1 << QString();
            row("Return, empty") << host << QString() << ret << plain << false << false << 0 << QString();
            row("Return, blanks stay") << host << QStringLiteral("   ") << ret << plain << false << false << 0
                                       << QStringLiteral("   ");
            row("Shift+Return") << host << ab << ret << int(Qt::ShiftModifier) << false << false << 0 << broken;
            row("Ctrl+Return") << host << ab << ret << int(Qt::ControlModifier) << false << false << 0 << broken;
            row("Alt+Return") << host << ab << ret << int(Qt::AltModifier) << false << false << 0 << broken;
            row("Shift+keypad Enter") << host << ab << int(Qt::Key_Enter) << int(Qt::ShiftModifier | Qt::KeypadModifier)
                                      << false << false << 0 << broken;
            // The open menu takes the key: nothing is sent and the editor never sees it.
            row("prompt menu open") << host << ab << ret << plain << true << false << 0 << ab;
            // Return commits the input method's composition, not the message.
            row("input method composing") << host << ab << ret << plain << false << true << 0 << broken;
            row("another key") << host << ab << int(Qt::Key_X) << plain << false << false << 0 << QStringLiteral("axb");
        }
    }

    void returnSendsOrPassesOn()
    {
        QFETCH(Host, host);
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, menuOpen);
        QFETCH(bool, composing);
        QFETCH(int, sends);
        QFETCH(QString, left);

        Composer c(host);
        QVERIFY(QTest::qWaitForWindowActive(&c.window));
        QPlainTextEdit *editor = c.editor();
        QVERIFY(editor);
        QVERIFY(editor->hasFocus());
        QTest::keyClicks(editor, typed);
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(qMin(1, int(typed.size())));
        editor->setTextCursor(cursor);
        if (menuOpen) {
            c.f.promptMenu().handleTextChange(QStringLiteral("/"));
            FIND_CHILD(menu, PromptMenuView, c.screen, "promptMenuView");
            QVERIFY(menu->isVisible());
        }
        if (composing) {
            QInputMethodEvent preedit(QStringLiteral("ka"), {});
            QApplication::sendEvent(editor, &preedit);
            QInputMethodEvent withdrawn; // the composition withdrawn, nothing committed
            QApplication::sendEvent(editor, &withdrawn);
            QInputMethodEvent again(QStringLiteral("ka"), {});
            QApplication::sendEvent(editor, &again);
        }
        QTest::keyClick(editor, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (composing) {
            QInputMethodEvent finish;
            QApplication::sendEvent(editor, &finish);
        }
        QCOMPARE(c.sent(), sends);
        QCOMPARE(editor->toPlainText(), left);
    }

    void returnElsewherePassesOn_data()
    {
        addHostColumn();
        QTest::addColumn<bool>("otherWindow");
        for (const auto &[host, name] : hosts) {
            QTest::newRow(qPrintable(name + QStringLiteral(": another field has the focus"))) << host << false;
            QTest::newRow(qPrintable(name + QStringLiteral(": another window is active"))) << host << true;
        }
    }

    // A key that reaches the editor while it lacks the focus, or while a sheet
    // or another window is active, is not the composer's.
    void returnElsewherePassesOn()
    {
        QFETCH(Host, host);
        QFETCH(bool, otherWindow);
        Composer c(host);
        QVERIFY(QTest::qWaitForWindowActive(&c.window));
        QPlainTextEdit *editor = c.editor();
        QTest::keyClicks(editor, QStringLiteral("ab"));
        QWidget sheet;
        if (otherWindow) {
            sheet.show();
            QVERIFY(QTest::qWaitForWindowActive(&sheet));
        } else {
            c.other->setFocus();
            QTest::keyClick(c.other, Qt::Key_Return);
        }
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(c.sent(), 0);
    }
};

QTEST_MAIN(TestComposerReturnKey)
#include "TestComposerReturnKey.moc"
