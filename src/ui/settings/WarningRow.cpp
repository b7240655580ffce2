#include "ui/settings/WarningRow.h"

#include "ui/common/AppColors.h"
#include "ui/common/SymbolIcons.h"
#include "ui/common/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

WarningRow::WarningRow(const QString &text, const QMargins &margins, int iconSide, QWidget *parent)
    : QWidget(parent)
    , m_iconLabel(new QLabel(this))
    , m_textLabel(new QLabel(text, this))
    , m_iconSide(iconSide)
{
    m_textLabel->setObjectName(QStringLiteral("warningLabel"));
    m_textLabel->setWordWrap(true);
    m_textLabel->setForegroundRole(QPalette::PlaceholderText);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(margins);
    row->setSpacing(8);
    row->addWidget(m_iconLabel, 0, Qt::AlignVCenter);
    row->addWidget(m_textLabel, 1);
    refreshIcon();
}

void WarningRow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refreshIcon();
    QWidget::changeEvent(event);
}

void WarningRow::refreshIcon()
{
    m_iconLabel->setPixmap(SymbolIcons::icon(QStringLiteral("exclamationmark.triangle.fill"),
                                             AppColors::warningSymbol(Theme::instance().isDark()))
                               .pixmap(m_iconSide, m_iconSide));
}
