#pragma once

#include "ui/timeline/VoiceInputBar.h"

#include "app/EditorText.h"
#include "model/AIServiceInstance.h"
#include "model/SystemSetting.h"

#include <QList>
#include <QWidget>

class AIChattingInputViewModel;
class AIMessageDelegate;
class AIMessageListModel;
class AIMessageListView;
class AIServiceViewModel;
class PromptMenuView;
class PromptMenuViewModel;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;
class SystemSettingViewModel;

// The Ask-AI screen: the conversation above a composer (editor, restart, voice,
// hints, send), the AI-service menu, and the "/" menu over the composer. Return
// without modifiers sends; the reply arrives later as a new row while the
// window stays usable.
class AskAIView : public QWidget
{
    Q_OBJECT

public:
    AskAIView(AIChattingInputViewModel &chat, AIServiceViewModel &services, PromptMenuViewModel &promptMenu,
              SystemSettingViewModel &settings, const VoiceInput &voice = {}, QWidget *parent = nullptr);

    // The on-device entry first, then the stored services.
    QList<AIServiceInstance> serviceList() const;
    static QString serviceLabel(const AIServiceInstance &service);
    QMenu *serviceMenu() const { return m_serviceMenu; }

    void setRecording(bool recording);

    // Dictated text delivered while this screen owns voice input: put into an
    // empty editor, else after a blank.
    void appendTranscribedText(const QString &text);

    PromptMenuView *promptMenuView() const { return m_promptMenuView; }

signals:
    void promptSettingsRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildLayout();
    void bindViewModel();
    void refreshMessageText();
    void refreshSendEnabled();
    void refreshServices();
    void refreshEmptyState();
    void refreshWaiting();
    void refreshPromptMenu();
    void reportEditorPosition();
    void send();
    void restart();

    AIChattingInputViewModel &m_chat;
    AIServiceViewModel &m_services;
    PromptMenuViewModel &m_promptMenu;
    SystemSettingViewModel &m_settings;

    QPushButton *m_serviceMenuButton;
    QMenu *m_serviceMenu;
    AIMessageListModel *m_messageModel;
    AIMessageDelegate *m_messageDelegate;
    AIMessageListView *m_messageList;
    QWidget *m_emptyState;
    QWidget *m_composer;
    QPlainTextEdit *m_messageEditor;
    EditorText m_editorText;
    QToolButton *m_restartButton;
    VoiceInputBar *m_voiceBar;
    QToolButton *m_sendButton;
    PromptMenuView *m_promptMenuView;
    QTimer *m_spinner;
};
