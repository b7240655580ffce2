#include "model/NoteBlobReader.h"

#include "model/StoreConnection.h"
#include "model/StoreTables.h"

#include <QHash>
#include <QThreadStorage>

namespace {

// The read-only connections of one thread, by store file. Closed when the thread
// ends; a thread that reads from many files (tests open many stores) keeps only
// the last few.
class ThreadConnections
{
public:
    static constexpr int kept = 4;

    StoreResult<StoreConnection *> connection(const QString &path)
    {
        if (const auto it = m_connections.constFind(path); it != m_connections.cend())
            return it->get();
        if (m_connections.size() >= kept)
            m_connections.clear();
        auto opened = StoreConnection::open(path, StoreConnection::Access::readOnly);
        if (!opened)
            return std::unexpected(opened.error());
        StoreConnection *connection = opened->get();
        m_connections.insert(path, std::shared_ptr<StoreConnection>(std::move(*opened)));
        return connection;
    }

private:
    QHash<QString, std::shared_ptr<StoreConnection>> m_connections;
};

QThreadStorage<ThreadConnections *> threadConnections;

ThreadConnections &connections()
{
    if (!threadConnections.hasLocalData())
        threadConnections.setLocalData(new ThreadConnections);
    return *threadConnections.localData();
}

} // namespace

NoteBlobReader::NoteBlobReader(QString storePath)
    : m_path(std::move(storePath))
{
}

StoreResult<NoteBlobs> NoteBlobReader::fetchNoteBlobs(const QUuid &id) const
{
    auto connection = connections().connection(m_path);
    if (!connection)
        return std::unexpected(connection.error());
    return read(**connection, id);
}

StoreResult<NoteBlobs> NoteBlobReader::read(StoreConnection &connection, const QUuid &id)
{
    NoteBlobs blobs;
    auto done = connection.select(
        QStringLiteral("SELECT \"imageDataArray\", \"imagePreviewDataArray\", \"linkImageData\" "
                       "FROM \"Note\" WHERE \"id\" = ?"),
        {uuidText(id)}, QStringLiteral("Cannot read the note's images"), [&](sqlite3_stmt *s) {
            StoreCodec::readSql(s, 0, blobs.imageDataArray);
            StoreCodec::readSql(s, 1, blobs.imagePreviewDataArray);
            StoreCodec::readSql(s, 2, blobs.linkImageData);
        });
    if (!done)
        return std::unexpected(done.error());
    return blobs;
}
