#pragma once

#include <QWidget>

// The centred symbol and texts a prompt list shows while it holds nothing.
class PromptEmptyState : public QWidget
{
    Q_OBJECT

public:
    PromptEmptyState(const QString &symbol, int symbolSize, const QString &headline, const QString &subline,
                     QWidget *parent = nullptr);
};
