#include "model/Category.h"

Category::Category(QString name, QString color)
    : name(std::move(name))
    , color(std::move(color))
    , inputModeRawValue(QStringLiteral("note"))
    , stickToTop(false)
{
}
