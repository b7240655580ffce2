#pragma once

#include <QString>

// The application's version and build number as the build recorded them,
// "Unknown" when the build left them out.
namespace Bundle {

QString appVersion();
QString buildNumber();

// A recorded value, or "Unknown" when it is absent or empty.
QString infoText(const char *value);

} // namespace Bundle
