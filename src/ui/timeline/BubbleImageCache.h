#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QUuid>

#include "model/Note.h"

class NotePictures;

// Decoded pictures of the bubbles (grid cells, single images, link thumbnails),
// keyed by picture and target size: an image attachment by its id, an inline
// picture or a link thumbnail by its note, position and picture revision. So an
// edit, a comment or a new category keeps what was decoded. A miss asks for a
// read and decode off the GUI thread through the picture service and returns a
// null image; the finished decode lands here and imageReady() repaints its row.
// The decodes a paint asks for start once that paint is over, so that the paint
// neither starts threads nor shares the processors with them.
// Bounded by the bytes of the decoded pixels; an undecodable picture is
// remembered so it is not decoded again.
class BubbleImageCache : public QObject
{
    Q_OBJECT

public:
    // The link thumbnail's position.
    static constexpr int linkThumbnail = -1;

    explicit BubbleImageCache(NotePictures &pictures, qint64 maxBytes = 96ll * 1024 * 1024, QObject *parent = nullptr);

    // Asked with the note the cell shows, which names its pictures.
    QImage image(const Note &note, int index, const QSize &target);
    bool isUndecodable(const Note &note, int index) const;
    // The positions of the note's pictures that could not be decoded.
    QSet<int> undecodable(const Note &note) const;
    // The pictures decoded at this size leave the cache, and decodes of them
    // still running are not kept: the screen that showed them at that size has
    // closed, and the cache is shared with screens that stay.
    void forgetTarget(const QSize &target);
    // Decodes asked for and not landed yet, started or not.
    int pendingCount() const { return int(m_pending.size()); }
    // Decodes asked for so far.
    int decodeCount() const { return m_decodes; }
    // Decodes asked for that wait for the turn that asked to end.
    int queuedCount() const { return int(m_queued.size()); }

signals:
    void imageReady(const QUuid &noteId);
    // A picture could not be decoded: the note's grid loses that cell.
    void imageUndecodable(const QUuid &noteId);

private:
    // One picture, whatever size it is decoded at.
    struct Picture {
        QUuid owner; // the attachment, or the note of an inline or link picture
        quint64 revision = 0; // the note's picture revision; 0 for an attachment
        int index = 0; // inline position or linkThumbnail; 0 for an attachment
        friend bool operator==(const Picture &, const Picture &) = default;
        friend size_t qHash(const Picture &k, size_t seed = 0)
        {
            return qHashMulti(seed, k.owner, k.revision, k.index);
        }
    };
    struct Key {
        Picture picture;
        QSize target;
        friend bool operator==(const Key &, const Key &) = default;
        friend size_t qHash(const Key &k, size_t seed = 0)
        {
            return qHashMulti(seed, k.picture, k.target.width(), k.target.height());
        }
    };

    // A decode asked for, with the note that names its picture.
    struct Queued {
        Key key;
        Note note;
        int index = 0;
    };

    Picture pictureAt(const Note &note, int index) const;
    void startQueued();

    NotePictures &m_pictures;
    QCache<Key, QImage> m_images;
    QSet<Key> m_pending;
    QList<Queued> m_queued;
    QSet<Picture> m_undecodable;
    // The notes with an undecodable picture, and at which positions.
    QHash<QUuid, QSet<int>> m_undecodableAt;
    int m_decodes = 0;
};
