#include "app/GuiStallMeter.h"

#include "app/ProcessorPauses.h"
#include "app/ProcessorWaitWatcher.h"
#include "app/StallStackSampler.h"

#include <QGuiApplication>
#include <QString>

#include <utility>

#include <sys/socket.h>
#include <X11/Xlib.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace {
constexpr int tickMs = 1;

// The window manager's process, by the X server's word for the client that made
// the manager's check window; 0 where there is no manager or the server does not say.
pid_t windowManagerPid(xcb_connection_t *connection)
{
    const xcb_query_extension_reply_t *resources = xcb_get_extension_data(connection, &xcb_res_id);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!resources || !resources->present || !screen)
        return 0;
    static constexpr char checkName[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof checkName - 1, checkName), nullptr);
    const xcb_atom_t check = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    if (check == XCB_ATOM_NONE)
        return 0;
    xcb_get_property_reply_t *property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, screen->root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t window = XCB_WINDOW_NONE;
    if (property && property->format == 32 && xcb_get_property_value_length(property) >= 4)
        window = *static_cast<const xcb_window_t *>(xcb_get_property_value(property));
    std::free(property);
    if (window == XCB_WINDOW_NONE)
        return 0;
    // Only the process id is asked for, so every value in the answer is one.
    const xcb_res_client_id_spec_t asked{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    xcb_res_query_client_ids_reply_t *ids = xcb_res_query_client_ids_reply(
        connection, xcb_res_query_client_ids(connection, 1, &asked), nullptr);
    pid_t pid = 0;
    if (ids) {
        for (auto it = xcb_res_query_client_ids_ids_iterator(ids); it.rem > 0; xcb_res_client_id_value_next(&it)) {
            if (it.data->length >= 4)
                pid = pid_t(*xcb_res_client_id_value_value(it.data));
        }
    }
    std::free(ids);
    return pid;
}
} // namespace

GuiStallMeter::GuiStallMeter(QObject *parent)
    : QObject(parent)
    , m_pauses(std::make_unique<ProcessorPauses>())
    , m_processorWait(std::make_unique<ProcessorWaitWatcher>())
{
    m_ticker.setInterval(tickMs);
    m_ticker.setTimerType(Qt::PreciseTimer);
    connect(&m_ticker, &QTimer::timeout, this, &GuiStallMeter::tick);
}

GuiStallMeter::~GuiStallMeter() = default;

void GuiStallMeter::traceStallsLongerThan(std::chrono::milliseconds after)
{
    m_sampler = std::make_unique<StallStackSampler>(after);
}

void GuiStallMeter::setOnSleeperWaking(std::function<void(int)> woken)
{
    m_pauses->setOnWaking(std::move(woken));
}

