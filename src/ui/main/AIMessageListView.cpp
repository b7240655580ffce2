#include "ui/main/AIMessageListView.h"

AIMessageListView::AIMessageListView(QWidget *parent)
    : PointerTrackingView<QListView>(parent)
{
}

void AIMessageListView::updateGeometries()
{
    // A top margin changes the viewport's height only, not the width the rows
    // are measured for, so moving them down never lays them out again.
    const int spare = qMax(0, contentsRect().height() - contentsSize().height());
    if (viewportMargins().top() != spare)
        setViewportMargins(0, spare, 0, 0);
    QListView::updateGeometries();
}
