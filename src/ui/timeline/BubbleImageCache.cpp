#include "ui/timeline/BubbleImageCache.h"

#include "model/Later.h"
#include "model/Note.h"
#include "model/WhenFinished.h"
#include "notes/NotePictures.h"

#include <QFuture>
#include <QTimer>

#include <utility>

BubbleImageCache::BubbleImageCache(NotePictures &pictures, qint64 maxBytes, QObject *parent)
    : QObject(parent)
    , m_pictures(pictures)
    , m_images(std::max<qint64>(1, maxBytes / 1024))
{
}

BubbleImageCache::Picture BubbleImageCache::pictureAt(const Note &note, int index) const
{
    if (index != linkThumbnail) {
        if (const auto attachment = m_pictures.imageAttachmentId(note, index))
            return Picture{*attachment, 0, 0};
    }
    return Picture{note.id, m_pictures.pictureRevision(note.id), index};
}

QImage BubbleImageCache::image(const Note &note, int index, const QSize &target)
{
    const Key key{pictureAt(note, index), target};
    if (const QImage *cached = m_images.object(key))
        return *cached;
    if (m_pending.contains(key) || m_undecodable.contains(key.picture))
        return {};
    m_pending.insert(key);
    ++m_decodes;
    if (m_queued.isEmpty())
        Later::call(this, &BubbleImageCache::startQueued);
    m_queued.append(Queued{key, note, index});
    return {};
}

void BubbleImageCache::startQueued()
{
    const QList<Queued> queued = std::exchange(m_queued, {});
    for (const Queued &asked : queued) {
        const Key &key = asked.key;
        QFuture<QImage> future = asked.index == linkThumbnail
            ? m_pictures.loadLinkThumbnail(asked.note, key.target)
            : m_pictures.loadNoteImage(asked.note, asked.index, key.target);
        whenFinished(future, this, [this, key, noteId = asked.note.id, index = asked.index](const QImage &decoded) {
            if (!m_pending.remove(key))
                return;
            if (decoded.isNull()) {
                m_undecodable.insert(key.picture);
                m_undecodableAt[noteId].insert(index);
                emit imageUndecodable(noteId);
                return;
            }
            const qint64 cost = std::max<qint64>(1, decoded.sizeInBytes() / 1024);
            m_images.insert(key, new QImage(decoded), cost);
            emit imageReady(noteId);
        });
    }
}

void BubbleImageCache::forgetTarget(const QSize &target)
{
    for (const Key &key : m_images.keys()) {
        if (key.target == target)
            m_images.remove(key);
    }
    m_pending.removeIf([&](const Key &key) { return key.target == target; });
    m_queued.removeIf([&](const Queued &asked) { return asked.key.target == target; });
}

bool BubbleImageCache::isUndecodable(const Note &note, int index) const
{
    const auto at = m_undecodableAt.constFind(note.id);
    return at != m_undecodableAt.cend() && at->contains(index) && m_undecodable.contains(pictureAt(note, index));
}

QSet<int> BubbleImageCache::undecodable(const Note &note) const
{
    const auto at = m_undecodableAt.constFind(note.id);
    if (at == m_undecodableAt.cend())
        return {};
    // Positions whose picture has changed since (a new revision) are tried again.
    QSet<int> positions;
    for (const int index : *at) {
        if (m_undecodable.contains(pictureAt(note, index)))
            positions.insert(index);
    }
    return positions;
}
