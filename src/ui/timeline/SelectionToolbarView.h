#pragma once

#include <QWidget>

class QMenu;
class QToolButton;
class TimelineRowActions;
class TimelineSelection;

// The timeline's toolbar items: "Select Messages" while selection mode is off, the
// "Actions" menu while it is on. The screen that hosts the timeline puts it in its
// toolbar.
class SelectionToolbarView : public QWidget
{
    Q_OBJECT

public:
    SelectionToolbarView(TimelineSelection &selection, TimelineRowActions &actions, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildLayout();
    void bindViewModel();
    void refreshSelectionMode();
    void refreshIcons();

    TimelineSelection &m_selection;
    TimelineRowActions &m_actions;
    QToolButton *m_selectMessagesButton;
    QToolButton *m_actionsButton;
    QMenu *m_actionsMenu;
};
