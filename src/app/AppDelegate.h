#pragma once

#include "app/LogCapture.h"

#include <QObject>
#include <QPointer>

class LogStoreVM;
class QSocketNotifier;
class QWidget;
class SystemSettingViewModel;
class TrayIcon;

// Keeps the application alive without windows and its output in the in-app log:
// standard output and standard error go into the log (and still to the original
// standard output) from the first log store assigned; closing the main window
// only hides it, and showMainWindow brings it back to the front.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // The running delegate, or none.
    static AppDelegate *shared();

    TrayIcon *statusBarController() const;
    void setStatusBarController(TrayIcon *controller);
    SystemSettingViewModel *systemSettingViewModel() const;
    void setSystemSettingViewModel(SystemSettingViewModel *settings);
    LogStoreVM *logStoreVM() const;
    // The first log store assigned receives the output, once per process: from
    // the capture handed over when there is one, else from a capture it starts.
    void setLogStoreVM(LogStoreVM *logStore);
    // A capture started before this delegate existed; it outlives the delegate.
    void setLogCapture(LogCapture *capture);
    bool hasSetupLogs() const { return m_hasSetupLogs; }

    // Adopts the window whose closing only hides it; the same window again
    // changes nothing.
    void registerMainWindow(QWidget *window);
    QWidget *mainWindow() const;
    void showMainWindow();
    // Whether the window was last put away without a taskbar entry.
    bool isDockIconHidden() const { return m_isDockIconHidden; }

    // SIGTERM, SIGINT and SIGHUP end the event loop like Quit, so the
    // application object ends its work in order.
    static void quitOnTerminationSignals();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupLogRedirection();
    void hideMainWindow();
    void hideDockIconIfNeeded();
    void showDockIcon();

    LogCapture m_ownCapture;
    QPointer<LogCapture> m_capture;
    bool m_hasSetupLogs = false;
    QPointer<TrayIcon> m_statusBarController;
    QPointer<SystemSettingViewModel> m_systemSettingViewModel;
    QPointer<QWidget> m_mainWindow;
    bool m_isDockIconHidden = false;
    QPointer<LogStoreVM> m_logStoreVM;
};
