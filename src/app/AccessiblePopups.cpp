#include "app/AccessiblePopups.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QApplication>
#include <QWidget>

namespace {

constexpr const char *exposedProperty = "accessibleAsWindow";

class ApplicationWithPopups : public QAccessibleApplication
{
public:
    int childCount() const override { return QAccessibleApplication::childCount() + int(shownPopups().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows)
            return QAccessibleApplication::child(index);
        const QList<QWidget *> popups = shownPopups();
        return index - windows < popups.size() ? QAccessible::queryAccessibleInterface(popups.at(index - windows))
                                               : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (const int index = QAccessibleApplication::indexOfChild(child); index >= 0)
            return index;
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        const int at = int(shownPopups().indexOf(static_cast<QWidget *>(child->object())));
        return at < 0 ? -1 : QAccessibleApplication::childCount() + at;
    }

private:
    static QList<QWidget *> shownPopups()
    {
        QList<QWidget *> popups;
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            if (window->isVisible() && window->windowType() == Qt::Popup && window->property(exposedProperty).toBool())
                popups.append(window);
        }
        return popups;
    }
};

QAccessibleInterface *applicationInterface(const QString &className, QObject *object)
{
    if (object && object == QCoreApplication::instance() && className == QLatin1String("QApplication"))
        return new ApplicationWithPopups;
    return nullptr;
}

} // namespace

void AccessiblePopups::install()
{
    QAccessible::installFactory(&applicationInterface);
}

void AccessiblePopups::expose(QWidget *popup)
{
    popup->setProperty(exposedProperty, true);
}
