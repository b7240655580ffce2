#include "app/SettingsNavigationState.h"

SettingsNavigationState::SettingsNavigationState(QObject *parent)
    : QObject(parent)
{
}

void SettingsNavigationState::setShowSettingsSheet(bool show)
{
    if (m_showSettingsSheet == show)
        return;
    m_showSettingsSheet = show;
    emit showSettingsSheetChanged();
}

void SettingsNavigationState::setInitSettingsTab(SettingsDestination destination)
{
    if (m_initSettingsTab == destination)
        return;
    m_initSettingsTab = destination;
    emit initSettingsTabChanged();
}
