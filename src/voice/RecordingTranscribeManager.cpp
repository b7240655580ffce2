#include "voice/RecordingTranscribeManager.h"

#include "model/Later.h"
#include "model/WhenFinished.h"
#include "ai/AIPromptViewModel.h"
#include "ai/AIServiceViewModel.h"
#include "model/ConsoleLine.h"
#include "ai/OnDeviceLLMService.h"
#include "notes/ChattingInputViewModel.h"
#include "voice/RecordingTranscribeViewModel.h"
#include "voice/VoiceActivationKeyListener.h"
#include "voice/VoiceSettings.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QWindow>

RecordingTranscribeManager::RecordingTranscribeManager(QObject *parent)
    : QObject(parent)
{
}

RecordingTranscribeManager::~RecordingTranscribeManager() = default;

void RecordingTranscribeManager::setRecordingViewModel(RecordingTranscribeViewModel *recorder)
{
    m_recorder = recorder;
}
void RecordingTranscribeManager::setInputViewModel(ChattingInputViewModel *input)
{
    m_input = input;
}
void RecordingTranscribeManager::setSystemSettingViewModel(VoiceSettings *settings)
{
    m_settings = settings;
}
void RecordingTranscribeManager::setAIPromptViewModel(AIPromptViewModel *prompts)
{
    m_prompts = prompts;
}
void RecordingTranscribeManager::setAIServiceViewModel(AIServiceViewModel *services)
{
    m_services = services;
}

bool RecordingTranscribeManager::isApplicationFocused() const
{
    if (m_focusCheck)
        return m_focusCheck();
    return QGuiApplication::applicationState() == Qt::ApplicationActive && QGuiApplication::focusWindow() != nullptr;
}

void RecordingTranscribeManager::setup()
{
    if (!m_recorder)
        return;
    configureKeyListener();
    if (m_settings) {
        connect(m_settings, &VoiceSettings::voiceTriggerKeyChanged, this, [this] {
            if (m_keyListener && m_settings && m_keyListener->key() != m_settings->voiceTriggerKey())
                m_keyListener->setKey(m_settings->voiceTriggerKey());
        });
        connect(m_settings, &VoiceSettings::enableGlobalVoiceInputChanged, this, [this] {
            if (m_keyListener && m_settings && m_keyListener->enableGlobal() != m_settings->enableGlobalVoiceInput()) {
                m_keyListener->setEnableGlobal(m_settings->enableGlobalVoiceInput());
                refreshGlobalAvailability();
            }
        });
    }
    QPointer<RecordingTranscribeManager> self(this);
    m_recorder->onTranscriptionComplete = [self](const QString &text) {
        if (self)
            self->deliverTranscript(text);
    };
    connect(m_recorder, &RecordingTranscribeViewModel::isRecordingChanged, this, [this](bool recording) {
        handleRecordingStateChange(recording);
        // A stop goes on whatever has the focus now: a recording begun from
        // another application and ended here would leave the tray showing it.
        if (!recording || !isApplicationFocused())
            emit recordingIndicatorChanged(recording);
    });
}

void RecordingTranscribeManager::configureKeyListener()
{
    if (!m_settings)
        return;
    QPointer<RecordingTranscribeManager> self(this);
    auto listener = std::make_unique<VoiceActivationKeyListener>(
        m_settings->voiceTriggerKey(), m_settings->enableGlobalVoiceInput(),
        [self] {
            if (self)
                self->handleTriggerKeyDown();
        },
        [self] {
            if (self)
                self->handleTriggerKeyUp();
        });
    connect(listener.get(), &VoiceActivationKeyListener::globalListenerAvailable, this,
            &RecordingTranscribeManager::refreshGlobalAvailability);
    connect(listener.get(), &VoiceActivationKeyListener::globalListenerUnavailable, this,
            &RecordingTranscribeManager::refreshGlobalAvailability);
    listener->start();
    m_keyListener = std::move(listener);
    refreshGlobalAvailability();
}

