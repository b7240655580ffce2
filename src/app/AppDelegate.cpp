#include "app/AppDelegate.h"

#include "app/LogStoreVM.h"
#include "app/SystemSettingViewModel.h"
#include "app/TrayIcon.h"
#include "model/ConsoleLine.h"
#include "model/ProductFolder.h"

#include <QApplication>
#include <QCloseEvent>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

AppDelegate *sharedDelegate = nullptr;
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
{
    sharedDelegate = this;
}

AppDelegate::~AppDelegate()
{
    if (sharedDelegate == this)
        sharedDelegate = nullptr;
    if (m_mainWindow)
        m_mainWindow->removeEventFilter(this);
}

AppDelegate *AppDelegate::shared()
{
    return sharedDelegate;
}

TrayIcon *AppDelegate::statusBarController() const
{
    return m_statusBarController;
}

SystemSettingViewModel *AppDelegate::systemSettingViewModel() const
{
    return m_systemSettingViewModel;
}

LogStoreVM *AppDelegate::logStoreVM() const
{
    return m_logStoreVM;
}

QWidget *AppDelegate::mainWindow() const
{
    return m_mainWindow;
}

void AppDelegate::setStatusBarController(TrayIcon *controller)
{
    m_statusBarController = controller;
}

void AppDelegate::setSystemSettingViewModel(SystemSettingViewModel *settings)
{
    m_systemSettingViewModel = settings;
}

void AppDelegate::setLogStoreVM(LogStoreVM *logStore)
{
    m_logStoreVM = logStore;
    if (logStore && !m_hasSetupLogs) {
        m_hasSetupLogs = true;
        setupLogRedirection();
    }
}

void AppDelegate::setLogCapture(LogCapture *capture)
{
    m_capture = capture;
}

void AppDelegate::setupLogRedirection()
{
    printConsoleLine(QStringLiteral("Setting up log redirection (one-time)"));
    LogCapture *capture = m_capture ? m_capture.data() : &m_ownCapture;
    if (!capture->isRunning())
        capture->start();
    capture->setLogStore(m_logStoreVM);
}

void AppDelegate::registerMainWindow(QWidget *window)
{
    if (!window || window == m_mainWindow)
        return;
    if (m_mainWindow)
        m_mainWindow->removeEventFilter(this);
    m_mainWindow = window;
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("main-window"));
    window->installEventFilter(this);
    showDockIcon();
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_mainWindow) {
        if (event->type() == QEvent::Close && !QCoreApplication::closingDown()) {
            // Closing only puts the window away; its content and state stay.
            event->ignore();
            hideMainWindow();
            return true;
        }
        if (event->type() == QEvent::WindowActivate)
            showDockIcon();
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::hideMainWindow()
{
    if (!m_mainWindow)
        return;
    // Linux has no Dock: the taskbar entry stands in for it. With "hide Dock
    // icon" on (or no settings linked) the window leaves only the tray item;
    // otherwise it is minimised and stays in the taskbar. Withdrawn, it leaves
    // the window manager's client list, which is what panels list; a
    // skip-taskbar state would not outlive that, since the window manager drops
    // a withdrawn window's states.
    const bool leaveOnlyTray = !m_systemSettingViewModel || m_systemSettingViewModel->hideDockIcon();
    if (leaveOnlyTray) {
        m_mainWindow->hide();
        hideDockIconIfNeeded();
    } else {
        m_mainWindow->showMinimized();
    }
}

void AppDelegate::hideDockIconIfNeeded()
{
    if (m_isDockIconHidden)
        return;
    m_isDockIconHidden = true;
    printConsoleLine(QStringLiteral("Panel icon hidden"));
}

void AppDelegate::showDockIcon()
{
    if (!m_isDockIconHidden)
        return;
    m_isDockIconHidden = false;
    printConsoleLine(QStringLiteral("Panel icon shown"));
}

void AppDelegate::showMainWindow()
{
    showDockIcon();
    QWidget *window = m_mainWindow;
    if (!window) {
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget *candidate : windows) {
            if (candidate->objectName().contains(QStringLiteral("main-window"))) {
                window = candidate;
                break;
            }
        }
    }
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

void AppDelegate::quitOnTerminationSignals()
{
    static QSocketNotifier *notifier = nullptr;
    if (notifier)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
        // exit(), not quit(): quit() first asks every window to close, and the main
        // window only hides, which would cancel it.
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}
