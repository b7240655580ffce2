#include "AppFixture.h"
#include "FakeVoiceParts.h"
#include "UiTestEnvironment.h"
#include "WidgetFinder.h"

#include "ai/AIPromptViewModel.h"
#include "ai/PromptMenuViewModel.h"
#include "notes/ChattingInputViewModel.h"
#include "ui/common/FileDialog.h"
#include "ui/common/MessageBox.h"
#include "ui/common/Theme.h"
#include "app/SettingsNavigationState.h"
#include "app/SystemSettingViewModel.h"
#include "ui/composer/ComposerBar.h"
#include "ui/composer/NoteComposerBackend.h"
#include "ui/composer/VoiceInputBar.h"
#include "voice/ParakeetTranscribeService.h"
#include "voice/RecordingTranscribeManager.h"
#include "voice/RecordingTranscribeViewModel.h"
#include "voice/TranscribeModelsViewModel.h"
#include "voice/VoiceTriggerKeyNames.h"
#include "voice/WhisperTranscribeService.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QCheckBox>
#include <QLabel>
#include <QGlyphRun>
#include <QMenu>
#include <QRawFont>
#include <QTextLayout>
#include <QPushButton>
#include <QImage>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <memory>

class TestComposerBar : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<AppFixture> m_world;
    std::unique_ptr<AIPromptViewModel> m_prompts;
    std::unique_ptr<PromptMenuViewModel> m_promptMenu;
    std::unique_ptr<ChattingInputViewModel> m_input;
    std::unique_ptr<NoteComposerBackend> m_backend;
    std::unique_ptr<ComposerBar> m_bar;

    // The note composer as the category screen puts it together.
    std::unique_ptr<ComposerBar> noteComposer(bool showInputModeToggle = true)
    {
        return std::make_unique<ComposerBar>(
            *m_backend, *m_promptMenu,
            ComposerBar::Parts{.inputModeSwitch = showInputModeToggle, .attachments = true, .emoji = true},
            ComposerBar::Shape::pane);
    }

    void makeBar(bool showInputModeToggle = true)
    {
        m_bar.reset();
        m_bar = noteComposer(showInputModeToggle);
        m_bar->resize(600, 160);
        m_bar->show();
        QVERIFY(QTest::qWaitForWindowActive(m_bar.get()));
    }

    QList<Note> notes() { return m_world->content().allNotes(); }

