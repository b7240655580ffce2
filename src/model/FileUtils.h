#pragma once

#include <QString>

#include <expected>

// The application data folder: "data" in the product folder, with named
// subfolders such as "log" and "recordings". Folders are created on demand.
namespace FileUtils {

struct Error {
    QString domain;
    int code = 0;
    QString message;

    QString description() const { return message; }
};

// Domain "AppSupport", code 1: no data location to put the product folder in.
inline constexpr int noAppSupportDirectory = 1;

std::expected<QString, Error> appDataDirectory();
std::expected<QString, Error> appDataSubdirectory(const QString &name);

} // namespace FileUtils
