#pragma once

#include <QWidget>

struct MainViewModels;
class HomeView;

// The root of the main window: holds HomeView and applies the theme chosen in the
// settings, live. The window shows the title of the screen on show.
class ContentView : public QWidget
{
    Q_OBJECT

public:
    explicit ContentView(MainViewModels &viewModels, QWidget *parent = nullptr);

    HomeView *homeView() const { return m_homeView; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    void bindViewModel();
    void refreshTheme();
    void refreshWindowTitle();

    MainViewModels &m_viewModels;
    HomeView *const m_homeView;
    bool m_themeApplied = false;
};
