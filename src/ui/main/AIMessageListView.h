#pragma once

#include "ui/common/PointerTrackingView.h"

#include <QListView>

// The conversation's list, resting on its bottom edge: while the messages are
// fewer than the height holds, they stand just above the composer and the space
// left over stays above the oldest, as the conversation grows upward.
class AIMessageListView : public PointerTrackingView<QListView>
{
    Q_OBJECT

public:
    explicit AIMessageListView(QWidget *parent = nullptr);

protected:
    void updateGeometries() override;
};
