#include "voice/RecordingTranscribeViewModel.h"

#include "model/BackgroundWork.h"
#include "model/Later.h"
#include "model/WhenFinished.h"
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
#include <QMutexLocker>
#include <QThread>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// Waits without an event loop; false when the deadline came first. The first
// looks come soon and the pauses lengthen: a capture completes its file within
// a millisecond or two of its stop, and each moment waited past that comes
// before the person's text.
template <typename T>
bool waitFor(const QFuture<T> &future, const QDeadlineTimer &deadline)
{
    unsigned long pauseUs = 100;
    while (!future.isFinished()) {
        if (deadline.hasExpired())
            return false;
        QThread::usleep(pauseUs);
        pauseUs = std::min(pauseUs * 2, 500UL);
    }
    return true;
}

// A capture completes its file in moments once stopped; one that never does
// is read, or deleted, as it stands rather than hold a thread for good.
constexpr int completionWaitMs = 10000;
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
    , m_captureFactory(captureFactory ? captureFactory
                                      : CaptureFactory([] { return std::make_unique<QtAudioCapture>(); }))
    , m_usesSystemInput(!captureFactory)
{
    m_meter.setInterval(meterIntervalMs);
    connect(&m_meter, &QTimer::timeout, this, &RecordingTranscribeViewModel::updateAudioLevel);
    m_statusClear.setSingleShot(true);
    m_statusClear.setInterval(statusClearMs);
    connect(&m_statusClear, &QTimer::timeout, this, &RecordingTranscribeViewModel::clearStatusMessage);
}

RecordingTranscribeViewModel::~RecordingTranscribeViewModel()
{
    {
        QMutexLocker locker(&m_courier->lock);
        m_courier->recorder = nullptr;
    }
    dropAttempts();
    if (m_capture && m_recordedAudioURL)
        ownRecording(*m_recordedAudioURL, m_capture->stop());
    else if (m_capture)
        m_capture->stop();
    // A person's voice does not outlive its transcription attempt, not even at
    // quit: the answers that would delete the files never come once this
    // object is gone. A file still being completed is deleted once its capture
    // finishes, by a wait on a pool thread; Linux lets a reader that has it open
    // read on.
    for (auto file = m_recordingFiles.begin(); file != m_recordingFiles.end(); ++file) {
        const QString path = file.key();
        QFile::remove(path);
        if (!file.value().isFinished()) {
            (void)QtConcurrent::run(BackgroundWork::pool(), [path, written = file.value()] {
                (void)waitFor(written, QDeadlineTimer(completionWaitMs));
                QFile::remove(path);
            });
        }
    }
}

void RecordingTranscribeViewModel::ownRecording(const QUrl &fileURL, const QFuture<void> &written)
{
    m_recordingFiles.insert(fileURL.toLocalFile(), written);
}

void RecordingTranscribeViewModel::disownRecording(const QUrl &fileURL)
{
    m_recordingFiles.remove(fileURL.toLocalFile());
}

void RecordingTranscribeViewModel::removeRecording(const QUrl &fileURL)
{
    // Not on this thread: on a file system that trims freed blocks, an unlink
    // waits for the disk. The file stays owned until it is gone, so that a
    // quit meanwhile still removes it.
    const QString path = fileURL.toLocalFile();
    whenFinished(QtConcurrent::run(BackgroundWork::pool(), [path] { QFile::remove(path); }), this,
                 [this, fileURL] { disownRecording(fileURL); });
}

QFuture<int> RecordingTranscribeViewModel::removeLeftoverRecordings(const QDateTime &startedAt)
{
    const auto folder = FileUtils::appDataSubdirectory(QStringLiteral("recordings"));
    if (!folder)
        return QtFuture::makeReadyFuture(0);
    return QtConcurrent::run(BackgroundWork::pool(), [folder = *folder, startedAt] {
        int removed = 0;
        const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("quillovane-voice-*.wav")}, QDir::Files);
        for (const QFileInfo &file : files) {
            if (file.lastModified() < startedAt && QFile::remove(file.filePath()))
                ++removed;
        }
        return removed;
    });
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

void RecordingTranscribeViewModel::warmUpInput()
{
    if (m_usesSystemInput)
        QtAudioCapture::warmUp();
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
    Later::call(this, [this] {
        if (!m_isRecording)
            startRecording();
    });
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
    // Transcriptions still running go on: what was recorded is never dropped.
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
    capture->onStartFailed = [this](const QString &reason) { recordingFailedToStart(reason); };
    m_capture = std::move(capture);
    m_recordedAudioURL = url;
    setRecording(true);
    m_recordingClock.start();
    startMetering();
    setStatusMessage(QStringLiteral("Recording voice note..."));
}

