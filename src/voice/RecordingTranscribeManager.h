#pragma once

#include "ai/AIProviderDispatcher.h"

#include <QDeadlineTimer>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class AIPromptViewModel;
class AIServiceViewModel;
class ChattingInputViewModel;
class RecordingTranscribeViewModel;
class VoiceActivationKeyListener;
class VoiceSettings;

// The voice-input coordinator: joins the trigger key to the recorder
// (press-and-hold or toggle, as the settings say at each event) and delivers
// each transcript, after the optional polish with a dictation prompt. With the
// application focused the text goes to the composer shown last (its callback),
// or else into the focused text field; otherwise it becomes a new note of its
// own, leaving whatever the composer holds untouched. Transcripts go out one at
// a time, in the order they were spoken, each after its own polish.
class RecordingTranscribeManager : public QObject
{
    Q_OBJECT
public:
    explicit RecordingTranscribeManager(QObject *parent = nullptr);
    ~RecordingTranscribeManager() override;

    void setRecordingViewModel(RecordingTranscribeViewModel *recorder);
    void setInputViewModel(ChattingInputViewModel *input);
    void setSystemSettingViewModel(VoiceSettings *settings);
    void setAIPromptViewModel(AIPromptViewModel *prompts);
    void setAIServiceViewModel(AIServiceViewModel *services);

    // Starts the trigger key and the delivery; once, when the main window's
    // content is first shown.
    void setup();
    void configureKeyListener();
    VoiceActivationKeyListener *keyListener() const { return m_keyListener.get(); }
    // Why the trigger key cannot be heard while other applications have the
    // focus (Wayland, no X display); none while it can, or before it was tried.
    std::optional<QString> globalVoiceInputUnavailableReason() const { return m_globalUnavailableReason; }

    void handleTriggerKeyDown();
    void handleTriggerKeyUp();
    void handleRecordingStateChange(bool isRecording);
    // Whether the recording running now was started by the trigger key; one
    // started by a voice button is stopped only by a button in press-and-hold mode.
    bool isRecordingFromTriggerKey() const { return m_keyStartedRecording; }
    // The text to deliver: the dictation prompt's rewrite, or the text itself
    // whenever anything on the way is missing or fails.
    QFuture<QString> processTranscribedText(const QString &text);
    // What happens with a finished transcript (the recorder calls it). Where it
    // goes is decided now, by the focus; a transcript of blanks goes nowhere.
    void deliverTranscript(const QString &text);
    // For the end of the process: every dictation under way becomes a note now,
    // whatever has the focus (the window's fields go with the process). A
    // recording still being transcribed gives its text once it is in (waited
    // for until the deadline); a text waiting for its AI polish is kept as it
    // was transcribed. Later transcripts become notes at once, unpolished.
    void finishTranscriptsInFlight(QDeadlineTimer deadline);

    // Installed by the composer that came on screen last.
    void setOnBeforeLocalVoiceInput(std::function<void()> callback) { m_onBeforeLocalVoiceInput = std::move(callback); }
    void setOnAfterLocalVoiceInput(std::function<void(const QString &)> callback)
    {
        m_onAfterLocalVoiceInput = std::move(callback);
    }
    // Types text into the focused text field; answers whether one took it. Set
    // by the application, which knows the widgets; used while no composer
    // callback is installed.
    void setFocusedFieldTyper(std::function<bool(const QString &)> typer) { m_focusedFieldTyper = std::move(typer); }
    // Whether the application has the focus now; the default asks the GUI.
    void setFocusCheck(std::function<bool()> check) { m_focusCheck = std::move(check); }
    // Where polish requests go; tests point it at a local server.
    void setPolishDispatcher(const AIProviderDispatcher &dispatcher) { m_dispatcher = dispatcher; }

    bool isApplicationFocused() const;

signals:
    // The recording state while another application has the focus, for the
    // tray icon's indicator.
    void recordingIndicatorChanged(bool isRecording);
    // A transcript went out: locally (into the application) or as a new note.
    void transcriptDelivered(const QString &text, bool local);
    void globalVoiceInputUnavailableReasonChanged();

private:
    struct PendingTranscript {
        QString text;
        bool local;
    };
    void deliverNext();
    void refreshGlobalAvailability();
    void deliverProcessed(const QString &processed, bool local);
    void saveAsNote(const QString &text);

    QPointer<RecordingTranscribeViewModel> m_recorder;
    QPointer<ChattingInputViewModel> m_input;
    QPointer<VoiceSettings> m_settings;
    QPointer<AIPromptViewModel> m_prompts;
    QPointer<AIServiceViewModel> m_services;
    std::unique_ptr<VoiceActivationKeyListener> m_keyListener;
    bool m_isPressHoldKeyDown = false;
    bool m_didRequestPressHoldRecording = false;
    bool m_shouldStopRecordingWhenStartCompletes = false;
    bool m_keyStartedRecording = false;
    std::function<void()> m_onBeforeLocalVoiceInput;
    std::function<void(const QString &)> m_onAfterLocalVoiceInput;
    std::function<bool(const QString &)> m_focusedFieldTyper;
    std::function<bool()> m_focusCheck;
    AIProviderDispatcher m_dispatcher;
    std::optional<QString> m_globalUnavailableReason;
    std::deque<PendingTranscript> m_pendingTranscripts; // the first one is being processed
    bool m_finishing = false;
};
