#pragma once

#include <QWidget>

class QLabel;

// The centred symbol and texts a prompt list shows while it holds nothing.
class PromptEmptyState : public QWidget
{
    Q_OBJECT

public:
    PromptEmptyState(const QString &symbol, int symbolSize, const QString &headline, const QString &subline,
                     QWidget *parent = nullptr);

protected:
    // The symbol is tinted when drawn: a new palette draws it anew.
    void changeEvent(QEvent *event) override;

private:
    void refreshIcon();

    const QString m_symbol;
    const int m_symbolSize;
    QLabel *const m_icon;
};
