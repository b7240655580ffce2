#pragma once

#include <QWidget>

#include <functional>

class AIPromptViewModel;
class QLineEdit;
class QPushButton;

// The title field for the next new prompt, bound to the library's pending
// title (shared by the user and dictation prompt pages), and the Add button,
// which is disabled while the title is empty. Return adds nothing.
class PromptAddRow : public QWidget
{
    Q_OBJECT

public:
    PromptAddRow(AIPromptViewModel &prompts, const QString &placeholder, std::function<void()> add,
                 QWidget *parent = nullptr);

private:
    void refreshTitle();

    AIPromptViewModel &m_prompts;
    QLineEdit *const m_newTitleField;
    QPushButton *const m_addButton;
};