private slots:
    void init()
    {
        resetDialogSeams();
        m_world = std::make_unique<AppFixture>();
        QVERIFY(m_world->isValid());
        m_prompts = std::make_unique<AIPromptViewModel>(m_world->store());
        m_promptMenu = std::make_unique<PromptMenuViewModel>(m_prompts.get());
        m_input = std::make_unique<ChattingInputViewModel>(m_world->store(), m_world->content(), nullptr,
                                                           m_prompts.get(), nullptr, m_promptMenu.get());
        m_backend = std::make_unique<NoteComposerBackend>(m_world->content(), *m_input);
        makeBar();
    }

    void cleanup()
    {
        m_bar.reset();
        m_backend.reset();
        m_input.reset();
        m_promptMenu.reset();
        m_prompts.reset();
        m_world.reset();
    }

    void sendsWhatIsTyped_data()
    {
        QTest::addColumn<bool>("eventMode");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("byReturn");
        QTest::addColumn<int>("type"); // -1: nothing is sent
        QTest::addColumn<QString>("content");

        QTest::newRow("note, Return") << false << QStringLiteral("hello there") << true << int(Note::NoteType::text)
                                      << QStringLiteral("hello there");
        QTest::newRow("note, button") << false << QStringLiteral("  padded  ") << false << int(Note::NoteType::text)
                                      << QStringLiteral("padded");
        QTest::newRow("event") << true << QStringLiteral("milk") << true << int(Note::NoteType::event)
                               << QStringLiteral("[ ] milk");
        QTest::newRow("link") << false << QStringLiteral("https://example.org/page") << false
                              << int(Note::NoteType::link) << QStringLiteral("https://example.org/page");
        QTest::newRow("blanks stay") << false << QStringLiteral("   ") << true << -1 << QStringLiteral("   ");
    }

    void sendsWhatIsTyped()
    {
        QFETCH(bool, eventMode);
        QFETCH(QString, typed);
        QFETCH(bool, byReturn);
        QFETCH(int, type);
        QFETCH(QString, content);

        const Category work = m_world->addCategory(QStringLiteral("Work"));
        m_world->content().setSelectedCategory(work);
        FIND_CHILD(modeSwitch, QCheckBox, m_bar.get(), "inputModeSwitch");
        if (eventMode)
            QTest::mouseClick(modeSwitch, Qt::LeftButton);
        QCOMPARE(m_input->selectedInputMode(), eventMode ? InputMode::event : InputMode::note);

        FIND_CHILD(editor, QPlainTextEdit, m_bar.get(), "messageEditor");
        FIND_CHILD(send, QToolButton, m_bar.get(), "sendButton");
        QVERIFY(!send->isEnabled());
        editor->setFocus();
        QTest::keyClicks(editor, typed);
        QVERIFY(send->isEnabled()); // blanks count as content
        if (byReturn)
            QTest::keyClick(editor, Qt::Key_Return);
        else
            QTest::mouseClick(send, Qt::LeftButton);

        if (type < 0) {
            QVERIFY(notes().isEmpty());
            QCOMPARE(editor->toPlainText(), content);
            return;
        }
        QCOMPARE(notes().size(), 1);
        QCOMPARE(int(notes().constFirst().noteType()), type);
        QCOMPARE(notes().constFirst().content, content);
        QCOMPARE(notes().constFirst().categoryId, std::optional<QUuid>(work.id));
        QVERIFY(editor->toPlainText().isEmpty());
        QVERIFY(!send->isEnabled());
    }

    // What the person pasted or dictated is sent as it stands: no-break spaces and
    // line and paragraph separators stay what they were.
    void sendsTheTextExactlyAsItStands()
    {
        const QString pasted = QStringLiteral("10\u00A0km\u2028run");
        const QString dictated = QStringLiteral("\u2029then\u00A0home");
        FIND_CHILD(editor, QPlainTextEdit, m_bar.get(), "messageEditor");
        editor->setFocus();
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClicks(editor, QStringLiteral(" fast"));
        QCOMPARE(m_input->messageText(), pasted + QStringLiteral(" fast"));

        m_input->setMessageText(m_input->messageText() + dictated);
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, QStringLiteral("!"));
        const QString whole = pasted + QStringLiteral(" fast") + dictated + QStringLiteral("!");
        QCOMPARE(m_input->messageText(), whole);

        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(notes().size(), 1);
        QCOMPARE(notes().constFirst().content, whole);
        QCOMPARE(m_world->stored(notes().constFirst().id).content, whole);
    }

    void placeholderFollowsTheMode()
    {
        FIND_CHILD(editor, QPlainTextEdit, m_bar.get(), "messageEditor");
        QCOMPARE(editor->placeholderText(), QStringLiteral("/ for AI prompts or Type a note..."));
        m_input->setSelectedInputMode(InputMode::event);
        QCOMPARE(editor->placeholderText(), QStringLiteral("Create an event..."));
    }

    // Every choice shows as its colour picture. A text font that carries plain
    // outlines for some of them (the faces) must not win over the colour one.
    void emojiChoicesAreDrawnInColour_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void emojiChoicesAreDrawnInColour()
    {
        QFETCH(bool, dark);
        const AppTheme before = Theme::instance().appTheme();
        const auto restore = qScopeGuard([before] { Theme::instance().setAppTheme(before); });
        Theme::instance().setAppTheme(dark ? AppTheme::dark : AppTheme::light);
        FIND_CHILD(emojiButton, QToolButton, m_bar.get(), "emojiButton");
        emojiButton->click();
        FIND_CHILD(picker, QMenu, m_bar.get(), "emojiPicker");
        QVERIFY(QTest::qWaitForWindowExposed(picker));
        const auto choices = picker->findChildren<QToolButton *>();
        QVERIFY(!choices.isEmpty());
        // The font that draws each choice, as the button's text is laid out.
        QMap<QString, QStringList> drawnBy;
        int inColour = 0;
        for (QToolButton *choice : choices) {
            QTextLayout layout(choice->text(), choice->font());
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            for (const QGlyphRun &run : layout.glyphRuns()) {
                // A presentation selector is an empty glyph from any font.
                const auto glyphs = run.glyphIndexes();
                const bool inked = std::any_of(glyphs.cbegin(), glyphs.cend(), [&run](quint32 glyph) {
                    return !run.rawFont().boundingRect(glyph).isEmpty();
                });
                if (inked)
                    drawnBy[run.rawFont().familyName()] << choice->text();
            }

            const QImage image = choice->grab().toImage();
            // An outline is a blend of the text's colour into the background:
            // grey, and no lighter or darker than those two. A colour picture
            // has hues or tones of its own (a grey one, the eyes, may not).
            const QColor background = image.pixelColor(0, 0);
            const int ink = choice->palette().color(QPalette::ButtonText).lightness();
            const int lightest = std::max(ink, background.lightness()) + 8;
            const int darkest = std::min(ink, background.lightness()) - 8;
            int picture = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    const int chroma = std::max({pixel.red(), pixel.green(), pixel.blue()})
                        - std::min({pixel.red(), pixel.green(), pixel.blue()});
                    if (chroma > 24 || pixel.lightness() > lightest || pixel.lightness() < darkest)
                        ++picture;
                }
            }
            if (picture >= 10)
                ++inColour;
        }
        // One font draws them all, and it is a colour one.
        QStringList fonts;
        for (auto font = drawnBy.cbegin(); font != drawnBy.cend(); ++font)
            fonts << font.key() + QStringLiteral(": ") + font.value().join(QLatin1Char(' '));
        QVERIFY2(drawnBy.size() == 1, qPrintable(fonts.join(QStringLiteral("; "))));
        QVERIFY2(inColour > choices.size() / 2, qPrintable(QString::number(inColour)));
        picker->close();
    }

    void slashOpensThePromptMenuOnlyInNoteMode()
    {
        FIND_CHILD(editor, QPlainTextEdit, m_bar.get(), "messageEditor");
        editor->setFocus();
        QTest::keyClicks(editor, QStringLiteral("/"));
        QVERIFY(m_promptMenu->showPromptMenu());
        // The menu is placed from where the editor stands.
        QCOMPARE(m_promptMenu->textEditorPosition(), QPointF(editor->mapTo(m_bar.get(), QPoint(0, 0))));
        // Return belongs to the open menu: nothing is sent, no line break.
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(notes().isEmpty());

        m_promptMenu->hidePromptMenu();
        editor->clear();
        m_input->setSelectedInputMode(InputMode::event);
        QTest::keyClicks(editor, QStringLiteral("/"));
        QVERIFY(!m_promptMenu->showPromptMenu());
    }

    void pickingAPromptFillsInItsCommand()
    {
        QVERIFY(!m_prompts->prompts().isEmpty());
        FIND_CHILD(editor, QPlainTextEdit, m_bar.get(), "messageEditor");
        QTest::keyClicks(editor, QStringLiteral("/"));
        const QString title = m_promptMenu->filteredPrompts().constFirst().title;
        m_promptMenu->selectPrompt(0);
        QTRY_COMPARE(editor->toPlainText(), QStringLiteral("/[") + title + QStringLiteral("] "));
    }

    void modeIsStoredOnTheCategoryAndReloadedWithIt()
    {
        const Category work = m_world->addCategory(QStringLiteral("Work"));
        const Category home = m_world->addCategory(QStringLiteral("Home"));
        m_world->content().setSelectedCategory(work);
        FIND_CHILD(modeSwitch, QCheckBox, m_bar.get(), "inputModeSwitch");
        QTest::mouseClick(modeSwitch, Qt::LeftButton);
        QCOMPARE(m_input->selectedInputMode(), InputMode::event);

        m_world->content().setSelectedCategory(home);
        QCOMPARE(m_input->selectedInputMode(), InputMode::note);
        QVERIFY(!modeSwitch->isChecked());
        m_world->categories().fetchCategories();
        for (const Category &category : m_world->categories().categories()) {
            if (category.id == work.id) {
                m_world->content().setSelectedCategory(category);
                break;
            }
        }
        QCOMPARE(m_input->selectedInputMode(), InputMode::event);
        QVERIFY(modeSwitch->isChecked());
    }

    void switchIsHiddenWhenTheScreenSaysSo()
    {
        makeBar(false);
        FIND_CHILD(modeSwitch, QCheckBox, m_bar.get(), "inputModeSwitch");
        QVERIFY(!modeSwitch->isVisible());
    }

    void attachedFilesAreSentAtOnceWithTheText()
    {
        QTemporaryDir dir;
        const QString picture = dir.filePath(QStringLiteral("photo.bmp"));
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(picture));
        const QString text = dir.filePath(QStringLiteral("notes.txt"));
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("plain") == 5);
        file.close();

        m_input->setMessageText(QStringLiteral("a sentence"));
        FileDialog::setNextFileNames({picture, dir.filePath(QStringLiteral("missing.txt")), text});
        QSignalSpy handled(m_bar.get(), &ComposerBar::attachmentsHandled);
        FIND_CHILD(attach, QToolButton, m_bar.get(), "attachButton");
        QTest::mouseClick(attach, Qt::LeftButton);
        QTRY_COMPARE(handled.count(), 1);

        QList<Note::NoteType> types;
        for (const Note &note : notes())
            types.append(note.noteType());
        std::sort(types.begin(), types.end());
        QCOMPARE(types, (QList<Note::NoteType>{Note::NoteType::text, Note::NoteType::image, Note::NoteType::file}));
        QVERIFY(m_input->messageText().isEmpty());
        QVERIFY(m_input->selectedMediaItems().isEmpty());
    }

    // What could be read is sent; every file left out is named with its reason in
    // one alert, and the attach button works again.
    void filesLeftOutAreReported_data()
    {
        QTest::addColumn<QStringList>("picked");
        QTest::addColumn<QList<Note::NoteType>>("sent");
        QTest::addColumn<QString>("alert"); // empty: no alert
        QTest::addColumn<QString>("textAfter");

        QTest::newRow("all readable") << QStringList{QStringLiteral("notes.txt")}
                                      << QList<Note::NoteType>{Note::NoteType::text, Note::NoteType::file} << QString()
                                      << QString();
        QTest::newRow("a film too large beside a readable file")
            << QStringList{QStringLiteral("movie.mp4"), QStringLiteral("notes.txt")}
            << QList<Note::NoteType>{Note::NoteType::text, Note::NoteType::file}
            << QStringLiteral("“movie.mp4” is larger than 100 MB, the most a note can attach.") << QString();
        QTest::newRow("nothing readable")
            << QStringList{QStringLiteral("Photos"), QStringLiteral("gone.txt")} << QList<Note::NoteType>{}
            << QStringLiteral("“Photos” is a folder, not a file.\n"
                              "“gone.txt” could not be read: No such file or directory.")
            << QStringLiteral("a sentence");
    }

    void filesLeftOutAreReported()
    {
        QFETCH(QStringList, picked);
        QFETCH(QList<Note::NoteType>, sent);
        QFETCH(QString, alert);
        QFETCH(QString, textAfter);

        QTemporaryDir dir;
        QFile text(dir.filePath(QStringLiteral("notes.txt")));
        QVERIFY(text.open(QIODevice::WriteOnly) && text.write("plain") == 5);
        text.close();
        // Sparse: five gigabytes on paper, next to nothing on disk.
        QFile film(dir.filePath(QStringLiteral("movie.mp4")));
        QVERIFY(film.open(QIODevice::WriteOnly) && film.resize(qint64(5) * 1000 * 1000 * 1000));
        film.close();
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Photos")));
        QStringList paths;
        for (const QString &name : std::as_const(picked))
            paths << dir.filePath(name);

        m_input->setMessageText(QStringLiteral("a sentence"));
        FileDialog::setNextFileNames(paths);
        QSignalSpy handled(m_bar.get(), &ComposerBar::attachmentsHandled);
        FIND_CHILD(attach, QToolButton, m_bar.get(), "attachButton");
        QTest::mouseClick(attach, Qt::LeftButton);
        // A refusal can be over before the click returns: count, do not wait for a new signal.
        QTRY_COMPARE(handled.count(), 1);

        QVERIFY(attach->isEnabled());
        QList<Note::NoteType> types;
        for (const Note &note : notes())
            types.append(note.noteType());
        std::sort(types.begin(), types.end());
        QCOMPARE(types, sent);
        QCOMPARE(m_input->messageText(), textAfter);
        QVERIFY(m_input->selectedMediaItems().isEmpty());
        QCOMPARE(MessageBox::shownCount(), alert.isEmpty() ? 0 : 1);
        if (!alert.isEmpty()) {
            QCOMPARE(MessageBox::lastTitle(), QStringLiteral("Not Attached"));
            QCOMPARE(MessageBox::lastText(), alert);
        }

        // And it attaches again.
        FileDialog::setNextFileNames({dir.filePath(QStringLiteral("notes.txt"))});
        QTest::mouseClick(attach, Qt::LeftButton);
        QTRY_COMPARE(handled.count(), 2);
        QCOMPARE(notes().size(), sent.size() + (textAfter.isEmpty() ? 1 : 2));
    }

    void cancelledAttachSendsNothing()
    {
        m_input->setMessageText(QStringLiteral("kept"));
        FileDialog::setNextFileNames({});
        FIND_CHILD(attach, QToolButton, m_bar.get(), "attachButton");
        QTest::mouseClick(attach, Qt::LeftButton);
        QCOMPARE(FileDialog::shownCount(), 1);
        QVERIFY(notes().isEmpty());
        QCOMPARE(m_input->messageText(), QStringLiteral("kept"));
    }

    // The voice row: its hints follow the trigger key and mode, a default model
    // that is not on this machine is flagged with a way to its settings, and
    // dictation while the composer is the last one shown lands in its editor.
