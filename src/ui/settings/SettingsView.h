#pragma once

#include "app/SettingsNavigationState.h"
#include "ui/settings/SettingsEnvironment.h"

#include <QDialog>

#include <optional>

class QStackedLayout;
class QTreeWidget;
class QTreeWidgetItem;
class SettingsPageFrame;

// The settings window: a sidebar of the pages in four sections and the selected
// page beside it. It opens at the page the navigation state names, moves when
// that page changes while open, and tells the state when it closes.
class SettingsView : public QDialog
{
    Q_OBJECT

public:
    SettingsView(SettingsDestination initialDestination, const SettingsEnvironment &environment,
                 QWidget *parent = nullptr);

    SettingsDestination initialDestination() const { return m_initialDestination; }
    std::optional<SettingsDestination> selection() const { return m_selection; }
    void setSelection(std::optional<SettingsDestination> selection);
    // The page on show: the selection, or the opening page while none is selected.
    SettingsDestination currentDestination() const { return m_selection.value_or(m_initialDestination); }
    SettingsPageFrame *currentPage() const { return m_page; }

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildLayout();
    void bindViewModel();
    void refreshSidebarSelection();
    void refreshSidebarIcons();
    void showPage(SettingsDestination destination);
    SettingsPageFrame *createPage(SettingsDestination destination);

    SettingsEnvironment m_environment;
    SettingsDestination m_initialDestination;
    std::optional<SettingsDestination> m_selection;
    bool m_shownOnce = false;
    QTreeWidget *const m_sidebar;
    QWidget *const m_detail;
    SettingsPageFrame *m_page = nullptr;
};
