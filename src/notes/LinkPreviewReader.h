#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// What reads the bytes a link's server sent, for one link: a page's texts and
// the addresses of its pictures, then pictures' pixels, one request at a time.
// A page's bytes may turn a parser's or a decoder's fault into code; the
// application's reader is a helper process that holds nothing and reaches
// nothing (LinkPreviewHelpers), and everything it answers is data to check.
class LinkPreviewReader
{
public:
    struct Page {
        std::optional<QString> title;
        std::optional<QString> description;
        QList<QUrl> pictures; // in the order to try them
    };
    // Nothing: the reader failed and will give nothing more for this link.
    using PageRead = std::function<void(std::optional<Page>)>;
    // The pixels, at most thumbnailPixelSize a side, opaque; a null image when
    // the bytes are no picture it reads; nothing when the reader failed and will
    // give nothing more for this link.
    using PictureRead = std::function<void(std::optional<QImage>)>;

    virtual ~LinkPreviewReader() = default;
    // Each calls `done` once, on the caller's thread, never once the reader is gone.
    virtual void readPage(const QByteArray &body, const QByteArray &contentType, const QUrl &url, PageRead done) = 0;
    virtual void readPicture(const QByteArray &body, qint64 maxPicturePixels, PictureRead done) = 0;
    // Ends the reading now, with no answer to what it was asked, and says how it
    // went before this returns. Also when the reader goes.
    virtual void end() = 0;
    // Told true while the reader waits for a place to read in, behind other
    // links' reading, and false once it reads: that wait is not this link's
    // time. A reader that never waits never tells.
    using Waiting = std::function<void(bool)>;
    virtual void setWaiting(Waiting waiting) { (void)waiting; }
};
