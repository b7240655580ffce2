#pragma once

#include "model/AIMessage.h"

#include <QAbstractListModel>
#include <QList>

class AIChattingInputViewModel;

// The Ask-AI conversation as list rows, oldest first, and while a reply is on its
// way one waiting row after them. A message added at the end inserts one row;
// only a conversation replaced otherwise (a restart, a refetch) resets the rows.
class AIMessageListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum class RowKind { message, waiting };
    enum Role {
        RowKindRole = Qt::UserRole + 1,
        MessageIdRole,
        RoleRole,
        ProviderRole,
        PromptTitleRole,
        TimestampRole,
    };

    explicit AIMessageListModel(AIChattingInputViewModel &viewModel, QObject *parent = nullptr);

    int messageCount() const { return int(m_messages.size()); }
    bool isWaiting() const { return m_waiting; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

signals:
    // The number of messages changed (not the waiting row alone).
    void messageCountChanged();

private:
    void refreshMessages();
    void refreshWaiting();

    AIChattingInputViewModel &m_viewModel;
    QList<AIMessage> m_messages;
    bool m_waiting = false;
};
