#include "FakeVoiceParts.h"
#include "FakeVoiceSettings.h"
#include "StdoutCapture.h"
#include "XDesktop.h"

#include "voice/RecordingTranscribeManager.h"
#include "voice/RecordingTranscribeViewModel.h"
#include "voice/VoiceActivationKeyListener.h"
#include "voice/VoiceTriggerKeyNames.h"

#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include <X11/Xlib.h>
#include <X11/keysym.h>
// Xlib's names would shadow Qt's (QEvent::KeyPress, QMetaType::Bool).
#undef Bool
#undef KeyPress
#undef KeyRelease
#undef None
#undef Status

// An X display on a local TCP port that takes the connection, reads what the
// client sends and never answers: a server too busy to serve, at its worst. It
// hangs up when told to, or after a few seconds.
class SilentXServer
{
public:
    SilentXServer()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (m_number = 40; m_number < 100; ++m_number) {
            address.sin_port = htons(quint16(6000 + m_number));
            if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
                break;
        }
        ::listen(m_socket, 4);
        m_thread = std::thread([this] {
            const int client = ::accept(m_socket, nullptr, nullptr);
            m_accepted = true;
            for (int waited = 0; waited < 5000 && !m_hangUp; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            m_hungUp = true;
            ::close(client);
        });
    }
    ~SilentXServer()
    {
        hangUp();
        ::shutdown(m_socket, SHUT_RDWR);
        m_thread.join();
        ::close(m_socket);
    }
    QByteArray display() const { return "127.0.0.1:" + QByteArray::number(m_number); }
    bool accepted() const { return m_accepted; }
    bool hungUp() const { return m_hungUp; }
    void hangUp() { m_hangUp = true; }

private:
    int m_socket = -1;
    int m_number = 0;
    std::thread m_thread;
    std::atomic<bool> m_accepted = false;
    std::atomic<bool> m_hangUp = false;
    std::atomic<bool> m_hungUp = false;
};

class TestVoiceActivationKeyListener : public QObject
{
    Q_OBJECT

    struct Counts {
        int down = 0;
        int up = 0;
        QStringList order;
    };

    static std::unique_ptr<VoiceActivationKeyListener> listener(VoiceTriggerKey key, bool global, Counts &counts)
    {
        return std::make_unique<VoiceActivationKeyListener>(
            key, global,
            [&counts] {
                ++counts.down;
                counts.order.append(QStringLiteral("down"));
            },
            [&counts] {
                ++counts.up;
                counts.order.append(QStringLiteral("up"));
            });
    }

    // A key event as the X11 platform delivers it, with the keysym as its
    // native virtual key.
    static void sendKey(unsigned long keysym, bool press)
    {
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Meta, Qt::NoModifier, 0, quint32(keysym),
                        0);
        static QObject receiver;
        QCoreApplication::sendEvent(&receiver, &event);
    }

    std::unique_ptr<XDesktop> m_desktop;
    QString m_display;

    // Empty once the display is up, else why it is not.
    QString startDisplay()
    {
        if (!m_display.isEmpty())
            return {};
        if (XDesktop::tool(QStringLiteral("xdotool")).isEmpty())
            return QStringLiteral("xdotool is not installed (scripts/deps.sh installs it)");
        m_desktop = std::make_unique<XDesktop>(QSize(1280, 800));
        if (QString failed = m_desktop->startServer(); !failed.isEmpty())
            return failed;
        m_display = m_desktop->display();
        return {};
    }

    bool xdotool(const QStringList &arguments)
    {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral("xdotool"), arguments);
        return tool.waitForFinished(10000) && tool.exitCode() == 0;
    }

