#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;

// A caption ending in a colon and its value: plain text, or a link-coloured
// flat button that runs an action.
class InfoRow : public QWidget
{
    Q_OBJECT

public:
    InfoRow(const QString &label, const QString &value, bool isLink, std::function<void()> action = {},
            QWidget *parent = nullptr);

    QString value() const { return m_value; }
    // The link button, or null for a plain row.
    QAbstractButton *linkButton() const { return m_linkButton; }

private:
    QString m_value;
    QLabel *const m_captionLabel;
    QLabel *m_valueLabel = nullptr;
    QAbstractButton *m_linkButton = nullptr;
};
