#include "notes/SelectedMediaItem.h"

#include "model/ConsoleLine.h"

#include "notes/LinkPreviewUtil.h"
#include "notes/NoteWorkQueue.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QtConcurrent>

#include <limits>

std::optional<SelectedMediaItem> SelectedMediaItem::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        printConsoleLine(QStringLiteral("Failed to read file: ") + file.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        printConsoleLine(QStringLiteral("Failed to read file: ") + file.errorString());
        return std::nullopt;
    }

    SelectedMediaItem item;
    item.filename = QFileInfo(path).fileName();

    auto full = LinkPreviewUtil::downscaledJPEG(bytes, std::numeric_limits<int>::max(), fullQuality);
    auto preview = full ? LinkPreviewUtil::downscaledJPEG(bytes, previewPixelSize, previewQuality) : full;
    if (full && preview) {
        item.kind = Kind::image;
        item.contentType = QStringLiteral("image/jpeg");
        item.fullData = *full;
        item.previewData = *preview;
        return item;
    }

    // Not a picture we can re-encode: sent as the file it is.
    item.kind = Kind::file;
    item.fullData = bytes;
    // Only the name's extension counts, as for a file dropped from anywhere: the
    // bytes are not sniffed, and a name without one gets no type.
    if (!QFileInfo(item.filename).suffix().isEmpty()) {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(item.filename, QMimeDatabase::MatchExtension);
        if (type.isValid() && !type.isDefault())
            item.contentType = type.name();
    }
    return item;
}

QFuture<QList<SelectedMediaItem>> SelectedMediaItem::fromFiles(const QStringList &paths)
{
    return QtConcurrent::run(NoteWorkQueue::pool(), [paths] {
        QList<SelectedMediaItem> items;
        for (const QString &path : paths) {
            if (auto item = fromFile(path))
                items << *item;
        }
        return items;
    });
}
