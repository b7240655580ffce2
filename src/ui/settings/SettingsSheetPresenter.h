#pragma once

#include "ui/settings/SettingsEnvironment.h"
#include "ui/settings/SettingsView.h"

#include <QObject>
#include <QPointer>

// Shows the settings window over the main window while the navigation state's
// showSettingsSheet is true, opening it at initSettingsTab, and closes it when
// the flag turns false. The window is made anew for every opening.
class SettingsSheetPresenter : public QObject
{
    Q_OBJECT

public:
    SettingsSheetPresenter(const SettingsEnvironment &environment, QWidget *host, QObject *parent = nullptr);

    SettingsView *view() const { return m_view; }

private:
    void refreshShown();

    SettingsEnvironment m_environment;
    QPointer<QWidget> m_host;
    QPointer<SettingsView> m_view;
};
