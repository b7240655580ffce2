#pragma once

#include "app/UpdateFeed.h"

#include <QObject>

class QSettings;

// The application's one contact with its update source: a user-started check
// with a short busy flag for the About page, and the quiet check at launch.
// Outcomes go out as signals; the views show them.
class AppUpdaterVM : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY isCheckingChanged)

public:
    explicit AppUpdaterVM(QSettings *userDefaults = nullptr, QObject *parent = nullptr);

    bool isChecking() const { return m_isChecking; }
    // The user's check: ignored while the flag is up; the flag clears 1.0 s
    // later whatever the feed does.
    Q_INVOKABLE void checkForUpdates();
    // The launch check: tells only of a newer version, and leaves the flag alone.
    void checkForUpdatesInBackground();

    UpdateFeed &updaterController() { return m_updaterController; }

signals:
    void isCheckingChanged();
    // The outcome of a user-started check, whatever it is.
    void userCheckFinished(const UpdateFeed::Result &result);
    // A newer version found by the launch check.
    void newerVersionFound(const UpdateFeed::Result &result);

private:
    void setChecking(bool checking);

    UpdateFeed m_updaterController;
    bool m_isChecking = false;
};
