#pragma once

#include "voice/AudioCapture.h"
#include "voice/TranscriptionResult.h"
#include "voice/WavFile.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class DictionaryViewModel;
class TranscribeServing;

// The recorder: one voice note at a time from the default audio input into a
// WAV file in "data/recordings", the input level for the level bars while it
// records, a status line, and the transcription of each finished recording (at
// least 0.5 s long) through the transcription service and the custom
// dictionary. A new recording may start while earlier ones are still being
// transcribed; their texts go to onTranscriptionComplete in the order they were
// recorded, none is dropped. "Transcribing voice note..." stays for as long as
// a transcription runs; other statuses clear themselves after 3 s. Every
// recording file is deleted when its transcription attempt ends. Nothing of a
// recording's file work runs on the GUI thread: the capture opens and finishes
// it in the background, and the rest of a recording's attempt (its length read
// before the transcription is announced, the transcription, the file's
// deletion) is one task of the transcription service's.
class RecordingTranscribeViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isTranscribing READ isTranscribing NOTIFY isTranscribingChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY recordingStatusMessageChanged)
    Q_PROPERTY(double audioLevel READ audioLevel NOTIFY audioLevelChanged)
    Q_PROPERTY(bool isSpeaking READ isSpeaking NOTIFY isSpeakingChanged)
    Q_PROPERTY(bool showMicrophonePermissionAlert READ showMicrophonePermissionAlert WRITE
                   setShowMicrophonePermissionAlert NOTIFY showMicrophonePermissionAlertChanged)

public:
    using CaptureFactory = std::function<std::unique_ptr<AudioCapture>()>;

    static constexpr int meterIntervalMs = 50;
    static constexpr int statusClearMs = 3000;
    static constexpr double minimumDuration = 0.5; // seconds
    // How much longer than minimumDuration a key must be held for its recording
    // to count as long enough before its length is read: the capture may start
    // a little after the press.
    static constexpr double heldMargin = 0.25; // seconds
    static constexpr double speakingThreshold = 0.18;

    // Without a factory, recordings come from the system's default input.
    RecordingTranscribeViewModel(TranscribeServing &transcribeService, DictionaryViewModel *dictionary,
                                 QObject *parent = nullptr);
    RecordingTranscribeViewModel(TranscribeServing &transcribeService, DictionaryViewModel *dictionary,
                                 CaptureFactory captureFactory, QObject *parent = nullptr);
    ~RecordingTranscribeViewModel() override;

    bool isRecording() const { return m_isRecording; }
    bool isTranscribing() const { return m_isTranscribing; }
    std::optional<QString> recordingStatusMessage() const { return m_statusMessage; }
    QString statusText() const { return m_statusMessage.value_or(QString()); }
    std::optional<QUrl> recordedAudioURL() const { return m_recordedAudioURL; }
    double audioLevel() const { return m_audioLevel; }
    bool isSpeaking() const { return m_isSpeaking; }
    bool showMicrophonePermissionAlert() const { return m_showMicrophonePermissionAlert; }
    void setShowMicrophonePermissionAlert(bool show);

    // Readies the system's audio input in the background, so that a first
    // recording loses no more of its beginning than a later one. Nothing to do
    // for a recorder given its own captures.
    void warmUpInput();

    // The one entry that starts or stops a recording. A start happens on the
    // next turn of the event loop, as the microphone check would take.
    void toggleRecording();
    void startRecording();
    void stopRecording();
    void transcribeRecording(const QUrl &fileURL);
    // Abandons every attempt in flight: their results will change nothing.
    void cancelTranscription();
    // For the end of the process, where the event loop that hands texts on no
    // longer runs: waits for every recording still being completed, measured
    // or transcribed and hands its outcome on, in the order recorded, as the
    // event loop would have. Gives up on what has not ended by the deadline.
    void finishTranscriptionsInFlight(QDeadlineTimer deadline);

    // Replaces the status line; with autoClear it gives way 3 s later unless
    // another status replaced it first.
    void setStatusMessage(const std::optional<QString> &message, bool autoClear = true);
    // Stops the pending clearing of the status line.
    void cancelStatusMessageClear();
    // Ends whatever status shows: the line goes blank, or back to
    // "Transcribing voice note..." while a transcription still runs.
    void clearStatusMessage();

    // Called with the final text of each successful, current attempt.
    std::function<void(const QString &)> onTranscriptionComplete;

    // "quillovane-voice-<yyyyMMdd-HHmmss-zzz>.wav" in the recordings folder, or in
    // the temporary folder when that cannot be made.
    static QUrl makeRecordingURL(const QDateTime &moment);
    // The level bars' value for an average power in dBFS: 0 at -50 dB and below,
    // 1 at 0 dB and above, linear between.
    static double levelForPower(float decibels);

    // Deletes the recordings an earlier run left behind (it ended before their
    // transcription did: a crash, a kill), in the background. Files made from
    // `startedAt` on belong to this run and stay. The future gives the count.
    static QFuture<int> removeLeftoverRecordings(const QDateTime &startedAt = QDateTime::currentDateTime());

    // How long a status stays; tests shorten it.
    void setStatusClearInterval(int ms) { m_statusClear.setInterval(ms); }
    int statusClearInterval() const { return m_statusClear.interval(); }

