#include "model/Bundle.h"

// Both come from the build (see this folder's CMakeLists.txt).
#ifndef QUILLOVANE_VERSION
#define QUILLOVANE_VERSION nullptr
#endif
#ifndef QUILLOVANE_BUILD_NUMBER
#define QUILLOVANE_BUILD_NUMBER nullptr
#endif

namespace Bundle {

QString infoText(const char *value)
{
    if (!value || !*value)
        return QStringLiteral("Unknown");
    return QString::fromUtf8(value);
}

QString appVersion()
{
    return infoText(QUILLOVANE_VERSION);
}

QString buildNumber()
{
    return infoText(QUILLOVANE_BUILD_NUMBER);
}

} // namespace Bundle
