#include "ui/settings/SystemPromptCard.h"

#include "ai/AIPromptViewModel.h"
#include "ui/common/SymbolIcons.h"
#include "ui/settings/PromptRecord.h"
#include "ui/settings/ToggleSwitch.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString promptTextCaption = QStringLiteral("Prompt Text");
const QString openText = QStringLiteral("Show prompt text");
const QString closeText = QStringLiteral("Hide prompt text");
const QString enabledText = QStringLiteral("Enabled");
} // namespace

SystemPromptCard::SystemPromptCard(const AIPrompt &prompt, AIPromptViewModel &prompts, Switch enableSwitch,
                                   QWidget *parent)
    : SettingsCard(parent)
    , m_prompts(prompts)
    , m_promptId(prompt.id)
    , m_titleLabel(new QLabel(this))
    , m_helpLabel(new QLabel(this))
    , m_chevronButton(new QToolButton(this))
    , m_divider(makeDivider())
    , m_textSection(new QWidget(this))
    , m_promptTextLabel(new QLabel)
    , m_promptTextScroll(new QScrollArea(m_textSection))
{
    setObjectName(QStringLiteral("promptCard_") + m_promptId.toString(QUuid::WithoutBraces));
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_helpLabel->setObjectName(QStringLiteral("helpLabel"));
    m_helpLabel->setTextFormat(Qt::PlainText);
    m_helpLabel->setWordWrap(true);
    m_helpLabel->setForegroundRole(QPalette::PlaceholderText);
    if (enableSwitch == Switch::shown) {
        m_enableSwitch = new ToggleSwitch(this);
        m_enableSwitch->setObjectName(QStringLiteral("enableSwitch"));
        m_enableSwitch->setAccessibleName(prompt.title + QLatin1Char(' ') + enabledText);
        m_enableSwitch->setFixedSize(32, 18);
        connect(m_enableSwitch, &ToggleSwitch::toggled, this, [this] {
            m_prompts.togglePromptEnabled(currentRecord());
            refreshFromRecord();
        });
    }
    m_chevronButton->setObjectName(QStringLiteral("chevronButton"));
    m_chevronButton->setAutoRaise(true);
    m_chevronButton->setFixedSize(26, 26);
    m_textSection->setObjectName(QStringLiteral("promptTextSection"));
    m_promptTextLabel->setObjectName(QStringLiteral("promptTextLabel"));
    m_promptTextLabel->setTextFormat(Qt::PlainText);
    m_promptTextLabel->setWordWrap(true);
    m_promptTextLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_promptTextLabel->setContentsMargins(12, 12, 12, 12);
    m_promptTextScroll->setObjectName(QStringLiteral("promptTextScroll"));
    m_promptTextScroll->setWidgetResizable(true);
    m_promptTextScroll->setFrameShape(QFrame::NoFrame);
    m_promptTextScroll->setMaximumHeight(200);
    m_promptTextScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_promptTextScroll->setWidget(m_promptTextLabel);
    m_promptTextLabel->setAutoFillBackground(true);
    m_promptTextLabel->setBackgroundRole(QPalette::AlternateBase);

    connect(m_chevronButton, &QToolButton::clicked, this, &SystemPromptCard::toggleExpanded);
    connect(this, &SettingsCard::headerClicked, this, [this] {
        if (!currentRecord().promptText.isEmpty())
            toggleExpanded();
    });
    buildLayout();
    refreshFromRecord();
}

void SystemPromptCard::buildLayout()
{
    auto *titles = new QVBoxLayout;
    QFont headline = m_titleLabel->font();
    headline.setWeight(QFont::DemiBold);
    m_titleLabel->setFont(headline);
    QFont footnote = m_helpLabel->font();
    footnote.setPointSizeF(footnote.pointSizeF() * 0.9);
    m_helpLabel->setFont(footnote);
    titles->addWidget(m_titleLabel);
    titles->addWidget(m_helpLabel);
    headerLayout()->addLayout(titles, 1);
    if (m_enableSwitch)
        headerLayout()->addWidget(m_enableSwitch, 0, Qt::AlignVCenter);
    headerLayout()->addWidget(m_chevronButton, 0, Qt::AlignVCenter);

    auto *section = new QVBoxLayout(m_textSection);
    section->setContentsMargins(12, 10, 12, 12);
    section->setSpacing(8);
    auto *caption = new QLabel(promptTextCaption, m_textSection);
    caption->setForegroundRole(QPalette::PlaceholderText);
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    caption->setFont(small);
    section->addWidget(caption);
    section->addWidget(m_promptTextScroll);
    bodyLayout()->addWidget(m_divider);
    bodyLayout()->addWidget(m_textSection);
}

AIPrompt SystemPromptCard::currentRecord() const
{
    return currentPromptRecord(m_prompts, m_promptId);
}

void SystemPromptCard::toggleExpanded()
{
    setOpen(m_promptId, !isExpanded());
    refreshExpanded();
}

void SystemPromptCard::refreshFromRecord()
{
    const AIPrompt prompt = currentRecord();
    m_titleLabel->setText(prompt.title);
    m_helpLabel->setText(prompt.helpText.value_or(QString()));
    m_helpLabel->setVisible(prompt.helpText.has_value());
    if (m_enableSwitch) {
        const QSignalBlocker blocker(m_enableSwitch);
        m_enableSwitch->setChecked(prompt.enabled);
    }
    m_promptTextLabel->setText(prompt.promptText);
    refreshExpanded();
}

void SystemPromptCard::refreshExpanded()
{
    const bool hasText = !currentRecord().promptText.isEmpty();
    const bool open = hasText && isExpanded();
    m_chevronButton->setVisible(hasText);
    m_divider->setVisible(open);
    m_textSection->setVisible(open);
    header()->setCursor(hasText ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_chevronButton->setIcon(SymbolIcons::icon(open ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                                               palette().color(QPalette::PlaceholderText)));
    m_chevronButton->setToolTip(open ? closeText : openText);
    m_chevronButton->setAccessibleName(open ? closeText : openText);
}

void SystemPromptCard::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refreshExpanded();
    SettingsCard::changeEvent(event);
}