void RecordingTranscribeViewModel::recordingFailedToStart(const QString &reason)
{
    if (!m_isRecording || !m_capture)
        return;
    std::unique_ptr<AudioCapture> capture = std::move(m_capture);
    const std::optional<QUrl> url = std::exchange(m_recordedAudioURL, std::nullopt);
    QFuture<void> written = capture->stop();
    if (url) {
        ownRecording(*url, written);
        whenFinished(written, this, [this, url] { removeRecording(*url); });
    }
    setRecording(false);
    stopMetering();
    setStatusMessage(QStringLiteral("Unable to start recording: ") + reason);
}

void RecordingTranscribeViewModel::stopRecording()
{
    if (!m_isRecording)
        return;
    std::unique_ptr<AudioCapture> capture = std::move(m_capture);
    const QFuture<void> written = capture->stop();
    setRecording(false);
    stopMetering();
    if (m_recordedAudioURL)
        transcribeOnceWritten(*m_recordedAudioURL, written, m_recordingClock.elapsed());
}

void RecordingTranscribeViewModel::transcribeRecording(const QUrl &fileURL)
{
    transcribeOnceWritten(fileURL, QtFuture::makeReadyFuture());
}

void RecordingTranscribeViewModel::transcribeOnceWritten(const QUrl &fileURL, QFuture<void> written, qint64 heldMs)
{
    // Queued now, in the order recorded, though the file is read later.
    const QUuid token = QUuid::createUuid();
    ownRecording(fileURL, written);
    auto state = std::make_shared<AttemptState>();
    // The whole attempt is one task on the engine's thread: the wait for the
    // capture to complete the file, its length from the header, the
    // transcription of one long enough, and the file's deletion. Only the
    // length's verdict is told here meanwhile, for the status.
    const QString path = fileURL.toLocalFile();
    TranscribeServing::Steps steps;
    steps.before = [path, written, state, courier = m_courier, token]() -> std::optional<TranscriptionResult> {
        (void)waitFor(written, QDeadlineTimer(completionWaitMs));
        if (state->dropped)
            return TranscriptionResult::failure(QStringLiteral("cancelled"));
        const std::expected<double, WavFile::Error> duration = WavFile::duration(path);
        if (duration && *duration < minimumDuration) {
            // A slip of the key: nothing to transcribe, so nothing to announce.
            state->tooShort = true;
            return TranscriptionResult::failure(QString());
        }
        courier->measured(token);
        if (!duration)
            return TranscriptionResult::failure(duration.error().description());
        return std::nullopt;
    };
    // Every entry of the dictionary is tried, in the transcription's own task.
    if (m_dictionary)
        steps.pass = m_dictionary->replacementsNow();
    // Not on this thread: on a file system that trims freed blocks, an unlink
    // waits for the disk. The text goes on once the voice it came from is gone.
    steps.after = [path] { QFile::remove(path); };
    m_attempts.push_back({token, false, std::nullopt, fileURL, {}, state});
    const QFuture<TranscriptionResult> transcription = m_transcribeService.transcribe(fileURL, std::move(steps));
    if (Attempt *attempt = findAttempt(token))
        attempt->transcription = transcription;
    whenFinished(transcription, this, [this, fileURL, token, state](const TranscriptionResult &result) {
        attemptEnded(token, fileURL, state->tooShort, result);
    });
    // A key held well past a slip's length made a recording worth transcribing:
    // the person is told so now, not once the engine, busy with an earlier
    // recording or slow to start, has read this one's length. A slip is still
    // told nothing, until its length is known.
    if (heldMs >= qint64((minimumDuration + heldMargin) * 1000))
        attemptMeasured(token);
}

void RecordingTranscribeViewModel::Courier::measured(const QUuid &token)
{
    QMutexLocker locker(&lock);
    // Posted while the recorder is whole: its destructor takes this lock
    // first, and its destruction drops the event.
    if (RecordingTranscribeViewModel *to = recorder)
        QMetaObject::invokeMethod(
            to, [to, token] { to->attemptMeasured(token); }, Qt::QueuedConnection);
}

