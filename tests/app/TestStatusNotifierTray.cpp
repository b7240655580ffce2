#include "SlowBus.h"
#include "StandInTrayWatcher.h"
#include "StdoutCapture.h"
#include "XDesktop.h"

#include "app/GuiStallMeter.h"
#include "app/StatusNotifierItem.h"
#include "app/TrayIcon.h"
#include "app/TrayPopup.h"
#include "model/WhenFinished.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

// Every answer of the bus reaches this process this late: a GUI thread that
// waited for one would stand still at least this long.
constexpr int busDelayMs = 500;
// Half of it: a wait for the bus is far above, a busy machine's hiccup below.
constexpr double stallLimitMs = busDelayMs / 2.0;
constexpr int busAnswerMs = 30000;

const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");

QIcon filled(const QColor &colour)
{
    QPixmap pixmap(64, 64);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// The picture of one size as a panel decodes it: ARGB32 in network byte order.
QImage decoded(const StatusNotifierPixmap &pixmap)
{
    QImage image(pixmap.width, pixmap.height, QImage::Format_ARGB32);
    if (pixmap.bytes.size() != qsizetype(pixmap.width) * pixmap.height * 4)
        return {};
    const auto *in = reinterpret_cast<const uchar *>(pixmap.bytes.constData());
    for (int y = 0; y < pixmap.height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < pixmap.width; ++x, in += 4)
            line[x] = qFromBigEndian<quint32>(in);
    }
    return image;
}

} // namespace

// The tray item on a desktop whose panel takes items over the session bus: a
// stand-in panel on a private bus that answers this process late, as a busy
// machine's does. The item registers with the panel, shows the right picture
// and tooltip, opens the popup where the panel was clicked and tells the
// recording; a panel that starts later or restarts gets it; and the GUI thread
// never waits for the bus meanwhile.
class TestStatusNotifierTray : public QObject
{
    Q_OBJECT

    XDesktop m_desktop{QSize()};
    QTemporaryDir m_folder;
    std::unique_ptr<SlowBus> m_slowBus;
    std::unique_ptr<StandInTrayWatcher> m_panel;
    GuiStallMeter m_meter;
    TrayIcon::Host m_host;
    std::unique_ptr<TrayIcon> m_tray;
    int m_newIcons = 0;
    int m_newToolTips = 0;
    QString m_appBusName;

    // Makes the tray item as the launch does: the host found on a worker, then
    // the item set up once it is known.
    void makeTray()
    {
        m_tray = std::make_unique<TrayIcon>();
        m_tray->setIconLookup([](const QString &symbol) {
            return symbol == QLatin1String("waveform.circle.fill") ? filled(Qt::red) : QIcon();
        });
        std::optional<TrayIcon::Host> found;
        whenFinished(TrayIcon::lookForTrayHost(), m_tray.get(), [&found](const TrayIcon::Host &host) { found = host; });
        QVERIFY(QTest::qWaitFor([&] { return found.has_value(); }, busAnswerMs));
        m_host = *found;
        QVERIFY2(m_host.busItem, "no bus item, though the session bus is there");
        m_tray->setTrayHost(m_host);
        // Connected by the worker: asking for it here waits for nothing.
        m_appBusName = QDBusConnection::sessionBus().baseService();
        StdoutCapture console;
        m_tray->setupStatusBar(nullptr, nullptr, nullptr);
        console.finish();
    }

    // The panel's read of one property of the item, asked without waiting.
    QVariant read(const QString &name)
    {
        const QDBusMessage reply = ask(propertyGet(name));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
    }