void RecordingTranscribeManager::refreshGlobalAvailability()
{
    if (!m_keyListener || !m_keyListener->enableGlobal())
        return; // not tried: what was found last still holds for this desktop
    const std::optional<QString> reason = m_keyListener->globalUnavailableReason();
    if (reason == m_globalUnavailableReason)
        return;
    m_globalUnavailableReason = reason;
    emit globalVoiceInputUnavailableReasonChanged();
}

void RecordingTranscribeManager::handleTriggerKeyDown()
{
    if (!m_recorder || !m_settings)
        return;
    // The microphone needs no permission on Linux: nothing diverts the press.
    if (isApplicationFocused() && m_onBeforeLocalVoiceInput)
        m_onBeforeLocalVoiceInput();
    if (m_settings->voiceActivationMode() == VoiceActivationMode::pressHold) {
        m_isPressHoldKeyDown = true;
        if (m_recorder->isRecording())
            return;
        m_didRequestPressHoldRecording = true;
        m_shouldStopRecordingWhenStartCompletes = false;
        m_keyStartedRecording = true;
        m_recorder->toggleRecording();
        return;
    }
    if (!m_recorder->isRecording())
        m_keyStartedRecording = true;
    m_recorder->toggleRecording();
}

void RecordingTranscribeManager::handleTriggerKeyUp()
{
    if (!m_settings || m_settings->voiceActivationMode() != VoiceActivationMode::pressHold)
        return;
    m_isPressHoldKeyDown = false;
    if (!m_didRequestPressHoldRecording)
        return;
    if (m_recorder && m_recorder->isRecording()) {
        m_didRequestPressHoldRecording = false;
        m_shouldStopRecordingWhenStartCompletes = false;
        m_recorder->toggleRecording();
        return;
    }
    m_shouldStopRecordingWhenStartCompletes = true;
}

void RecordingTranscribeManager::handleRecordingStateChange(bool isRecording)
{
    if (!isRecording)
        m_keyStartedRecording = false;
    if (!m_settings || m_settings->voiceActivationMode() != VoiceActivationMode::pressHold)
        return;
    if (isRecording) {
        if (m_shouldStopRecordingWhenStartCompletes) {
            m_shouldStopRecordingWhenStartCompletes = false;
            m_didRequestPressHoldRecording = false;
            // Stopped once the start has finished announcing itself.
            Later::call(this, [this] {
                if (m_recorder && m_recorder->isRecording())
                    m_recorder->toggleRecording();
            });
        }
        return;
    }
    m_shouldStopRecordingWhenStartCompletes = false;
    if (!m_isPressHoldKeyDown)
        m_didRequestPressHoldRecording = false;
}

void RecordingTranscribeManager::deliverTranscript(const QString &text)
{
    const bool local = isApplicationFocused();
    if (text.trimmed().isEmpty())
        return;
    if (!local && !m_input)
        return;
    if (m_finishing) {
        saveAsNote(text);
        return;
    }
    m_pendingTranscripts.push_back({text, local});
    if (m_pendingTranscripts.size() == 1)
        deliverNext();
}

void RecordingTranscribeManager::deliverNext()
{
    const PendingTranscript next = m_pendingTranscripts.front();
    // A later transcript waits for this one's polish, so none overtakes another.
    whenFinished(processTranscribedText(next.text), this, [this, next](const QString &processed) {
        // Kept as transcribed already, at the end of the process.
        if (m_finishing)
            return;
        m_pendingTranscripts.pop_front();
        if (m_pendingTranscripts.empty() && m_recorder)
            m_recorder->clearStatusMessage();
        deliverProcessed(processed, next.local);
        if (!m_pendingTranscripts.empty())
            deliverNext();
    });
}

