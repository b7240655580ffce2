#include "model/AttachmentDataCache.h"

#include <QMutexLocker>

AttachmentDataCache::AttachmentDataCache(qsizetype maxBytes)
    : m_cache(maxBytes)
{
}

AttachmentDataCache &AttachmentDataCache::shared()
{
    static AttachmentDataCache cache;
    return cache;
}

std::optional<QByteArray> AttachmentDataCache::object(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    // object() also marks the entry as recently used.
    if (const QByteArray *data = m_cache.object(key))
        return *data;
    return std::nullopt;
}

void AttachmentDataCache::insert(const QString &key, const QByteArray &data)
{
    QMutexLocker lock(&m_mutex);
    m_cache.insert(key, new QByteArray(data), data.size());
}

bool AttachmentDataCache::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_cache.contains(key);
}

void AttachmentDataCache::clear()
{
    QMutexLocker lock(&m_mutex);
    m_cache.clear();
}

qsizetype AttachmentDataCache::maxBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_cache.maxCost();
}

void AttachmentDataCache::setMaxBytes(qsizetype maxBytes)
{
    QMutexLocker lock(&m_mutex);
    m_cache.setMaxCost(maxBytes);
}

qsizetype AttachmentDataCache::totalBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_cache.totalCost();
}
