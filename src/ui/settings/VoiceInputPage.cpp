#include "ui/settings/VoiceInputPage.h"

#include "ai/AIPromptViewModel.h"
#include "ai/AIServiceViewModel.h"
#include "app/SystemSettingViewModel.h"
#include "ui/settings/SettingRow.h"
#include "ui/settings/ToggleSwitch.h"
#include "voice/RecordingTranscribeManager.h"
#include "voice/VoiceTriggerKeyNames.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>

namespace {
const QString pageTitle = QStringLiteral("Voice Input");
const QString introText = QStringLiteral("Configure voice input settings and shortcuts.");
const QString globalTitle = QStringLiteral("Enable global voice input");
const QString globalDescription = QStringLiteral("Allow voice input from anywhere on this computer.");
const QString globalUnavailableText = QStringLiteral("not available on this desktop: ");
const QString keyTitle = QStringLiteral("Shortcut key");
const QString keyDescription = QStringLiteral("Choose which key triggers voice capture.");
const QString modeTitle = QStringLiteral("Shortcut behavior");
const QString modeDescription = QStringLiteral("Use press-to-talk or toggle mode.");
const QString pressHoldText = QStringLiteral("Press & Hold");
const QString toggleText = QStringLiteral("Toggle");
const QString promptTitle = QStringLiteral("Voice input processing");
const QString promptDescription = QStringLiteral("Choose how to process transcribed text from voice input.");
const QString promptHint1 = QStringLiteral("Go to 'Dictation Prompts' to manage prompts.");
const QString promptHint2 = QStringLiteral("Select 'None' means that the text will not be processed further.");
const QString serviceTitle = QStringLiteral("AI service for processing");
const QString serviceDescription = QStringLiteral("Select which AI service to use for voice input processing.");
const QString serviceHint1 = QStringLiteral("Go to 'AI Services' to manage services.");
const QString serviceHint2 = QStringLiteral("The 'Default' means the default in 'AI Services'");
const QString noneText = QStringLiteral("None");
const QString defaultText = QStringLiteral("Default");
const QString onDeviceText = QStringLiteral("Apple Intelligence");

// How a picked prompt is kept: its fixed identifier, else its id in the
// standard upper-case text form.
QString promptReference(const AIPrompt &prompt)
{
    if (prompt.dictationPromptID)
        return *prompt.dictationPromptID;
    return prompt.id.toString(QUuid::WithoutBraces).toUpper();
}

QLabel *hint(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = label->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    label->setFont(caption);
    label->setContentsMargins(0, 0, 0, 5);
    return label;
}
} // namespace

