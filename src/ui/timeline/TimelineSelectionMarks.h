#pragma once

#include <QObject>
#include <QUuid>

// What the timeline's rows show of the selection: whether they carry their
// selection marks and which marks are ticked. TimelineSelection is the
// application's; a timeline's own tests select nothing.
class TimelineSelectionMarks : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isSelectionMode() const = 0;
    virtual bool isSelected(const QUuid &noteId) const = 0;

signals:
    void selectionModeChanged();
    void selectedNoteIDsChanged();
};
