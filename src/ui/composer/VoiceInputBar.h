#pragma once

#include <QWidget>

#include <functional>

class BusyIndicator;
class QLabel;
class QPushButton;
class QToolButton;
class RecordingTranscribeManager;
class RecordingTranscribeViewModel;
class RecordingWaveView;
class SettingsNavigationState;
class SystemSettingViewModel;
class TranscribeModelsViewModel;
enum class VoiceActivationMode;

// What voice input needs of the application; any of it may be missing (a
// screen shown without voice input), and then that part stays idle.
struct VoiceInput {
    RecordingTranscribeViewModel *recorder = nullptr;
    TranscribeModelsViewModel *models = nullptr;
    RecordingTranscribeManager *manager = nullptr;
    SettingsNavigationState *navigation = nullptr;
};

// The voice row both composers show under their editor: the voice button, the
// level bars and stop hint while recording, else the last status line or the
// start hint, and the speech model's state ("AI model is not ready." with a way
// to its settings, the model that stands in for a default that is not on this
// machine, or the preload in progress). Ready means what transcription itself
// finds: some model it can use.
class VoiceInputBar : public QWidget
{
    Q_OBJECT

public:
    VoiceInputBar(SystemSettingViewModel &settings, const VoiceInput &voice, QWidget *parent = nullptr);

    static QString startHint(const QString &keyLabel, VoiceActivationMode mode);
    static QString stopHint(const QString &keyLabel, VoiceActivationMode mode);

    // Shown as recording or not; follows the recorder when there is one.
    void setRecording(bool recording);
    bool isModelReady() const;

    // Makes the composer that appeared last the one local dictation goes to:
    // `focusEditor` before it starts, `deliver` with its text.
    void installLocalHandlers(std::function<void()> focusEditor, std::function<void(const QString &)> deliver);

signals:
    // The voice button, before the recording is toggled: the composer focuses its editor.
    void voiceButtonClicked();

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildLayout();
    void bindViewModels();
    void refreshHint();
    void refreshModelState();
    void refreshWarningColor();

    SystemSettingViewModel &m_settings;
    VoiceInput m_voice;
    bool m_recording = false;

    QToolButton *m_voiceButton;
    RecordingWaveView *m_waveView;
    QLabel *m_hintLabel;
    QWidget *m_modelWarning;
    QLabel *m_warningIcon;
    QLabel *m_warningText = nullptr;
    QPushButton *m_modelSettingsButton;
    QLabel *m_modelInUseLabel;
    QWidget *m_preloading;
    BusyIndicator *m_preloadIndicator;
};
