#include "ui/main/AIMessageListModel.h"

#include "ai/AIChattingInputViewModel.h"

AIMessageListModel::AIMessageListModel(AIChattingInputViewModel &viewModel, QObject *parent)
    : QAbstractListModel(parent)
    , m_viewModel(viewModel)
    , m_messages(viewModel.messages())
    , m_waiting(viewModel.isLoading())
{
    connect(&m_viewModel, &AIChattingInputViewModel::messagesChanged, this, &AIMessageListModel::refreshMessages);
    connect(&m_viewModel, &AIChattingInputViewModel::isLoadingChanged, this, &AIMessageListModel::refreshWaiting);
}

void AIMessageListModel::refreshMessages()
{
    const QList<AIMessage> next = m_viewModel.messages();
    const qsizetype old = m_messages.size();
    bool appended = next.size() > old;
    for (qsizetype i = 0; appended && i < old; ++i)
        appended = next.at(i).id == m_messages.at(i).id;
    if (appended) {
        beginInsertRows(QModelIndex(), int(old), int(next.size() - 1));
        m_messages = next;
        endInsertRows();
    } else {
        beginResetModel();
        m_messages = next;
        endResetModel();
    }
    if (next.size() != old)
        emit messageCountChanged();
}

void AIMessageListModel::refreshWaiting()
{
    const bool waiting = m_viewModel.isLoading();
    if (waiting == m_waiting)
        return;
    const int row = int(m_messages.size());
    if (waiting) {
        beginInsertRows(QModelIndex(), row, row);
        m_waiting = true;
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), row, row);
        m_waiting = false;
        endRemoveRows();
    }
}

int AIMessageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size()) + (m_waiting ? 1 : 0);
}

QVariant AIMessageListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (index.row() >= m_messages.size())
        return role == RowKindRole ? QVariant(int(RowKind::waiting)) : QVariant();
    const AIMessage &message = m_messages.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return message.content;
    case RowKindRole:
        return int(RowKind::message);
    case MessageIdRole:
        return message.id;
    case RoleRole:
        return int(message.role);
    case ProviderRole:
        return message.providerRawValue ? QVariant(*message.providerRawValue) : QVariant();
    case PromptTitleRole:
        return message.promptTitle ? QVariant(*message.promptTitle) : QVariant();
    case TimestampRole:
        return message.timestamp;
    default:
        return {};
    }
}
