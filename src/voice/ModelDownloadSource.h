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

    // The file's address under a hub base address (the hub's own layout,
    // which its mirrors share).
    QUrl url(const QUrl &hubBaseURL) const;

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
