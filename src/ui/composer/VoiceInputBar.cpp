#include "ui/composer/VoiceInputBar.h"

#include "app/SettingsNavigationState.h"
#include "app/SystemSettingViewModel.h"
#include "ui/common/AppColors.h"
#include "ui/common/BusyIndicator.h"
#include "ui/common/SymbolIcons.h"
#include "ui/common/Theme.h"
#include "ui/composer/RecordingWaveView.h"
#include "voice/RecordingTranscribeManager.h"
#include "voice/RecordingTranscribeViewModel.h"
#include "voice/TranscribeModelsViewModel.h"
#include "voice/VoiceTriggerKeyNames.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <cmath>

namespace {

const QString startVoiceText = QStringLiteral("Start voice recording");
const QString stopVoiceText = QStringLiteral("Stop voice recording");
const QString notReadyText = QStringLiteral("AI model is not ready.");
const QString modelSettingsText = QStringLiteral("Model Settings");
const QString loadingText = QStringLiteral("Loading AI model...");
const QString inUseText = QStringLiteral("Using %1 (the default model is not downloaded).");
const QString buttonStopText = QStringLiteral("Click the voice button to stop voice input.");
constexpr int statusHeight = 32;

// The status line keeps to the room its row leaves it: a longer message ends in
// an ellipsis, whole in the tooltip, and never widens the composer, which would
// push the sidebar, the calendar and the timeline aside.
class ElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;

    void setFullText(const QString &text)
    {
        // The same text again (each theme switch sets it) leaves the row as it is.
        if (text == m_fullText)
            return;
        m_fullText = text;
        updateGeometry();
        // The row makes room for the new text first: it is cut only where the
        // room runs out, not for the width the text before it had.
        if (QWidget *row = parentWidget(); row && row->layout())
            row->layout()->activate();
        fit();
    }
    QSize sizeHint() const override
    {
        return {textWidth() + contentsMargins().left() + contentsMargins().right(), QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }
    void showEvent(QShowEvent *event) override
    {
        QLabel::showEvent(event);
        fit();
    }
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            fit();
    }

private:
    int textWidth() const { return int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_fullText))); }
    void fit()
    {
        // Until its row has placed it, the label has no room of its own to keep to.
        const QString shown = isVisible() ? fontMetrics().elidedText(m_fullText, Qt::ElideRight, contentsRect().width())
                                          : m_fullText;
        setToolTip(shown == m_fullText ? QString() : m_fullText);
        if (shown != text())
            setText(shown);
    }

    QString m_fullText;
};

QFont captionFont(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

} // namespace

