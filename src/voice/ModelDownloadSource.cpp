#include "voice/ModelDownloadSource.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>

namespace {

// The ggml conversions published with whisper.cpp; digests are the SHA-1 sums
// that whisper.cpp lists for them. large-v2-turbo has no published conversion.
// The Parakeet v3 conversion is published in "ggml-org/parakeet-GGUF"; its
// digest is the SHA-256 the hub lists for the file. Parakeet v2 has no
// conversion and is used only when placed by hand.
const QString whisperRepository = QStringLiteral("ggerganov/whisper.cpp");

ModelDownloadSource whisper(const char *variant, const char *file, qint64 size, const char *sha1)
{
    return {QStringLiteral("whisper-") + QLatin1String(variant),
            whisperRepository,
            QString::fromLatin1(file),
            size,
            QCryptographicHash::Sha1,
            QByteArray(sha1)};
}

} // namespace

QUrl ModelDownloadSource::url(const QUrl &hubBaseURL) const
{
    QUrl result = hubBaseURL;
    QString path = result.path();
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    result.setPath(path + QLatin1Char('/') + repository + QStringLiteral("/resolve/main/") + fileName);
    return result;
}

QUrl ModelDownloadSource::metadataURL(const QUrl &hubBaseURL) const
{
    QUrl result = hubBaseURL;
    QString path = result.path();
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    result.setPath(path + QStringLiteral("/api/models/") + repository + QStringLiteral("/tree/main"));
    return result;
}

namespace {
bool isSha256Hex(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    return hex.match(text).hasMatch();
}
} // namespace

std::optional<ModelDownloadSource> ModelDownloadSource::resolvedFromListing(const QByteArray &listing) const
{
    const QJsonDocument document = QJsonDocument::fromJson(listing);
    if (!document.isArray())
        return std::nullopt;
    for (const QJsonValue &value : document.array()) {
        const QJsonObject entry = value.toObject();
        if (entry.value(QStringLiteral("path")).toString() != fileName)
            continue;
        const QJsonObject lfs = entry.value(QStringLiteral("lfs")).toObject();
        const QString oid = lfs.value(QStringLiteral("oid")).toString();
        const qint64 listedSize = lfs.value(QStringLiteral("size")).toInteger(-1);
        if (!isSha256Hex(oid) || listedSize <= 0)
            return std::nullopt;
        ModelDownloadSource resolved = *this;
        resolved.algorithm = QCryptographicHash::Sha256;
        resolved.digest = oid.toLatin1().toLower();
        resolved.size = listedSize;
        resolved.digestFromHub = false;
        return resolved;
    }
    return std::nullopt;
}

QString ModelDownloadSource::digestRecordPath(const QString &folder) const
{
    return QDir(folder).filePath(fileName + QStringLiteral(".sha256"));
}

bool ModelDownloadSource::recordDigest(const QString &folder) const
{
    QSaveFile record(digestRecordPath(folder));
    if (!record.open(QIODevice::WriteOnly))
        return false;
    record.write(digest.toLower() + ' ' + QByteArray::number(size) + '\n');
    return record.commit();
}

std::optional<ModelDownloadSource> ModelDownloadSource::withRecordedDigest(const QString &folder) const
{
    QFile record(digestRecordPath(folder));
    if (!record.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> parts = record.read(256).simplified().split(' ');
    bool sizeOk = false;
    const qint64 recordedSize = parts.value(1).toLongLong(&sizeOk);
    if (parts.size() != 2 || !isSha256Hex(QString::fromLatin1(parts.at(0))) || !sizeOk || recordedSize <= 0)
        return std::nullopt;
    ModelDownloadSource recorded = *this;
    recorded.algorithm = QCryptographicHash::Sha256;
    recorded.digest = parts.at(0).toLower();
    recorded.size = recordedSize;
    recorded.digestFromHub = false;
    return recorded;
}

const QList<ModelDownloadSource> &ModelDownloadSource::table()
{
    static const QList<ModelDownloadSource> sources = {
        whisper("tiny", "ggml-tiny.bin", 77691713, "bd577a113a864445d4c299885e0cb97d4ba92b5f"),
        whisper("tiny-en", "ggml-tiny.en.bin", 77704715, "c78c86eb1a8faa21b369bcd33207cc90d64ae9df"),
        whisper("base", "ggml-base.bin", 147951465, "465707469ff3a37a2b9b8d8f89f2f99de7299dac"),
        whisper("base-en", "ggml-base.en.bin", 147964211, "137c40403d78fd54d454da0f9bd998f78703390c"),
        whisper("small", "ggml-small.bin", 487601967, "55356645c2b361a969dfd0ef2c5a50d530afd8d5"),
        whisper("small-en", "ggml-small.en.bin", 487614201, "db8a495a91d927739e50b3fc1cc4c6b8f6c2d022"),
        whisper("medium", "ggml-medium.bin", 1533763059, "fd9727b6e1217c2f614f9b698455c4ffd82463b4"),
        whisper("medium-en", "ggml-medium.en.bin", 1533774781, "8c30f0e44ce9560643ebd10bbe50cd20eafd3723"),
        whisper("large-v2", "ggml-large-v2.bin", 3094623691, "0f4c8e34f21cf1a914c59d8b3ce882345ad349d6"),
        whisper("large-v3", "ggml-large-v3.bin", 3095033483, "ad82bf6a9043ceed055076d0fd39f5f186ff8062"),
        whisper("large-v3-turbo", "ggml-large-v3-turbo.bin", 1624555275, "4af2b29d7ec73d781377bfd1758ca957a807e941"),
        {QStringLiteral("parakeet-v3"),
         QStringLiteral("ggml-org/parakeet-GGUF"),
         QStringLiteral("parakeet-tdt-0.6b-v3-f16.bin"),
         0,
         QCryptographicHash::Sha256,
         {},
         true},
    };
    return sources;
}

std::optional<ModelDownloadSource> ModelDownloadSource::find(const QString &modelId,
                                                             const QList<ModelDownloadSource> &sources)
{
    for (const ModelDownloadSource &source : sources) {
        if (source.modelId == modelId)
            return source;
    }
    return std::nullopt;
}

QUrl ModelDownloadSource::hubBaseURL()
{
    const QUrl configured(QSettings().value(hubBaseURLKey).toString(), QUrl::StrictMode);
    if (configured.isValid()
        && (configured.scheme() == QLatin1String("https") || configured.scheme() == QLatin1String("http"))
        && !configured.host().isEmpty())
        return configured;
    return QUrl(publicHubURL);
}
