#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// The bar above every settings page: the page's title at the left and a Close
// button, shown as its symbol only, at the right.
class SettingsTitleBar : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsTitleBar(const QString &title, QWidget *parent = nullptr);

    QString title() const;

signals:
    void closeRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildLayout();
    void refreshIcon();

    QLabel *const m_titleLabel;
    QToolButton *const m_closeButton;
};
