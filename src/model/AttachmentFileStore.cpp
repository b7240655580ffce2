#include "model/AttachmentFileStore.h"

#include "model/Note.h"
#include "model/ProductFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QUuid>

#include <filesystem>
#include <system_error>

namespace AttachmentFileStore {

namespace {

StoreError refused()
{
    return {StoreError::Code::invalidRelativePath, {}};
}

StoreError fileSystemError(const QString &message)
{
    return {StoreError::Code::fileSystem, message};
}

// The path's components without empty ones and ".", joined by "/". Absent when
// a component is ".." or the text holds NUL: such a path is refused outright
// rather than guessed at.
std::optional<QString> cleanRelativePath(const QString &path)
{
    if (path.contains(QChar(0)))
        return std::nullopt;
    QStringList kept;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String(".."))
            return std::nullopt;
        kept.append(part);
    }
    return kept.join(QLatin1Char('/'));
}

bool isOneComponent(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool isSameOrBelow(const QString &canonicalPath, const QString &canonicalBase)
{
    return canonicalPath == canonicalBase || canonicalPath.startsWith(canonicalBase + QLatin1Char('/'));
}

// Whether the path, with every link on the way followed, stays inside the base.
// For a path that does not exist yet, its nearest existing ancestor decides,
// since whatever is created later is created below it. A dangling link resolves
// to nothing and so never counts as inside.
bool staysInside(const QString &path, const QString &canonicalBase)
{
    QFileInfo info(path);
    while (!info.exists() && !info.isSymLink()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath())
            return false;
        info = QFileInfo(parent);
    }
    const QString real = info.canonicalFilePath();
    return !real.isEmpty() && isSameOrBelow(real, canonicalBase);
}

struct ResolvedPath {
    QString base;
    QString canonicalBase;
    QString cleaned;
    QString absolute;
};

// Resolves a relative path below the base; an empty path names the base itself.
Result<ResolvedPath> resolve(const QString &relativePath)
{
    auto base = baseDirectory();
    if (!base)
        return std::unexpected(base.error());
    const auto cleaned = cleanRelativePath(relativePath);
    if (!cleaned)
        return std::unexpected(refused());
    const QString canonicalBase = QFileInfo(*base).canonicalFilePath();
    if (canonicalBase.isEmpty())
        return std::unexpected(fileSystemError(QStringLiteral("Cannot resolve the folder %1").arg(*base)));
    const QString absolute = cleaned->isEmpty() ? *base : *base + QLatin1Char('/') + *cleaned;
    return ResolvedPath{*base, canonicalBase, *cleaned, absolute};
}

} // namespace

QString StoreError::description() const
{
    switch (code) {
    case Code::unableToResolveBaseDirectory:
        return QStringLiteral("unableToResolveBaseDirectory");
    case Code::invalidRelativePath:
        return QStringLiteral("invalidRelativePath");
    case Code::fileSystem:
        break;
    }
    return message;
}

QString sanitizeComponent(const QString &name)
{
    QString cleaned = name;
    for (QChar &c : cleaned) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('\n')
            || c == QLatin1Char('\t') || c == QChar(0))
            c = QLatin1Char('-');
    }
    if (cleaned.isEmpty() || cleaned == QLatin1String(".") || cleaned == QLatin1String(".."))
        return QStringLiteral("file");
    return cleaned;
}

std::optional<QString> containerURL()
{
    return std::nullopt;
}

Result<QString> baseDirectory()
{
    // Without an iCloud container (always, here) the local folder is the base.
    const auto product = ProductFolder::path();
    if (!product)
        return std::unexpected(StoreError{StoreError::Code::unableToResolveBaseDirectory, {}});
    const QString base = QDir::cleanPath(*product + QStringLiteral("/files"));
    if (auto made = ensureDirectory(base); !made)
        return std::unexpected(made.error());
    return base;
}

Result<void> ensureDirectory(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink())
        return {};
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error)
        return std::unexpected(fileSystemError(QStringLiteral("Cannot create the folder %1: %2")
                                                   .arg(path, QString::fromLocal8Bit(error.message()))));
    return {};
}

Result<SavedFile> saveFile(const QByteArray &data, const QString &relativeFolder,
                           const std::optional<QString> &fileName)
{
    const auto folder = resolve(relativeFolder);
    if (!folder)
        return std::unexpected(folder.error());

    const QString name = fileName ? *fileName : uuidText(QUuid::createUuid()) + QStringLiteral(".dat");
    if (!isOneComponent(name))
        return std::unexpected(refused());

    // Checked before creating anything, so a link inside the base cannot make
    // the folder creation itself happen elsewhere.
    if (!staysInside(folder->absolute, folder->canonicalBase))
        return std::unexpected(refused());
    if (!QDir().mkpath(folder->absolute))
        return std::unexpected(fileSystemError(QStringLiteral("Cannot create the folder %1").arg(folder->absolute)));

    // QSaveFile writes through a link at the target, so the target is checked too.
    const QString target = folder->absolute + QLatin1Char('/') + name;
    if (!staysInside(target, folder->canonicalBase))
        return std::unexpected(refused());

    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(fileSystemError(file.errorString()));
    if (file.write(data) != data.size()) {
        const QString message = file.errorString();
        file.cancelWriting();
        return std::unexpected(fileSystemError(message));
    }
    if (!file.commit())
        return std::unexpected(fileSystemError(file.errorString()));

    const QString relativePath = folder->cleaned.isEmpty() ? name : folder->cleaned + QLatin1Char('/') + name;
    return SavedFile{relativePath, static_cast<qint64>(data.size())};
}

Result<QString> absolutePath(const QString &relativePath)
{
    const auto resolved = resolve(relativePath);
    if (!resolved)
        return std::unexpected(resolved.error());
    if (resolved->cleaned.isEmpty() || !staysInside(resolved->absolute, resolved->canonicalBase))
        return std::unexpected(refused());
    return resolved->absolute;
}

Result<QByteArray> readFile(const QString &relativePath)
{
    const auto path = absolutePath(relativePath);
    if (!path)
        return std::unexpected(path.error());
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(fileSystemError(file.errorString()));
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::unexpected(fileSystemError(file.errorString()));
    return data;
}

void removeItem(const QString &relativePath)
{
    const auto resolved = resolve(relativePath);
    // An empty path would name the base itself, with every note's files in it.
    if (!resolved || resolved->cleaned.isEmpty())
        return;
    const QFileInfo info(resolved->absolute);
    if (info.isSymLink()) {
        // The link lives in a folder that must itself be inside the base.
        if (staysInside(info.absolutePath(), resolved->canonicalBase))
            QFile::remove(resolved->absolute);
        return;
    }
    if (!info.exists() || !staysInside(resolved->absolute, resolved->canonicalBase))
        return;
    if (info.isDir())
        QDir(resolved->absolute).removeRecursively();
    else
        QFile::remove(resolved->absolute);
}

} // namespace AttachmentFileStore
