#include "ui/settings/InfoRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

InfoRow::InfoRow(const QString &label, const QString &value, bool isLink, std::function<void()> action, QWidget *parent)
    : QWidget(parent)
    , m_value(value)
    , m_captionLabel(new QLabel(label, this))
{
    QFont footnote = font();
    footnote.setPointSizeF(footnote.pointSizeF() * 0.9);
    m_captionLabel->setFont(footnote);
    m_captionLabel->setForegroundRole(QPalette::PlaceholderText);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_captionLabel, 0, Qt::AlignVCenter);
    if (isLink) {
        auto *button = new QPushButton(value, this);
        button->setObjectName(QStringLiteral("linkButton"));
        // The look matches this, not the name: a page may rename its buttons.
        button->setProperty("infoPart", QStringLiteral("link"));
        button->setFlat(true);
        button->setFont(footnote);
        button->setCursor(Qt::PointingHandCursor);
        button->setForegroundRole(QPalette::Link);
        button->setAccessibleName(label + QLatin1Char(' ') + value);
        connect(button, &QPushButton::clicked, this, [action] {
            if (action)
                action();
        });
        m_linkButton = button;
        row->addWidget(button, 0, Qt::AlignVCenter);
    } else {
        m_valueLabel = new QLabel(value, this);
        m_valueLabel->setFont(footnote);
        m_valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(m_valueLabel, 0, Qt::AlignVCenter);
    }
}
