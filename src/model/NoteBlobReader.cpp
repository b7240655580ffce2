#include "model/NoteBlobReader.h"

#include "model/StoreTables.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThreadStorage>

#include <atomic>

namespace {

// The read-only connections of one thread, by store file. Closed when the thread
// ends; a thread that reads from many files (tests open many stores) keeps only
// the last few.
class ThreadConnections
{
public:
    static constexpr int kept = 4;

    ~ThreadConnections()
    {
        for (const QString &name : std::as_const(m_names))
            drop(name);
    }

    StoreResult<QSqlDatabase> connection(const QString &path)
    {
        if (const auto it = m_names.constFind(path); it != m_names.cend())
            return QSqlDatabase::database(*it, false);
        if (m_names.size() >= kept) {
            for (const QString &name : std::as_const(m_names))
                drop(name);
            m_names.clear();
        }
        static std::atomic<int> counter = 0;
        const QString name = QStringLiteral("quillovane-blob-reader-%1").arg(++counter);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (!db.open()) {
                const QString text = db.lastError().text();
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(name);
                return std::unexpected(StoreError{QStringLiteral("Cannot open the store file: ") + text});
            }
        }
        m_names.insert(path, name);
        return QSqlDatabase::database(name, false);
    }

private:
    static void drop(const QString &name)
    {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    QHash<QString, QString> m_names;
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
    const QString what = QStringLiteral("Cannot read the note's images");
    auto db = connections().connection(m_path);
    if (!db)
        return std::unexpected(db.error());
    QSqlQuery query(*db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT \"imageDataArray\", \"imagePreviewDataArray\", \"linkImageData\" "
                                      "FROM \"Note\" WHERE \"id\" = ?")))
        return std::unexpected(StoreError{what + QStringLiteral(": ") + query.lastError().text()});
    query.addBindValue(uuidText(id));
    if (!query.exec())
        return std::unexpected(StoreError{what + QStringLiteral(": ") + query.lastError().text()});
    NoteBlobs blobs;
    if (query.next()) {
        const auto list = [&](int column) -> std::optional<QList<QByteArray>> {
            const QVariant value = query.value(column);
            if (value.isNull())
                return std::nullopt;
            return StoreCodec::decodeList(value.toByteArray());
        };
        blobs.imageDataArray = list(0);
        blobs.imagePreviewDataArray = list(1);
        if (const QVariant link = query.value(2); !link.isNull())
            blobs.linkImageData = link.toByteArray();
    } else if (query.lastError().isValid()) {
        return std::unexpected(StoreError{what + QStringLiteral(": ") + query.lastError().text()});
    }
    return blobs;
}
