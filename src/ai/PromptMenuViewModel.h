#pragma once

#include "ai/AIPromptViewModel.h"
#include "model/AIPrompt.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <functional>

// The state of the "/" prompt menu shared by the note composer and the Ask-AI input:
// the enabled prompts matching what follows the slash, the highlighted row and the
// handler that receives a pick. It never edits a composer's text itself.
//
// Every assignment announces its property, changed or not, so a view that redraws
// on the notices sees each reset.
class PromptMenuViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool showPromptMenu READ showPromptMenu NOTIFY showPromptMenuChanged)
    Q_PROPERTY(QList<AIPrompt> filteredPrompts READ filteredPrompts NOTIFY filteredPromptsChanged)
    Q_PROPERTY(qint64 selectedPromptIndex READ selectedPromptIndex NOTIFY selectedPromptIndexChanged)
    Q_PROPERTY(QString searchText READ searchText NOTIFY searchTextChanged)
    Q_PROPERTY(QPointF textEditorPosition READ textEditorPosition WRITE setTextEditorPosition NOTIFY textEditorPositionChanged)

public:
    using PromptSelectedHandler = std::function<void(const AIPrompt &)>;

    explicit PromptMenuViewModel(AIPromptViewModel *aiPromptViewModel, QObject *parent = nullptr);

    bool showPromptMenu() const { return m_showPromptMenu; }
    QList<AIPrompt> filteredPrompts() const { return m_filteredPrompts; }
    qint64 selectedPromptIndex() const { return m_selectedPromptIndex; }
    QString searchText() const { return m_searchText; }
    // The hosting screen's text editor corner, written by that screen and read to
    // place the menu.
    QPointF textEditorPosition() const { return m_textEditorPosition; }
    void setTextEditorPosition(QPointF position);

    AIPromptViewModel *aiPromptViewModel() const { return m_aiPromptViewModel; }

    // Set only by the composer shown last, the pick's one owner: a pick goes to
    // the input whose screen shows the menu. None is set until a composer shows.
    PromptSelectedHandler onPromptSelected() const { return m_onPromptSelected; }
    void setOnPromptSelected(PromptSelectedHandler handler) { m_onPromptSelected = std::move(handler); }

    void handleTextChange(const QString &text);
    void selectPrompt(qint64 index);
    void moveSelectionUp();
    void moveSelectionDown();
    void hidePromptMenu();

signals:
    void showPromptMenuChanged();
    void filteredPromptsChanged();
    void selectedPromptIndexChanged();
    void searchTextChanged();
    void textEditorPositionChanged();

private:
    void publishShow(bool show);
    void publishFiltered(QList<AIPrompt> prompts);
    void publishIndex(qint64 index);
    void publishSearch(QString text);

    bool m_showPromptMenu = false;
    QList<AIPrompt> m_filteredPrompts;
    qint64 m_selectedPromptIndex = 0;
    QString m_searchText;
    QPointF m_textEditorPosition;
    QPointer<AIPromptViewModel> m_aiPromptViewModel;
    PromptSelectedHandler m_onPromptSelected;
};
