#pragma once

#include <QByteArray>
#include <QCache>
#include <QMutex>
#include <QString>

#include <optional>

// The process-wide cache of attachment file contents, keyed "original_" or
// "preview_" plus the relative path. Nothing on this platform trims it under
// memory pressure, so it is bounded by the total bytes it holds: inserting past
// the bound drops the least recently used entries, and a block larger than the
// whole bound is not kept. Safe to use from any thread.
class AttachmentDataCache
{
public:
    static constexpr qsizetype defaultMaxBytes = 256 * 1024 * 1024;

    explicit AttachmentDataCache(qsizetype maxBytes = defaultMaxBytes);

    static AttachmentDataCache &shared();

    std::optional<QByteArray> object(const QString &key);
    void insert(const QString &key, const QByteArray &data);
    bool contains(const QString &key) const;
    void clear();

    qsizetype maxBytes() const;
    void setMaxBytes(qsizetype maxBytes);
    qsizetype totalBytes() const;

private:
    mutable QMutex m_mutex;
    QCache<QString, QByteArray> m_cache;
};
