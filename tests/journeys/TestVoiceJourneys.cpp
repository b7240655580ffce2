#include "DesktopSession.h"
#include "Journey.h"
#include "VoiceJourney.h"

#include "TinyModelGenerator.h"

#include <QElapsedTimer>
#include <QImage>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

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
        QVERIFY2(app.waitForOutput("StatusBarController: Status item ready"), app.output().constData());

        const QString display = m_desktop.environment(m_journey.home()).value(QStringLiteral("DISPLAY"));
        Display *grabber = XOpenDisplay(display.toLocal8Bit().constData());
        QVERIFY(grabber);
        const int grabbed = XGrabKeyboard(grabber, DefaultRootWindow(grabber), False, GrabModeAsync, GrabModeAsync, CurrentTime);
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

    // A dictation, a second one begun while the first is still being
    // transcribed, then a slip of the key: both dictations become notes.
    void aPressDuringATranscriptionLosesNothing()
    {
        AppRun app(m_desktop, m_journey.home(), logPath(QStringLiteral("app")));
        QVERIFY2(launch(app), app.output().constData());
        QVERIFY(m_desktop.focusWindow(QStringLiteral("^panel$")));
        QVERIFY2(VoiceJourney::dictate(m_desktop, QStringLiteral("quill")), qPrintable(m_desktop.dumpAccessibles()));
        QVERIFY2(VoiceJourney::dictate(m_desktop, QStringLiteral("quill")), qPrintable(m_desktop.dumpAccessibles()));
        key("keydown");
        key("keyup");
        const bool both = waitForNotes(2, 15000);
        m_journey.shoot(QStringLiteral("notes"));
        QVERIFY2(both, qPrintable(QStringLiteral("%1 notes").arg(VoiceJourney::spokenNotes(m_journey))));
        QTest::qWait(500);
        QCOMPARE(VoiceJourney::spokenNotes(m_journey), 2);
        QVERIFY(app.terminate());
    }

    // A transcription that takes long (a long dictation, a slow machine: here
    // the application gets a tenth of the processor) keeps saying so until the
    // text is there, and never falls back to the hint that invites a press.
    void transcribingShowsUntilTheTextArrives()
    {
        AppRun app(m_desktop, m_journey.home(), logPath(QStringLiteral("app")));
        QVERIFY2(launch(app), app.output().constData());
        QVERIFY(m_desktop.click(QStringLiteral("Message")));
        const auto pid = static_cast<pid_t>(app.process().processId());
        std::atomic<bool> throttling = true;
        QVERIFY2(VoiceJourney::dictate(m_desktop, QStringLiteral("quill")), qPrintable(m_desktop.dumpAccessibles()));
        QElapsedTimer sinceRelease;
        sinceRelease.start();
        std::thread throttle([pid, &throttling] {
            while (throttling) {
                ::kill(pid, SIGCONT);
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                ::kill(pid, SIGSTOP);
                std::this_thread::sleep_for(std::chrono::milliseconds(80));
            }
            ::kill(pid, SIGCONT);
        });
        // The coordinator's console line marks the transcript's arrival.
        const QByteArray arrived = "No AI service available for voice input processing";
        bool sawTranscribing = false;
        bool idleHint = false;
        while (!idleHint && !app.output().contains(arrived) && sinceRelease.elapsed() < 15000) {
            sawTranscribing = sawTranscribing || m_desktop.findContaining(QStringLiteral("Transcribing voice note..."));
            if (m_desktop.findContaining(QStringLiteral("Hold right Super to use voice input."))) {
                // The hint also comes back with the text: only a hint without it counts.
                QTest::qWait(300);
                idleHint = !app.output().contains(arrived);
            }
        }
        const qint64 tookMs = sinceRelease.elapsed();
        throttling = false;
        throttle.join();
        QVERIFY2(!idleHint, qPrintable(QStringLiteral("the idle hint showed %1 ms after the release").arg(tookMs)));
        QVERIFY2(sawTranscribing, qPrintable(m_desktop.dumpAccessibles()));
        QVERIFY2(app.waitForOutput(arrived, 5000), app.output().constData());
        // The transcription outlasted the three seconds other statuses get.
        QVERIFY2(tookMs > 3000, qPrintable(QString::number(tookMs)));
        // The word is in the composer: Return sends it.
        m_desktop.key(QStringLiteral("Return"));
        QVERIFY2(m_desktop.waitUntilShown(QString::fromLatin1(TinyModelGenerator::spokenWord), 10000),
                 qPrintable(m_desktop.dumpAccessibles()));
        m_journey.shoot(QStringLiteral("transcribed"));
        QVERIFY(app.terminate());
    }

    // A recording begun while another window has the keyboard and ended after
    // this one got it: the tray goes back to its usual icon.
    void theTrayLeavesTheRecordingSymbolWhenTheRecordingEnds()
    {
        AppRun app(m_desktop, m_journey.home(), logPath(QStringLiteral("app")));
        QVERIFY2(launch(app), app.output().constData());
        QVERIFY2(app.waitForOutput("StatusBarController: Status item ready"), app.output().constData());
        const auto tray = m_desktop.trayGeometry();
        QVERIFY(tray);
        QTest::qWait(500);
        const QImage idle = m_desktop.grab(*tray);
        QVERIFY(!idle.isNull());

        QVERIFY(m_desktop.focusWindow(QStringLiteral("^panel$")));
        key("keydown");
        QVERIFY(app.waitForOutput("Run toggleRecording... Current status false", 10000));
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.grab(*tray) != idle, 5000);
        QVERIFY(m_desktop.focusWindow(QStringLiteral("Quillovane$")));
        QTest::qWait(300);
        key("keyup");
        QVERIFY(app.waitForOutput("Run toggleRecording... Current status true", 10000));
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.grab(*tray) == idle, 5000);
        m_journey.shoot(QStringLiteral("stopped"));
        QVERIFY(app.terminate());
    }
};

QTEST_GUILESS_MAIN(TestVoiceJourneys)
#include "TestVoiceJourneys.moc"
