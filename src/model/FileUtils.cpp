#include "model/FileUtils.h"

#include "model/ProductFolder.h"

#include <QDir>
#include <QFile>

#include <filesystem>
#include <system_error>

namespace FileUtils {

namespace {

// Creates the folder and its parents; an existing folder is no error, anything
// else at the path is.
std::expected<QString, Error> makeFolder(const QString &path)
{
    std::error_code error;
    const std::filesystem::path native(QFile::encodeName(path).toStdString());
    std::filesystem::create_directories(native, error);
    if (!error && !std::filesystem::is_directory(native, error) && !error)
        error = std::make_error_code(std::errc::not_a_directory);
    if (error)
        return std::unexpected(
            Error{QStringLiteral("FileSystem"), error.value(),
                  QStringLiteral("Cannot create the folder %1: %2").arg(path, QString::fromLocal8Bit(error.message()))});
    return path;
}

} // namespace

std::expected<QString, Error> appDataDirectory()
{
    const auto product = ProductFolder::path();
    if (!product)
        return std::unexpected(Error{QStringLiteral("AppSupport"), noAppSupportDirectory,
                                     QStringLiteral("The folder for application data (XDG_DATA_HOME) was not found")});
    return makeFolder(QDir::cleanPath(*product + QStringLiteral("/data")));
}

std::expected<QString, Error> appDataSubdirectory(const QString &name)
{
    const auto data = appDataDirectory();
    if (!data)
        return data;
    return makeFolder(QDir::cleanPath(*data + QLatin1Char('/') + name));
}

} // namespace FileUtils
