#include "voice/RecordingTranscribeViewModel.h"

#include "model/ConsoleLine.h"
#include "model/FileUtils.h"
#include "voice/DictionaryViewModel.h"
#include "voice/QtAudioCapture.h"
#include "voice/TranscribeServing.h"
#include "voice/WavFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {
void deleteFile(const QUrl &url)
{
    QFile::remove(url.toLocalFile()); // a file already gone is no failure here
}
} // namespace

RecordingTranscribeViewModel::RecordingTranscribeViewModel(TranscribeServing &transcribeService,
                                                           DictionaryViewModel *dictionary, QObject *parent)
    : RecordingTranscribeViewModel(transcribeService, dictionary, {}, parent)
{
}

RecordingTranscribeViewModel::RecordingTranscribeViewModel(TranscribeServing &transcribeService,
                                                           DictionaryViewModel *dictionary,
                                                           CaptureFactory captureFactory, QObject *parent)
    : QObject(parent)
    , m_transcribeService(transcribeService)
    , m_dictionary(dictionary)
    , m_captureFactory(captureFactory ? std::move(captureFactory)
                                      : CaptureFactory([] { return std::make_unique<QtAudioCapture>(); }))
{
    m_meter.setInterval(meterIntervalMs);
    connect(&m_meter, &QTimer::timeout, this, &RecordingTranscribeViewModel::updateAudioLevel);
    m_statusClear.setSingleShot(true);
    m_statusClear.setInterval(statusClearMs);
    connect(&m_statusClear, &QTimer::timeout, this, [this] {
        m_statusMessage.reset();
        emit recordingStatusMessageChanged();
    });
    prewarmRecorderInBackground();
}

RecordingTranscribeViewModel::~RecordingTranscribeViewModel()
{
    m_transcriptionToken.reset();
    if (m_capture)
        m_capture->stop();
}

void RecordingTranscribeViewModel::setShowMicrophonePermissionAlert(bool show)
{
    if (m_showMicrophonePermissionAlert == show)
        return;
    m_showMicrophonePermissionAlert = show;
    emit showMicrophonePermissionAlertChanged();
}

void RecordingTranscribeViewModel::setRecording(bool recording)
{
    if (m_isRecording == recording)
        return;
    m_isRecording = recording;
    emit isRecordingChanged(recording);
}

void RecordingTranscribeViewModel::setTranscribing(bool transcribing)
{
    if (m_isTranscribing == transcribing)
        return;
    m_isTranscribing = transcribing;
    emit isTranscribingChanged();
}

void RecordingTranscribeViewModel::toggleRecording()
{
    printConsoleLine(QStringLiteral("Run toggleRecording... Current status ")
                        + (m_isRecording ? QStringLiteral("true") : QStringLiteral("false")));
    if (m_isRecording) {
        stopRecording();
        return;
    }
    // Linux asks no per-application microphone permission: access is granted,
    // and the start follows on the next turn of the event loop.
    QMetaObject::invokeMethod(this, [this] {
        if (!m_isRecording)
            startRecording();
    }, Qt::QueuedConnection);
}

QUrl RecordingTranscribeViewModel::makeRecordingURL(const QDateTime &moment)
{
    // Milliseconds in the name: two recordings in one second get two files.
    const QString name = QStringLiteral("quillovane-voice-") + moment.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))
        + QStringLiteral(".wav");
    const auto folder = FileUtils::appDataSubdirectory(QStringLiteral("recordings"));
    return QUrl::fromLocalFile(QDir(folder ? *folder : QDir::tempPath()).filePath(name));
}

void RecordingTranscribeViewModel::startRecording()
{
    cancelTranscription();
    // Two starts within one millisecond would share a file and the second would
    // overwrite audio the first transcription still reads.
    QDateTime moment = QDateTime::currentDateTime();
    if (m_lastRecordingMoment.isValid() && moment <= m_lastRecordingMoment)
        moment = m_lastRecordingMoment.addMSecs(1);
    QUrl url = makeRecordingURL(moment);
    while (QFileInfo::exists(url.toLocalFile())) {
        moment = moment.addMSecs(1);
        url = makeRecordingURL(moment);
    }
    m_lastRecordingMoment = moment;
    std::unique_ptr<AudioCapture> capture = m_captureFactory();
    const std::expected<void, QString> started = capture->start(url.toLocalFile());
    if (!started) {
        setStatusMessage(QStringLiteral("Unable to start recording: ") + started.error());
        stopMetering();
        return;
    }
    m_capture = std::move(capture);
    m_recordedAudioURL = url;
    setRecording(true);
    startMetering();
    setStatusMessage(QStringLiteral("Recording voice note..."));
}

