#pragma once

#include <QProxyStyle>

class QMenu;

// Menus whose checkable entries also carry an icon (a category's coloured tag):
// the chosen entry shows a check mark in a column of its own before the icon,
// where the base style would sink the icon into a pressed frame instead. An
// entry without an icon shows the mark alone, with no empty box beside the others.
class CheckMarkMenuStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // The menu's entries are drawn by a style the menu owns.
    static void apply(QMenu *menu);

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contentsSize,
                           const QWidget *widget = nullptr) const override;
};