void GuiStallMeter::start()
{
    m_sinceTick.start();
    m_leftOutNs = 0;
    m_ticker.start();
    // The server at the other end of the connection, by the kernel's word for the socket.
    // A process without a GUI (a QCoreApplication) has no display to watch.
    const auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (auto *x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        ucred peer = {};
        socklen_t size = sizeof peer;
        if (x11->display() && ::getsockopt(ConnectionNumber(x11->display()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0)
            m_processorWait->alsoWatchServer(peer.pid);
        if (x11->connection())
            m_processorWait->alsoWatchWindowManager(windowManagerPid(x11->connection()));
    }
    if (m_pauses->start())
        m_processorWait->leaveOutStopsSeenBy(m_pauses.get());
    m_leavesOutWaiting = m_processorWait->start();
    if (m_sampler)
        m_sampler->start();
}

void GuiStallMeter::stop()
{
    if (!m_ticker.isActive())
        return;
    tick();
    m_ticker.stop();
    m_processorWait->stop();
    m_pauses->stop();
    if (m_sampler)
        m_sampler->stop();
}

void GuiStallMeter::reset()
{
    m_longestNs = 0;
    m_longestWaitingNs = 0;
    m_longestMeanwhile.reset();
    m_reportedMs = 0;
    if (m_ticker.isActive()) {
        m_sinceTick.start();
        m_leftOutNs = 0;
        m_processorWait->turned();
    }
    if (m_sampler)
        m_sampler->turned();
}

double GuiStallMeter::longestStallMs() const
{
    qint64 longest = m_longestNs;
    if (m_ticker.isActive())
        longest = qMax(longest, openGapNs());
    return qMax(0.0, double(longest) / 1e6 - tickMs);
}

std::optional<GuiStallMeter::Meanwhile> GuiStallMeter::longestStallMeanwhile() const
{
    // A gap still open and longer than every ended one has no account yet.
    if (m_ticker.isActive() && openGapNs() > m_longestNs)
        return std::nullopt;
    return m_longestMeanwhile;
}

QString GuiStallMeter::report() const
{
    QString line = reportLine(longestStallMs(), longestStallWaitingMs());
    const std::optional<Meanwhile> meanwhile = longestStallMeanwhile();
    if (!meanwhile)
        return line;
    line += QStringLiteral("; meanwhile");
    if (meanwhile->serverRunningMs >= 0) {
        line += QStringLiteral(" the X server ran %1 ms and waited %2 ms for a processor,")
                    .arg(meanwhile->serverRunningMs, 0, 'f', 1)
                    .arg(meanwhile->serverWaitingMs, 0, 'f', 1);
        if (meanwhile->serverDiskFaults > 0)
            line += QStringLiteral(" read %1 of its pages back from the disk,").arg(meanwhile->serverDiskFaults);
    }
    if (meanwhile->managerRunningMs >= 0) {
        line += QStringLiteral(" the window manager ran %1 ms and waited %2 ms for one,")
                    .arg(meanwhile->managerRunningMs, 0, 'f', 1)
                    .arg(meanwhile->managerWaitingMs, 0, 'f', 1);
    }
    line += QStringLiteral(" the other threads waited %1 ms for one").arg(meanwhile->othersWaitingMs, 0, 'f', 1);
    if (meanwhile->sleptMs >= 0)
        line += QStringLiteral(", and the GUI thread slept %1 ms").arg(meanwhile->sleptMs, 0, 'f', 1);
    if (meanwhile->stoppedMs > 0)
        line += QStringLiteral(" and was charged %1 ms of running while the host had its processor stopped")
                    .arg(meanwhile->stoppedMs, 0, 'f', 1);
    return line;
}

double GuiStallMeter::longestStallWaitingMs() const
{
    qint64 waiting = m_longestWaitingNs;
    if (m_ticker.isActive()) {
        if (openGapNs() > m_longestNs)
            waiting = m_processorWait->waitingSoFar().count();
    }
    return double(waiting) / 1e6;
}

bool GuiStallMeter::reportAsked()
{
    const QString value = qEnvironmentVariable(reportVariable).trimmed().toLower();
    return !value.isEmpty() && value != QLatin1String("0") && value != QLatin1String("false")
        && value != QLatin1String("no") && value != QLatin1String("off");
}

QString GuiStallMeter::reportLine(double stallMs, double waitingMs)
{
    return QStringLiteral("longest GUI-thread stall: %1 ms (and %2 ms waiting for a processor)")
        .arg(stallMs, 0, 'f', 1)
        .arg(waitingMs, 0, 'f', 1);
}

QString GuiStallMeter::whereLine(double stallMs, const QString &stack)
{
    return QStringLiteral("longest GUI-thread stall (%1 ms), %2").arg(stallMs, 0, 'f', 1).arg(stack);
}

void GuiStallMeter::leaveOut(std::chrono::nanoseconds spent)
{
    if (m_ticker.isActive())
        m_leftOutNs += spent.count();
}

qint64 GuiStallMeter::openGapNs() const
{
    // The waiting first: a wait for a processor between the two readings then
    // lies within the gap read after it.
    const qint64 waitingNs = m_processorWait->waitingSoFar().count();
    return m_sinceTick.nsecsElapsed() - m_leftOutNs - waitingNs;
}

void GuiStallMeter::tick()
{
    // A gap runs from before the reading of the waiting that opens it to after
    // the one that closes it: a wait for a processor between a gap's reading and
    // the waiting's, which on a busy machine may be long, is then never left out
    // of a gap that does not hold it.
    QElapsedTimer next;
    next.start();
    const qint64 waitingNs = m_processorWait->turned().count();
    if (m_betweenReadings)
        m_betweenReadings();
    const qint64 gapNs = m_sinceTick.nsecsElapsed() - std::exchange(m_leftOutNs, 0);
    m_sinceTick = next;
    const QList<StallStackSampler::Sample> samples = m_sampler ? m_sampler->turned() : QList<StallStackSampler::Sample>();
    if (gapNs - waitingNs <= m_longestNs)
        return;
    m_longestNs = gapNs - waitingNs;
    m_longestWaitingNs = waitingNs;
    const ProcessorWaitWatcher::Meanwhile meanwhile = m_processorWait->lastMeanwhile();
    auto ms = [](std::int64_t ns) { return ns < 0 ? -1.0 : double(ns) / 1e6; };
    m_longestMeanwhile = Meanwhile{ms(meanwhile.serverRunningNs),  ms(meanwhile.serverWaitingNs),
                                   meanwhile.serverDiskFaults,     ms(meanwhile.managerRunningNs),
                                   ms(meanwhile.managerWaitingNs), ms(meanwhile.othersWaitingNs),
                                   ms(meanwhile.watchedSleptNs),   ms(meanwhile.watchedStoppedNs)};
    const double stallMs = longestStallMs();
    if (qint64(stallMs) > m_reportedMs) {
        m_reportedMs = qint64(stallMs);
        emit longestStallGrew(stallMs, longestStallWaitingMs());
    }
    if (samples.isEmpty())
        return;
    QStringList stacks;
    for (const StallStackSampler::Sample &sample : samples) {
        stacks << QStringLiteral("at %1 ms: %2").arg(sample.into.count()).arg(sample.where.join(QStringLiteral(" < ")));
    }
    emit longestStallTraced(stallMs, stacks);
}