VoiceInputBar::VoiceInputBar(SystemSettingViewModel &settings, const VoiceInput &voice, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_voice(voice)
    , m_voiceButton(new QToolButton(this))
    , m_waveView(new RecordingWaveView(9, 58, 6, 20, this))
    , m_hintLabel(new ElidedLabel(this))
    , m_modelWarning(new QWidget(this))
    , m_warningIcon(new QLabel(m_modelWarning))
    , m_modelSettingsButton(new QPushButton(modelSettingsText, m_modelWarning))
    , m_modelInUseLabel(new QLabel(this))
    , m_preloading(new QWidget(this))
    , m_preloadIndicator(new BusyIndicator(16, m_preloading))
{
    setObjectName(QStringLiteral("voiceInputBar"));
    buildLayout();
    bindViewModels();
    setRecording(m_voice.recorder && m_voice.recorder->isRecording());
    refreshModelState();
}

void VoiceInputBar::buildLayout()
{
    m_voiceButton->setObjectName(QStringLiteral("voiceButton"));
    m_voiceButton->setAutoRaise(true);
    m_voiceButton->setIconSize(QSize(24, 24));
    m_voiceButton->setCursor(Qt::PointingHandCursor);
    m_waveView->setObjectName(QStringLiteral("recordingWaveView"));
    m_hintLabel->setObjectName(QStringLiteral("voiceHintLabel"));
    m_hintLabel->setFont(captionFont(m_hintLabel->font()));
    m_hintLabel->setForegroundRole(QPalette::PlaceholderText);
    m_hintLabel->setFixedHeight(statusHeight);

    m_modelWarning->setObjectName(QStringLiteral("modelNotReady"));
    auto *warningText = new QLabel(notReadyText, m_modelWarning);
    warningText->setFont(captionFont(warningText->font()));
    m_warningText = warningText;
    refreshWarningColor();
    m_modelSettingsButton->setObjectName(QStringLiteral("modelSettingsButton"));
    m_modelSettingsButton->setAccessibleName(modelSettingsText);
    m_modelSettingsButton->setFlat(true);
    m_modelSettingsButton->setFont(captionFont(m_modelSettingsButton->font()));
    m_modelSettingsButton->setCursor(Qt::PointingHandCursor);
    auto *warningRow = new QHBoxLayout(m_modelWarning);
    warningRow->setContentsMargins(6, 2, 6, 0);
    warningRow->addWidget(m_warningIcon);
    warningRow->addWidget(warningText);
    warningRow->addWidget(m_modelSettingsButton);

    m_modelInUseLabel->setObjectName(QStringLiteral("modelInUseLabel"));
    m_modelInUseLabel->setFont(captionFont(m_modelInUseLabel->font()));
    m_modelInUseLabel->setForegroundRole(QPalette::PlaceholderText);
    m_modelInUseLabel->setContentsMargins(6, 2, 6, 0);

    m_preloading->setObjectName(QStringLiteral("modelPreloading"));
    auto *loading = new QLabel(loadingText, m_preloading);
    loading->setFont(captionFont(loading->font()));
    loading->setForegroundRole(QPalette::PlaceholderText);
    auto *preloadRow = new QHBoxLayout(m_preloading);
    preloadRow->setContentsMargins(6, 2, 6, 0);
    preloadRow->addWidget(m_preloadIndicator);
    preloadRow->addWidget(loading);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_voiceButton);
    row->addWidget(m_waveView);
    row->addWidget(m_hintLabel);
    row->addWidget(m_modelWarning);
    row->addWidget(m_modelInUseLabel);
    row->addWidget(m_preloading);
    row->addStretch(1);
}

void VoiceInputBar::bindViewModels()
{
    connect(&m_settings, &SystemSettingViewModel::voiceTriggerKeyChanged, this, &VoiceInputBar::refreshHint);
    connect(&m_settings, &SystemSettingViewModel::voiceActivationModeChanged, this, &VoiceInputBar::refreshHint);
    connect(m_voiceButton, &QToolButton::clicked, this, [this] {
        emit voiceButtonClicked();
        if (m_voice.recorder)
            m_voice.recorder->toggleRecording();
    });
    connect(m_modelSettingsButton, &QPushButton::clicked, this, [this] {
        if (!m_voice.navigation)
            return;
        m_voice.navigation->setShowSettingsSheet(true);
        m_voice.navigation->setInitSettingsTab(SettingsDestination::transcription);
    });
    if (RecordingTranscribeViewModel *recorder = m_voice.recorder) {
        connect(recorder, &RecordingTranscribeViewModel::isRecordingChanged, this, &VoiceInputBar::setRecording);
        connect(recorder, &RecordingTranscribeViewModel::recordingStatusMessageChanged, this,
                &VoiceInputBar::refreshHint);
        connect(recorder, &RecordingTranscribeViewModel::audioLevelChanged, this,
                [this, recorder] { m_waveView->setLevel(recorder->audioLevel()); });
        connect(recorder, &RecordingTranscribeViewModel::isSpeakingChanged, this,
                [this, recorder] { m_waveView->setActive(recorder->isSpeaking()); });
    }
    if (TranscribeModelsViewModel *models = m_voice.models) {
        for (auto changed : {&TranscribeModelsViewModel::modelsChanged, &TranscribeModelsViewModel::defaultModelIdChanged,
                             &TranscribeModelsViewModel::isPreloadingChanged})
            connect(models, changed, this, &VoiceInputBar::refreshModelState);
        connect(models, &TranscribeModelsViewModel::modelChanged, this, &VoiceInputBar::refreshModelState);
    }
}

