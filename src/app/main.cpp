#include "app/AppDelegate.h"
#include "app/AppUpdaterVM.h"
#include "app/LogStoreVM.h"
#include "app/QuillovaneApp.h"
#include "app/SystemSettingViewModel.h"
#include "app/TrayIcon.h"
#include "model/KeychainSecretStore.h"
#include "model/ProductFolder.h"
#include "notes/ChattingInputViewModel.h"
#include "ui/common/FocusedTextInput.h"
#include "ui/common/SymbolIcons.h"
#include "ui/common/Theme.h"
#include "ui/common/UpdateAlerts.h"
#include "ui/main/MainWindow.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(ProductFolder::name));
    QApplication::setOrganizationDomain(QStringLiteral("quillovane.app"));
    QApplication::setDesktopFileName(QStringLiteral("quillovane"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app/quillovane.svg")));
    // The process lives on with its tray item when the window is put away.
    QApplication::setQuitOnLastWindowClosed(false);

    // A second launch brings the running instance's window to the front.
    if (AppDelegate::notifyRunningInstance())
        return 0;

    KeychainSecretStore secrets(QString::fromLatin1(ProductFolder::bundleIdentifier),
                                ProductFolder::path().value_or(QString()) + QStringLiteral("/secrets.json"));
    QuillovaneApp app(QuillovaneApp::openStoreOrExit(&secrets));
    app.appDelegate().quitOnTerminationSignals();
    app.appDelegate().listenForLaunches();

    // What the views need of the application that the logic libraries cannot do.
    ChattingInputViewModel::setFocusedTextInserter(&FocusedTextInput::insertTextAtFirstResponder);
    app.setTrayIconLookup([](const QString &symbol) { return SymbolIcons::icon(symbol); });

    Theme &theme = Theme::instance();
    theme.followDesktopColorScheme();
    theme.setAppTheme(app.systemSettingViewModel().selectedTheme());
    QObject::connect(&app.systemSettingViewModel(), &SystemSettingViewModel::selectedThemeChanged, &theme,
                     [&app, &theme] { theme.setAppTheme(app.systemSettingViewModel().selectedTheme()); });

    MainWindow window;
    // Building the content creates the log store, then the update wrapper.
    LogStoreVM &logStore = app.logStoreVM();
    AppUpdaterVM &updater = app.updaterVM();
    Q_UNUSED(logStore);
    UpdateAlerts updateAlerts(updater, &window);
    // Wiring point: the main window's content, over the application's view models:
    //   window.setContent(new ContentView(app.categoryViewModel(), app.contentViewModel(), …,
    //                                     logStore, updater, app.settingsNavigationState(), …));
    app.appDelegate().registerMainWindow(&window);
    QObject::connect(&window, &MainWindow::contentShown, &app, &QuillovaneApp::runLaunchSteps);
    window.show();

    const int status = QApplication::exec();
    // Work still running is finished or cancelled before anything is torn down.
    app.shutdown();
    return status;
}
