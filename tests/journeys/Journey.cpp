#include "Journey.h"

#include "model/Store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

bool Journey::prepareOutput(const QString &program)
{
    // Each program has a folder of its own: the programs run side by side.
    m_output = qEnvironmentVariable("QUILLOVANE_JOURNEY_OUTPUT", QDir::currentPath() + QStringLiteral("/journeys-output"))
        + QLatin1Char('/') + program;
    QDir(m_output).removeRecursively();
    return QDir().mkpath(m_output);
}

bool Journey::freshHome()
{
    m_home = std::make_unique<QTemporaryDir>();
    return m_home->isValid();
}

QString Journey::storePath() const
{
    return m_home->filePath(QStringLiteral("data/Quillovane/default.store"));
}

std::unique_ptr<Store> Journey::openStore() const
{
    QDir().mkpath(QFileInfo(storePath()).path());
    auto store = Store::open(storePath());
    if (!store) {
        qWarning() << "store did not open:" << store.error().description();
        return nullptr;
    }
    return std::move(*store);
}

bool Journey::seedOllamaService(const QString &baseUrl) const
{
    auto store = openStore();
    if (!store)
        return false;
    AIServiceInstance service(AIServiceProvider::ollama, QStringLiteral("Local"), QStringLiteral("llama3"), {}, baseUrl,
                              true);
    return store->insert(service).has_value();
}

QString Journey::settingsPath() const
{
    return m_home->filePath(QStringLiteral("config/quillovane.app/Quillovane.conf"));
}

bool Journey::launch(AppRun &app) const
{
    if (!app.launch())
        return false;
    if (!app.waitForOutput("Store: ", 30000))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (m_desktop.visibleWindows(QStringLiteral("Quillovane$")).isEmpty()) {
        if (timer.elapsed() > 30000)
            return false;
        QTest::qWait(100);
    }
    return true;
}

bool Journey::openTrayPopup() const
{
    const auto tray = m_desktop.trayGeometry();
    if (!tray)
        return false;
    m_desktop.clickAt(tray->center());
    QElapsedTimer timer;
    timer.start();
    while (m_desktop.visibleWindows(QStringLiteral("^Quick note$")).isEmpty()) {
        if (timer.elapsed() > 10000)
            return false;
        QTest::qWait(100);
    }
    return true;
}

bool Journey::quitFromTray() const
{
    if (!openTrayPopup())
        return false;
    // "Quit" is the panel's last row.
    const auto popup = m_desktop.windowGeometry(QStringLiteral("^Quick note$"));
    if (!popup)
        return false;
    m_desktop.clickAt(QPoint(popup->left() + 60, popup->bottom() - 17));
    return true;
}

QString Journey::outputFile(const QString &name, const QString &suffix) const
{
    return m_output + QLatin1Char('/') + QLatin1String(QTest::currentTestFunction()) + QLatin1Char('-') + name + suffix;
}

void Journey::shoot(const QString &name) const
{
    m_desktop.screenshot(outputFile(name, QStringLiteral(".png")));
}

void Journey::keepLog(AppRun &app, const QString &name) const
{
    QFile file(outputFile(name, QStringLiteral(".log")));
    if (file.open(QIODevice::WriteOnly))
        file.write(app.output());
}
