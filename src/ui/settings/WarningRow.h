#pragma once

#include <QWidget>

class QLabel;

// A warning on a settings card: the triangle and its words beside it, wrapped.
// The triangle takes the theme's warning colour anew whenever the palette changes.
class WarningRow : public QWidget
{
    Q_OBJECT

public:
    WarningRow(const QString &text, const QMargins &margins, int iconSide, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void refreshIcon();

    QLabel *m_iconLabel;
    QLabel *m_textLabel;
    int m_iconSide;
};
