#pragma once

#include "model/TranscribeModel.h"
#include "voice/SystemLog.h"
#include "voice/TranscribeServing.h"

#include <QObject>
#include <QPointer>

#include <optional>

class OnDeviceTranscribeService;
class ParakeetTranscribeService;
class TranscribeModelsViewModel;
class VoiceSettings;
class WhisperTranscribeService;

// The one TranscribeServing: finds the speech model chosen as default and hands
// the recording to that model's engine. Every failure, its own or an engine's,
// comes back as a failed result. It reads the manager and the settings on the
// GUI thread, where it is called; the engines run inference on their own threads.
class TranscribeServiceRouter : public QObject, public TranscribeServing
{
    Q_OBJECT
public:
    // The engines calls go to; unset ones are the process-wide engines.
    struct Engines {
        WhisperTranscribeService *whisper = nullptr;
        ParakeetTranscribeService *parakeet = nullptr;
        OnDeviceTranscribeService *onDevice = nullptr;
    };

    static inline const QString noModelConfiguredText = QStringLiteral(
        "No transcribe model is configured. Please select a default model in settings.");
    // What a voice input shows while no speech model is on this machine.
    static inline const QString noModelInstalledText = QStringLiteral(
        "No speech model is installed. Download one in Settings under Transcribe Models.");

    // The process-wide router, made on first use on the GUI thread.
    static TranscribeServiceRouter &shared();

    explicit TranscribeServiceRouter(QObject *parent = nullptr);
    explicit TranscribeServiceRouter(Engines engines, QObject *parent = nullptr);

    void setTranscribeModelsViewModel(TranscribeModelsViewModel *models);
    void setSystemSettingViewModel(VoiceSettings *settings);

    QFuture<TranscriptionResult> transcribe(const QUrl &fileURL, Steps steps = {}) override;
    // Ends the engines' work under way and waits for it; the quit calls it.
    void stopWork();

    // The model to use now: the manager's default when it is on this machine,
    // else the first model that is; absent when none is.
    std::optional<TranscribeModel> resolveConfiguredModel() const;

private:
    static TranscriptionResult failure(const QString &text);

    WhisperTranscribeService *m_whisper;
    ParakeetTranscribeService *m_parakeet;
    OnDeviceTranscribeService *m_onDevice;
    QPointer<TranscribeModelsViewModel> m_models;
    QPointer<VoiceSettings> m_settings;
    const SystemLog m_logger{QStringLiteral("TranscribeServiceRouter")};
};
