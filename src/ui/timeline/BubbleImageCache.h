#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QUuid>

class ContentViewModel;

// Decoded pictures of the bubbles (grid cells, single images, link thumbnails),
// keyed by note, revision, position and target size. A miss starts a decode off
// the GUI thread through the timeline store and returns a null image; the
// finished decode lands here and imageReady() repaints its row. Bounded by the
// bytes of the decoded pixels; an undecodable picture is remembered so it is not
// decoded again for the same revision.
class BubbleImageCache : public QObject
{
    Q_OBJECT

public:
    // The link thumbnail's position.
    static constexpr int linkThumbnail = -1;

    explicit BubbleImageCache(ContentViewModel &content, qint64 maxBytes = 96ll * 1024 * 1024,
                              QObject *parent = nullptr);

    QImage image(const QUuid &noteId, quint64 revision, int index, const QSize &target);
    bool isUndecodable(const QUuid &noteId, quint64 revision, int index) const;
    QSet<int> undecodable(const QUuid &noteId, quint64 revision) const;
    int pendingCount() const { return int(m_pending.size()); }

signals:
    void imageReady(const QUuid &noteId);
    // A picture could not be decoded: the note's grid loses that cell.
    void imageUndecodable(const QUuid &noteId);

private:
    struct Key {
        QUuid noteId;
        quint64 revision;
        int index;
        QSize target;
        friend bool operator==(const Key &, const Key &) = default;
        friend size_t qHash(const Key &k, size_t seed = 0)
        {
            return qHashMulti(seed, k.noteId, k.revision, k.index, k.target.width(), k.target.height());
        }
    };
    struct NoteRevision {
        QUuid noteId;
        quint64 revision;
        friend bool operator==(const NoteRevision &, const NoteRevision &) = default;
        friend size_t qHash(const NoteRevision &k, size_t seed = 0) { return qHashMulti(seed, k.noteId, k.revision); }
    };

    ContentViewModel &m_content;
    QCache<Key, QImage> m_images;
    QSet<Key> m_pending;
    QHash<NoteRevision, QSet<int>> m_undecodable;
};
