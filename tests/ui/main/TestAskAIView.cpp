#include "AppFixture.h"
#include "ProviderReplies.h"
#include "StdoutCapture.h"
#include "StoreFaults.h"
#include "TestHttpServer.h"
#include "UiTestEnvironment.h"
#include "WidgetFinder.h"

#include "app/SettingsNavigationState.h"
#include "ui/common/MessageBox.h"
#include "ui/main/AIMessageDelegate.h"
#include "ui/main/AIMessageListModel.h"
#include "ui/main/AskAIView.h"
#include "ui/main/PromptMenuView.h"
#include "ui/composer/ComposerBar.h"
#include "ui/composer/VoiceInputBar.h"
#include "voice/RecordingTranscribeManager.h"
#include "voice/VoiceTriggerKeyNames.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QToolButton>

namespace {

QDateTime at(int minute)
{
    return QDateTime(QDate(2026, 3, 10), QTime(9, 0)).addSecs(60 * minute);
}

struct Screen {
    explicit Screen(AppFixture &f, const VoiceInput &voice = {})
        : view(f.aiChattingInput(), f.services(), f.promptMenu(), f.settings(), voice)
    {
        view.resize(900, 700);
        view.show();
        QApplication::setActiveWindow(&view);
    }
    AskAIView view;
};

QStringList menuLabels(QMenu *menu)
{
    QStringList labels;
    for (QAction *action : menu->actions())
        labels.append(action->text() + (action->isChecked() ? QStringLiteral(" ✓") : QString()));
    return labels;
}

AIServiceInstance storeService(AppFixture &f, AIServiceProvider provider, std::optional<QString> name,
                               std::optional<QString> endpoint = std::nullopt)
{
    AIServiceInstance service(provider, std::move(name), QStringLiteral("test-model"), QString(), std::move(endpoint));
    if (!f.store().insert(service))
        qFatal("cannot store a test service");
    f.services().fetchServices();
    return service;
}

} // namespace

