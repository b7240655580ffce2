#include "model/TranscribeModel.h"

QString repositoryFolderName(WhisperModelVariant variant)
{
    switch (variant) {
    case WhisperModelVariant::tiny:
        return QStringLiteral("openai_whisper-tiny");
    case WhisperModelVariant::tinyEn:
        return QStringLiteral("openai_whisper-tiny.en");
    case WhisperModelVariant::base:
        return QStringLiteral("openai_whisper-base");
    case WhisperModelVariant::baseEn:
        return QStringLiteral("openai_whisper-base.en");
    case WhisperModelVariant::small:
        return QStringLiteral("openai_whisper-small");
    case WhisperModelVariant::smallEn:
        return QStringLiteral("openai_whisper-small.en");
    case WhisperModelVariant::medium:
        return QStringLiteral("openai_whisper-medium");
    case WhisperModelVariant::mediumEn:
        return QStringLiteral("openai_whisper-medium.en");
    case WhisperModelVariant::largeV2:
        return QStringLiteral("openai_whisper-large-v2");
    case WhisperModelVariant::largeV2Turbo:
        return QStringLiteral("openai_whisper-large-v2-turbo");
    case WhisperModelVariant::largeV3:
        return QStringLiteral("openai_whisper-large-v3");
    case WhisperModelVariant::largev3Turbo:
        return QStringLiteral("openai_whisper-large-v3-v20240930");
    }
    return {};
}

TranscribeModelType TranscribeModelType::parakeet(ParakeetModelVersion version)
{
    TranscribeModelType type;
    type.kind = Kind::parakeet;
    type.version = version;
    return type;
}

TranscribeModelType TranscribeModelType::whisper(WhisperModelVariant variant)
{
    TranscribeModelType type;
    type.kind = Kind::whisper;
    type.variant = variant;
    return type;
}

TranscribeModelType TranscribeModelType::appleIntelligence()
{
    return {};
}

QString TranscribeModelType::modelID() const
{
    switch (kind) {
    case Kind::parakeet:
        return QStringLiteral("parakeet-") + toRawValue(version);
    case Kind::whisper:
        return QStringLiteral("whisper-") + toRawValue(variant);
    case Kind::appleIntelligence:
        break;
    }
    return QStringLiteral("apple-intelligence");
}

bool operator==(const TranscribeModelType &a, const TranscribeModelType &b)
{
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case TranscribeModelType::Kind::parakeet:
        return a.version == b.version;
    case TranscribeModelType::Kind::whisper:
        return a.variant == b.variant;
    case TranscribeModelType::Kind::appleIntelligence:
        break;
    }
    return true;
}

namespace {

TranscribeModel entry(const char *displayName, const char *summary, const char *languages, TranscribeModelType type,
                      TranscribeModel::DownloadState state)
{
    return {type.modelID(),
            QString::fromUtf8(displayName),
            QString::fromUtf8(summary),
            QString::fromUtf8(languages),
            type,
            state,
            std::nullopt,
            std::nullopt};
}

QList<TranscribeModel> buildCatalog()
{
    using State = TranscribeModel::DownloadState;
    using Type = TranscribeModelType;
    using W = WhisperModelVariant;
    return {
        entry("Apple Intelligence", "Not available on this computer: Apple Intelligence runs only on Apple's own systems.",
              "System language", Type::appleIntelligence(), State::external()),
        entry("Parakeet v2", "English-only model tuned for high recall and punctuation accuracy.", "English",
              Type::parakeet(ParakeetModelVersion::v2), State::missing()),
        entry("Parakeet v3", "Multilingual transcription across 25 European languages.", "25 EU languages",
              Type::parakeet(ParakeetModelVersion::v3), State::missing()),
        entry("Whisper Tiny", "Smallest model for demo or test purposes only.", "Multilingual", Type::whisper(W::tiny),
              State::missing()),
        entry("Whisper Tiny (English)", "English-only tiny model for demo or test purposes only.", "English",
              Type::whisper(W::tinyEn), State::missing()),
        entry("Whisper Base", "Good balance between speed and accuracy for general use.", "Multilingual",
              Type::whisper(W::base), State::missing()),
        entry("Whisper Base (English)", "English-only base model for improved accuracy.", "English",
              Type::whisper(W::baseEn), State::missing()),
        entry("Whisper Small", "Better accuracy with moderate speed, suitable for most use cases.", "Multilingual",
              Type::whisper(W::small), State::missing()),
        entry("Whisper Small (English)", "English-only small model with enhanced accuracy.", "English",
              Type::whisper(W::smallEn), State::missing()),
        entry("Whisper Medium", "High accuracy with reasonable speed for professional use.", "Multilingual",
              Type::whisper(W::medium), State::missing()),
        entry("Whisper Medium (English)", "English-only medium model for best accuracy.", "English",
              Type::whisper(W::mediumEn), State::missing()),
        entry("Whisper Large v2", "Improved large model with better multilingual support.", "Multilingual",
              Type::whisper(W::largeV2), State::missing()),
        entry("Whisper Large v2 Turbo", "Faster version of large-v2 with optimized performance.", "Multilingual",
              Type::whisper(W::largeV2Turbo), State::missing()),
        entry("Whisper Large v3", "Latest large model with state-of-the-art accuracy.", "Multilingual",
              Type::whisper(W::largeV3), State::missing()),
        entry("Whisper Large v3 Turbo", "Optimized version of large-v3 with improved speed and performance.",
              "Multilingual", Type::whisper(W::largev3Turbo), State::missing()),
    };
}

} // namespace

const QList<TranscribeModel> &TranscribeModel::catalog()
{
    static const QList<TranscribeModel> models = buildCatalog();
    return models;
}

QList<TranscribeModel> TranscribeModel::parakeetModels()
{
    QList<TranscribeModel> models;
    for (const TranscribeModel &model : catalog()) {
        if (model.type.kind == TranscribeModelType::Kind::parakeet)
            models.append(model);
    }
    return models;
}
