#pragma once

#include "DesktopSession.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

class Store;

// What every journey program shares: a fresh home for each journey, the output
// folder its screenshots and the application's console go to, the launch that
// waits for the window, and the store as the application leaves it.
class Journey
{
public:
    explicit Journey(const DesktopSession &desktop)
        : m_desktop(desktop)
    {
    }

    // The program's own folder under QUILLOVANE_JOURNEY_OUTPUT (default
    // "journeys-output" in the working folder), emptied; false when it cannot be made.
    bool prepareOutput(const QString &program);
    QString output() const { return m_output; }

    // A new, empty home; the previous one is removed.
    bool freshHome();
    QString home() const { return m_home->path(); }
    QString storePath() const;
    std::unique_ptr<Store> openStore() const;
    // An Ollama service at `baseUrl`, the default, saved as in an earlier session.
    bool seedOllamaService(const QString &baseUrl) const;
    // The application's settings file (organisation domain, application name).
    QString settingsPath() const;

    // Starts the application and waits until its window is on screen.
    bool launch(AppRun &app) const;
    // Clicks the tray icon, the only one in the tray, and waits for its panel.
    bool openTrayPopup() const;
    // Opens the tray's panel and clicks its Quit row.
    bool quitFromTray() const;
    // "<output>/<journey>-<name>.png" (and ".log"): the journey is the running test function.
    QString outputFile(const QString &name, const QString &suffix) const;
    void shoot(const QString &name) const;
    void keepLog(AppRun &app, const QString &name) const;

private:
    const DesktopSession &m_desktop;
    QString m_output;
    std::unique_ptr<QTemporaryDir> m_home;
};
