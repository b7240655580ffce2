#pragma once

#include "ui/settings/SettingsPageFrame.h"

#include <QUrl>

#include <functional>

class BusyIndicator;
class InfoRow;
class QPushButton;

// The application's icon, name, description, version and contact links, the
// update check and the way into the log viewer. It changes no setting.
class AboutPage : public SettingsPageFrame
{
    Q_OBJECT

public:
    // `updater` offers isChecking and checkForUpdates(); it may be null.
    AboutPage(QObject *updater, std::function<void(const QUrl &)> openUrl, QWidget *parent = nullptr);

    // The "Version:" row's value: version, a full stop, build.
    static QString versionText(const QString &version, const QString &build);
    static QString websiteAddress();
    static QString emailAddress();

signals:
    void showLogRequested();

private slots:
    void refreshChecking();

private:
    void buildLayout();
    void bindViewModel();
    bool isChecking() const;
    void openAddress(const QString &address);

    QObject *m_updater;
    std::function<void(const QUrl &)> m_openUrl;
    InfoRow *const m_versionRow;
    InfoRow *const m_websiteRow;
    InfoRow *const m_emailRow;
    BusyIndicator *const m_checkingIndicator;
    QPushButton *const m_checkForUpdatesButton;
    QPushButton *const m_showLogButton;
};
