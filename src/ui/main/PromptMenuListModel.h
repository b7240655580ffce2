#pragma once

#include "model/AIPrompt.h"

#include <QAbstractListModel>
#include <QList>

class PromptMenuViewModel;

// The prompts the "/" menu offers, one row each, with the highlighted row. A new
// offer is a filter change and resets the rows; moving the highlight changes the
// two rows concerned.
class PromptMenuListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { HelpTextRole = Qt::UserRole + 1, IconNameRole, HighlightedRole };

    explicit PromptMenuListModel(PromptMenuViewModel &viewModel, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    void refreshPrompts();
    void refreshHighlight();

    PromptMenuViewModel &m_viewModel;
    QList<AIPrompt> m_prompts;
    int m_highlighted = 0;
};