void RecordingTranscribeViewModel::stopRecording()
{
    if (!m_isRecording)
        return;
    m_capture->stop();
    m_capture.reset();
    setRecording(false);
    stopMetering();
    if (m_recordedAudioURL)
        transcribeRecording(*m_recordedAudioURL);
}

void RecordingTranscribeViewModel::transcribeRecording(const QUrl &fileURL)
{
    cancelTranscription();
    setTranscribing(true);
    setStatusMessage(QStringLiteral("Transcribing voice note..."));
    const QUuid token = QUuid::createUuid();
    m_transcriptionToken = token;

    const auto audio = WavFile::read(fileURL.toLocalFile());
    if (!audio) {
        deleteFile(fileURL);
        handleTranscriptionError(audio.error().description(), token);
        finishTranscription(token);
        return;
    }
    if (audio->duration() < minimumDuration) {
        deleteFile(fileURL);
        finishTranscription(token);
        return;
    }
    QPointer<RecordingTranscribeViewModel> self(this);
    m_transcribeService.transcribe(fileURL).then(this, [self, fileURL, token](const TranscriptionResult &result) {
        deleteFile(fileURL);
        if (!self)
            return;
        self->handleTranscriptionResult(result, token);
        self->finishTranscription(token);
    });
}

void RecordingTranscribeViewModel::handleTranscriptionResult(const TranscriptionResult &result, const QUuid &token)
{
    if (m_transcriptionToken != token)
        return;
    if (result.success) {
        const QString text = m_dictionary ? m_dictionary->applyReplacements(result.text) : result.text;
        if (onTranscriptionComplete)
            onTranscriptionComplete(text);
        cancelStatusMessageClear();
        if (m_statusMessage) {
            m_statusMessage.reset();
            emit recordingStatusMessageChanged();
        }
        return;
    }
    setStatusMessage(QStringLiteral("Transcription failed: ")
                     + result.error.value_or(QStringLiteral("Transcription failed. Please check settings.")));
}

void RecordingTranscribeViewModel::handleTranscriptionError(const QString &description, const QUuid &token)
{
    if (m_transcriptionToken == token)
        setStatusMessage(QStringLiteral("Transcription failed: ") + description);
}

void RecordingTranscribeViewModel::finishTranscription(const QUuid &token)
{
    if (m_transcriptionToken != token)
        return;
    m_transcriptionToken.reset();
    setTranscribing(false);
    emit transcriptionFinished();
}

void RecordingTranscribeViewModel::cancelTranscription()
{
    m_transcriptionToken.reset();
    setTranscribing(false);
}

void RecordingTranscribeViewModel::setStatusMessage(const std::optional<QString> &message, bool autoClear)
{
    m_statusClear.stop();
    m_statusMessage = message;
    emit recordingStatusMessageChanged();
    if (message && autoClear)
        m_statusClear.start();
}

void RecordingTranscribeViewModel::cancelStatusMessageClear()
{
    m_statusClear.stop();
}

double RecordingTranscribeViewModel::levelForPower(float decibels)
{
    if (!std::isfinite(decibels) || decibels <= -50.0f)
        return 0.0;
    const float level = (std::min(decibels, 0.0f) + 50.0f) / 50.0f;
    return std::clamp(double(level), 0.0, 1.0);
}

void RecordingTranscribeViewModel::startMetering()
{
    m_meter.start();
}

void RecordingTranscribeViewModel::stopMetering()
{
    m_meter.stop();
    setLevel(0.0);
}

void RecordingTranscribeViewModel::updateAudioLevel()
{
    if (!m_capture || !m_capture->isRecording()) {
        stopMetering();
        return;
    }
    setLevel(levelForPower(m_capture->averagePower()));
}

void RecordingTranscribeViewModel::setLevel(double level)
{
    if (m_audioLevel != level) {
        m_audioLevel = level;
        emit audioLevelChanged();
    }
    const bool speaking = level > speakingThreshold;
    if (m_isSpeaking != speaking) {
        m_isSpeaking = speaking;
        emit isSpeakingChanged();
    }
}

void RecordingTranscribeViewModel::prewarmRecorderInBackground()
{
    // Once per process: the first recording then finds the audio stack loaded.
    static std::once_flag once;
    std::call_once(once, [] {
        (void)QtConcurrent::run([] {
            const QString path = QDir(QDir::tempPath())
                                     .filePath(QStringLiteral("prewarm-") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                                               + QStringLiteral(".wav"));
            (void)WavFile::write(path, {});
            QFile::remove(path);
        });
    });
}
