#pragma once

#include "app/UpdateFeed.h"

#include <QObject>
#include <QPointer>

class AppUpdaterVM;
class QWidget;

// Tells the user what an update check found: every outcome of a check the user
// started, and only a newer version after the quiet launch check. A newer
// version offers to open its release page in the browser.
class UpdateAlerts : public QObject
{
    Q_OBJECT

public:
    UpdateAlerts(AppUpdaterVM &updater, QWidget *parent = nullptr);

    void show(const UpdateFeed::Result &result);

    static QString title(const UpdateFeed::Result &result);
    static QString text(const UpdateFeed::Result &result);

private:
    QPointer<QWidget> m_parent;
};
