#include "model/ProductFolder.h"

#include <QStandardPaths>

namespace ProductFolder {

std::optional<QString> path()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return std::nullopt;
    return base + QLatin1Char('/') + QLatin1String(name);
}

} // namespace ProductFolder
