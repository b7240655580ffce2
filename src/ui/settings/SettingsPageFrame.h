#pragma once

#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class SettingsTitleBar;

// The frame every settings page is drawn in: the title bar with its Close button,
// a divider, and the page's content. Pages of the list form add an introduction,
// section headers and rows into one scrolling column; pages with a layout of
// their own fill contentLayout() themselves.
class SettingsPageFrame : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsPageFrame(const QString &title, QWidget *parent = nullptr);

    QString title() const;

signals:
    // The page's Close button was pressed: the settings window closes.
    void closeRequested();

protected:
    // Below the divider, empty until the page fills it.
    QVBoxLayout *contentLayout() const { return m_contentLayout; }

    // The list form: a scroll area whose column holds what the page adds.
    void useListForm();
    QLabel *addIntro(const QString &text);
    QLabel *addSectionHeader(const QString &text);
    void addListWidget(QWidget *widget);
    void addListLayout(class QLayout *layout);
    void endList();
    QWidget *listColumn() const { return m_listColumn; }

    // A scroll area holding `column` for pages with a layout of their own.
    QScrollArea *makeScrollArea(QWidget *column);

private:
    SettingsTitleBar *const m_titleBar;
    QVBoxLayout *const m_contentLayout;
    QWidget *m_listColumn = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
};
