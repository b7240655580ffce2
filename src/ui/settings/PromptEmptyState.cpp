#include "ui/settings/PromptEmptyState.h"

#include "ui/common/SymbolIcons.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

PromptEmptyState::PromptEmptyState(const QString &symbol, int symbolSize, const QString &headline,
                                   const QString &subline, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_symbolSize(symbolSize)
    , m_icon(new QLabel(this))
{
    setObjectName(QStringLiteral("emptyState"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 20, 0, 20);
    column->setSpacing(8);
    column->addStretch(1);
    refreshIcon();
    column->addWidget(m_icon, 0, Qt::AlignHCenter);
    for (const QString &text : {headline, subline}) {
        if (text.isEmpty())
            continue;
        auto *label = new QLabel(text, this);
        label->setForegroundRole(QPalette::PlaceholderText);
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
        if (text == headline && !subline.isEmpty()) {
            QFont bold = label->font();
            bold.setWeight(QFont::DemiBold);
            label->setFont(bold);
        }
        // The full width of the page, so a headline wraps only where the page is
        // narrow and its height is worked out for the width it really has.
        column->addWidget(label);
    }
    column->addStretch(1);
}

void PromptEmptyState::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refreshIcon();
    QWidget::changeEvent(event);
}

void PromptEmptyState::refreshIcon()
{
    m_icon->setPixmap(
        SymbolIcons::icon(m_symbol, palette().color(QPalette::PlaceholderText)).pixmap(m_symbolSize, m_symbolSize));
}