class TestAskAIView : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetDialogSeams(); }

    void serviceMenuListsStoredServicesAndPicksTheDefault()
    {
        AppFixture f;
        Screen s(f);
        FIND_CHILD(menuButton, QPushButton, &s.view, "serviceMenuButton");
        // None stored: the system's on-device model does not exist here, so no
        // service is offered, only the way to add one.
        const QStringList noService{QStringLiteral("AI Services Settings\u2026")};
        QCOMPARE(menuLabels(s.view.serviceMenu()), noService);
        QCOMPARE(menuButton->text(), QStringLiteral("Select AI"));

        // A choice of the on-device entry made before still names it.
        const AIServiceInstance onDevice = f.services().appleIntelligenceService();
        f.services().saveService(onDevice, std::nullopt, onDevice.modelName, onDevice.apiKey, onDevice.endpointURL, true);
        QCOMPARE(menuButton->text(), QStringLiteral("Apple Intelligence"));
        QCOMPARE(menuLabels(s.view.serviceMenu()), noService);

        // One stored, made the default.
        const AIServiceInstance work = storeService(f, AIServiceProvider::openAI, QStringLiteral("Work"));
        f.services().saveService(work, std::nullopt, work.modelName, work.apiKey, work.endpointURL, true);
        QCOMPARE(menuButton->text(), QStringLiteral("Work"));

        // Several: a nameless one is labelled by its provider; picking moves the mark.
        storeService(f, AIServiceProvider::ollama, std::nullopt);
        const QStringList labels = menuLabels(s.view.serviceMenu());
        QCOMPARE(labels.size(), 2);
        QVERIFY(labels.contains(QStringLiteral("Work ✓")));
        QVERIFY(labels.contains(QStringLiteral("Ollama")));
        for (QAction *action : s.view.serviceMenu()->actions()) {
            if (action->text() == QLatin1String("Ollama")) {
                action->trigger();
                break;
            }
        }
        QCOMPARE(menuButton->text(), QStringLiteral("Ollama"));
        QVERIFY(menuLabels(s.view.serviceMenu()).contains(QStringLiteral("Ollama ✓")));
        QVERIFY(menuLabels(s.view.serviceMenu()).contains(QStringLiteral("Work")));
        QCOMPARE(f.services().defaultService()->providerRawValue, QStringLiteral("Ollama"));
    }

    // "Select AI" with no service leads to the settings page where one is added.
    void withNoServiceTheMenuOpensTheAIServicesPage()
    {
        AppFixture f;
        VoiceInput voice;
        voice.navigation = &f.navigation();
        Screen s(f, voice);
        QAction *setUp = s.view.serviceMenu()->findChild<QAction *>(QStringLiteral("aiServicesSettingsAction"));
        QVERIFY(setUp);
        QVERIFY(setUp->isEnabled());
        setUp->trigger();
        QVERIFY(f.navigation().showSettingsSheet());
        QCOMPARE(f.navigation().initSettingsTab(), SettingsDestination::aiServices);

        // Once a service is there, it is offered in its place.
        storeService(f, AIServiceProvider::ollama, QStringLiteral("Home"));
        QCOMPARE(menuLabels(s.view.serviceMenu()), QStringList{QStringLiteral("Home")});
    }

    void emptyServiceNameShowsTheProvider_data()
    {
        QTest::addColumn<bool>("emptiedInSettings");
        QTest::newRow("name emptied in the settings") << true;
        QTest::newRow("empty name already stored") << false;
    }

    void emptyServiceNameShowsTheProvider()
    {
        QFETCH(bool, emptiedInSettings);
        AppFixture f;
        Screen s(f);
        FIND_CHILD(menuButton, QPushButton, &s.view, "serviceMenuButton");
        const AIServiceInstance work = storeService(f, AIServiceProvider::gemini,
                                                    emptiedInSettings ? QStringLiteral("Work") : QString());
        // The settings card passes the Name field's text as it stands.
        f.services().saveService(work, emptiedInSettings ? std::optional<QString>(QString()) : std::nullopt,
                                 work.modelName, work.apiKey, work.endpointURL, true);

        QCOMPARE(menuButton->text(), QStringLiteral("Gemini"));
        QVERIFY(menuLabels(s.view.serviceMenu()).contains(QStringLiteral("Gemini ✓")));
        QVERIFY(!menuLabels(s.view.serviceMenu()).contains(QStringLiteral(" ✓")));
        if (emptiedInSettings) {
            const auto stored = f.store().fetchServices();
            QVERIFY(stored && stored->size() == 1);
            QVERIFY2(!stored->first().name.has_value(), "an emptied name is stored as none");
        }
    }

    void restartClearsAfterConfirmingAndKeepsEverythingOnFailure_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("breakStore");
        QTest::addColumn<int>("left");
        QTest::newRow("cancel") << 0 << false << 2;
        QTest::newRow("restart") << 1 << false << 0;
        QTest::newRow("restart fails") << 1 << true << 2;
    }

    void restartClearsAfterConfirmingAndKeepsEverythingOnFailure()
    {
        QFETCH(int, answer);
        QFETCH(bool, breakStore);
        QFETCH(int, left);
        AppFixture f;
        QVERIFY(f.store().insert(AIMessage(QStringLiteral("q"), at(0), AIMessage::MessageRole::user)));
        QVERIFY(f.store().insert(AIMessage(QStringLiteral("a"), at(1), AIMessage::MessageRole::assistant)));
        f.aiChattingInput().fetchMessages();
        Screen s(f);
        FIND_CHILD(restart, QToolButton, &s.view, "restartButton");
        FIND_CHILD(list, QListView, &s.view, "messageList");
        FIND_CHILD(empty, QWidget, &s.view, "emptyState");
        if (breakStore)
            QVERIFY(breakWrites(f.storePath(), QStringLiteral("AIMessage")));
        MessageBox::setNextAnswer(answer);
        QTest::mouseClick(restart, Qt::LeftButton);
        QCOMPARE(MessageBox::shownCount(), breakStore ? 2 : 1);
        if (breakStore)
            QCOMPARE(MessageBox::lastTitle(), QStringLiteral("Chat Not Cleared"));
        else {
            QCOMPARE(MessageBox::lastTitle(), QStringLiteral("Restart Chat"));
            QCOMPARE(MessageBox::lastText(),
                     QStringLiteral("Are you sure you want to restart the chat? This will "
                                    "clear all messages and cannot be undone."));
            QCOMPARE(MessageBox::lastButtons(), (QStringList{QStringLiteral("Cancel"), QStringLiteral("Restart")}));
        }
        QCOMPARE(f.aiChattingInput().messages().size(), left);
        QCOMPARE(list->model()->rowCount(), left);
        QCOMPARE(empty->isVisible(), left == 0);
        healWrites(f.storePath(), QStringLiteral("AIMessage"));
        QCOMPARE(f.store().fetchMessages()->size(), left);
    }

    void rowsPerRoleAndProvider()
    {
        AppFixture f;
        const QList<AIMessage> messages = {
            AIMessage(QStringLiteral("/[Polish] text"), at(0), AIMessage::MessageRole::user, std::nullopt,
                      QStringLiteral("Polish")),
            AIMessage(QStringLiteral("**bold** reply"), at(1), AIMessage::MessageRole::assistant,
                      QStringLiteral("LM Studio"), QStringLiteral("never shown")),
            AIMessage(QStringLiteral("no provider"), at(2), AIMessage::MessageRole::assistant),
            AIMessage(QStringLiteral("odd provider"), at(3), AIMessage::MessageRole::assistant, QStringLiteral("Nope")),
            AIMessage(QStringLiteral("system note"), at(4), AIMessage::MessageRole::system),
            AIMessage(QStringLiteral("gemini says"), at(5), AIMessage::MessageRole::assistant, QStringLiteral("Gemini")),
        };
        for (const AIMessage &m : messages)
            QVERIFY(f.store().insert(m));
        f.aiChattingInput().fetchMessages();
        Screen s(f);
        FIND_CHILD(list, QListView, &s.view, "messageList");
        QAbstractItemModelTester tester(list->model());
        auto *delegate = qobject_cast<AIMessageDelegate *>(list->itemDelegate());
        QVERIFY(delegate);
        QCOMPARE(list->model()->rowCount(), 6);
        const QStringList symbols = {QString(),  "provider.lmstudio", "sparkles",
                                     "sparkles", QString(),           "provider.gemini"};
        const int viewWidth = list->viewport()->width();
        for (int row = 0; row < 6; ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            QStyleOptionViewItem option;
            option.initFrom(list);
            option.rect = list->visualRect(index);
            const QRect text = delegate->textRect(option, index);
            const QRect icon = delegate->iconRect(option, index);
            QVERIFY2(option.rect.contains(text), qPrintable(QStringLiteral("row %1").arg(row)));
            const auto role = AIMessage::MessageRole(index.data(AIMessageListModel::RoleRole).toInt());
            if (role == AIMessage::MessageRole::assistant) {
                QCOMPARE(AIMessageDelegate::providerSymbol(index.data(AIMessageListModel::ProviderRole)),
                         symbols.at(row));
                QVERIFY(!icon.isNull());
                QVERIFY(icon.right() < text.left());
                QVERIFY(text.right() <= viewWidth - 50);
            } else {
                QVERIFY(icon.isNull());
            }
            // The user's bubble stands at the trailing side, a system note at the leading side.
            if (role == AIMessage::MessageRole::user)
                QVERIFY(text.center().x() > viewWidth / 2);
            if (role == AIMessage::MessageRole::system)
                QVERIFY(text.center().x() < viewWidth / 2);
        }
        QCOMPARE(list->model()->index(0, 0).data(AIMessageListModel::PromptTitleRole).toString(),
                 QStringLiteral("Polish"));
        QCOMPARE(list->model()->index(1, 0).data().toString(), QStringLiteral("**bold** reply"));
    }

    // Replies and the user's bubbles break between words at any width; only a
    // word longer than the line breaks inside it. Each line stays inside the
    // text's place, and the row is as tall as the lines it paints.
    void messagesWrapBetweenWords_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("text");
        const QString sentence = QStringLiteral("Your trip is set: I can book the train in the morning and the hotel "
                                                "near the station for two nights, then the flight home.");
        const QString longWord = QStringLiteral("See https://example.com/")
            + QStringLiteral("averylongpath").repeated(6) + QStringLiteral(" for the details of the booking.");
        for (const auto &[name, role] : {std::pair{"reply", AIMessage::MessageRole::assistant},
                                         std::pair{"own message", AIMessage::MessageRole::user}}) {
            for (const int width : {380, 470, 560, 650, 740})
                QTest::addRow("%s at %d px", name, width) << int(role) << width << sentence;
            QTest::addRow("%s with a word longer than the line", name) << int(role) << 380 << longWord;
        }
    }

    void messagesWrapBetweenWords()
    {
        QFETCH(int, role);
        QFETCH(int, width);
        QFETCH(QString, text);
        AppFixture f;
        QVERIFY(f.store().insert(AIMessage(text, at(0), AIMessage::MessageRole(role), QStringLiteral("OpenAI"))));
        f.aiChattingInput().fetchMessages();
        Screen s(f);
        s.view.resize(width, 600);
        FIND_CHILD(list, QListView, &s.view, "messageList");
        auto *delegate = qobject_cast<AIMessageDelegate *>(list->itemDelegate());
        QVERIFY(delegate);
        QTRY_VERIFY(list->visualRect(list->model()->index(0, 0)).width() <= list->viewport()->width());
        const QModelIndex index = list->model()->index(0, 0);
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.rect = list->visualRect(index);
        const QRect place = delegate->textRect(option, index);
        const QStringList lines = delegate->textLines(option, index);
        QVERIFY2(lines.size() > 1, qPrintable(lines.join(QLatin1Char('|'))));
        QCOMPARE(lines.join(QString()), text);
        const QFontMetrics metrics(option.font);
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
        qsizetype start = 0;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString &line = lines.at(i);
            const QString shown = line.trimmed();
            QVERIFY2(metrics.horizontalAdvance(shown) <= place.width() + 1,
                     qPrintable(QStringLiteral("line %1 \"%2\" wider than %3").arg(i).arg(shown).arg(place.width())));
            const qsizetype end = start + line.size();
            // A line ends where the text may break (after a blank, a hyphen, a
            // slash), or inside a word only when that word alone is longer than it.
            if (i + 1 < lines.size()) {
                breaks.setPosition(end);
                const bool atBreak = breaks.isAtBoundary();
                breaks.setPosition(start);
                const bool wordLongerThanTheLine = breaks.toNextBoundary() > end;
                QVERIFY2(atBreak || wordLongerThanTheLine,
                         qPrintable(QStringLiteral("\"%1\" / \"%2\"").arg(line, lines.at(i + 1))));
            }
            start = end;
        }
        QVERIFY(place.height() >= lines.size() * metrics.height());
        QVERIFY(option.rect.contains(place));
    }

    // The conversation grows upward from the composer: however few the messages,
    // the newest stands just above it, and the space left over stays above the oldest.
    void messagesRestJustAboveTheComposer_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one message") << 1;
        QTest::newRow("two messages") << 2;
        QTest::newRow("more than the height holds") << 40;
    }

    void messagesRestJustAboveTheComposer()
    {
        QFETCH(int, count);
        AppFixture f;
        for (int i = 0; i < count; ++i) {
            const auto role = i % 2 ? AIMessage::MessageRole::assistant : AIMessage::MessageRole::user;
            QVERIFY(f.store().insert(AIMessage(QStringLiteral("message %1").arg(i), at(i), role)));
        }
        f.aiChattingInput().fetchMessages();
        Screen s(f);
        FIND_CHILD(list, QListView, &s.view, "messageList");
        FIND_CHILD(composer, QWidget, &s.view, "composer");
        const auto gapAboveComposer = [&] {
            const QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
            const int lastBottom = list->viewport()->mapTo(&s.view, list->visualRect(last).bottomLeft()).y();
            return composer->mapTo(&s.view, QPoint(0, 0)).y() - lastBottom;
        };
        QTRY_VERIFY2(gapAboveComposer() >= 0 && gapAboveComposer() <= 24,
                     qPrintable(QStringLiteral("gap %1").arg(gapAboveComposer())));
        const QRect first = list->visualRect(list->model()->index(0, 0));
        if (count == 2) {
            // The rows stand together at the bottom, the free space above them.
            const QRect last = list->visualRect(list->model()->index(1, 0));
            QVERIFY(last.top() - first.bottom() <= 2 * list->spacing() + 1);
            QVERIFY2(list->viewport()->mapTo(&s.view, first.topLeft()).y() > s.view.height() / 2,
                     qPrintable(QStringLiteral("first row at %1").arg(first.top())));
        }

        // A new message joins at the bottom; the list has not moved up.
        QVERIFY(f.store().insert(AIMessage(QStringLiteral("newest"), at(count), AIMessage::MessageRole::user)));
        f.aiChattingInput().fetchMessages();
        QCOMPARE(list->model()->rowCount(), count + 1);
        QTRY_VERIFY2(gapAboveComposer() >= 0 && gapAboveComposer() <= 24,
                     qPrintable(QStringLiteral("gap %1").arg(gapAboveComposer())));
    }

    // A no-break space and a line separator pasted into the editor are sent as
    // they were, not as a plain space and a line feed.
    void pastedTextIsSentAsItIs()
    {
        const QString pasted = QStringLiteral("10\u00A0km\u2028then home");
        AppFixture f;
        Screen s(f);
        FIND_CHILD(editor, QPlainTextEdit, &s.view, "messageEditor");
        editor->setFocus();
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(f.aiChattingInput().messageText(), pasted);
        QTest::keyClick(editor, Qt::Key_Return);
        const QList<AIMessage> messages = f.aiChattingInput().messages();
        QVERIFY(!messages.isEmpty());
        QCOMPARE(messages.first().content, pasted);
    }

    void voiceTextIsAppendedAfterABlank_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("empty editor") << ""
                                      << "dictated words";
        QTest::newRow("text in the editor") << "typed"
                                            << "typed dictated words";
    }

    void voiceTextIsAppendedAfterABlank()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        AppFixture f;
        RecordingTranscribeManager manager;
        manager.setSystemSettingViewModel(&f.settings());
        manager.setFocusCheck([] { return true; });
        Screen s(f, VoiceInput{nullptr, nullptr, &manager, nullptr});
        FIND_CHILD(editor, QPlainTextEdit, &s.view, "messageEditor");
        QTest::keyClicks(editor, before);
        manager.deliverTranscript(QStringLiteral("dictated words"));
        QTRY_COMPARE(editor->toPlainText(), after);
    }

    void voiceHintsFollowTheTriggerKeyAndMode()
    {
        AppFixture f;
        Screen s(f);
        FIND_CHILD(hint, QLabel, &s.view, "voiceHintLabel");
        const QString key = VoiceTriggerKeyNames::shortLabel(f.settings().voiceTriggerKey());
        // Each hint whole once its row has made room for it.
        QTRY_COMPARE(hint->text(), QStringLiteral("Hold ") + key + QStringLiteral(" to use voice input."));
        f.settings().setVoiceActivationMode(VoiceActivationMode::toggle);
        QTRY_COMPARE(hint->text(), QStringLiteral("Press ") + key + QStringLiteral(" to use voice input."));
        s.view.composer()->voiceBar()->setRecording(true);
        QTRY_COMPARE(hint->text(), QStringLiteral("Press ") + key + QStringLiteral(" again to stop voice input."));
        FIND_CHILD(voice, QToolButton, &s.view, "voiceButton");
        QCOMPARE(voice->accessibleName(), QStringLiteral("Stop voice recording"));
    }

    void pickingAPromptReplacesTheText()
    {
        AppFixture f;
        Screen s(f);
        FIND_CHILD(editor, QPlainTextEdit, &s.view, "messageEditor");
        QTest::keyClicks(editor, QStringLiteral("/"));
        QVERIFY(f.promptMenu().showPromptMenu());
        QTRY_VERIFY(s.view.promptMenuView()->isVisible());
        StdoutCapture console;
        const AIPrompt first = f.promptMenu().filteredPrompts().first();
        f.promptMenu().selectPrompt(0);
        QTRY_COMPARE(editor->toPlainText(), QStringLiteral("/[") + first.title + QStringLiteral("] "));
        QVERIFY(console.finish().contains(QStringLiteral("Ask AI view - prompt title ") + first.title));
    }

    void replyFromALocalServerAppearsAndALateOneIsDropped()
    {
        AppFixture f;
        TestHttpServer server;
        QVERIFY(server.start());
        server.setReply("/v1/chat/completions",
                        CannedReply::json(ProviderReplies::chatCompletion(QStringLiteral("Hello from the server"))));
        const AIServiceInstance local = storeService(f, AIServiceProvider::lmstudio, QStringLiteral("Local"),
                                                     server.baseUrl());
        QVERIFY(f.services().saveService(local, std::nullopt, local.modelName, local.apiKey, local.endpointURL, true));
        Screen s(f);
        FIND_CHILD(editor, QPlainTextEdit, &s.view, "messageEditor");
        FIND_CHILD(list, QListView, &s.view, "messageList");
        QAbstractItemModelTester tester(list->model());

        QTest::keyClicks(editor, QStringLiteral("Hi there"));
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(list->model()->rowCount(), 2); // the message and the waiting row
        QVERIFY(f.aiChattingInput().isLoading());
        QTRY_COMPARE_WITH_TIMEOUT(f.aiChattingInput().messages().size(), 2, defaultWaitMs);
        QTRY_COMPARE(list->model()->rowCount(), 2);
        QCOMPARE(list->model()->index(1, 0).data().toString(), QStringLiteral("Hello from the server"));
        QCOMPARE(list->model()->index(1, 0).data(AIMessageListModel::ProviderRole).toString(),
                 QStringLiteral("LM Studio"));
        QVERIFY(server.lastRequest().body.contains("Hi there"));

        // A reply still on its way when the chat restarts stays out of the new one.
        CannedReply slow = CannedReply::json(ProviderReplies::chatCompletion(QStringLiteral("too late")));
        slow.delayMs = 400;
        server.setReply("/v1/chat/completions", slow);
        QTest::keyClicks(editor, QStringLiteral("again"));
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(server.waitForRequests(2));
        MessageBox::setNextAnswer(1);
        FIND_CHILD(restart, QToolButton, &s.view, "restartButton");
        QTest::mouseClick(restart, Qt::LeftButton);
        QCOMPARE(list->model()->rowCount(), 0);
        QTest::qWait(800);
        QCOMPARE(f.aiChattingInput().messages().size(), 0);
        QCOMPARE(list->model()->rowCount(), 0);
        QCOMPARE(f.store().fetchMessages()->size(), 0);
    }
};

QTEST_MAIN(TestAskAIView)
#include "TestAskAIView.moc"
