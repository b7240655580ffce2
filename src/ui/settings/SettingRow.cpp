#include "ui/settings/SettingRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

SettingRow::SettingRow(const QString &title, const QString &description, QWidget *control, QWidget *parent)
    : QWidget(parent)
    , m_titleLabel(new QLabel(title, this))
    , m_descriptionLabel(new QLabel(description, this))
    , m_control(control)
    , m_outer(new QVBoxLayout(this))
{
    m_titleLabel->setWordWrap(true);
    m_descriptionLabel->setWordWrap(true);
    m_descriptionLabel->setForegroundRole(QPalette::PlaceholderText);
    QFont small = m_descriptionLabel->font();
    small.setPointSizeF(small.pointSizeF() * 0.92);
    m_descriptionLabel->setFont(small);
    if (m_control) {
        m_control->setParent(this);
        if (m_control->accessibleName().isEmpty())
            m_control->setAccessibleName(title);
        m_control->setAccessibleDescription(description);
    }

    m_outer->setContentsMargins(0, 5, 0, 5);
    m_outer->setSpacing(4);
    auto *row = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_titleLabel);
    texts->addWidget(m_descriptionLabel);
    row->addLayout(texts, 1);
    if (m_control)
        row->addWidget(m_control, 0, Qt::AlignTop | Qt::AlignRight);
    m_outer->addLayout(row);
}

void SettingRow::addLine(QWidget *line)
{
    line->setParent(this);
    m_outer->addWidget(line);
}