private slots:
    void initTestCase()
    {
        // The display these tests use is their own X server, whatever session runs them.
        qunsetenv("XDG_SESSION_TYPE");
        qunsetenv("WAYLAND_DISPLAY");
    }

    void cleanupTestCase() { m_desktop.reset(); }

    void namesOnThisDesktop_data()
    {
        QTest::addColumn<VoiceTriggerKey>("key");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("hint");
        QTest::newRow("left Command") << VoiceTriggerKey::leftCommand << "Left Super"
                                      << "left Super";
        QTest::newRow("right Command") << VoiceTriggerKey::rightCommand << "Right Super"
                                       << "right Super";
        QTest::newRow("left Option") << VoiceTriggerKey::leftOption << "Left Alt"
                                     << "left Alt";
        QTest::newRow("right Option") << VoiceTriggerKey::rightOption << "Right Alt"
                                      << "right Alt";
        QTest::newRow("left Control") << VoiceTriggerKey::leftControl << "Left Control"
                                      << "left Control";
    }

    void namesOnThisDesktop()
    {
        QFETCH(VoiceTriggerKey, key);
        QFETCH(QString, display);
        QFETCH(QString, hint);
        QCOMPARE(VoiceTriggerKeyNames::displayName(key), display);
        QCOMPARE(VoiceTriggerKeyNames::shortLabel(key), hint);
    }

    // Each press gives one key-down and one key-up, later and in order; other
    // keys, the other key of the family and repeats give nothing.
    void pressesInsideTheApplication_data()
    {
        QTest::addColumn<VoiceTriggerKey>("key");
        QTest::addColumn<QList<int>>("events"); // keysym, negative for a release
        QTest::addColumn<QStringList>("order");
        const int superR = XK_Super_R, superL = XK_Super_L, shift = XK_Shift_L, altR = XK_Alt_R,
                  level3 = XK_ISO_Level3_Shift;
        QTest::newRow("one press") << VoiceTriggerKey::rightCommand << QList{superR, -superR}
                                   << QStringList{"down", "up"};
        QTest::newRow("the other Super key") << VoiceTriggerKey::rightCommand << QList{superL, -superL} << QStringList{};
        QTest::newRow("other keys while held")
            << VoiceTriggerKey::rightCommand << QList{superR, shift, -shift, -superR} << QStringList{"down", "up"};
        QTest::newRow("seen twice") << VoiceTriggerKey::rightCommand << QList{superR, superR, -superR, -superR}
                                    << QStringList{"down", "up"};
        QTest::newRow("right Alt as AltGr")
            << VoiceTriggerKey::rightOption << QList{level3, -level3} << QStringList{"down", "up"};
        QTest::newRow("right Alt") << VoiceTriggerKey::rightOption << QList{altR, -altR} << QStringList{"down", "up"};
    }

    void pressesInsideTheApplication()
    {
        QFETCH(VoiceTriggerKey, key);
        QFETCH(QList<int>, events);
        QFETCH(QStringList, order);
        Counts counts;
        const auto keys = listener(key, false, counts);
        keys->start();
        keys->start();
        for (const int event : events) {
            sendKey(std::abs(event), event > 0);
            QCOMPARE(counts.order, QStringList()); // never inside the event handling
        }
        QTest::qWait(20);
        QCOMPARE(counts.order, order);
        keys->stop();
        sendKey(XK_Super_R, true);
        QTest::qWait(20);
        QCOMPARE(counts.order, order);
    }

    void aNewKeyAppliesFromTheNextEvent()
    {
        Counts counts;
        const auto keys = listener(VoiceTriggerKey::rightCommand, false, counts);
        keys->start();
        sendKey(XK_Super_R, true);
        keys->setKey(VoiceTriggerKey::leftControl);
        sendKey(XK_Super_R, false);
        sendKey(XK_Control_L, true);
        sendKey(XK_Control_L, false);
        QTest::qWait(20);
        QCOMPARE(counts.order, QStringList({"down", "down", "up"}));
    }

    // Without a display to watch, the in-application listener goes on alone and
    // the reason is given once per process.
    void anUnavailableDisplayIsReportedOnce()
    {
        const QByteArray display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        Counts counts;
        StdoutCapture console;
        const auto first = listener(VoiceTriggerKey::rightCommand, true, counts);
        QSignalSpy unavailable(first.get(), &VoiceActivationKeyListener::globalListenerUnavailable);
        first->start();
        const auto second = listener(VoiceTriggerKey::rightCommand, true, counts);
        second->start();
        const QStringList lines = console.finish();
        if (!display.isEmpty())
            qputenv("DISPLAY", display);
        QCOMPARE(unavailable.size(), 1);
        QCOMPARE(lines, QStringList{QStringLiteral("Global voice input is not available: there is no X display")});
        QCOMPARE(first->globalUnavailableReason(), std::optional<QString>(QStringLiteral("there is no X display")));
        QCOMPARE(second->globalUnavailableReason(), first->globalUnavailableReason());
        QVERIFY(first->isListening() && !first->isListeningGlobally());
        sendKey(XK_Super_R, true);
        QTest::qWait(20);
        QCOMPARE(counts.down, 2);
    }

    // The display's connection takes round trips to the server: one that does
    // not answer must hold neither the start nor the presses in the window, and
    // stopping while it is still being made leaves nothing behind.
    void aDisplayThatDoesNotAnswerHoldsNothing()
    {
        const QByteArray display = qgetenv("DISPLAY");
        SilentXServer server;
        qputenv("DISPLAY", server.display());
        Counts counts;
        auto watching = listener(VoiceTriggerKey::rightCommand, true, counts);
        watching->start();
        if (!display.isEmpty())
            qputenv("DISPLAY", display);
        QVERIFY2(!server.hungUp(), "the start waited for the display to answer");
        QVERIFY(QTest::qWaitFor([&] { return server.accepted(); }, defaultWaitMs));
        QVERIFY(watching->isListening() && !watching->isListeningGlobally());
        sendKey(XK_Super_R, true);
        sendKey(XK_Super_R, false);
        QTRY_COMPARE(counts.order, QStringList({"down", "up"}));
        watching.reset();
        server.hangUp();
    }

    // Real key presses on an X display, through XTEST, reach the global
    // listener; xdotool's Super_R also sends Super_L, which is not the trigger.
    void pressesAnywhereOnTheDisplay_data()
    {
        QTest::addColumn<bool>("pressHold");
        QTest::newRow("press and hold") << true;
        QTest::newRow("toggle") << false;
    }

    void pressesAnywhereOnTheDisplay()
    {
        QFETCH(bool, pressHold);
        if (const QString noDisplay = startDisplay(); !noDisplay.isEmpty())
            QSKIP(qPrintable(noDisplay));
        qputenv("DISPLAY", m_display.toUtf8());

        FakeVoiceSettings settings;
        settings.globalVoiceInput = true;
        settings.activationMode = pressHold ? VoiceActivationMode::pressHold : VoiceActivationMode::toggle;
        FakeCaptureScript script;
        FakeTranscriber transcriber;
        transcriber.autoAnswer = FakeTranscriber::text(QStringLiteral("words"));
        RecordingTranscribeViewModel recorder(transcriber, nullptr,
                                              [&script] { return std::make_unique<FakeCapture>(script); });
        RecordingTranscribeManager manager;
        manager.setRecordingViewModel(&recorder);
        manager.setSystemSettingViewModel(&settings);
        manager.setFocusCheck([] { return true; });
        QStringList delivered;
        manager.setOnAfterLocalVoiceInput([&](const QString &text) { delivered.append(text); });
        manager.setup();
        QTRY_VERIFY(manager.keyListener()->isListeningGlobally());
        QSignalSpy recording(&recorder, &RecordingTranscribeViewModel::isRecordingChanged);

        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("Super_R")}));
        QVERIFY(QTest::qWaitFor([&] { return recorder.isRecording(); }, defaultWaitMs));
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("Super_R")}));
        if (!pressHold) {
            QTest::qWait(200);
            QVERIFY(recorder.isRecording());
            QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("Super_R")}));
            QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("Super_R")}));
        }
        QVERIFY(QTest::qWaitFor([&] { return delivered.size() == 1; }, defaultWaitMs));
        QTest::qWait(200);
        QCOMPARE(script.started.size(), 1);
        QCOMPARE(recording.size(), 2);
        QCOMPARE(delivered, QStringList{QStringLiteral("words")});
    }

    // Another program holding the keyboard (an open menu, a drag, a virtual
    // machine's window) must not hide the presses: a release lost that way
    // would leave the recording running.
    void aKeyboardGrabElsewhereHidesNoPress()
    {
        if (const QString noDisplay = startDisplay(); !noDisplay.isEmpty())
            QSKIP(qPrintable(noDisplay));
        qputenv("DISPLAY", m_display.toUtf8());
        Counts counts;
        const auto watching = listener(VoiceTriggerKey::rightCommand, true, counts);
        watching->start();
        QTRY_VERIFY(watching->isListeningGlobally());
        QCOMPARE(watching->globalUnavailableReason(), std::nullopt);

        Display *grabber = XOpenDisplay(m_display.toLocal8Bit().constData());
        QVERIFY(grabber);
        const int grabbed = XGrabKeyboard(grabber, DefaultRootWindow(grabber), False, GrabModeAsync, GrabModeAsync,
                                          CurrentTime);
        XSync(grabber, False);
        QCOMPARE(grabbed, GrabSuccess);
        for (int press = 0; press < 2; ++press) {
            QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("Super_R")}));
            QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("Super_R")}));
        }
        QTest::qWaitFor([&] { return counts.up == 2; }, defaultWaitMs);
        XUngrabKeyboard(grabber, CurrentTime);
        XCloseDisplay(grabber);
        QCOMPARE(counts.order, QStringList({"down", "up", "down", "up"}));
    }
};

QTEST_MAIN(TestVoiceActivationKeyListener)
#include "TestVoiceActivationKeyListener.moc"
