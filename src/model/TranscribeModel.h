#pragma once

#include "model/RawEnum.h"

#include <QList>
#include <QString>

#include <optional>

enum class ParakeetModelVersion { v2, v3 };

template <>
struct RawEnumTraits<ParakeetModelVersion> {
    static constexpr std::array<std::pair<ParakeetModelVersion, const char *>, 2> table{{
        {ParakeetModelVersion::v2, "v2"},
        {ParakeetModelVersion::v3, "v3"},
    }};
};

enum class WhisperModelVariant {
    tiny,
    tinyEn,
    base,
    baseEn,
    small,
    smallEn,
    medium,
    mediumEn,
    largeV2,
    largeV2Turbo,
    largeV3,
    largev3Turbo,
};

template <>
struct RawEnumTraits<WhisperModelVariant> {
    static constexpr std::array<std::pair<WhisperModelVariant, const char *>, 12> table{{
        {WhisperModelVariant::tiny, "tiny"},
        {WhisperModelVariant::tinyEn, "tiny-en"},
        {WhisperModelVariant::base, "base"},
        {WhisperModelVariant::baseEn, "base-en"},
        {WhisperModelVariant::small, "small"},
        {WhisperModelVariant::smallEn, "small-en"},
        {WhisperModelVariant::medium, "medium"},
        {WhisperModelVariant::mediumEn, "medium-en"},
        {WhisperModelVariant::largeV2, "large-v2"},
        {WhisperModelVariant::largeV2Turbo, "large-v2-turbo"},
        {WhisperModelVariant::largeV3, "large-v3"},
        {WhisperModelVariant::largev3Turbo, "large-v3-turbo"},
    }};
};

// The variant's folder in the Whisper model repository. A fixed table: the
// English-only folders end in ".en" and large-v3-turbo has a dated name.
QString repositoryFolderName(WhisperModelVariant variant);

// Which engine runs a model, with the engine's own version or variant.
struct TranscribeModelType {
    enum class Kind { parakeet, whisper, appleIntelligence };

    Kind kind = Kind::appleIntelligence;
    ParakeetModelVersion version = ParakeetModelVersion::v2; // meaningful for parakeet only
    WhisperModelVariant variant = WhisperModelVariant::tiny; // meaningful for whisper only

    static TranscribeModelType parakeet(ParakeetModelVersion version);
    static TranscribeModelType whisper(WhisperModelVariant variant);
    static TranscribeModelType appleIntelligence();

    // "parakeet-v3", "whisper-large-v3-turbo", "apple-intelligence": the stable
    // model id, kept in user settings.
    QString modelID() const;

    friend bool operator==(const TranscribeModelType &a, const TranscribeModelType &b);
};

// One entry of the built-in speech-model catalogue. The catalogue holds the
// initial state; the model manager keeps copies with the live download state,
// folder and language. Equality is over every field; lists key on id.
struct TranscribeModel {
    struct DownloadState {
        enum class Kind { missing, checking, downloading, ready, failed, external };

        Kind kind = Kind::missing;
        QString message; // the user-facing message of failed

        static DownloadState missing() { return {Kind::missing, {}}; }
        static DownloadState checking() { return {Kind::checking, {}}; }
        static DownloadState downloading() { return {Kind::downloading, {}}; }
        static DownloadState ready() { return {Kind::ready, {}}; }
        static DownloadState failed(const QString &message) { return {Kind::failed, message}; }
        static DownloadState external() { return {Kind::external, {}}; }

        friend bool operator==(const DownloadState &a, const DownloadState &b)
        {
            return a.kind == b.kind && (a.kind != Kind::failed || a.message == b.message);
        }
    };

    QString id;
    QString displayName;
    QString summary;
    QString languages;
    TranscribeModelType type;
    DownloadState downloadState;
    std::optional<QString> modelFolderName;
    std::optional<QString> selectedLanguage;

    // The fifteen models in their fixed order; the first is the fallback model.
    static const QList<TranscribeModel> &catalog();
    // The Parakeet entries of the catalogue, in catalogue order.
    static QList<TranscribeModel> parakeetModels();

    friend bool operator==(const TranscribeModel &a, const TranscribeModel &b) = default;
};
