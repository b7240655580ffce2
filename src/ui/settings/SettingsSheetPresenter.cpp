#include "ui/settings/SettingsSheetPresenter.h"

#include "app/SettingsNavigationState.h"
#include "model/Later.h"
#include "ui/settings/SettingsView.h"

#include <QTimer>

SettingsSheetPresenter::SettingsSheetPresenter(const SettingsEnvironment &environment, QWidget *host, QObject *parent)
    : QObject(parent)
    , m_environment(environment)
    , m_host(host)
{
    Q_ASSERT(m_environment.navigation);
    // Openers set the flag and then the page in one action: wait for both.
    connect(m_environment.navigation, &SettingsNavigationState::showSettingsSheetChanged, this,
            [this] { Later::call(this, &SettingsSheetPresenter::refreshShown); });
    refreshShown();
}

void SettingsSheetPresenter::refreshShown()
{
    SettingsNavigationState &navigation = *m_environment.navigation;
    if (navigation.showSettingsSheet() && !m_view) {
        m_view = new SettingsView(navigation.initSettingsTab(), m_environment, m_host);
        SettingsView *view = m_view;
        connect(view, &QDialog::finished, this, [this, view] {
            // A closed window is gone at once, so an opening right after it makes a new one.
            if (m_view == view)
                m_view = nullptr;
            view->deleteLater();
        });
        m_view->open();
    } else if (!navigation.showSettingsSheet() && m_view) {
        m_view->close();
    }
}
