#include "notes/SelectedMediaItem.h"

#include "model/ConsoleLine.h"

#include "notes/NoteWorkQueue.h"
#include "notes/previewhelper/PictureThumbnail.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QScopeGuard>
#include <QtConcurrent>

#include <cerrno>
#include <limits>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ReadError = SelectedMediaItem::ReadError;

std::optional<ReadError::Reason> refusal(const struct stat &info)
{
    if (S_ISDIR(info.st_mode))
        return ReadError::Reason::folder;
    if (!S_ISREG(info.st_mode))
        return ReadError::Reason::notAFile;
    if (info.st_size > SelectedMediaItem::maxFileBytes)
        return ReadError::Reason::tooLarge;
    return std::nullopt;
}

// The bytes of an open regular file, or the reason they are not given. The size
// measured before is only a hint: the file may have grown since.
std::expected<QByteArray, ReadError::Reason> readBounded(int fd, qint64 expectedSize, QString &detail)
{
    QByteArray bytes;
    // One byte more than expected, so that a file that grew shows without a second pass.
    bytes.resize(qsizetype(expectedSize) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > SelectedMediaItem::maxFileBytes)
                return std::unexpected(ReadError::Reason::tooLarge);
            bytes.resize(qsizetype(qMin<qint64>(qint64(bytes.size()) * 2, SelectedMediaItem::maxFileBytes + 1)));
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            detail = qt_error_string(errno);
            return std::unexpected(ReadError::Reason::unreadable);
        }
        if (got == 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
    return bytes;
}

std::expected<QByteArray, ReadError::Reason> readRegularFile(const QString &path, QString &detail)
{
    const QByteArray localPath = QFile::encodeName(path);
    // Looked at before any open: opening a pipe for reading waits for a writer,
    // and reading a device such as /dev/zero never ends.
    struct stat info {};
    if (::stat(localPath.constData(), &info) != 0) {
        detail = qt_error_string(errno);
        return std::unexpected(ReadError::Reason::unreadable);
    }
    if (const auto refused = refusal(info))
        return std::unexpected(*refused);

    // Non-blocking, and checked again once open, in case the path was replaced
    // by a pipe or a device in between.
    const int fd = ::open(localPath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        detail = qt_error_string(errno);
        return std::unexpected(ReadError::Reason::unreadable);
    }
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &info) != 0) {
        detail = qt_error_string(errno);
        return std::unexpected(ReadError::Reason::unreadable);
    }
    if (const auto refused = refusal(info))
        return std::unexpected(*refused);
    return readBounded(fd, info.st_size, detail);
}

} // namespace

QString SelectedMediaItem::ReadError::description() const
{
    switch (reason) {
    case Reason::folder:
        return QStringLiteral("“%1” is a folder, not a file.").arg(filename);
    case Reason::notAFile:
        return QStringLiteral("“%1” is not a file that can be attached (it is a device, a pipe or a socket).").arg(filename);
    case Reason::tooLarge:
        return QStringLiteral("“%1” is larger than %2 MB, the most a note can attach.")
            .arg(filename)
            .arg(maxFileBytes / 1'000'000);
    case Reason::unreadable:
        break;
    }
    if (detail.isEmpty())
        return QStringLiteral("“%1” could not be read.").arg(filename);
    return QStringLiteral("“%1” could not be read: %2.").arg(filename, detail);
}

std::expected<SelectedMediaItem, SelectedMediaItem::ReadError> SelectedMediaItem::fromFile(const QString &path)
{
    const QString filename = QFileInfo(path).fileName();
    QString detail;
    const auto bytes = readRegularFile(path, detail);
    if (!bytes) {
        const ReadError error{filename, bytes.error(), detail};
        printConsoleLine(QStringLiteral("Failed to read file: ") + error.description());
        return std::unexpected(error);
    }

    SelectedMediaItem item;
    item.filename = filename;
    item.sourcePath = path;

    auto full = PictureThumbnail::downscaledJPEG(*bytes, std::numeric_limits<int>::max(), fullQuality);
    auto preview = full ? PictureThumbnail::downscaledJPEG(*bytes, previewPixelSize, previewQuality) : full;
    if (full && preview) {
        item.kind = Kind::image;
        item.contentType = QStringLiteral("image/jpeg");
        item.fullData = *full;
        item.previewData = *preview;
        return item;
    }

    // Not a picture we can re-encode: sent as the file it is.
    item.kind = Kind::file;
    item.fullData = *bytes;
    // Only the name's extension counts, as for a file dropped from anywhere: the
    // bytes are not sniffed, and a name without one gets no type.
    if (!QFileInfo(item.filename).suffix().isEmpty()) {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(item.filename, QMimeDatabase::MatchExtension);
        if (type.isValid() && !type.isDefault())
            item.contentType = type.name();
    }
    return item;
}

SelectedMediaItem::ReadResult SelectedMediaItem::readFiles(const QStringList &paths, const std::function<bool()> &stopped)
{
    ReadResult result;
    for (const QString &path : paths) {
        if (stopped && stopped())
            break;
        // One file that cannot be taken in (a picture too large to decode in
        // the memory left) costs that file, not the others picked with it.
        std::expected<SelectedMediaItem, ReadError> item;
        try {
            item = fromFile(path);
        } catch (const std::bad_alloc &) {
            item = std::unexpected(ReadError{QFileInfo(path).fileName(), ReadError::Reason::unreadable,
                                             QStringLiteral("not enough memory")});
        }
        if (item)
            result.items << *item;
        else
            result.failures << item.error();
    }
    return result;
}

QFuture<SelectedMediaItem::ReadResult> SelectedMediaItem::fromFiles(const QStringList &paths)
{
    return QtConcurrent::run(NoteWorkQueue::pool(), [paths] { return readFiles(paths); });
}
