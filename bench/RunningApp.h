#pragma once

#include "AppScreens.h"
#include "BenchStores.h"
#include "GuiBlock.h"

#include "app/AppUpdaterVM.h"
#include "app/LogStoreVM.h"
#include "app/QuillovaneApp.h"
#include "model/ProductFolder.h"
#include "model/SecretStore.h"
#include "model/Store.h"
#include "notes/ContentViewModel.h"
#include "ui/main/ContentView.h"
#include "ui/main/MainWindow.h"
#include "ui/settings/SettingsSheetPresenter.h"

#include <QDir>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

// The application as the executable builds it over the store in
// $XDG_DATA_HOME, for the benchmarks that follow a person through the window.
struct RunningApp {
    QTemporaryDir scratch;
    QSettings defaults{scratch.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    MemorySecretStore secrets;
    std::unique_ptr<QuillovaneApp> app;
    std::unique_ptr<MainWindow> window;
    // The views keep a reference to it: it lives as long as they do.
    std::unique_ptr<MainViewModels> viewModels;
    ContentView *content = nullptr;
    std::unique_ptr<SettingsSheetPresenter> settings;

    RunningApp()
    {
        auto store = QuillovaneApp::openStore(&secrets);
        if (!store)
            std::abort();
        app = std::make_unique<QuillovaneApp>(std::move(*store), &defaults);
        window = std::make_unique<MainWindow>();
        app->logStoreVM();
        app->updaterVM();
        viewModels = std::make_unique<MainViewModels>(AppScreens::mainViewModels(*app));
        content = new ContentView(*viewModels);
        window->setContent(content);
        SettingsEnvironment environment = AppScreens::settingsEnvironment(*app);
        environment.showLog = [](QWidget *) {};
        environment.openUrl = [](const QUrl &) {};
        settings = std::make_unique<SettingsSheetPresenter>(environment, window.get());
        window->resize(1200, 800);
    }

    ~RunningApp()
    {
        settings.reset();
        window.reset();
        app.reset();
    }

    // Shows the window and waits until every note is in.
    void showAndLoad(GuiBlock &block)
    {
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            std::abort();
        block.turnUntil([&] { return !app->contentViewModel().isLoadingNotes(); }, 60000);
    }
};

namespace BenchStores {

// A year's notes (fillYear) in the product folder under `data`, written by a
// child process so that nothing of the writing stays in this process's heap
// or caches. Runs before the application object is made.
inline bool fillYearInChild(const QString &data, int noteCount, int argc, char **argv)
{
    const pid_t child = fork();
    if (child == 0) {
        // Pictures are drawn and encoded for the store.
        QGuiApplication filler(argc, argv);
        const QString product = data + QLatin1Char('/') + QString::fromLatin1(ProductFolder::name);
        QDir().mkpath(product);
        auto store = Store::open(product + QStringLiteral("/default.store"));
        if (!store)
            _exit(1);
        fillYear(**store, noteCount);
        // Closed as the application closes it: a store left with its whole
        // year still in the write-ahead log is a store whose writer crashed,
        // and the next process to open it reads that log first.
        store->reset();
        _exit(0);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace BenchStores
