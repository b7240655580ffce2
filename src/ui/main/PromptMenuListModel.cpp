#include "ui/main/PromptMenuListModel.h"

#include "ai/PromptMenuViewModel.h"

PromptMenuListModel::PromptMenuListModel(PromptMenuViewModel &viewModel, QObject *parent)
    : QAbstractListModel(parent)
    , m_viewModel(viewModel)
{
    connect(&m_viewModel, &PromptMenuViewModel::filteredPromptsChanged, this, &PromptMenuListModel::refreshPrompts);
    connect(&m_viewModel, &PromptMenuViewModel::selectedPromptIndexChanged, this, &PromptMenuListModel::refreshHighlight);
    m_prompts = m_viewModel.filteredPrompts();
    m_highlighted = int(m_viewModel.selectedPromptIndex());
}

int PromptMenuListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_prompts.size());
}

QVariant PromptMenuListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const AIPrompt &prompt = m_prompts.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return prompt.title;
    case HelpTextRole:
        return prompt.helpText.value_or(QString());
    case IconNameRole:
        return prompt.systemPromptIcon.value_or(QString());
    case HighlightedRole:
        return index.row() == m_highlighted;
    default:
        return {};
    }
}

void PromptMenuListModel::refreshPrompts()
{
    beginResetModel();
    m_prompts = m_viewModel.filteredPrompts();
    m_highlighted = int(m_viewModel.selectedPromptIndex());
    endResetModel();
}

void PromptMenuListModel::refreshHighlight()
{
    const int previous = m_highlighted;
    m_highlighted = int(m_viewModel.selectedPromptIndex());
    for (int row : {previous, m_highlighted}) {
        if (row >= 0 && row < m_prompts.size())
            emit dataChanged(index(row), index(row), {HighlightedRole});
    }
}
