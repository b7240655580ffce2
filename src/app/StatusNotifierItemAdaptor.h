#pragma once

#include "app/StatusNotifierItem.h"

#include <QDBusAbstractAdaptor>

// What the panel reads of the item and how it clicks it, under the names the
// StatusNotifierItem interface gives them. The item has no menu: a click
// (Activate) opens the popup, which holds "Open Quillovane" and "Quit".
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(StatusNotifierPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(StatusNotifierToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)

public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem *item);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return m_item->id(); }
    QString title() const { return m_item->title(); }
    QString status() const { return QStringLiteral("Active"); }
    // The pictures are the application's own, not a theme's: an empty name
    // tells the panel to draw IconPixmap.
    QString iconName() const { return {}; }
    StatusNotifierPixmaps iconPixmap() const { return m_item->iconPixmaps(); }
    StatusNotifierToolTip toolTip() const { return m_item->toolTip(); }
    bool itemIsMenu() const { return false; }

public slots:
    void Activate(int x, int y);

signals:
    void NewIcon();
    void NewToolTip();

private:
    StatusNotifierItem *m_item;
};
