#include "voice/GgmlModelFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <ggml.h>

namespace {

using Kind = GgmlModelFile::Error::Kind;

constexpr quint32 ggmlMagic = 0x67676d6c;
constexpr qint32 maxDimension = 1 << 20;
constexpr quint32 maxTokenLength = 4096;
constexpr qint32 maxTensorNameLength = 1024;

// Sequential reads with the file's size as the bound; the first short read or
// implausible value ends the walk with its reason.
class Walker
{
public:
    explicit Walker(QFile &file)
        : m_file(file)
        , m_size(file.size())
    {
    }

    std::optional<Kind> failure;

    qint32 i32()
    {
        char buffer[4];
        if (!take(buffer, 4))
            return 0;
        return qFromLittleEndian<qint32>(buffer);
    }

    // A count or dimension that must lie in [low, high].
    qint32 bounded(qint32 low, qint32 high)
    {
        const qint32 value = i32();
        if (!failure && (value < low || value > high))
            failure = Kind::wrongFormat;
        return value;
    }

    void skip(qint64 bytes)
    {
        if (failure)
            return;
        if (bytes < 0 || m_file.pos() + bytes > m_size) {
            failure = Kind::truncated;
            return;
        }
        m_file.seek(m_file.pos() + bytes);
    }

    QByteArray bytes(qint64 count)
    {
        QByteArray out(count, '\0');
        if (!take(out.data(), count))
            return {};
        return out;
    }

    bool atEnd() const { return m_file.pos() == m_size; }

private:
    bool take(char *out, qint64 count)
    {
        if (failure)
            return false;
        if (m_file.pos() + count > m_size) {
            failure = Kind::truncated;
            return false;
        }
        if (m_file.read(out, count) != count) {
            failure = Kind::unreadable;
            return false;
        }
        return true;
    }

    QFile &m_file;
    qint64 m_size;
};

void skipVocabulary(Walker &walk)
{
    const qint32 count = walk.bounded(0, maxDimension);
    for (qint32 i = 0; i < count && !walk.failure; ++i) {
        const qint32 length = walk.i32();
        if (quint32(length) > maxTokenLength)
            walk.failure = walk.failure.value_or(Kind::wrongFormat);
        walk.skip(length);
    }
}

// Every tensor record must be whole and the last one must end the file.
void skipTensors(Walker &walk)
{
    int tensors = 0;
    while (!walk.failure && !walk.atEnd()) {
        const qint32 dims = walk.bounded(1, 4);
        const qint32 nameLength = walk.bounded(1, maxTensorNameLength);
        const qint32 type = walk.bounded(0, GGML_TYPE_COUNT - 1);
        if (walk.failure)
            return;
        const qint64 blockSize = ggml_blck_size(ggml_type(type));
        const qint64 typeSize = qint64(ggml_type_size(ggml_type(type)));
        if (blockSize <= 0 || typeSize <= 0) {
            walk.failure = Kind::wrongFormat;
            return;
        }
        qint64 elements = 1;
        for (qint32 d = 0; d < dims; ++d)
            elements *= walk.bounded(1, maxDimension * 64);
        if (walk.failure)
            return;
        if (elements % blockSize != 0 || elements > (qint64(1) << 36)) {
            walk.failure = Kind::wrongFormat;
            return;
        }
        walk.skip(nameLength);
        walk.skip(elements / blockSize * typeSize);
        ++tensors;
    }
    if (!walk.failure && tensors == 0)
        walk.failure = Kind::truncated;
}

void walkWhisper(Walker &walk)
{
    for (int i = 0; i < 11; ++i)
        walk.bounded(0, maxDimension);
    const qint64 mels = walk.bounded(0, 1 << 12);
    const qint64 bins = walk.bounded(0, 1 << 14);
    walk.skip(mels * bins * 4);
    skipVocabulary(walk);
    skipTensors(walk);
}

void walkParakeet(Walker &walk)
{
    qint32 durations = 0;
    for (int i = 0; i < 15; ++i) {
        const qint32 value = walk.bounded(0, maxDimension);
        if (i == 13)
            durations = value;
    }
    const qint64 mels = walk.bounded(0, 1 << 12);
    const qint64 bins = walk.bounded(0, 1 << 14);
    walk.skip(mels * bins * 4);
    walk.skip(qint64(walk.bounded(0, 1 << 16)) * 4); // analysis window
    walk.skip(qint64(durations) * 4);
    skipVocabulary(walk);
    skipTensors(walk);
}

} // namespace

QString GgmlModelFile::Error::description() const
{
    switch (kind) {
    case Kind::missing:
        return QStringLiteral("The model file %1 is missing.").arg(fileName);
    case Kind::unreadable:
        return QStringLiteral("The model file %1 could not be read.").arg(fileName);
    case Kind::wrongFormat:
        return QStringLiteral("The model file %1 is not a model this application can load.").arg(fileName);
    case Kind::truncated:
        return QStringLiteral("The model file %1 is incomplete. Download the model again.").arg(fileName);
    }
    return {};
}

std::expected<void, GgmlModelFile::Error> GgmlModelFile::check(const QString &path, Architecture architecture)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.exists())
        return std::unexpected(Error{Kind::missing, name});
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(Error{Kind::unreadable, name});

    Walker walk(file);
    const QByteArray magic = walk.bytes(4);
    if (walk.failure || qFromLittleEndian<quint32>(magic.constData()) != ggmlMagic)
        return std::unexpected(Error{Kind::wrongFormat, name});

    if (architecture == Architecture::whisper)
        walkWhisper(walk);
    else
        walkParakeet(walk);

    if (walk.failure)
        return std::unexpected(Error{*walk.failure, name});
    return {};
}

std::optional<QString> GgmlModelFile::findInFolder(const QString &folder)
{
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        return std::nullopt;
    return QDir(folder).filePath(files.first());
}
