#include "DesktopSession.h"
#include "Journey.h"
#include "NewThreadHold.h"
#include "VoiceJourney.h"

#include "TinyModelGenerator.h"

#include "voice/RecordingTranscribeViewModel.h"

#include <QElapsedTimer>
#include <QImage>
#include <QtTest>

#include <chrono>
#include <csignal>

#include <X11/Xlib.h>
// Xlib's names would shadow Qt's (QMetaType::Bool).
#undef Bool
#undef None
#undef Status

// Dictation on a desktop of the test's own, as a person meets it: the trigger
// key pressed through the X server, speech played into the microphone, the
// real application hearing both. Each journey starts on a fresh home with the
// tests' own speech model in place.
class TestVoiceJourneys : public QObject
{
    Q_OBJECT

    DesktopSession m_desktop;
    Journey m_journey{m_desktop};
    QString m_skipReason;

    QString logPath(const QString &run) const { return m_journey.outputFile(run, QStringLiteral(".log")); }

    void key(const char *action) const { m_desktop.run(QStringLiteral("xdotool"), {QLatin1String(action), "Super_R"}); }

    bool waitForNotes(int count, int timeoutMs) const
    {
        QElapsedTimer waited;
        waited.start();
        while (VoiceJourney::spokenNotes(m_journey) < count && waited.elapsed() < timeoutMs)
            QTest::qWait(200);
        return VoiceJourney::spokenNotes(m_journey) >= count;
    }

    // The application running, with its window on screen and the speech model in place.
    bool launch(AppRun &app) const { return VoiceJourney::placeSpeechModel(m_journey) && m_journey.launch(app); }

