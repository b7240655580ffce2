#include "ui/settings/PromptAddRow.h"

#include "ai/AIPromptViewModel.h"
#include "ui/common/AppColors.h"
#include "ui/common/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace {
const QString addText = QStringLiteral("Add");
} // namespace

PromptAddRow::PromptAddRow(AIPromptViewModel &prompts, const QString &placeholder, std::function<void()> add,
                           QWidget *parent)
    : QWidget(parent)
    , m_prompts(prompts)
    , m_newTitleField(new QLineEdit(this))
    , m_addButton(new QPushButton(addText, this))
{
    setObjectName(QStringLiteral("addRow"));
    m_newTitleField->setObjectName(QStringLiteral("newTitleField"));
    m_newTitleField->setAccessibleName(placeholder);
    m_newTitleField->setPlaceholderText(placeholder);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setAccessibleName(addText);
    m_addButton->setIcon(SymbolIcons::icon(QStringLiteral("plus.circle.fill"), AppColors::onAccent()));
    m_addButton->setProperty("accent", true);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 8);
    row->setSpacing(12);
    row->addWidget(m_newTitleField, 1);
    row->addWidget(m_addButton);

    connect(&m_prompts, &AIPromptViewModel::newPromptTitleChanged, this, &PromptAddRow::refreshTitle);
    connect(m_newTitleField, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_prompts.setNewPromptTitle(text);
        refreshTitle();
    });
    connect(m_addButton, &QPushButton::clicked, this, [add] { add(); });
    refreshTitle();
}

void PromptAddRow::refreshTitle()
{
    const QSignalBlocker blocker(m_newTitleField);
    if (m_newTitleField->text() != m_prompts.newPromptTitle())
        m_newTitleField->setText(m_prompts.newPromptTitle());
    m_addButton->setEnabled(!m_prompts.newPromptTitle().isEmpty());
}
