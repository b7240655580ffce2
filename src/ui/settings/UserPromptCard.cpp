#include "ui/settings/UserPromptCard.h"

#include "ai/AIPromptViewModel.h"
#include "ui/common/AppColors.h"
#include "ui/common/MessageBox.h"
#include "ui/common/SymbolIcons.h"
#include "ui/settings/PromptRecord.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString titleCaption = QStringLiteral("Title");
const QString titlePlaceholder = QStringLiteral("Prompt Title");
const QString descriptionCaption = QStringLiteral("Description");
const QString descriptionPlaceholder = QStringLiteral("Brief description of what this prompt does");
const QString promptTextCaption = QStringLiteral("Prompt Text");
const QString openText = QStringLiteral("Show details");
const QString closeText = QStringLiteral("Hide details");
const QString deleteText = QStringLiteral("Delete");
const QString cancelText = QStringLiteral("Cancel");
const QString deleteTitle = QStringLiteral("Delete Prompt");
const QString deleteMessage = QStringLiteral("Are you sure you want to delete '%1'?");
const QString inUseTitle = QStringLiteral("Cannot Delete Prompt");
const QString inUseMessage = QStringLiteral(
    "This dictation prompt is currently being used for voice input processing. Please select a different prompt in "
    "Voice Input settings before deleting.");

QWidget *group(const QString &caption, QWidget *editor, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *label = new QLabel(caption, box);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    label->setBuddy(editor);
    column->addWidget(label);
    column->addWidget(editor);
    return box;
}
} // namespace

UserPromptCard::UserPromptCard(const AIPrompt &prompt, AIPromptViewModel &prompts,
                               std::function<bool(const AIPrompt &)> inUse, QWidget *parent)
    : SettingsCard(parent)
    , m_prompts(prompts)
    , m_inUse(std::move(inUse))
    , m_promptId(prompt.id)
    , m_title(prompt.title)
    , m_helpText(prompt.helpText.value_or(QString()))
    , m_promptText(prompt.promptText)
    , m_titleLabel(new QLabel(this))
    , m_chevronButton(new QToolButton(this))
    , m_deleteButton(new QToolButton(this))
    , m_divider(makeDivider())
    , m_fieldsBlock(new QWidget(this))
    , m_titleField(new QLineEdit(m_title, m_fieldsBlock))
    , m_descriptionField(new QLineEdit(m_helpText, m_fieldsBlock))
    , m_promptTextEdit(new QPlainTextEdit(m_fieldsBlock))
{
    setObjectName(QStringLiteral("promptCard_") + m_promptId.toString(QUuid::WithoutBraces));
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_chevronButton->setObjectName(QStringLiteral("chevronButton"));
    m_chevronButton->setAutoRaise(true);
    m_chevronButton->setFixedSize(26, 26);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_deleteButton->setAutoRaise(true);
    m_deleteButton->setFixedSize(26, 26);
    m_deleteButton->setToolTip(deleteText);
    m_deleteButton->setAccessibleName(deleteText);
    m_fieldsBlock->setObjectName(QStringLiteral("fieldsBlock"));
    m_titleField->setObjectName(QStringLiteral("titleField"));
    m_titleField->setAccessibleName(titleCaption);
    m_titleField->setPlaceholderText(titlePlaceholder);
    m_descriptionField->setObjectName(QStringLiteral("descriptionField"));
    m_descriptionField->setAccessibleName(descriptionCaption);
    m_descriptionField->setPlaceholderText(descriptionPlaceholder);
    m_promptTextEdit->setObjectName(QStringLiteral("promptTextEdit"));
    m_promptTextEdit->setAccessibleName(promptTextCaption);
    m_promptTextEdit->setPlainText(m_promptText);
    m_promptTextEdit->setFixedHeight(200);
    m_promptTextEdit->setTabChangesFocus(true);
    m_promptTextEdit->document()->setDocumentMargin(8);

    buildLayout();
    bindViewModel();
}

