#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// Where a speech model's published ggml conversion is fetched from, and what the
// fetched file must be: its exact size and digest. Keyed by model id
// ("whisper-tiny", "parakeet-v3", ...).
struct ModelDownloadSource {
    QString modelId;
    QString repository; // on the model hub, "owner/name"
    QString fileName;
    qint64 size = 0;
    QCryptographicHash::Algorithm algorithm = QCryptographicHash::Sha1;
    QByteArray digest; // lower-case hex
    // The size and digest are not known in advance: the hub publishes them in the
    // file's metadata, which is read before the download (size and digest stay
    // empty here until then).
    bool digestFromHub = false;

    // The file's address under a hub base address (the hub's own layout,
    // which its mirrors share).
    QUrl url(const QUrl &hubBaseURL) const;
    // The hub's listing of the repository's files with their sizes and, for large
    // files, their SHA-256 digests.
    QUrl metadataURL(const QUrl &hubBaseURL) const;

    // This source with the size and digest taken from the hub's listing; absent
    // when the listing does not name the file with a SHA-256 digest.
    std::optional<ModelDownloadSource> resolvedFromListing(const QByteArray &listing) const;

    // A verified download of a hub-digest source keeps the digest it was checked
    // against beside the file ("<file>.sha256"), so a later check needs no network.
    QString digestRecordPath(const QString &folder) const;
    bool recordDigest(const QString &folder) const;
    // This source with the recorded size and digest; absent without a record.
    std::optional<ModelDownloadSource> withRecordedDigest(const QString &folder) const;

    // The built-in table. Only files whose size and digest we know are listed:
    // nothing is downloaded that cannot be checked.
    static const QList<ModelDownloadSource> &table();
    static std::optional<ModelDownloadSource> find(const QString &modelId,
                                                   const QList<ModelDownloadSource> &sources = table());

    // The hub base address: the setting "modelHubBaseURL" when it holds an
    // http(s) address, else the public hub.
    static QUrl hubBaseURL();
    static inline const QString hubBaseURLKey = QStringLiteral("modelHubBaseURL");
    static inline const QString publicHubURL = QStringLiteral("https://huggingface.co");
};