private:
    struct Voice {
        explicit Voice(Store &store)
            : settings(store)
            , whisper(folder.path(), {})
            , parakeet(folder.path(), {})
            , models(&settings, TranscribeModelsViewModel::Engines{&whisper, &parakeet})
        {
            manager.setSystemSettingViewModel(&settings);
            manager.setFocusCheck([] { return true; });
        }
        QTemporaryDir folder;
        SystemSettingViewModel settings;
        WhisperTranscribeService whisper;
        ParakeetTranscribeService parakeet;
        TranscribeModelsViewModel models;
        SettingsNavigationState navigation;
        RecordingTranscribeManager manager;
        // A microphone that hears a tone, for the bar that follows a recorder.
        FakeCaptureScript script;
        FakeTranscriber transcriber;
        RecordingTranscribeViewModel recorder{transcriber, nullptr,
                                              [this] { return std::make_unique<FakeCapture>(script); }};
    };

    // With `recorder`, the bar follows the recorder, which the trigger key of the
    // manager and the voice button start.
    std::unique_ptr<Voice> withVoice(bool recorder = false)
    {
        auto voice = std::make_unique<Voice>(m_world->store());
        if (recorder)
            voice->manager.setRecordingViewModel(&voice->recorder);
        m_bar.reset();
        m_bar = noteComposer();
        m_bar->setVoiceInput(
            voice->settings,
            VoiceInput{recorder ? &voice->recorder : nullptr, &voice->models, &voice->manager, &voice->navigation});
        // Room for the longest hint beside the model's state.
        m_bar->resize(800, 160);
        m_bar->show();
        if (!QTest::qWaitForWindowActive(m_bar.get()))
            qWarning("the composer's window did not become active");
        return voice;
    }

