#include "ui/main/ContentView.h"

#include "ui/main/HomeView.h"
#include "ui/main/MainViewModels.h"

#include "app/SystemSettingViewModel.h"
#include "ui/common/Theme.h"

#include <QVBoxLayout>

ContentView::ContentView(MainViewModels &viewModels, QWidget *parent)
    : QWidget(parent)
    , m_viewModels(viewModels)
    , m_homeView(new HomeView(viewModels, this))
{
    setObjectName(QStringLiteral("contentView"));
    buildLayout();
    bindViewModel();
    refreshTheme();
}

void ContentView::buildLayout()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_homeView);
}

void ContentView::bindViewModel()
{
    connect(&m_viewModels.settings, &SystemSettingViewModel::selectedThemeChanged, this, &ContentView::refreshTheme);
    connect(m_homeView, &HomeView::detailTitleChanged, this, &ContentView::refreshWindowTitle);
}

// Light and dark are our own palettes; "system" follows the desktop, live.
void ContentView::refreshTheme()
{
    if (Theme::instance().appTheme() != m_viewModels.settings.selectedTheme() || !m_themeApplied) {
        m_themeApplied = true;
        Theme::instance().setAppTheme(m_viewModels.settings.selectedTheme());
    }
}

void ContentView::refreshWindowTitle()
{
    // The desktop's task switcher names windows by their title: the screen first,
    // then the application, the way desktop applications here title a document.
    const QString appName = QStringLiteral("Quillovane");
    const QString screen = m_homeView->detailTitle();
    window()->setWindowTitle(screen.isEmpty() || screen == appName ? appName : screen + QStringLiteral(" — ") + appName);
}

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshWindowTitle();
}
