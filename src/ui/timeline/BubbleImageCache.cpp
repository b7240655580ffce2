#include "ui/timeline/BubbleImageCache.h"

#include "notes/ContentViewModel.h"

#include <QFuture>

BubbleImageCache::BubbleImageCache(ContentViewModel &content, qint64 maxBytes, QObject *parent)
    : QObject(parent), m_content(content), m_images(std::max<qint64>(1, maxBytes / 1024))
{
}

QImage BubbleImageCache::image(const QUuid &noteId, quint64 revision, int index, const QSize &target)
{
    const Key key{noteId, revision, index, target};
    if (const QImage *cached = m_images.object(key))
        return *cached;
    if (m_pending.contains(key) || isUndecodable(noteId, revision, index))
        return {};
    m_pending.insert(key);
    QFuture<QImage> future = index == linkThumbnail ? m_content.loadLinkThumbnail(noteId, target)
                                                    : m_content.loadNoteImage(noteId, index, target);
    future.then(this, [this, key](const QImage &decoded) {
        m_pending.remove(key);
        if (decoded.isNull()) {
            m_undecodable[NoteRevision{key.noteId, key.revision}].insert(key.index);
            emit imageUndecodable(key.noteId);
            return;
        }
        const qint64 cost = std::max<qint64>(1, decoded.sizeInBytes() / 1024);
        m_images.insert(key, new QImage(decoded), cost);
        emit imageReady(key.noteId);
    });
    return {};
}

bool BubbleImageCache::isUndecodable(const QUuid &noteId, quint64 revision, int index) const
{
    return m_undecodable.value(NoteRevision{noteId, revision}).contains(index);
}

QSet<int> BubbleImageCache::undecodable(const QUuid &noteId, quint64 revision) const
{
    return m_undecodable.value(NoteRevision{noteId, revision});
}