void RecordingTranscribeManager::deliverProcessed(const QString &processed, bool local)
{
    if (local) {
        if (m_onAfterLocalVoiceInput)
            m_onAfterLocalVoiceInput(processed);
        else if (m_focusedFieldTyper)
            m_focusedFieldTyper(processed);
        emit transcriptDelivered(processed, true);
        return;
    }
    saveAsNote(processed);
}

void RecordingTranscribeManager::saveAsNote(const QString &text)
{
    // A note is stored as a typed one would be: trimmed, and none of blanks.
    const QString content = text.trimmed();
    if (!m_input || content.isEmpty())
        return;
    // A note of its own: an unsent draft or pending media in the composer
    // stays where it is.
    if (m_input->createTextNote(content, std::nullopt, QDateTime::currentDateTime(), false, std::nullopt, false))
        emit transcriptDelivered(content, false);
}

void RecordingTranscribeManager::finishTranscriptsInFlight(QDeadlineTimer deadline)
{
    m_finishing = true;
    for (const PendingTranscript &pending : std::exchange(m_pendingTranscripts, {}))
        saveAsNote(pending.text);
    if (m_recorder)
        m_recorder->finishTranscriptionsInFlight(deadline);
}

QFuture<QString> RecordingTranscribeManager::processTranscribedText(const QString &text)
{
    const std::optional<QString> promptId = m_settings ? m_settings->selectedDictationPromptId() : std::nullopt;
    if (!promptId) {
        printConsoleLine(QStringLiteral("No dictation prompt selected"));
        return QtFuture::makeReadyFuture(text);
    }
    std::optional<AIPrompt> prompt;
    if (m_prompts) {
        for (const AIPrompt &candidate : m_prompts->dictationPrompts()) {
            if ((candidate.dictationPromptID && *candidate.dictationPromptID == *promptId)
                || candidate.id.toString(QUuid::WithoutBraces).toUpper() == *promptId) {
                prompt = candidate;
                break;
            }
        }
    }
    if (!prompt) {
        printConsoleLine(QStringLiteral("Selected dictation prompt not found"));
        return QtFuture::makeReadyFuture(text);
    }

    std::optional<AIServiceInstance> service;
    QList<AIServiceInstance> candidates;
    if (m_services)
        candidates = QList<AIServiceInstance>{m_services->appleIntelligenceService()} + m_services->services();
    if (const std::optional<QUuid> wanted = m_settings->selectedVoiceInputAIServiceId()) {
        for (const AIServiceInstance &candidate : candidates) {
            if (candidate.id == *wanted) {
                service = candidate;
                break;
            }
        }
    }
    if (!service) {
        for (const AIServiceInstance &candidate : candidates) {
            if (candidate.isDefault) {
                service = candidate;
                break;
            }
        }
    }
    if (!service) {
        printConsoleLine(QStringLiteral("No AI service available for voice input processing"));
        return QtFuture::makeReadyFuture(text);
    }
    if (service->apiKeyPending) {
        printConsoleLine(QStringLiteral(
            "The API key of the AI service is still being read from the keyring; the text is kept as transcribed"));
        return QtFuture::makeReadyFuture(text);
    }
    if (service->provider() == AIServiceProvider::appleIntelligence && !OnDeviceLLMService::isSupportedOS()) {
        printConsoleLine(QStringLiteral("Apple Intelligence is not available or not enabled"));
        return QtFuture::makeReadyFuture(text);
    }
    if (m_recorder) {
        m_recorder->cancelStatusMessageClear();
        m_recorder->setStatusMessage(QStringLiteral("Polishing text with AI..."), false);
    }
    // Ollama and LM Studio go to the address stored with the service, as every
    // other request to them does.
    return answerWhenFinished(m_dispatcher.runPrompt(*service, *prompt, text), this, [text](const LLMResult &result) {
        if (result.success && result.text)
            return *result.text;
        if (result.error)
            printConsoleLine(QStringLiteral("Failed to polish text: ") + result.error->description());
        return text;
    });
}