QString VoiceInputBar::startHint(const QString &keyLabel, VoiceActivationMode mode)
{
    return mode == VoiceActivationMode::toggle
        ? QStringLiteral("Press ") + keyLabel + QStringLiteral(" to use voice input.")
        : QStringLiteral("Hold ") + keyLabel + QStringLiteral(" to use voice input.");
}

QString VoiceInputBar::stopHint(const QString &keyLabel, VoiceActivationMode mode)
{
    return mode == VoiceActivationMode::toggle
        ? QStringLiteral("Press ") + keyLabel + QStringLiteral(" again to stop voice input.")
        : QStringLiteral("Release ") + keyLabel + QStringLiteral(" to stop voice input.");
}

void VoiceInputBar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange) {
        setRecording(m_recording);
        refreshWarningColor();
    }
    QWidget::changeEvent(event);
}

void VoiceInputBar::refreshWarningColor()
{
    // Its own style sheet, not a palette: when the theme changes, the
    // application's style sheet polishes the label anew and would bring back a
    // palette set before it.
    const bool dark = Theme::instance().isDark();
    const QString sheet = QStringLiteral("color: %1;").arg(AppColors::warningText(dark).name(QColor::HexRgb));
    if (m_warningText->styleSheet() != sheet)
        m_warningText->setStyleSheet(sheet);
    m_warningIcon->setPixmap(
        SymbolIcons::icon(QStringLiteral("exclamationmark.triangle.fill"), AppColors::warningSymbol(dark)).pixmap(14, 14));
}

void VoiceInputBar::setRecording(bool recording)
{
    m_recording = recording;
    // Tinted from the application's palette: when the theme changes, this bar may
    // not have taken the new palette yet, and the symbol stayed in the old colour.
    m_voiceButton->setIcon(recording ? SymbolIcons::icon(QStringLiteral("record.circle"), AppColors::recordingRed())
                                     : SymbolIcons::icon(QStringLiteral("waveform.circle.fill")));
    const QString label = recording ? stopVoiceText : startVoiceText;
    m_voiceButton->setAccessibleName(label);
    m_voiceButton->setToolTip(label);
    m_waveView->setVisible(recording);
    refreshHint();
}

void VoiceInputBar::refreshHint()
{
    const QString key = VoiceTriggerKeyNames::shortLabel(m_settings.voiceTriggerKey());
    const VoiceActivationMode mode = m_settings.voiceActivationMode();
    const auto status = m_voice.recorder ? m_voice.recorder->recordingStatusMessage() : std::nullopt;
    QString text;
    if (m_recording && m_voice.manager && !m_voice.manager->isRecordingFromTriggerKey())
        text = buttonStopText;
    else if (m_recording)
        text = stopHint(key, mode);
    else if (status)
        text = *status;
    else
        text = startHint(key, mode);
    static_cast<ElidedLabel *>(m_hintLabel)->setFullText(text);
    m_hintLabel->setAccessibleName(text);
}

bool VoiceInputBar::isModelReady() const
{
    return !m_voice.models || m_voice.models->modelInUse().has_value();
}

void VoiceInputBar::refreshModelState()
{
    const std::optional<TranscribeModel> inUse = m_voice.models ? m_voice.models->modelInUse() : std::nullopt;
    const bool ready = isModelReady();
    m_modelWarning->setVisible(!ready);
    const bool standIn = inUse && inUse->id != m_voice.models->defaultModelId();
    const QString standInText = standIn ? inUseText.arg(inUse->displayName) : QString();
    m_modelInUseLabel->setText(standInText);
    m_modelInUseLabel->setAccessibleName(standInText);
    m_modelInUseLabel->setVisible(standIn);
    m_preloading->setVisible(ready && m_voice.models && m_voice.models->isPreloading());
}

void VoiceInputBar::installLocalHandlers(std::function<void()> focusEditor, std::function<void(const QString &)> deliver)
{
    if (!m_voice.manager)
        return;
    m_voice.manager->setOnBeforeLocalVoiceInput(std::move(focusEditor));
    m_voice.manager->setOnAfterLocalVoiceInput(std::move(deliver));
}
