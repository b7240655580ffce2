#pragma once

#include "model/AIPrompt.h"
#include "ui/settings/SettingsCard.h"

#include <functional>

class AIPromptViewModel;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

// One of the user's own prompts (an AI prompt or a dictation prompt): the
// stored title in the header with the chevron and delete, and while open the
// title, description and prompt text. The fields are the card's own copies,
// taken once; every change of any of them writes all three back at once.
class UserPromptCard : public SettingsCard
{
    Q_OBJECT

public:
    // `inUse` tells whether voice input processes with the prompt; such a prompt
    // is not deleted. Without it every prompt may be deleted.
    UserPromptCard(const AIPrompt &prompt, AIPromptViewModel &prompts, std::function<bool(const AIPrompt &)> inUse = {},
                   QWidget *parent = nullptr);

    QUuid promptId() const { return m_promptId; }
    bool isExpanded() const { return isOpen(m_promptId); }
    void toggleExpanded();
    void saveChanges();
    // Asks first; refuses while voice input uses the prompt.
    void requestDelete();
    void refreshFromRecord();

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildLayout();
    void bindViewModel();
    void refreshExpanded();
    void refreshIcons();
    AIPrompt currentRecord() const;

    AIPromptViewModel &m_prompts;
    std::function<bool(const AIPrompt &)> m_inUse;
    const QUuid m_promptId;
    QString m_title;
    QString m_helpText;
    QString m_promptText;

    QLabel *const m_titleLabel;
    QToolButton *const m_chevronButton;
    QToolButton *const m_deleteButton;
    QWidget *m_divider;
    QWidget *const m_fieldsBlock;
    QLineEdit *const m_titleField;
    QLineEdit *const m_descriptionField;
    QPlainTextEdit *const m_promptTextEdit;
};
