#include "voice/ModelDownloader.h"

#include "model/ProductFolder.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QPromise>

#include <memory>

namespace {

using Kind = ModelDownloader::Error::Kind;

ModelDownloader::Error networkError(QNetworkReply *reply)
{
    switch (reply->error()) {
    case QNetworkReply::HostNotFoundError:
        return {Kind::hostNotFound, reply->errorString()};
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return {Kind::offline, reply->errorString()};
    case QNetworkReply::OperationCanceledError: // the transfer time-out aborts the reply
    case QNetworkReply::TimeoutError:
        return {Kind::timedOut, reply->errorString()};
    default:
        break;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300)
        return {Kind::httpStatus, QString::number(status)};
    return {Kind::network, reply->errorString()};
}

} // namespace

QString ModelDownloader::Error::description() const
{
    switch (kind) {
    case Kind::notManaged:
        return QStringLiteral("This model does not support managed downloads inside the app.");
    case Kind::hostNotFound:
        return QStringLiteral("The model hub cannot be reached. Check your internet connection, or point the "
                              "model registry at a mirror, before downloading.");
    case Kind::offline:
        return QStringLiteral("You appear to be offline. Connect to the internet and try downloading again.");
    case Kind::timedOut:
        return QStringLiteral("Connection to the model registry timed out. Verify your proxy/VPN settings and retry.");
    case Kind::httpStatus:
        return QStringLiteral("The model registry answered with HTTP status %1.").arg(detail);
    case Kind::network:
        return detail;
    case Kind::validationFailed:
        return QStringLiteral("Downloaded assets could not be validated. Try again.");
    case Kind::fileSystem:
        return QStringLiteral("The model could not be saved: %1").arg(detail);
    case Kind::cancelled:
        return QStringLiteral("The download was cancelled.");
    }
    return {};
}

ModelDownloader::ModelDownloader(QObject *parent)
    : QObject(parent)
{
}

QString ModelDownloader::defaultModelsFolder()
{
    const std::optional<QString> product = ProductFolder::path();
    return product ? *product + QStringLiteral("/models") : QString();
}

void ModelDownloader::setTransferTimeout(std::chrono::milliseconds timeout)
{
    m_transferTimeout = timeout;
}

// One transfer: the part file, the running digest and the promise to settle.
struct ModelDownloader::Transfer {
    ModelDownloadSource source;
    QString folder;
    QString target;
    QFile part;
    std::optional<QCryptographicHash> hash;
    qint64 received = 0;
    std::optional<ModelDownloader::Error> writeError; // why the transfer was stopped early
    Progress progress;
    QPointer<QNetworkReply> reply;
    bool cancelled = false;
    const bool digestFromHub;
    QPromise<ModelDownloader::Result> promise;

    Transfer(const ModelDownloadSource &s, const QString &f, const QString &t, Progress p)
        : source(s)
        , folder(f)
        , target(t)
        , part(t + QStringLiteral(".part"))
        , progress(std::move(p))
        , digestFromHub(s.digestFromHub)
    {
    }

    void consume(QNetworkReply *data)
    {
        if (!data->isOpen())
            return;
        const QByteArray chunk = data->readAll();
        if (chunk.isEmpty() || writeError)
            return;
        // A file growing past its listed size is not the one listed: it is stopped
        // there rather than written to the disk whole and refused afterwards.
        if (source.size > 0 && received + chunk.size() > source.size) {
            writeError = ModelDownloader::Error{Kind::validationFailed, {}};
            data->abort();
            return;
        }
        if (part.write(chunk) != chunk.size()) {
            writeError = ModelDownloader::Error{Kind::fileSystem, part.errorString()};
            data->abort();
            return;
        }
        hash->addData(chunk);
        received += chunk.size();
    }
};

QFuture<ModelDownloader::Result> ModelDownloader::download(const ModelDownloadSource &source, const QUrl &hubBaseURL,
                                                           const QString &folder, Progress progress)
{
    const QString target = QDir(folder).filePath(source.fileName);
    if (const auto running = m_inFlight.constFind(target); running != m_inFlight.constEnd())
        return (*running)->promise.future();

    auto transfer = std::make_shared<Transfer>(source, folder, target, std::move(progress));
    transfer->promise.start();
    QFuture<Result> future = transfer->promise.future();

    if (folder.isEmpty()) {
        settle(transfer, std::unexpected(Error{Kind::fileSystem, QStringLiteral("no data folder is available")}));
        return future;
    }
    m_inFlight.insert(target, transfer);
    if (source.digestFromHub)
        fetchListing(transfer, hubBaseURL);
    else
        startTransfer(transfer, hubBaseURL);
    return future;
}