    QDBusMessage propertyGet(const QString &name) const
    {
        QDBusMessage get = QDBusMessage::createMethodCall(busName(), QString::fromLatin1(StatusNotifierItem::itemPath),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << itemInterface << name;
        return get;
    }

    // The answer, or none when the bus did not give one in time.
    QDBusMessage ask(const QDBusMessage &message) { return ask(message, m_panel->connection()); }
    QDBusMessage ask(const QDBusMessage &message, const QDBusConnection &bus)
    {
        QDBusPendingCall call = bus.asyncCall(message, busAnswerMs);
        if (!QTest::qWaitFor([&] { return call.isFinished(); }, busAnswerMs + 5000))
            return {};
        return call.reply();
    }

    void click(int x, int y)
    {
        QDBusMessage activate = QDBusMessage::createMethodCall(
            busName(), QString::fromLatin1(StatusNotifierItem::itemPath), itemInterface, QStringLiteral("Activate"));
        activate << x << y;
        QCOMPARE(ask(activate).type(), QDBusMessage::ReplyMessage);
    }

    // The name the item registered under: this process's connection.
    QString busName() const { return m_appBusName; }

    StatusNotifierPixmaps pixmaps()
    {
        return qdbus_cast<StatusNotifierPixmaps>(read(QStringLiteral("IconPixmap")).value<QDBusArgument>());
    }
    StatusNotifierToolTip toolTip()
    {
        return qdbus_cast<StatusNotifierToolTip>(read(QStringLiteral("ToolTip")).value<QDBusArgument>());
    }

    bool registered() const { return m_panel->items().contains(busName()); }
    bool xTrayItemShown() const { return m_tray->statusItem() && m_tray->statusItem()->isVisible(); }

    void checkTheGuiThreadNeverWaited(const char *phase)
    {
        QVERIFY2(m_meter.longestStallMs() < stallLimitMs,
                 qPrintable(QStringLiteral("%1: the GUI thread stood still %2 ms, on a bus that answers %3 ms late")
                                .arg(QLatin1String(phase))
                                .arg(m_meter.longestStallMs())
                                .arg(busDelayMs)));
        m_meter.reset();
    }

public slots:
    // The panel hears the item's signals.
    void newIcon() { ++m_newIcons; }
    void newToolTip() { ++m_newToolTips; }

private slots:
    void initTestCase()
    {
        const QString noBus = m_desktop.startBus();
        if (!noBus.isEmpty())
            QSKIP(qPrintable(noBus));
        m_slowBus = std::make_unique<SlowBus>(m_desktop.busAddress(), busDelayMs, m_folder.path());
        QVERIFY(m_slowBus->listening());
        // Before anything opens the session bus: it is connected once, to the
        // address the environment names then.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_slowBus->address().toUtf8());
        m_panel = std::make_unique<StandInTrayWatcher>(m_desktop.busAddress());
        QVERIFY(m_panel->connected());
        QVERIFY(m_panel->connection().connect(QString(), QString::fromLatin1(StatusNotifierItem::itemPath),
                                              itemInterface, QStringLiteral("NewIcon"), this, SLOT(newIcon())));
        QVERIFY(m_panel->connection().connect(QString(), QString::fromLatin1(StatusNotifierItem::itemPath),
                                              itemInterface, QStringLiteral("NewToolTip"), this, SLOT(newToolTip())));
        m_meter.start();
    }

    void init()
    {
        m_newIcons = 0;
        m_newToolTips = 0;
    }

    void cleanup()
    {
        m_tray.reset();
        m_host = {};
        m_panel->leave();
    }

    void cleanupTestCase()
    {
        m_panel.reset();
        m_slowBus.reset();
        m_desktop.stop();
    }

    // The panel comes after the application, leaves and comes back: the item is
    // in the X tray while no panel has it, and on the bus while one has.
    void aPanelStartedLaterTakesTheItem()
    {
        m_meter.reset();
        makeTray();
        QVERIFY(m_tray->hasStatusItem());
        QCOMPARE(xTrayItemShown(), m_host.xTrayItemAllowed);
        checkTheGuiThreadNeverWaited("made with no panel");

        for (int round = 0; round < 2; ++round) {
            QVERIFY(m_panel->arrive());
            QTRY_VERIFY_WITH_TIMEOUT(registered(), busAnswerMs);
            QTRY_VERIFY_WITH_TIMEOUT(m_host.busItem->isRegistered(), busAnswerMs);
            QVERIFY(!xTrayItemShown());
            QCOMPARE(toolTip().title, QStringLiteral("Quillovane"));
            checkTheGuiThreadNeverWaited("a panel came");

            m_panel->leave();
            QTRY_VERIFY_WITH_TIMEOUT(!m_host.busItem->watcherPresent(), busAnswerMs);
            QCOMPARE(xTrayItemShown(), m_host.xTrayItemAllowed);
            checkTheGuiThreadNeverWaited("the panel left");
        }
    }

    // The panel is there when the application starts: the item goes to it and
    // no item of Qt's own is made, which would go over the bus itself and
    // wait for it on the GUI thread.
    void aPanelThereAtStartTakesTheItem()
    {
        QVERIFY(m_panel->arrive());
        m_meter.reset();
        makeTray();
        QTRY_VERIFY_WITH_TIMEOUT(registered(), busAnswerMs);
        QCOMPARE(m_panel->items().size(), 1);
        QVERIFY(!m_tray->statusItem());
        checkTheGuiThreadNeverWaited("made with a panel there");

        QCOMPARE(read(QStringLiteral("Id")).toString(), QStringLiteral("quillovane"));
        QCOMPARE(read(QStringLiteral("Title")).toString(), QStringLiteral("Quillovane"));
        QCOMPARE(read(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
        QCOMPARE(read(QStringLiteral("Category")).toString(), QStringLiteral("ApplicationStatus"));
        QCOMPARE(read(QStringLiteral("ItemIsMenu")), QVariant(false));
        QCOMPARE(read(QStringLiteral("IconName")).toString(), QString());
        QCOMPARE(toolTip().title, QStringLiteral("Quillovane"));

        // Each size as the application icon draws at it, decoded as a panel does.
        const StatusNotifierPixmaps shown = pixmaps();
        QVERIFY(shown.size() >= 3);
        const QIcon appIcon(QStringLiteral(":/app/quillovane.svg"));
        for (const StatusNotifierPixmap &pixmap : shown) {
            const QImage expected =
                appIcon.pixmap(QSize(pixmap.width, pixmap.height), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(decoded(pixmap), expected);
        }
        QVERIFY(std::any_of(shown.cbegin(), shown.cend(), [](const StatusNotifierPixmap &p) { return p.width >= 32; }));
        checkTheGuiThreadNeverWaited("the panel read the item");
    }

    // A click on the item opens the popup at the place the panel tells, and a
    // second one closes it.
    void aClickTogglesThePopupWhereThePanelSays()
    {
        QVERIFY(m_panel->arrive());
        makeTray();
        QTRY_VERIFY_WITH_TIMEOUT(registered(), busAnswerMs);
        m_meter.reset();
        const QPoint at(300, 30);
        click(at.x(), at.y());
        TrayPopup *popup = m_tray->popover();
        QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), busAnswerMs);
        QCOMPARE(popup->geometry().top(), at.y() + 1);
        QVERIFY2(qAbs(popup->geometry().center().x() - at.x()) <= 1, qPrintable(QString::number(popup->x())));
        click(at.x(), at.y());
        QTRY_VERIFY_WITH_TIMEOUT(!popup->isVisible(), busAnswerMs);
        checkTheGuiThreadNeverWaited("clicked");
    }

    // The recording shows on the panel: a new picture and tooltip, each told
    // with its signal, and back again.
    void theRecordingShowsOnThePanel()
    {
        QVERIFY(m_panel->arrive());
        makeTray();
        QTRY_VERIFY_WITH_TIMEOUT(registered(), busAnswerMs);
        const StatusNotifierPixmaps idle = pixmaps();
        m_newIcons = 0;
        m_newToolTips = 0;
        m_meter.reset();

        m_tray->setRecordingIndicator(true);
        QTRY_COMPARE_WITH_TIMEOUT(m_newIcons, 1, busAnswerMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_newToolTips, 1, busAnswerMs);
        QCOMPARE(toolTip().title, QStringLiteral("Recording"));
        const StatusNotifierPixmaps recording = pixmaps();
        QVERIFY(!recording.isEmpty());
        for (const StatusNotifierPixmap &pixmap : recording) {
            // Alpha, red, green, blue: an opaque red.
            QCOMPARE(pixmap.bytes.left(4), QByteArray::fromHex("ffff0000"));
            QCOMPARE(decoded(pixmap).pixel(pixmap.width / 2, pixmap.height / 2), qRgb(255, 0, 0));
        }

        m_tray->setRecordingIndicator(false);
        QTRY_COMPARE_WITH_TIMEOUT(m_newIcons, 2, busAnswerMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_newToolTips, 2, busAnswerMs);
        QCOMPARE(toolTip().title, QStringLiteral("Quillovane"));
        const StatusNotifierPixmaps back = pixmaps();
        QCOMPARE(back.size(), idle.size());
        for (qsizetype i = 0; i < back.size(); ++i)
            QCOMPARE(back.at(i).bytes, idle.at(i).bytes);
        checkTheGuiThreadNeverWaited("recording");
    }

    // The bus tells of a panel that left only after the item asked whether one
    // is there, though it left before the question, and came back: the answer
    // is the newer word, and the item still goes to the panel.
    void wordOfAPanelGoneThatComesLateIsOlderThanTheAnswer()
    {
        QVERIFY(m_panel->arrive());
        // This connection hears the panel's name change hands only while it
        // leaves: the word of its leaving is on its way when the item is made,
        // the word of its coming back never comes.
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QString dbus = QStringLiteral("org.freedesktop.DBus");
        const QStringList watcherName{QString::fromLatin1(StatusNotifierItem::watcherService)};
        QVERIFY(bus.connect(dbus, QStringLiteral("/org/freedesktop/DBus"), dbus, QStringLiteral("NameOwnerChanged"),
                            watcherName, QString(), this, SLOT(newIcon())));
        // Answered after the match is in place: the bus handles one sender's
        // messages in order.
        QCOMPARE(ask(QDBusMessage::createMethodCall(dbus, QStringLiteral("/org/freedesktop/DBus"),
                                                    QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")),
                     bus)
                     .type(),
                 QDBusMessage::ReplyMessage);
        m_panel->leave();
        QVERIFY(bus.disconnect(dbus, QStringLiteral("/org/freedesktop/DBus"), dbus, QStringLiteral("NameOwnerChanged"),
                               watcherName, QString(), this, SLOT(newIcon())));
        QTest::qWait(busDelayMs / 5);
        QVERIFY(m_panel->arrive());
        m_meter.reset();
        makeTray();
        QTRY_VERIFY_WITH_TIMEOUT(registered(), busAnswerMs);
        QVERIFY(m_host.busItem->watcherPresent());
        QVERIFY(!m_tray->statusItem() || !m_tray->statusItem()->isVisible());
        checkTheGuiThreadNeverWaited("the panel's old word came late");
    }

    // At quit the item leaves the bus with the tray.
    void quitTakesTheItemOffTheBus()
    {
        QVERIFY(m_panel->arrive());
        makeTray();
        QTRY_VERIFY_WITH_TIMEOUT(registered(), busAnswerMs);
        m_meter.reset();
        m_tray.reset();
        m_host = {};
        checkTheGuiThreadNeverWaited("quit");
        // The process answers, with no such object: not silence.
        QCOMPARE(ask(propertyGet(QStringLiteral("Id"))).type(), QDBusMessage::ErrorMessage);
    }
};

QTEST_MAIN(TestStatusNotifierTray)
#include "TestStatusNotifierTray.moc"