    // Dictates a word and holds back the worker its transcription goes to, until
    // `hold` is released; false (and why) when that could not be done.
    bool dictateWithTheTranscriptionHeld(AppRun &app, NewThreadHold &hold, QByteArray &why) const
    {
        bool holding = false;
        if (!VoiceJourney::dictate(m_desktop, QStringLiteral("quill"), [&] { holding = hold.hold(); })) {
            why = m_desktop.dumpAccessibles().toUtf8();
            return false;
        }
        if (!holding) {
            why = "the application could not be traced (the warning above says why)";
            return false;
        }
        // The release handed the recording to a worker of its own, which waits.
        why = app.output();
        return hold.waitUntilHeld(1, std::chrono::seconds(10));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_journey.prepareOutput(QStringLiteral("TestVoiceJourneys")));
        m_skipReason = m_desktop.start();
        if (m_skipReason.isEmpty())
            m_skipReason = m_desktop.startSound();
        if (!m_skipReason.isEmpty())
            QSKIP(qPrintable(m_skipReason));
    }

    void cleanupTestCase() { m_desktop.stop(); }

    void init() { QVERIFY(m_journey.freshHome()); }

    void cleanup()
    {
        if (QTest::currentTestFailed() && m_skipReason.isEmpty())
            m_journey.shoot(QStringLiteral("failed"));
    }

    // Another program holds the keyboard (an open menu elsewhere, a virtual
    // machine's window): the trigger key is still heard, press and release.
    void theKeyIsHeardWhileAnotherProgramHoldsTheKeyboard()
    {
        AppRun app(m_desktop, m_journey.home(), logPath(QStringLiteral("app")));
        QVERIFY2(launch(app), app.output().constData());
        QVERIFY2(app.waitForOutput("TrayIcon: Tray item ready"), app.output().constData());

        const QString display = m_desktop.environment(m_journey.home()).value(QStringLiteral("DISPLAY"));
        Display *grabber = XOpenDisplay(display.toLocal8Bit().constData());
        QVERIFY(grabber);
        const int grabbed = XGrabKeyboard(grabber, DefaultRootWindow(grabber), False, GrabModeAsync, GrabModeAsync,
                                          CurrentTime);
        XSync(grabber, False);
        key("keydown");
        const bool pressed = app.waitForOutput("Run toggleRecording... Current status false", 10000);
        QTest::qWait(700);
        key("keyup");
        const bool released = app.waitForOutput("Run toggleRecording... Current status true", 10000);
        XUngrabKeyboard(grabber, CurrentTime);
        XCloseDisplay(grabber);
        QCOMPARE(grabbed, GrabSuccess);
        QVERIFY2(pressed, app.output().constData());
        QVERIFY2(released, app.output().constData());
        m_journey.shoot(QStringLiteral("released"));
        QVERIFY(app.terminate());
    }

    // A dictation, a second one spoken while the first is still being
    // transcribed, then a slip of the key: both dictations become notes, and the
    // window shows both. The first transcription's worker is held back until
    // the second dictation and the slip are over, so the presses land during it
    // whatever the machine's speed.
    void aPressDuringATranscriptionLosesNothing()
    {
        AppRun app(m_desktop, m_journey.home(), logPath(QStringLiteral("app")));
        NewThreadHold hold(app.process());
        QVERIFY2(launch(app), app.output().constData());
        QVERIFY(m_desktop.focusWindow(QStringLiteral("^panel$")));
        QByteArray why;
        QVERIFY2(dictateWithTheTranscriptionHeld(app, hold, why), why.constData());

        QVERIFY2(VoiceJourney::dictate(m_desktop, QStringLiteral("quill")), qPrintable(m_desktop.dumpAccessibles()));
        key("keydown");
        key("keyup");
        // The coordinator's console line marks a transcript's arrival.
        const bool firstArrivedEarly = app.output().contains("No AI service available for voice input processing");
        hold.release();
        QVERIFY2(!firstArrivedEarly, "the first transcription did not wait for its held worker");

        // Let go, the transcriptions take well under a second each alone, yet up
        // to eight beside the rest of the suite, and up to twenty each beside a
        // spinning process on every core: the recogniser's threads meet at
        // barriers that wait for all of them to be scheduled.
        const bool both = waitForNotes(2, 90000);
        QVERIFY2(both, qPrintable(QStringLiteral("%1 notes").arg(VoiceJourney::spokenNotes(m_journey))));
        const QString word = QString::fromLatin1(TinyModelGenerator::spokenWord);
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop.findAllContaining(word).size(), 2, 10000);
        m_journey.shoot(QStringLiteral("notes"));
        QTest::qWait(500);
        QCOMPARE(VoiceJourney::spokenNotes(m_journey), 2);
        QVERIFY(app.terminate());
    }

    // A transcription that takes long (a long dictation, a slow machine) keeps
    // saying so until the text is there, and never falls back to the hint that
    // invites a press. The worker the transcription goes to is held back for
    // well past the three seconds other statuses get, whatever the machine's
    // speed; the window answers meanwhile as usual.
    void transcribingShowsUntilTheTextArrives()
    {
        AppRun app(m_desktop, m_journey.home(), logPath(QStringLiteral("app")));
        NewThreadHold hold(app.process());
        QVERIFY2(launch(app), app.output().constData());
        QVERIFY(m_desktop.click(QStringLiteral("Message")));
        QByteArray why;
        QVERIFY2(dictateWithTheTranscriptionHeld(app, hold, why), why.constData());

        const QString transcribing = QStringLiteral("Transcribing voice note...");
        const QString idleHint = QStringLiteral("Hold right Super to use voice input.");
        // Looked at until well past the moment other statuses clear themselves.
        const int holdMs = RecordingTranscribeViewModel::statusClearMs + 2000;
        QElapsedTimer held;
        held.start();
        QString wrong;
        qint64 look = 0;
        do {
            look = held.elapsed();
            if (m_desktop.findContaining(idleHint))
                wrong = QStringLiteral("the idle hint showed %1 ms into the transcription").arg(look);
            else if (!m_desktop.findContaining(transcribing))
                wrong = QStringLiteral("no \"%1\" %2 ms into the transcription").arg(transcribing).arg(look);
        } while (wrong.isEmpty() && look < holdMs);
        // The coordinator's console line marks the transcript's arrival.
        const QByteArray arrived = "No AI service available for voice input processing";
        const bool arrivedEarly = app.output().contains(arrived);
        hold.release();
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong + QLatin1Char('\n') + m_desktop.dumpAccessibles()));
        QVERIFY2(!arrivedEarly, "the transcription did not wait for its held worker");

        // Let go, the tiny model takes well under a second alone, yet up to ten
        // beside the rest of the suite, and twenty beside a spinning process on
        // every core.
        QVERIFY2(app.waitForOutput(arrived, 60000), app.output().constData());
        QVERIFY2(m_desktop.waitUntilShown(idleHint, 10000), qPrintable(m_desktop.dumpAccessibles()));
        // The word is in the composer: Return sends it.
        m_desktop.key(QStringLiteral("Return"));
        QVERIFY2(m_desktop.waitUntilShown(QString::fromLatin1(TinyModelGenerator::spokenWord), 10000),
                 qPrintable(m_desktop.dumpAccessibles()));
        m_journey.shoot(QStringLiteral("transcribed"));
        QVERIFY(app.terminate());
    }

    void everyWayOfEndingAfterADictationLeavesWithStatusZero_data()
    {
        QTest::addColumn<int>("signal"); // 0: the tray's Quit
        QTest::newRow("SIGTERM (a logout)") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("tray Quit") << 0;
    }

    // However it is ended while a dictation is being transcribed, the
    // application keeps the dictation and leaves with status 0 by one way out:
    // its own work ended, the libraries' destructors left out (a run that ran
    // them fails). The transcription's worker is held back until the process
    // says it is quitting, so the end comes during it whatever the machine's
    // speed. A transcript that arrived earlier, while the tray's panel had the
    // focus, would go into the panel's field as the person's focused input,
    // not into a note.
    void everyWayOfEndingAfterADictationLeavesWithStatusZero()
    {
        QFETCH(int, signal);
        AppRun app(m_desktop, m_journey.home(), logPath(QStringLiteral("app")));
        NewThreadHold hold(app.process());
        QVERIFY2(launch(app), app.output().constData());
        QVERIFY2(app.waitForOutput("TrayIcon: Tray item ready"), app.output().constData());
        QByteArray why;
        QVERIFY2(dictateWithTheTranscriptionHeld(app, hold, why), why.constData());
        const bool asked = signal != 0 ? ::kill(pid_t(app.process().processId()), signal) == 0 : m_journey.quitFromTray();
        // Its event loop is over once the lock file says so: the transcript can
        // reach nothing but the quit's own wait for it.
        const QString quitting = QStringLiteral("quitting");
        QElapsedTimer waited;
        waited.start();
        while (AppRun::lockWord(m_journey.home()) != quitting && app.process().state() == QProcess::Running
               && waited.elapsed() < 20000)
            QTest::qWait(20);
        const QString word = AppRun::lockWord(m_journey.home());
        hold.release();
        QVERIFY(asked);
        QVERIFY2(word == quitting,
                 qPrintable(QStringLiteral("the lock file reads \"%1\"; ").arg(word) + QString::fromUtf8(app.output())));
        QVERIFY2(app.waitForExit(45000), app.output().constData());
        QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.process().exitCode(), 0);
        QVERIFY2(!app.ranLibraryTeardown(), app.output().constData());
        QCOMPARE(VoiceJourney::spokenNotes(m_journey), 1);
    }

    // A recording begun while another window has the keyboard and ended after
    // this one got it: the tray goes back to its usual icon.
    void theTrayLeavesTheRecordingSymbolWhenTheRecordingEnds()
    {
        AppRun app(m_desktop, m_journey.home(), logPath(QStringLiteral("app")));
        QVERIFY2(launch(app), app.output().constData());
        QVERIFY2(app.waitForOutput("TrayIcon: Tray item ready"), app.output().constData());
        const auto tray = m_desktop.trayGeometry();
        QVERIFY(tray);
        QTest::qWait(500);
        const QImage idle = m_desktop.grab(*tray);
        QVERIFY(!idle.isNull());

        QVERIFY(m_desktop.focusWindow(QStringLiteral("^panel$")));
        QVERIFY(m_desktop.waitUntilActive(QStringLiteral("Quillovane"), false));
        key("keydown");
        QVERIFY(app.waitForOutput("Run toggleRecording... Current status false", 10000));
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.grab(*tray) != idle, 5000);
        QVERIFY(m_desktop.focusWindow(QStringLiteral("Quillovane$")));
        QVERIFY(m_desktop.waitUntilActive(QStringLiteral("Quillovane"), true));
        key("keyup");
        QVERIFY(app.waitForOutput("Run toggleRecording... Current status true", 10000));
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.grab(*tray) == idle, 5000);
        m_journey.shoot(QStringLiteral("stopped"));
        QVERIFY(app.terminate());
    }
};

QTEST_GUILESS_MAIN(TestVoiceJourneys)
#include "TestVoiceJourneys.moc"