private slots:
    // The hints tell how to start, and while recording how to stop: by the
    // trigger key for a recording the key started, by the button for one the
    // button started (the key does not stop that one in press-and-hold mode).
    void voiceHints_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("start"); // none, "key" or "button"
        QTest::addColumn<QString>("hint"); // %1: the key's short label
        const int hold = int(VoiceActivationMode::pressHold);
        const int toggle = int(VoiceActivationMode::toggle);
        const QString byButton = QStringLiteral("Click the voice button to stop voice input.");
        QTest::newRow("hold") << hold << ""
                              << "Hold %1 to use voice input.";
        QTest::newRow("hold, recording") << hold << "key"
                                         << "Release %1 to stop voice input.";
        QTest::newRow("hold, recording from the button") << hold << "button" << byButton;
        QTest::newRow("toggle") << toggle << ""
                                << "Press %1 to use voice input.";
        QTest::newRow("toggle, recording") << toggle << "key"
                                           << "Press %1 again to stop voice input.";
        QTest::newRow("toggle, recording from the button") << toggle << "button" << byButton;
    }

    void voiceHints()
    {
        QFETCH(int, mode);
        QFETCH(QString, start);
        QFETCH(QString, hint);
        const auto voice = withVoice(true);
        voice->transcriber.autoAnswer = FakeTranscriber::text(QStringLiteral("spoken words"));
        voice->settings.setVoiceActivationMode(VoiceActivationMode(mode));
        FIND_CHILD(button, QToolButton, m_bar.get(), "voiceButton");
        if (start == QLatin1String("key"))
            voice->manager.handleTriggerKeyDown();
        else if (start == QLatin1String("button"))
            QTest::mouseClick(button, Qt::LeftButton);
        const bool recording = !start.isEmpty();
        QTRY_COMPARE(voice->recorder.isRecording(), recording);
        FIND_CHILD(label, QLabel, m_bar.get(), "voiceHintLabel");
        QTRY_COMPARE(label->text(), hint.arg(VoiceTriggerKeyNames::shortLabel(voice->settings.voiceTriggerKey())));
        QCOMPARE(button->accessibleName(),
                 recording ? QStringLiteral("Stop voice recording") : QStringLiteral("Start voice recording"));
        QCOMPARE(m_bar->findChild<QWidget *>(QStringLiteral("recordingWaveView"))->isVisible(), recording);
        // In press-and-hold mode a key's press and release leave the button's
        // recording running, as the hint says.
        if (start == QLatin1String("button") && mode == int(VoiceActivationMode::pressHold)) {
            const QString shown = label->text();
            voice->manager.handleTriggerKeyDown();
            voice->manager.handleTriggerKeyUp();
            QTest::qWait(50);
            QVERIFY(voice->recorder.isRecording());
            QCOMPARE(label->text(), shown);
        }
        if (recording)
            QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(!voice->recorder.isRecording());
    }

    void missingModelLeadsToItsSettings()
    {
        const auto voice = withVoice();
        QVERIFY(voice->models.model(voice->models.defaultModelId()).has_value());
        FIND_CHILD(warning, QWidget, m_bar.get(), "modelNotReady");
        QVERIFY(warning->isVisible());
        FIND_CHILD(link, QPushButton, warning, "modelSettingsButton");
        link->click();
        QVERIFY(voice->navigation.showSettingsSheet());
        QCOMPARE(voice->navigation.initSettingsTab(), SettingsDestination::transcription);
    }

    // Transcription takes a downloaded model when the default is not there; the
    // row then calls the model ready and names the one that will be used.
    void aDownloadedModelStandsInForTheDefault()
    {
        QStandardPaths::setTestModeEnabled(true);
        const auto restore = qScopeGuard([] {
            QSettings().remove(TranscribeModelsViewModel::stateCacheKey);
            QStandardPaths::setTestModeEnabled(false);
        });
        QTemporaryDir folder;
        QSettings().setValue(TranscribeModelsViewModel::stateCacheKey,
                             QJsonDocument(QJsonObject{{QStringLiteral("whisper-tiny"),
                                                        QJsonObject{{QStringLiteral("status"), QStringLiteral("ready")},
                                                                    {QStringLiteral("modelFolderName"), folder.path()}}}})
                                 .toJson(QJsonDocument::Compact));
        const auto voice = withVoice();
        QVERIFY(voice->models.defaultModelId() != QStringLiteral("whisper-tiny"));
        QCOMPARE(voice->models.modelInUse()->id, QStringLiteral("whisper-tiny"));
        FIND_CHILD(warning, QWidget, m_bar.get(), "modelNotReady");
        QVERIFY(!warning->isVisible());
        FIND_CHILD(inUse, QLabel, m_bar.get(), "modelInUseLabel");
        QVERIFY(inUse->isVisible());
        QCOMPARE(inUse->text(),
                 QStringLiteral("Using %1 (the default model is not downloaded).")
                     .arg(voice->models.model(QStringLiteral("whisper-tiny"))->displayName));
    }

    void dictationLandsInTheEditorAtItsCursor()
    {
        const auto voice = withVoice();
        FIND_CHILD(editor, QPlainTextEdit, m_bar.get(), "messageEditor");
        QTest::keyClicks(editor, QStringLiteral("buy  bread"));
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(4);
        editor->setTextCursor(cursor);
        voice->manager.deliverTranscript(QStringLiteral("fresh"));
        QTRY_COMPARE(m_input->messageText(), QStringLiteral("buy fresh bread"));
        QVERIFY(notes().isEmpty());
    }
};

QTEST_MAIN(TestComposerBar)
#include "TestComposerBar.moc"