void ModelDownloader::cancel(const QString &folder)
{
    const QString cleanFolder = QDir::cleanPath(folder);
    const QList<std::shared_ptr<Transfer>> transfers = m_inFlight.values();
    for (const std::shared_ptr<Transfer> &transfer : transfers) {
        if (QDir::cleanPath(transfer->folder) != cleanFolder || transfer->cancelled)
            continue;
        transfer->cancelled = true;
        if (transfer->reply)
            transfer->reply->abort();
    }
}

void ModelDownloader::settle(const std::shared_ptr<Transfer> &transfer, const Result &result)
{
    if (m_inFlight.value(transfer->target) == transfer)
        m_inFlight.remove(transfer->target);
    if (transfer->part.isOpen())
        transfer->part.close();
    if (!result)
        transfer->part.remove();
    transfer->promise.addResult(result);
    transfer->promise.finish();
}

void ModelDownloader::fetchListing(const std::shared_ptr<Transfer> &transfer, const QUrl &hubBaseURL)
{
    QNetworkRequest request(transfer->source.metadataURL(hubBaseURL));
    request.setTransferTimeout(int(m_transferTimeout.count()));
    QNetworkReply *reply = m_network.get(request);
    transfer->reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, transfer, reply, hubBaseURL] {
        reply->deleteLater();
        if (transfer->cancelled)
            return settle(transfer, std::unexpected(Error{Kind::cancelled, {}}));
        if (reply->error() != QNetworkReply::NoError)
            return settle(transfer, std::unexpected(networkError(reply)));
        // A listing far beyond any repository's is not read.
        const std::optional<ModelDownloadSource> resolved = reply->bytesAvailable() <= 8 * 1024 * 1024
            ? transfer->source.resolvedFromListing(reply->readAll())
            : std::nullopt;
        if (!resolved)
            return settle(transfer, std::unexpected(Error{Kind::validationFailed, {}}));
        transfer->source = *resolved;
        startTransfer(transfer, hubBaseURL);
    });
}

void ModelDownloader::startTransfer(const std::shared_ptr<Transfer> &transfer, const QUrl &hubBaseURL)
{
    transfer->hash.emplace(transfer->source.algorithm);
    if (!QDir().mkpath(transfer->folder) || !transfer->part.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return settle(transfer, std::unexpected(Error{Kind::fileSystem, transfer->part.errorString()}));

    QNetworkRequest request(transfer->source.url(hubBaseURL));
    request.setTransferTimeout(int(m_transferTimeout.count()));
    QNetworkReply *reply = m_network.get(request);
    transfer->reply = reply;

    connect(reply, &QNetworkReply::readyRead, this, [transfer, reply] { transfer->consume(reply); });
    if (transfer->progress) {
        connect(reply, &QNetworkReply::downloadProgress, this,
                [progress = transfer->progress, size = transfer->source.size](qint64 received, qint64 total) {
                    progress(received, total > 0 ? total : size);
                });
    }
    connect(reply, &QNetworkReply::finished, this, [this, transfer, reply] {
        reply->deleteLater();
        transfer->consume(reply);
        if (transfer->cancelled)
            return settle(transfer, std::unexpected(Error{Kind::cancelled, {}}));
        if (transfer->writeError)
            return settle(transfer, std::unexpected(*transfer->writeError));
        if (reply->error() != QNetworkReply::NoError)
            return settle(transfer, std::unexpected(networkError(reply)));
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200)
            return settle(transfer, std::unexpected(Error{Kind::httpStatus, QString::number(status)}));

        if (!transfer->part.flush())
            return settle(transfer, std::unexpected(Error{Kind::fileSystem, transfer->part.errorString()}));
        transfer->part.close();
        if (transfer->received != transfer->source.size
            || transfer->hash->result().toHex() != transfer->source.digest.toLower())
            return settle(transfer, std::unexpected(Error{Kind::validationFailed, {}}));

        QFile::remove(transfer->target);
        if (!transfer->part.rename(transfer->target))
            return settle(transfer, std::unexpected(Error{Kind::fileSystem, transfer->part.errorString()}));
        if (transfer->digestFromHub && !transfer->source.recordDigest(transfer->folder)) {
            QFile::remove(transfer->target);
            return settle(
                transfer,
                std::unexpected(Error{Kind::fileSystem, QStringLiteral("the digest record could not be written")}));
        }
        settle(transfer, transfer->folder);
    });
}
