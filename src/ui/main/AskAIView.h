#pragma once

#include "ui/composer/VoiceInputBar.h"

#include "model/AIServiceInstance.h"
#include "model/SystemSetting.h"

#include <QList>
#include <QWidget>

class AIChattingInputViewModel;
class AIMessageDelegate;
class AIMessageListModel;
class AIMessageListView;
class AIServiceViewModel;
class SettingsNavigationState;
class AskAIComposerBackend;
class ComposerBar;
class PromptMenuView;
class PromptMenuViewModel;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class SystemSettingViewModel;

// The Ask-AI screen: the conversation above an outlined composer (editor,
// restart, voice, hints, send), the AI-service menu, and the "/" menu over the
// composer. The reply arrives later as a new row while the window stays usable.
class AskAIView : public QWidget
{
    Q_OBJECT

public:
    AskAIView(AIChattingInputViewModel &chat, AIServiceViewModel &services, PromptMenuViewModel &promptMenu,
              SystemSettingViewModel &settings, const VoiceInput &voice = {}, QWidget *parent = nullptr);

    // A service's name, else its provider's.
    static QString serviceLabel(const AIServiceInstance &service);
    QMenu *serviceMenu() const { return m_serviceMenu; }
    // The AI-service menu button, for the window's header bar while this screen
    // is shown; until a host takes it, it stands above the conversation.
    QWidget *toolbarItems() const;

    ComposerBar *composer() const { return m_composer; }
    PromptMenuView *promptMenuView() const { return m_promptMenuView; }

signals:
    void promptSettingsRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildLayout();
    void bindViewModel();
    void refreshIcons();
    void refreshServices();
    void refreshEmptyState();
    void refreshWaiting();
    void restart();

    AIChattingInputViewModel &m_chat;
    AIServiceViewModel &m_services;
    SettingsNavigationState *const m_navigation;

    QPushButton *m_serviceMenuButton;
    QMenu *m_serviceMenu;
    AIMessageListModel *m_messageModel;
    AIMessageDelegate *m_messageDelegate;
    AIMessageListView *m_messageList;
    QWidget *m_emptyState;
    QLabel *m_emptyIconLabel;
    QWidget *m_composerFrame;
    AskAIComposerBackend *m_composerBackend;
    ComposerBar *m_composer;
    PromptMenuView *m_promptMenuView;
    QTimer *m_spinner;
};
