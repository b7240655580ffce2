#pragma once

#include "voice/ModelDownloadSource.h"

#include <QFuture>
#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>

// Fetches one model file from the hub into a folder. The bytes go to
// "<file>.part" first; only a file of the listed size and digest is renamed into
// place, anything else is deleted. Runs on the thread that owns it, through its
// event loop; a second request for the same file joins the one under way.
class ModelDownloader : public QObject
{
    Q_OBJECT
public:
    struct Error {
        enum class Kind {
            notManaged,
            hostNotFound,
            offline,
            timedOut,
            httpStatus,
            network,
            validationFailed,
            fileSystem,
            cancelled,
        };
        Kind kind;
        QString detail; // the network's or file system's own text; the status for httpStatus

        QString description() const;
        friend bool operator==(const Error &, const Error &) = default;
    };

    using Result = std::expected<QString, Error>; // the folder the file was placed in
    using Progress = std::function<void(qint64 received, qint64 total)>;

    explicit ModelDownloader(QObject *parent = nullptr);

    // Where the engines keep downloaded models: "models" in the product folder;
    // empty when the platform names no data location.
    static QString defaultModelsFolder();

    // The longest silence allowed while the transfer runs; 60 s unless set.
    void setTransferTimeout(std::chrono::milliseconds timeout);

    // A source whose digest the hub publishes has its listing read first; a file
    // the listing does not give a SHA-256 digest for fails validation.
    QFuture<Result> download(const ModelDownloadSource &source, const QUrl &hubBaseURL, const QString &folder,
                             Progress progress = {});

    // Stops every transfer into the folder; each one fails as cancelled and
    // leaves nothing behind.
    void cancel(const QString &folder);

private:
    struct Transfer;
    void fetchListing(const std::shared_ptr<Transfer> &transfer, const QUrl &hubBaseURL);
    void startTransfer(const std::shared_ptr<Transfer> &transfer, const QUrl &hubBaseURL);
    void settle(const std::shared_ptr<Transfer> &transfer, const Result &result);

    QNetworkAccessManager m_network;
    std::chrono::milliseconds m_transferTimeout{60000};
    QHash<QString, std::shared_ptr<Transfer>> m_inFlight; // by target path
};
