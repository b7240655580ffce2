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

// One transfer: the part file, the running digest and the promise to settle.
struct Transfer {
    ModelDownloadSource source;
    QString target;
    QFile part;
    QCryptographicHash hash;
    qint64 received = 0;
    std::optional<ModelDownloader::Error> writeError;
    QPromise<ModelDownloader::Result> promise;

    Transfer(const ModelDownloadSource &s, const QString &t)
        : source(s), target(t), part(t + QStringLiteral(".part")), hash(s.algorithm)
    {
    }

    void consume(QNetworkReply *reply)
    {
        if (!reply->isOpen())
            return;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty() || writeError)
            return;
        if (part.write(chunk) != chunk.size()) {
            writeError = ModelDownloader::Error{Kind::fileSystem, part.errorString()};
            reply->abort();
            return;
        }
        hash.addData(chunk);
        received += chunk.size();
    }

    void settle(const ModelDownloader::Result &result)
    {
        if (!result)
            part.remove();
        promise.addResult(result);
        promise.finish();
    }
};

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

QFuture<ModelDownloader::Result> ModelDownloader::download(const ModelDownloadSource &source, const QUrl &hubBaseURL,
                                                           const QString &folder, Progress progress)
{
    const QString target = QDir(folder).filePath(source.fileName);
    if (const auto running = m_inFlight.constFind(target); running != m_inFlight.constEnd())
        return *running;

    auto transfer = std::make_shared<Transfer>(source, target);
    transfer->promise.start();
    QFuture<Result> future = transfer->promise.future();

    if (folder.isEmpty()) {
        transfer->settle(std::unexpected(Error{Kind::fileSystem, QStringLiteral("no data folder is available")}));
        return future;
    }
    if (!QDir().mkpath(folder) || !transfer->part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        transfer->settle(std::unexpected(Error{Kind::fileSystem, transfer->part.errorString()}));
        return future;
    }

    QNetworkRequest request(source.url(hubBaseURL));
    request.setTransferTimeout(int(m_transferTimeout.count()));
    QNetworkReply *reply = m_network.get(request);
    m_inFlight.insert(target, future);

    connect(reply, &QNetworkReply::readyRead, this, [transfer, reply] { transfer->consume(reply); });
    if (progress) {
        connect(reply, &QNetworkReply::downloadProgress, this, [progress, size = source.size](qint64 received, qint64 total) {
            progress(received, total > 0 ? total : size);
        });
    }
    connect(reply, &QNetworkReply::finished, this, [this, transfer, reply] {
        reply->deleteLater();
        m_inFlight.remove(transfer->target);
        transfer->consume(reply);
        if (transfer->writeError)
            return transfer->settle(std::unexpected(*transfer->writeError));
        if (reply->error() != QNetworkReply::NoError)
            return transfer->settle(std::unexpected(networkError(reply)));
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200)
            return transfer->settle(std::unexpected(Error{Kind::httpStatus, QString::number(status)}));

        if (!transfer->part.flush())
            return transfer->settle(std::unexpected(Error{Kind::fileSystem, transfer->part.errorString()}));
        transfer->part.close();
        if (transfer->received != transfer->source.size
            || transfer->hash.result().toHex() != transfer->source.digest.toLower())
            return transfer->settle(std::unexpected(Error{Kind::validationFailed, {}}));

        QFile::remove(transfer->target);
        if (!transfer->part.rename(transfer->target))
            return transfer->settle(std::unexpected(Error{Kind::fileSystem, transfer->part.errorString()}));
        transfer->settle(transfer->target);
    });
    return future;
}
