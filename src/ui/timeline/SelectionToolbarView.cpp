#include "ui/timeline/SelectionToolbarView.h"

#include "ui/common/SymbolIcons.h"
#include "ui/timeline/TimelineRowActions.h"
#include "ui/timeline/TimelineSelection.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolButton>

namespace {

const QString selectMessagesText = QStringLiteral("Select Messages");
const QString actionsText = QStringLiteral("Actions");

} // namespace

SelectionToolbarView::SelectionToolbarView(TimelineSelection &selection, TimelineRowActions &actions, QWidget *parent)
    : QWidget(parent)
    , m_selection(selection)
    , m_actions(actions)
    , m_selectMessagesButton(new QToolButton(this))
    , m_actionsButton(new QToolButton(this))
    , m_actionsMenu(new QMenu(this))
{
    setObjectName(QStringLiteral("selectionToolbarView"));
    m_selectMessagesButton->setObjectName(QStringLiteral("selectMessagesButton"));
    m_selectMessagesButton->setAccessibleName(selectMessagesText);
    m_selectMessagesButton->setText(selectMessagesText);
    m_selectMessagesButton->setToolTip(selectMessagesText);
    m_selectMessagesButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_selectMessagesButton->setAutoRaise(true);

    m_actionsMenu->setObjectName(QStringLiteral("actionsMenu"));
    m_actionsButton->setObjectName(QStringLiteral("actionsButton"));
    m_actionsButton->setAccessibleName(actionsText);
    m_actionsButton->setText(actionsText);
    m_actionsButton->setToolTip(actionsText);
    m_actionsButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_actionsButton->setPopupMode(QToolButton::InstantPopup);
    m_actionsButton->setAutoRaise(true);
    m_actionsButton->setMenu(m_actionsMenu);

    buildLayout();
    bindViewModel();
    refreshSelectionMode();
}

void SelectionToolbarView::buildLayout()
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_selectMessagesButton);
    layout->addWidget(m_actionsButton);
    refreshIcons();
}

void SelectionToolbarView::bindViewModel()
{
    connect(&m_selection, &TimelineSelection::selectionModeChanged, this, &SelectionToolbarView::refreshSelectionMode);
    connect(m_selectMessagesButton, &QToolButton::clicked, &m_selection, &TimelineSelection::beginSelection);
    // Built as the menu opens, so every entry's state is the selection's as it is now.
    connect(m_actionsMenu, &QMenu::aboutToShow, this, [this] { m_actions.fillActionsMenu(m_actionsMenu); });
}

void SelectionToolbarView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refreshIcons();
    QWidget::changeEvent(event);
}

void SelectionToolbarView::refreshIcons()
{
    m_selectMessagesButton->setIcon(SymbolIcons::icon(QStringLiteral("checkmark.app")));
    m_actionsButton->setIcon(SymbolIcons::icon(QStringLiteral("ellipsis.circle")));
}

void SelectionToolbarView::refreshSelectionMode()
{
    const QSignalBlocker blocker(this);
    const bool on = m_selection.isSelectionMode();
    m_selectMessagesButton->setVisible(!on);
    m_actionsButton->setVisible(on);
}
