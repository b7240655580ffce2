#include "ai/PromptMenuViewModel.h"

#include "ai/AIPromptViewModel.h"

PromptMenuViewModel::PromptMenuViewModel(AIPromptViewModel *aiPromptViewModel, QObject *parent)
    : QObject(parent)
    , m_aiPromptViewModel(aiPromptViewModel)
{
}

void PromptMenuViewModel::setTextEditorPosition(QPointF position)
{
    m_textEditorPosition = position;
    emit textEditorPositionChanged();
}

void PromptMenuViewModel::handleTextChange(const QString &text)
{
    if (!text.startsWith(QLatin1Char('/'))) {
        hidePromptMenu();
        return;
    }
    // Not trimmed: a blank after the slash is part of the query.
    const QString query = text.mid(1);
    const QList<AIPrompt> library = m_aiPromptViewModel ? m_aiPromptViewModel->prompts() : QList<AIPrompt>();
    QList<AIPrompt> kept;
    for (const AIPrompt &p : library) {
        if (p.enabled && (query.isEmpty() || p.title.contains(query, Qt::CaseInsensitive)))
            kept.append(p);
    }
    const bool show = !kept.isEmpty();
    publishFiltered(std::move(kept));
    publishShow(show);
    publishSearch(query);
    publishIndex(0);
}

void PromptMenuViewModel::selectPrompt(qint64 index)
{
    if (index < 0 || index >= m_filteredPrompts.size())
        return;
    const AIPrompt prompt = m_filteredPrompts.at(index);
    // The handler may replace itself or this menu's state; call a copy.
    if (PromptSelectedHandler handler = m_onPromptSelected)
        handler(prompt);
    hidePromptMenu();
}

void PromptMenuViewModel::moveSelectionUp()
{
    if (m_showPromptMenu && m_selectedPromptIndex > 0)
        publishIndex(m_selectedPromptIndex - 1);
}

void PromptMenuViewModel::moveSelectionDown()
{
    if (m_showPromptMenu && m_selectedPromptIndex < m_filteredPrompts.size() - 1)
        publishIndex(m_selectedPromptIndex + 1);
}

void PromptMenuViewModel::hidePromptMenu()
{
    publishShow(false);
    publishIndex(0);
    publishSearch(QString());
    publishFiltered({});
    setTextEditorPosition(QPointF(0, 0));
}

void PromptMenuViewModel::publishShow(bool show)
{
    m_showPromptMenu = show;
    emit showPromptMenuChanged();
}

void PromptMenuViewModel::publishFiltered(QList<AIPrompt> prompts)
{
    m_filteredPrompts = std::move(prompts);
    emit filteredPromptsChanged();
}

void PromptMenuViewModel::publishIndex(qint64 index)
{
    m_selectedPromptIndex = index;
    emit selectedPromptIndexChanged();
}

void PromptMenuViewModel::publishSearch(QString text)
{
    m_searchText = std::move(text);
    emit searchTextChanged();
}
