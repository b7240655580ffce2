#include "notes/NoteImageDecoder.h"

#include "notes/previewhelper/PictureThumbnail.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QThreadPool>

#include <algorithm>

namespace NoteImageDecoder {

QSize fittedSize(const QSize &size, const QSize &target)
{
    if (!target.isValid() || target.isEmpty() || !size.isValid())
        return size;
    if (size.width() <= target.width() && size.height() <= target.height())
        return size;
    return size.scaled(target, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage decode(QIODevice *device, const QSize &target)
{
    QImageReader reader(device);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    // A rotated picture is fitted as it will be shown.
    if (size.isValid() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        size.transpose();
    const QSize fitted = fittedSize(size, target);
    if (size.isValid() && fitted != size) {
        QSize scaled = fitted;
        if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
            scaled.transpose();
        reader.setScaledSize(scaled);
    }
    // Formats without scaled reads decode the whole picture first.
    PictureThumbnail::allowLargePicture(reader);
    QImage image = reader.read();
    if (image.isNull())
        return image;
    const QSize wanted = fittedSize(image.size(), target);
    if (wanted != image.size())
        image = image.scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage decodeBytes(const QByteArray &bytes, const QSize &target)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    return decode(&buffer, target);
}

QImage decodeFile(const QString &absolutePath, const QSize &target)
{
    QFile file(absolutePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decode(&file, target);
}

QImage decodeAttachment(const std::optional<QString> &previewPath, const QString &originalPath, const QSize &target)
{
    if (previewPath) {
        const QSize previewSize = QImageReader(*previewPath).size();
        const QSize originalSize = QImageReader(originalPath).size();
        const bool previewEnough = previewSize.isValid()
            && (!originalSize.isValid()
                || (target.isValid() && !target.isEmpty()
                    && fittedSize(originalSize, target).width() <= previewSize.width()
                    && fittedSize(originalSize, target).height() <= previewSize.height()));
        if (previewEnough) {
            QImage image = decodeFile(*previewPath, target);
            if (!image.isNull())
                return image;
        }
    }
    QImage image = decodeFile(originalPath, target);
    if (image.isNull() && previewPath)
        image = decodeFile(*previewPath, target);
    return image;
}

QThreadPool *pool()
{
    static QThreadPool threads;
    static const bool configured = [] {
        threads.setMaxThreadCount(2);
        threads.setObjectName(QStringLiteral("NoteImageDecoder"));
        return true;
    }();
    Q_UNUSED(configured);
    return &threads;
}

} // namespace NoteImageDecoder
