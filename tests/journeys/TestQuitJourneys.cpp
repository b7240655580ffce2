#include "BusyCores.h"
#include "DesktopSession.h"
#include "Journey.h"
#include "VoiceJourney.h"

#include <QElapsedTimer>
#include <QtTest>

// The application quit as a logout quits it (SIGTERM), on a desktop of the
// tests' own, at the moments where its work is most in flight.
class TestQuitJourneys : public QObject
{
    Q_OBJECT

    DesktopSession m_desktop;
    Journey m_journey{m_desktop};
    QByteArray m_speech;

    void key(const char *action) const { m_desktop.run(QStringLiteral("xdotool"), {QLatin1String(action), "Super_R"}); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_journey.prepareOutput(QStringLiteral("TestQuitJourneys")));
        QString why = m_desktop.start();
        if (why.isEmpty())
            why = m_desktop.startSound();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        m_speech = m_desktop.speech(QStringLiteral("quill"));
        QVERIFY(!m_speech.isEmpty());
    }

    void cleanupTestCase() { m_desktop.stop(); }

    // Right after a dictation the recording is being closed on its own thread
    // while its transcription computes: a logout then still ends the process
    // cleanly, with status 0, at any moment of that. Each moment from 0 to 200 ms
    // after the key went up, every core busy, as on a machine that is building
    // something meanwhile; a fault seen once in ten quits shows here.
    void quittingRightAfterADictationEndsCleanly()
    {
        constexpr int rounds = 50;
        constexpr int latestMs = 200;
        QVERIFY(m_journey.freshHome());
        QVERIFY(VoiceJourney::placeSpeechModel(m_journey));
        BusyCores busy;
        QCOMPARE(busy.count(), QThread::idealThreadCount());
        QElapsedTimer took;
        took.start();
        QStringList failed;
        for (int round = 0; round < rounds; ++round) {
            const int delayMs = round * latestMs / (rounds - 1);
            const QString name = QStringLiteral("round %1 (SIGTERM %2 ms after the key went up): ").arg(round).arg(delayMs);
            AppRun app(m_desktop, m_journey.home(),
                       m_journey.outputFile(QStringLiteral("round-%1").arg(round), QStringLiteral(".log")));
            QVERIFY2(m_journey.launch(app), qPrintable(name + app.output()));
            QVERIFY2(app.waitForOutput("TrayIcon: Tray item ready"), qPrintable(name + app.output()));
            key("keydown");
            QVERIFY2(app.waitForOutput("Run toggleRecording... Current status false", 10000),
                     qPrintable(name + app.output()));
            m_desktop.playIntoMicrophone(m_speech);
            // 16 kHz of 16-bit samples: 32 bytes a millisecond.
            QTest::qWait(int(m_speech.size() / 32) + 200);
            key("keyup");
            QTest::qWait(delayMs);
            app.process().terminate();
            // The quit keeps the dictation: it waits up to 30 s for its
            // transcription, which beside every core's spinner may take most of that.
            const bool ended = app.waitForExit(45000);
            const QByteArray output = app.output();
            QString how;
            if (!ended) {
                how = QStringLiteral("still running 45 s after SIGTERM");
                app.kill();
            } else if (app.process().exitStatus() != QProcess::NormalExit) {
                how = QStringLiteral("ended by signal %1").arg(app.process().exitCode());
            } else if (app.process().exitCode() != 0 || output.contains("Assertion") || output.contains("Aborting")) {
                how = QStringLiteral("left with status %1").arg(app.process().exitCode());
            } else if (app.ranLibraryTeardown()) {
                // Where the sound server's connection is torn down against its own thread.
                how = QStringLiteral("ended through the libraries' destructors");
            }
            if (!how.isEmpty()) {
                failed << QStringLiteral("round %1 at %2 ms: %3").arg(round).arg(delayMs).arg(how);
                qWarning("%s%s; its last lines:\n%s", qPrintable(name), qPrintable(how), output.right(1000).constData());
            }
        }
        qInfo("%d quits after a dictation with %d cores busy took %lld s", rounds, busy.count(), took.elapsed() / 1000);
        QVERIFY2(failed.isEmpty(),
                 qPrintable(
                     QStringLiteral("%1 of %2 quits failed (the warnings above tell how): ").arg(failed.size()).arg(rounds)
                     + failed.join(QStringLiteral("; "))));
    }
};

QTEST_GUILESS_MAIN(TestQuitJourneys)
#include "TestQuitJourneys.moc"
