#include "model/AttachmentFileStore.h"

#include "model/Note.h"
#include "model/ProductFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// An owned file descriptor.
class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    Fd(Fd &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Fd &operator=(Fd &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

StoreError errnoError(const QString &what, int error)
{
    return fileSystemError(what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
}

// A link, or something that is not a folder, where a folder is expected.
bool isRefusal(int error)
{
    return error == ELOOP || error == ENOTDIR;
}

Result<Fd> openBase(const QString &base)
{
    // The base itself may be a link the user made; below it nothing is followed.
    Fd fd(::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return std::unexpected(errnoError(QStringLiteral("Cannot open the folder %1").arg(base), errno));
    return fd;
}

// Opens the folder at the components below the base, one at a time and never
// through a link; creates missing ones when asked.
Result<Fd> openFolder(const QString &base, const QStringList &components, bool create)
{
    auto current = openBase(base);
    if (!current)
        return current;
    Fd fd = std::move(*current);
    for (const QString &component : components) {
        const QByteArray name = QFile::encodeName(component);
        int next = ::openat(fd.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(fd.get(), name.constData(), 0755) != 0 && errno != EEXIST)
                return std::unexpected(errnoError(QStringLiteral("Cannot create the folder %1").arg(component), errno));
            next = ::openat(fd.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            if (isRefusal(errno))
                return std::unexpected(refused());
            return std::unexpected(errnoError(QStringLiteral("Cannot open the folder %1").arg(component), errno));
        }
        fd = Fd(next);
    }
    return fd;
}

bool writeAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Removes the entry in the folder: a file or link itself, a folder with its
// contents, each found through the open folder and never through a link.
void removeAt(int folderFd, const QByteArray &name)
{
    if (::unlinkat(folderFd, name.constData(), 0) == 0 || (errno != EISDIR && errno != EPERM))
        return;
    const int dirFd = ::openat(folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    QList<QByteArray> entries;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray child(entry->d_name);
        if (child != "." && child != "..")
            entries.append(child);
    }
    for (const QByteArray &child : entries)
        removeAt(::dirfd(dir), child);
    ::closedir(dir);
    ::unlinkat(folderFd, name.constData(), AT_REMOVEDIR);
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
    if (cleaned.toUtf8().size() <= maxComponentBytes)
        return cleaned;

    // Too long for a file name: the stem is cut, the extension (when it is a short
    // one) kept, and no character is split.
    QString extension;
    const qsizetype dot = cleaned.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && cleaned.size() - dot <= 16)
        extension = cleaned.mid(dot);
    QString stem = cleaned.left(cleaned.size() - extension.size());
    const qsizetype room = maxComponentBytes - extension.toUtf8().size();
    qsizetype bytes = 0;
    qsizetype keep = 0;
    while (keep < stem.size()) {
        const qsizetype width = stem.at(keep).isHighSurrogate() && keep + 1 < stem.size() ? 2 : 1;
        const qsizetype size = stem.mid(keep, width).toUtf8().size();
        if (bytes + size > room)
            break;
        bytes += size;
        keep += width;
    }
    return stem.left(keep) + extension;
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
        return std::unexpected(fileSystemError(
            QStringLiteral("Cannot create the folder %1: %2").arg(path, QString::fromLocal8Bit(error.message()))));
    return {};
}

Result<SavedFile> saveFile(const QByteArray &data, const QString &relativeFolder, const std::optional<QString> &fileName)
{
    const auto folder = resolve(relativeFolder);
    if (!folder)
        return std::unexpected(folder.error());

    const QString name = fileName ? *fileName : uuidText(QUuid::createUuid()) + QStringLiteral(".dat");
    if (!isOneComponent(name))
        return std::unexpected(refused());

    const QStringList components = folder->cleaned.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    auto dir = openFolder(folder->base, components, true);
    if (!dir)
        return std::unexpected(dir.error());

    // Written under a temporary name in the same folder, then renamed over the
    // target: a rename replaces a link at the target rather than writing through it.
    const QByteArray target = QFile::encodeName(name);
    const QByteArray temporary = ".tmp-" + QUuid::createUuid().toByteArray(QUuid::Id128);
    Fd file(::openat(dir->get(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.valid())
        return std::unexpected(errnoError(QStringLiteral("Cannot write %1").arg(name), errno));
    const bool written = writeAll(file.get(), data) && ::fsync(file.get()) == 0;
    const int writeError = errno;
    file.reset();
    if (!written) {
        ::unlinkat(dir->get(), temporary.constData(), 0);
        return std::unexpected(errnoError(QStringLiteral("Cannot write %1").arg(name), writeError));
    }
    if (::renameat(dir->get(), temporary.constData(), dir->get(), target.constData()) != 0) {
        const int renameError = errno;
        ::unlinkat(dir->get(), temporary.constData(), 0);
        return std::unexpected(errnoError(QStringLiteral("Cannot write %1").arg(name), renameError));
    }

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
    const auto resolved = resolve(relativePath);
    if (!resolved)
        return std::unexpected(resolved.error());
    QStringList components = resolved->cleaned.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty())
        return std::unexpected(refused());
    const QByteArray name = QFile::encodeName(components.takeLast());
    auto dir = openFolder(resolved->base, components, false);
    if (!dir)
        return std::unexpected(dir.error());
    Fd fd(::openat(dir->get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        if (errno == ELOOP)
            return std::unexpected(refused());
        return std::unexpected(errnoError(QStringLiteral("Cannot read %1").arg(relativePath), errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return std::unexpected(errnoError(QStringLiteral("Cannot read %1").arg(relativePath), errno));
    if (!S_ISREG(info.st_mode))
        return std::unexpected(fileSystemError(QStringLiteral("Cannot read %1: not a file").arg(relativePath)));
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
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
    QStringList components = resolved->cleaned.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QByteArray name = QFile::encodeName(components.takeLast());
    auto dir = openFolder(resolved->base, components, false);
    if (!dir)
        return;
    removeAt(dir->get(), name);
}

} // namespace AttachmentFileStore
