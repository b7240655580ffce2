#pragma once

#include "app/SettingsDestination.h"

#include <QObject>

// Where any screen asks for the settings window: set showSettingsSheet to open
// it and initSettingsTab to the page it shows (and moves to while open).
class SettingsNavigationState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool showSettingsSheet READ showSettingsSheet WRITE setShowSettingsSheet NOTIFY showSettingsSheetChanged)
    Q_PROPERTY(SettingsDestination initSettingsTab READ initSettingsTab WRITE setInitSettingsTab NOTIFY initSettingsTabChanged)

public:
    explicit SettingsNavigationState(QObject *parent = nullptr);

    bool showSettingsSheet() const { return m_showSettingsSheet; }
    void setShowSettingsSheet(bool show);
    SettingsDestination initSettingsTab() const { return m_initSettingsTab; }
    void setInitSettingsTab(SettingsDestination destination);

signals:
    void showSettingsSheetChanged();
    void initSettingsTabChanged();

private:
    bool m_showSettingsSheet = false;
    SettingsDestination m_initSettingsTab = SettingsDestination::general;
};