VoiceInputPage::VoiceInputPage(SystemSettingViewModel &settings, AIPromptViewModel &prompts,
                               AIServiceViewModel &services, RecordingTranscribeManager *voiceInput, QWidget *parent)
    : SettingsPageFrame(pageTitle, parent)
    , m_settings(settings)
    , m_prompts(prompts)
    , m_services(services)
    , m_voiceInput(voiceInput)
    , m_globalVoiceInputSwitch(new ToggleSwitch)
    , m_globalVoiceInputState(new QLabel)
    , m_triggerKeyPicker(new QComboBox)
    , m_activationModePicker(new QWidget)
    , m_activationModeGroup(new QButtonGroup(this))
    , m_pressHoldButton(new QToolButton(m_activationModePicker))
    , m_toggleButton(new QToolButton(m_activationModePicker))
    , m_processingPromptPicker(new QComboBox)
    , m_processingServicePicker(new QComboBox)
{
    setObjectName(QStringLiteral("voiceInputPage"));
    m_globalVoiceInputSwitch->setObjectName(QStringLiteral("globalVoiceInputSwitch"));
    m_globalVoiceInputSwitch->setAccessibleName(globalTitle);
    m_globalVoiceInputState->setObjectName(QStringLiteral("globalVoiceInputState"));
    m_globalVoiceInputState->setWordWrap(true);
    m_globalVoiceInputState->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_triggerKeyPicker->setObjectName(QStringLiteral("triggerKeyPicker"));
    m_triggerKeyPicker->setAccessibleName(keyTitle);
    m_triggerKeyPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (VoiceTriggerKey key : allCases<VoiceTriggerKey>())
        m_triggerKeyPicker->addItem(VoiceTriggerKeyNames::displayName(key), static_cast<int>(key));
    m_activationModePicker->setObjectName(QStringLiteral("activationModePicker"));
    m_activationModePicker->setAccessibleName(modeTitle);
    m_pressHoldButton->setObjectName(QStringLiteral("pressHoldButton"));
    // A single "&" would mark a mnemonic.
    m_pressHoldButton->setText(QString(pressHoldText).replace(QLatin1Char('&'), QStringLiteral("&&")));
    m_pressHoldButton->setAccessibleName(pressHoldText);
    m_toggleButton->setObjectName(QStringLiteral("toggleButton"));
    m_toggleButton->setText(toggleText);
    m_toggleButton->setAccessibleName(toggleText);
    for (QToolButton *segment : {m_pressHoldButton, m_toggleButton}) {
        segment->setCheckable(true);
        segment->setProperty("segment", true);
        segment->setFocusPolicy(Qt::StrongFocus);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    m_activationModeGroup->setExclusive(true);
    m_activationModeGroup->addButton(m_pressHoldButton, static_cast<int>(VoiceActivationMode::pressHold));
    m_activationModeGroup->addButton(m_toggleButton, static_cast<int>(VoiceActivationMode::toggle));
    auto *segments = new QHBoxLayout(m_activationModePicker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    segments->addWidget(m_pressHoldButton);
    segments->addWidget(m_toggleButton);
    m_processingPromptPicker->setObjectName(QStringLiteral("processingPromptPicker"));
    m_processingPromptPicker->setAccessibleName(promptTitle);
    m_processingPromptPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_processingServicePicker->setObjectName(QStringLiteral("processingServicePicker"));
    m_processingServicePicker->setAccessibleName(serviceTitle);
    m_processingServicePicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    buildLayout();
    bindViewModel();
}

void VoiceInputPage::buildLayout()
{
    useListForm();
    addIntro(introText);
    auto *globalRow = new SettingRow(globalTitle, globalDescription, m_globalVoiceInputSwitch);
    globalRow->addLine(m_globalVoiceInputState);
    addListWidget(globalRow);
    addListWidget(new SettingRow(keyTitle, keyDescription, m_triggerKeyPicker));
    addListWidget(new SettingRow(modeTitle, modeDescription, m_activationModePicker));
    auto *promptRow = new SettingRow(promptTitle, promptDescription, m_processingPromptPicker);
    promptRow->addLine(hint(promptHint1));
    promptRow->addLine(hint(promptHint2));
    addListWidget(promptRow);
    auto *serviceRow = new SettingRow(serviceTitle, serviceDescription, m_processingServicePicker);
    serviceRow->addLine(hint(serviceHint1));
    serviceRow->addLine(hint(serviceHint2));
    addListWidget(serviceRow);
    endList();
}

void VoiceInputPage::bindViewModel()
{
    connect(&m_settings, &SystemSettingViewModel::enableGlobalVoiceInputChanged, this,
            &VoiceInputPage::refreshGlobalVoiceInput);
    if (m_voiceInput) {
        connect(m_voiceInput, &RecordingTranscribeManager::globalVoiceInputUnavailableReasonChanged, this,
                &VoiceInputPage::refreshGlobalVoiceInputState);
    }
    connect(&m_settings, &SystemSettingViewModel::voiceTriggerKeyChanged, this, &VoiceInputPage::refreshTriggerKey);
    connect(&m_settings, &SystemSettingViewModel::voiceActivationModeChanged, this,
            &VoiceInputPage::refreshActivationMode);
    connect(&m_settings, &SystemSettingViewModel::selectedDictationPromptIdChanged, this, [this] {
        refreshProcessingPrompt();
        refreshProcessingService();
    });
    connect(&m_settings, &SystemSettingViewModel::selectedVoiceInputAIServiceIdChanged, this,
            &VoiceInputPage::refreshProcessingService);
    connect(&m_prompts, &AIPromptViewModel::dictationPromptsChanged, this, &VoiceInputPage::refreshProcessingPrompt);
    connect(&m_services, &AIServiceViewModel::servicesChanged, this, &VoiceInputPage::refreshProcessingService);
    connect(&m_services, &AIServiceViewModel::appleIntelligenceServiceChanged, this,
            &VoiceInputPage::refreshProcessingService);

    connect(m_globalVoiceInputSwitch, &ToggleSwitch::toggled, this, [this](bool on) {
        m_settings.setEnableGlobalVoiceInput(on);
        refreshGlobalVoiceInput();
    });
    connect(m_triggerKeyPicker, &QComboBox::activated, this, [this](int index) {
        m_settings.setVoiceTriggerKey(static_cast<VoiceTriggerKey>(m_triggerKeyPicker->itemData(index).toInt()));
        refreshTriggerKey();
    });
    connect(m_activationModeGroup, &QButtonGroup::idClicked, this, [this](int id) {
        m_settings.setVoiceActivationMode(static_cast<VoiceActivationMode>(id));
        refreshActivationMode();
    });
    connect(m_processingPromptPicker, &QComboBox::activated, this, [this](int index) {
        const QVariant value = m_processingPromptPicker->itemData(index);
        m_settings.setSelectedDictationPromptId(value.isNull() ? std::nullopt : std::optional<QString>(value.toString()));
        refreshProcessingPrompt();
        refreshProcessingService();
    });
    connect(m_processingServicePicker, &QComboBox::activated, this, [this](int index) {
        const QVariant value = m_processingServicePicker->itemData(index);
        m_settings.setSelectedVoiceInputAIServiceId(value.isNull() ? std::nullopt : std::optional<QUuid>(value.toUuid()));
        refreshProcessingService();
    });

    refreshGlobalVoiceInput();
    refreshGlobalVoiceInputState();
    refreshTriggerKey();
    refreshActivationMode();
    refreshProcessingPrompt();
    refreshProcessingService();
}

void VoiceInputPage::refreshGlobalVoiceInput()
{
    const QSignalBlocker blocker(m_globalVoiceInputSwitch);
    m_globalVoiceInputSwitch->setChecked(m_settings.enableGlobalVoiceInput());
}

void VoiceInputPage::refreshGlobalVoiceInputState()
{
    const std::optional<QString> reason = m_voiceInput ? m_voiceInput->globalVoiceInputUnavailableReason() : std::nullopt;
    const QString text = reason ? globalUnavailableText + *reason : QString();
    m_globalVoiceInputState->setText(text);
    m_globalVoiceInputState->setAccessibleName(text);
    m_globalVoiceInputState->setVisible(reason.has_value());
}

void VoiceInputPage::refreshTriggerKey()
{
    const QSignalBlocker blocker(m_triggerKeyPicker);
    m_triggerKeyPicker->setCurrentIndex(m_triggerKeyPicker->findData(static_cast<int>(m_settings.voiceTriggerKey())));
}

void VoiceInputPage::refreshActivationMode()
{
    const QSignalBlocker blocker(m_activationModeGroup);
    m_activationModeGroup->button(static_cast<int>(m_settings.voiceActivationMode()))->setChecked(true);
}

void VoiceInputPage::refreshProcessingPrompt()
{
    const QSignalBlocker blocker(m_processingPromptPicker);
    m_processingPromptPicker->clear();
    m_processingPromptPicker->addItem(noneText, QVariant());
    const std::optional<QString> selected = m_settings.selectedDictationPromptId();
    int current = selected ? -1 : 0;
    for (const AIPrompt &prompt : m_prompts.dictationPrompts()) {
        if (!prompt.enabled)
            continue;
        m_processingPromptPicker->addItem(prompt.title, promptReference(prompt));
        if (selected && promptReference(prompt) == *selected)
            current = m_processingPromptPicker->count() - 1;
    }
    // A chosen prompt that is switched off or gone shows no selection; the
    // stored choice stays.
    m_processingPromptPicker->setCurrentIndex(current);
}

void VoiceInputPage::refreshProcessingService()
{
    const QSignalBlocker blocker(m_processingServicePicker);
    m_processingServicePicker->clear();
    m_processingServicePicker->addItem(defaultText, QVariant());
    for (const AIServiceInstance &service : m_services.offeredServices()) {
        const bool onDevice = service.id == m_services.appleIntelligenceService().id;
        m_processingServicePicker->addItem(
            onDevice ? onDeviceText : toRawValue(service.provider()) + QStringLiteral(" - ") + service.modelName,
            service.id);
    }
    const std::optional<QUuid> selected = m_settings.selectedVoiceInputAIServiceId();
    m_processingServicePicker->setCurrentIndex(selected ? m_processingServicePicker->findData(*selected) : 0);
    m_processingServicePicker->setEnabled(m_settings.selectedDictationPromptId().has_value());
}
