#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The locales the on-device speech analyser offers: (code, display name).
namespace OnDeviceLocales {

// Sorted by display name, by code point rather than the user's collation, so
// the order is the same everywhere.
QList<QPair<QString, QString>> sorted();

} // namespace OnDeviceLocales
