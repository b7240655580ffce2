#include "ui/settings/SettingsTitleBar.h"

#include "ui/common/SymbolIcons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {
const QString closeText = QStringLiteral("Close");
const QString closeSymbol = QStringLiteral("xmark.circle.fill");
} // namespace

SettingsTitleBar::SettingsTitleBar(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_titleLabel(new QLabel(title, this))
    , m_closeButton(new QToolButton(this))
{
    setObjectName(QStringLiteral("titleBar"));
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    QFont titleFont = m_titleLabel->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setWeight(QFont::DemiBold);
    m_titleLabel->setFont(titleFont);

    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setAccessibleName(closeText);
    m_closeButton->setToolTip(closeText);
    m_closeButton->setText(closeText);
    m_closeButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_closeButton->setAutoRaise(true);
    m_closeButton->setIconSize(QSize(22, 22));
    m_closeButton->setFocusPolicy(Qt::StrongFocus);
    refreshIcon();
    connect(m_closeButton, &QToolButton::clicked, this, &SettingsTitleBar::closeRequested);

    setAutoFillBackground(true);
    setBackgroundRole(QPalette::AlternateBase);
    buildLayout();
}

QString SettingsTitleBar::title() const
{
    return m_titleLabel->text();
}

void SettingsTitleBar::buildLayout()
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 15, 15, 12);
    row->setSpacing(12);
    row->addWidget(m_titleLabel, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_closeButton, 0, Qt::AlignVCenter);
}

void SettingsTitleBar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refreshIcon();
    QWidget::changeEvent(event);
}

void SettingsTitleBar::refreshIcon()
{
    m_closeButton->setIcon(SymbolIcons::icon(closeSymbol, palette().color(QPalette::PlaceholderText)));
}