signals:
    void isRecordingChanged(bool isRecording);
    void isTranscribingChanged();
    void recordingStatusMessageChanged();
    void audioLevelChanged();
    void isSpeakingChanged();
    void showMicrophonePermissionAlertChanged();
    // Every attempt's end, whatever its outcome (tests and benchmarks wait on it).
    void transcriptionFinished();

private:
    void setRecording(bool recording);
    void setTranscribing(bool transcribing);
    void startMetering();
    void stopMetering();
    void updateAudioLevel();
    void setLevel(double level);
    // Keeps an attempt's outcome, then hands on every outcome whose earlier
    // recordings are all settled.
    void settleAttempt(const QUuid &token, const TranscriptionResult &result);
    void settleReadyAttempts();
    void handleTranscriptionResult(const TranscriptionResult &result);
    void recordingFailedToStart(const QString &reason);
    // `heldMs`: how long the key held the recording, where a person recorded it.
    void transcribeOnceWritten(const QUrl &fileURL, QFuture<void> written, qint64 heldMs = -1);
    // The attempt's recording is long enough: it is being transcribed.
    void attemptMeasured(const QUuid &token);
    // Its task has ended, the file deleted; a slip of the key is no attempt.
    void attemptEnded(const QUuid &token, const QUrl &fileURL, bool tooShort, const TranscriptionResult &result);
    // Abandons every attempt: their tasks skip the recogniser.
    void dropAttempts();
    // A recording long enough to transcribe is being transcribed.
    bool hasTranscriptionRunning() const;
    struct Attempt;
    Attempt *findAttempt(const QUuid &token);
    // Each recording file lives until its attempt ends; `written` finishes when
    // its capture has completed it.
    void ownRecording(const QUrl &fileURL, const QFuture<void> &written);
    void disownRecording(const QUrl &fileURL);
    // Deletes a recording's file off this thread.
    void removeRecording(const QUrl &fileURL);

    // What an attempt's task and this recorder both see.
    struct AttemptState {
        std::atomic<bool> dropped = false; // cancelled: the recogniser is skipped
        std::atomic<bool> tooShort = false; // a slip of the key
    };
    struct Attempt {
        QUuid token;
        bool measured = false; // its length is known and long enough
        std::optional<TranscriptionResult> result;
        QUrl fileURL;
        QFuture<TranscriptionResult> transcription; // the attempt's one task
        std::shared_ptr<AttemptState> state;
    };
    // Tells the recorder from an attempt's task that its recording is long
    // enough, for as long as the recorder is there.
    struct Courier {
        explicit Courier(RecordingTranscribeViewModel *to)
            : recorder(to)
        {
        }
        QMutex lock;
        RecordingTranscribeViewModel *recorder;
        void measured(const QUuid &token);
    };

    TranscribeServing &m_transcribeService;
    QPointer<DictionaryViewModel> m_dictionary;
    CaptureFactory m_captureFactory;
    bool m_usesSystemInput = false;
    std::unique_ptr<AudioCapture> m_capture;
    bool m_isRecording = false;
    bool m_isTranscribing = false;
    std::optional<QString> m_statusMessage;
    std::optional<QUrl> m_recordedAudioURL;
    QDateTime m_lastRecordingMoment;
    double m_audioLevel = 0.0;
    bool m_isSpeaking = false;
    bool m_showMicrophonePermissionAlert = false;
    std::deque<Attempt> m_attempts; // in the order recorded
    // Every recording file not deleted yet, by path: deleted at the latest when
    // the recorder goes, whatever still runs on it.
    QHash<QString, QFuture<void>> m_recordingFiles;
    std::shared_ptr<Courier> m_courier = std::make_shared<Courier>(this);
    QTimer m_meter;
    QTimer m_statusClear;
    // Runs while a recording is made: its length by the clock.
    QElapsedTimer m_recordingClock;
};
