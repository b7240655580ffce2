#include "StdoutCapture.h"
#include "WidgetFinder.h"

#include "app/QuillovaneApp.h"
#include "app/TrayIcon.h"
#include "app/TrayPopup.h"
#include "model/SecretStore.h"
#include "model/Store.h"
#include "notes/CategoryViewModel.h"
#include "notes/ChattingInputViewModel.h"
#include "notes/ContentViewModel.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QSystemTrayIcon>
#include <QtTest>

// The tray item's quick note: its popup, and the note it makes through its own
// road, never through the main composer's draft.
class TestTrayIcon : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<QSettings> m_defaults;
    MemorySecretStore m_secrets;
    std::unique_ptr<QuillovaneApp> m_app;
    std::unique_ptr<TrayIcon> m_tray;

    QList<Note> notes() const { return m_app->contentViewModel().allNotes(); }

    TrayPopup *popup() const { return m_tray->popover(); }

    void buildTray()
    {
        m_tray = std::make_unique<TrayIcon>();
        StdoutCapture console;
        m_tray->setupStatusBar(&m_app->categoryViewModel(), &m_app->contentViewModel(), &m_app->chattingInputViewModel());
        console.finish();
    }

    void typeAndSend(const QString &text)
    {
        popup()->show();
        auto *textInput = popup()->findChild<QPlainTextEdit *>(QStringLiteral("textInput"));
        QVERIFY(textInput);
        textInput->setFocus();
        QTest::keyClicks(textInput, text);
        QTest::keyClick(textInput, Qt::Key_Return, Qt::ControlModifier);
    }

