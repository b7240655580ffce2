#include "app/AppUpdaterVM.h"

#include <QPointer>
#include <QTimer>

namespace {
constexpr int busyGuardMs = 1000;
}

AppUpdaterVM::AppUpdaterVM(QSettings *userDefaults, QObject *parent)
    : QObject(parent)
    , m_updaterController(userDefaults)
{
}

void AppUpdaterVM::checkForUpdates()
{
    if (m_isChecking)
        return;
    setChecking(true);
    QPointer<AppUpdaterVM> self(this);
    m_updaterController.check([self](const UpdateFeed::Result &result) {
        if (self)
            emit self->userCheckFinished(result);
    });
    QTimer::singleShot(busyGuardMs, this, [this] { setChecking(false); });
}

void AppUpdaterVM::checkForUpdatesInBackground()
{
    QPointer<AppUpdaterVM> self(this);
    m_updaterController.check([self](const UpdateFeed::Result &result) {
        if (self && result.outcome == UpdateFeed::Outcome::newerVersion)
            emit self->newerVersionFound(result);
    });
}

void AppUpdaterVM::setChecking(bool checking)
{
    if (m_isChecking == checking)
        return;
    m_isChecking = checking;
    emit isCheckingChanged();
}