void RecordingTranscribeViewModel::attemptMeasured(const QUuid &token)
{
    Attempt *attempt = findAttempt(token);
    if (!attempt || attempt->measured || attempt->result)
        return;
    attempt->measured = true;
    setTranscribing(true);
    // It stays until the text is there, however long the transcription takes.
    if (!m_isRecording)
        setStatusMessage(QStringLiteral("Transcribing voice note..."), false);
}

void RecordingTranscribeViewModel::attemptEnded(const QUuid &token, const QUrl &fileURL, bool tooShort,
                                                const TranscriptionResult &result)
{
    // Its task deleted the file.
    disownRecording(fileURL);
    const auto attempt = std::find_if(m_attempts.begin(), m_attempts.end(),
                                      [&token](const Attempt &a) { return a.token == token; });
    if (attempt == m_attempts.end() || attempt->result)
        return; // cancelled meanwhile, or settled at quit
    if (tooShort) {
        m_attempts.erase(attempt);
        settleReadyAttempts();
        if (!m_isRecording)
            clearStatusMessage();
        return;
    }
    // Its length's notice is older than this answer; told here should it not have come.
    attemptMeasured(token);
    settleAttempt(token, result);
}

void RecordingTranscribeViewModel::dropAttempts()
{
    for (const Attempt &attempt : m_attempts)
        attempt.state->dropped = true;
    m_attempts.clear();
}

RecordingTranscribeViewModel::Attempt *RecordingTranscribeViewModel::findAttempt(const QUuid &token)
{
    const auto attempt = std::find_if(m_attempts.begin(), m_attempts.end(),
                                      [&token](const Attempt &a) { return a.token == token; });
    return attempt == m_attempts.end() ? nullptr : &*attempt;
}

void RecordingTranscribeViewModel::finishTranscriptionsInFlight(QDeadlineTimer deadline)
{
    QList<QUuid> open;
    for (const Attempt &attempt : m_attempts) {
        if (!attempt.result)
            open.append(attempt.token);
    }
    for (const QUuid &token : std::as_const(open)) {
        const Attempt *attempt = findAttempt(token);
        if (!attempt || attempt->result)
            continue;
        const QFuture<TranscriptionResult> transcription = attempt->transcription;
        const QUrl fileURL = attempt->fileURL;
        const std::shared_ptr<AttemptState> state = attempt->state;
        if (!waitFor(transcription, deadline))
            return;
        attemptEnded(token, fileURL, state->tooShort,
                     transcription.resultCount() > 0 ? transcription.result()
                                                     : TranscriptionResult::failure(QStringLiteral("cancelled")));
    }
}

bool RecordingTranscribeViewModel::hasTranscriptionRunning() const
{
    return std::any_of(m_attempts.begin(), m_attempts.end(), [](const Attempt &a) { return a.measured; });
}

void RecordingTranscribeViewModel::settleAttempt(const QUuid &token, const TranscriptionResult &result)
{
    const auto attempt = std::find_if(m_attempts.begin(), m_attempts.end(),
                                      [&token](const Attempt &a) { return a.token == token; });
    if (attempt == m_attempts.end())
        return; // cancelled meanwhile
    attempt->result = result;
    settleReadyAttempts();
}

void RecordingTranscribeViewModel::settleReadyAttempts()
{
    while (!m_attempts.empty() && m_attempts.front().result) {
        const TranscriptionResult settled = *m_attempts.front().result;
        m_attempts.pop_front();
        if (!hasTranscriptionRunning())
            setTranscribing(false);
        handleTranscriptionResult(settled);
        emit transcriptionFinished();
    }
}

void RecordingTranscribeViewModel::handleTranscriptionResult(const TranscriptionResult &result)
{
    if (result.success) {
        // The dictionary was applied as the text came in.
        const QString &text = result.text;
        // Before the text goes on: whoever takes it may show a status of its own
        // (the polish does), which must not be wiped out here.
        clearStatusMessage();
        if (onTranscriptionComplete)
            onTranscriptionComplete(text);
        return;
    }
    setStatusMessage(QStringLiteral("Transcription failed: ")
                     + result.error.value_or(QStringLiteral("Transcription failed. Please check settings.")));
}

void RecordingTranscribeViewModel::cancelTranscription()
{
    dropAttempts();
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

void RecordingTranscribeViewModel::clearStatusMessage()
{
    if (hasTranscriptionRunning() && !m_isRecording)
        setStatusMessage(QStringLiteral("Transcribing voice note..."), false);
    else if (m_statusMessage)
        setStatusMessage(std::nullopt);
    else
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