void UserPromptCard::buildLayout()
{
    QFont headline = m_titleLabel->font();
    headline.setWeight(QFont::DemiBold);
    m_titleLabel->setFont(headline);
    headerLayout()->addWidget(m_titleLabel, 1);
    headerLayout()->addWidget(m_chevronButton, 0, Qt::AlignVCenter);
    headerLayout()->addWidget(m_deleteButton, 0, Qt::AlignVCenter);

    auto *fields = new QVBoxLayout(m_fieldsBlock);
    fields->setContentsMargins(12, 10, 12, 12);
    fields->setSpacing(16);
    fields->addWidget(group(titleCaption, m_titleField, m_fieldsBlock));
    fields->addWidget(group(descriptionCaption, m_descriptionField, m_fieldsBlock));
    fields->addWidget(group(promptTextCaption, m_promptTextEdit, m_fieldsBlock));
    bodyLayout()->addWidget(m_divider);
    bodyLayout()->addWidget(m_fieldsBlock);
}

void UserPromptCard::bindViewModel()
{
    connect(this, &SettingsCard::headerClicked, this, &UserPromptCard::toggleExpanded);
    connect(m_chevronButton, &QToolButton::clicked, this, &UserPromptCard::toggleExpanded);
    connect(m_deleteButton, &QToolButton::clicked, this, &UserPromptCard::requestDelete);
    connect(m_titleField, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_title = text;
        saveChanges();
    });
    connect(m_descriptionField, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_helpText = text;
        saveChanges();
    });
    // The editor's text was set before this connection, so only the user's
    // changes arrive here.
    connect(m_promptTextEdit, &QPlainTextEdit::textChanged, this, [this] {
        m_promptText = m_promptTextEdit->toPlainText();
        saveChanges();
    });
    refreshIcons();
    refreshFromRecord();
}

AIPrompt UserPromptCard::currentRecord() const
{
    return currentPromptRecord(m_prompts, m_promptId);
}

void UserPromptCard::toggleExpanded()
{
    setOpen(m_promptId, !isExpanded());
    refreshExpanded();
}

void UserPromptCard::saveChanges()
{
    AIPrompt prompt = currentRecord();
    prompt.helpText = m_helpText.isEmpty() ? std::nullopt : std::optional<QString>(m_helpText);
    prompt.update(m_title, m_promptText);
    m_prompts.savePrompt(prompt);
    refreshFromRecord();
}

void UserPromptCard::requestDelete()
{
    const AIPrompt prompt = currentRecord();
    if (MessageBox::choose(this, deleteTitle, deleteMessage.arg(prompt.title), {deleteText, cancelText}, 1, 1, 0,
                           MessageBox::Icon::warning)
        != 0)
        return;
    if (m_inUse && m_inUse(prompt)) {
        MessageBox::inform(this, inUseTitle, inUseMessage, MessageBox::Icon::warning);
        return;
    }
    m_prompts.deletePrompt(prompt);
}

void UserPromptCard::refreshFromRecord()
{
    m_titleLabel->setText(currentRecord().title);
    refreshExpanded();
}

void UserPromptCard::refreshExpanded()
{
    const bool open = isExpanded();
    m_divider->setVisible(open);
    m_fieldsBlock->setVisible(open);
    m_chevronButton->setIcon(SymbolIcons::icon(open ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                                               palette().color(QPalette::PlaceholderText)));
    m_chevronButton->setToolTip(open ? closeText : openText);
    m_chevronButton->setAccessibleName(open ? closeText : openText);
}

void UserPromptCard::refreshIcons()
{
    m_deleteButton->setIcon(SymbolIcons::icon(QStringLiteral("trash"), AppColors::destructiveRed()));
    refreshExpanded();
}

void UserPromptCard::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
    SettingsCard::changeEvent(event);
}