private slots:
    void init()
    {
        QDir(m_home.filePath(QStringLiteral("data"))).removeRecursively();
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
        m_defaults = std::make_unique<QSettings>(m_home.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        StdoutCapture console;
        auto store = QuillovaneApp::openStore(&m_secrets);
        QVERIFY(store.has_value());
        m_app = std::make_unique<QuillovaneApp>(std::move(*store), m_defaults.get());
        m_app->categoryViewModel().addCategory(QStringLiteral("Work"), QStringLiteral("#ff0000"), false);
        console.finish();
        buildTray();
    }

    void cleanup()
    {
        m_tray.reset();
        m_app.reset();
    }

    void ctrlReturnSendsAndKeepsTheChoices()
    {
        FIND_CHILD(sendButton, QToolButton, popup(), "sendButton");
        FIND_CHILD(textInput, QPlainTextEdit, popup(), "textInput");
        FIND_CHILD(categoryMenu, QPushButton, popup(), "categoryMenu");
        FIND_CHILD(eventToggle, QCheckBox, popup(), "eventToggle");
        QCOMPARE(textInput->placeholderText(), QStringLiteral("Type a note..."));
        QCOMPARE(categoryMenu->text(), QStringLiteral("All Notes"));
        QVERIFY(!sendButton->isEnabled());
        // Return only starts a new line here, unlike in the main window: the popup says which key sends.
        FIND_CHILD(sendKeyHint, QLabel, popup(), "sendKeyHint");
        QVERIFY(sendKeyHint->isVisibleTo(popup()));
        QVERIFY2(sendKeyHint->text().contains(QLatin1String("Ctrl+Return")), qPrintable(sendKeyHint->text()));
        QTest::keyClicks(textInput, QStringLiteral("two"));
        QTest::keyClick(textInput, Qt::Key_Return);
        QTest::keyClicks(textInput, QStringLiteral("lines"));
        QCOMPARE(textInput->toPlainText(), QStringLiteral("two\nlines"));
        QCOMPARE(notes().size(), 0);
        textInput->clear();

        const Category work = m_app->categoryViewModel().categories().first();
        const auto actions = categoryMenu->menu()->actions();
        QCOMPARE(actions.first()->text(), QStringLiteral("All Notes"));
        QVERIFY(actions.at(1)->isSeparator());
        QCOMPARE(actions.at(2)->text(), QStringLiteral("Work"));
        actions.at(2)->trigger();
        QCOMPARE(categoryMenu->text(), QStringLiteral("Work"));
        QTest::mouseClick(eventToggle, Qt::LeftButton, {}, QPoint(5, eventToggle->height() / 2));
        QVERIFY(eventToggle->isChecked());

        StdoutCapture console;
        typeAndSend(QStringLiteral("buy milk"));
        QCOMPARE(textInput->toPlainText(), QString());
        QVERIFY(!sendButton->isEnabled());
        QCOMPARE(notes().size(), 1);
        QCOMPARE(notes().first().content, QStringLiteral("buy milk"));
        QCOMPARE(notes().first().categoryId, std::optional<QUuid>(work.id));
        QVERIFY(console.finish().contains(
            QStringLiteral("Created note via ChattingInputViewModel: buy milk in category: ")
            + work.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(", isEvent: true")));
        // The next note starts with the same category and switch.
        QCOMPARE(categoryMenu->text(), QStringLiteral("Work"));
        QVERIFY(eventToggle->isChecked());
        QVERIFY(!popup()->isVisible());
    }

    // "&" in a category name is shown as written, in the menu and on its button,
    // not taken as a keyboard mnemonic.
    void anAmpersandInACategoryNameStaysText()
    {
        StdoutCapture console;
        m_app->categoryViewModel().addCategory(QStringLiteral("Health & fitness"), QStringLiteral("#00ff00"), false);
        console.finish();
        buildTray();
        FIND_CHILD(categoryMenu, QPushButton, popup(), "categoryMenu");
        QAction *health = nullptr;
        for (QAction *action : categoryMenu->menu()->actions()) {
            if (action->iconText() == QLatin1String("Health & fitness"))
                health = action;
        }
        QVERIFY(health);
        QVERIFY(QKeySequence::mnemonic(health->text()).isEmpty());
        health->trigger();
        QVERIFY(QKeySequence::mnemonic(categoryMenu->text()).isEmpty());
        QVERIFY(categoryMenu->text().contains(QStringLiteral("Health")));
    }

    void theMainComposerDraftIsLeftAlone()
    {
        ChattingInputViewModel &composer = m_app->chattingInputViewModel();
        SelectedMediaItem pending;
        pending.filename = QStringLiteral("report.pdf");
        pending.fullData = "%PDF";
        composer.setMessageText(QStringLiteral("half-written thought"));
        composer.setSelectedMediaItems({pending});

        typeAndSend(QStringLiteral("quick one"));
        QCOMPARE(notes().size(), 1);
        QCOMPARE(notes().first().content, QStringLiteral("quick one"));
        QCOMPARE(notes().first().noteType(), Note::NoteType::text);
        QCOMPARE(composer.messageText(), QStringLiteral("half-written thought"));
        QCOMPARE(composer.selectedMediaItems().size(), 1);
    }

    void theEventSwitchFollowsTheComposerMode_data()
    {
        QTest::addColumn<bool>("eventSwitch");
        QTest::addColumn<InputMode>("composerMode");
        QTest::addColumn<Note::NoteType>("type");
        QTest::newRow("off, composer in event mode") << false << InputMode::event << Note::NoteType::text;
        QTest::newRow("on, composer in note mode") << true << InputMode::note << Note::NoteType::text;
        QTest::newRow("on, composer in event mode") << true << InputMode::event << Note::NoteType::event;
    }

    void theEventSwitchFollowsTheComposerMode()
    {
        QFETCH(bool, eventSwitch);
        QFETCH(InputMode, composerMode);
        QFETCH(Note::NoteType, type);
        m_app->chattingInputViewModel().setSelectedInputMode(composerMode);
        m_tray->createNoteFromPopover(QStringLiteral("a\nb"), std::nullopt, eventSwitch);
        QCOMPARE(notes().size(), 1);
        QCOMPARE(notes().first().noteType(), type);
        QVERIFY(!notes().first().categoryId);
    }

    // A no-break space and a line separator pasted into the quick note reach the
    // note as they were, not as a plain space and a line feed.
    void pastedTextReachesTheNoteAsItIs()
    {
        const QString pasted = QStringLiteral("10\u00A0km\u2028then home");
        FIND_CHILD(textInput, QPlainTextEdit, popup(), "textInput");
        popup()->show();
        textInput->setFocus();
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(textInput, Qt::Key_V, Qt::ControlModifier);
        StdoutCapture console;
        QTest::keyClick(textInput, Qt::Key_Return, Qt::ControlModifier);
        console.finish();
        QCOMPARE(notes().size(), 1);
        QCOMPARE(notes().first().content, pasted);
    }

    void blanksMakeNoNote()
    {
        StdoutCapture console;
        m_tray->createNoteFromPopover(QStringLiteral("   "), std::nullopt, false);
        QCOMPARE(notes().size(), 0);
        QVERIFY(console.finish().contains(
            QStringLiteral("Created note via ChattingInputViewModel:     in category: All Notes, isEvent: false")));
    }

    void aCategoryDeletedMeanwhileLeavesTheNoteWithout_data()
    {
        QTest::addColumn<bool>("chosenBeforeDeleting");
        QTest::newRow("deleted, then chosen") << false;
        QTest::newRow("chosen, then deleted in the window") << true;
    }

    // The menu keeps what it was built with, but a note never goes where the
    // button says it won't: a chosen category that is gone is "All Notes".
    void aCategoryDeletedMeanwhileLeavesTheNoteWithout()
    {
        QFETCH(bool, chosenBeforeDeleting);
        const Category work = m_app->categoryViewModel().categories().first();
        FIND_CHILD(categoryMenu, QPushButton, popup(), "categoryMenu");
        QAction *workAction = categoryMenu->menu()->actions().at(2);
        if (chosenBeforeDeleting) {
            workAction->trigger();
            QCOMPARE(categoryMenu->text(), QStringLiteral("Work"));
        }
        StdoutCapture console;
        m_app->categoryViewModel().deleteCategory(work);
        // The popup was built before: it still offers the category.
        QCOMPARE(categoryMenu->menu()->actions().at(2)->text(), QStringLiteral("Work"));
        if (!chosenBeforeDeleting)
            workAction->trigger();
        QCOMPARE(categoryMenu->text(), QStringLiteral("All Notes"));
        QCOMPARE(popup()->selectedCategoryId(), std::nullopt);
        typeAndSend(QStringLiteral("orphan"));
        QCOMPARE(notes().size(), 1);
        QVERIFY(!notes().first().categoryId);
        QVERIFY(console.finish().contains(
            QStringLiteral("Created note via ChattingInputViewModel: orphan in category: All Notes, isEvent: false")));
    }

    void withoutTheModelsNothingIsMade()
    {
        TrayIcon lonely;
        StdoutCapture console;
        lonely.createNoteFromPopover(QStringLiteral("x"), std::nullopt, false);
        QCOMPARE(console.finish(),
                 QStringList{QStringLiteral("ChattingInputViewModel or ContentViewModel not available")});
        QCOMPARE(notes().size(), 0);
    }

    // Offscreen there is no tray: the item is made all the same, to dock into
    // one that appears later, and follows the recording meanwhile.
    void withoutATrayTheItemIsMadeAndFollowsTheRecording()
    {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        QVERIFY(m_tray->statusItem());
        QVERIFY(popup());
        m_tray->setRecordingIndicator(true);
        QCOMPARE(m_tray->isRecording(), true);
        QCOMPARE(m_tray->statusItem()->toolTip(), QStringLiteral("Recording"));
        m_tray->setRecordingIndicator(false);
        QCOMPARE(m_tray->isRecording(), false);
        QCOMPARE(m_tray->statusItem()->toolTip(), QStringLiteral("Quillovane"));
    }
};

QTEST_MAIN(TestTrayIcon)
#include "TestTrayIcon.moc"
