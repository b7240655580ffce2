#include "ui/settings/SettingsPageFrame.h"

#include "ui/settings/SettingsTitleBar.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

SettingsPageFrame::SettingsPageFrame(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_titleBar(new SettingsTitleBar(title, this))
    , m_contentLayout(new QVBoxLayout)
{
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(m_titleBar);
    stack->addWidget(divider);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    stack->addLayout(m_contentLayout, 1);

    connect(m_titleBar, &SettingsTitleBar::closeRequested, this, &SettingsPageFrame::closeRequested);
}

QString SettingsPageFrame::title() const
{
    return m_titleBar->title();
}

QScrollArea *SettingsPageFrame::makeScrollArea(QWidget *column)
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrollArea"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(column);
    column->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

void SettingsPageFrame::useListForm()
{
    m_listColumn = new QWidget;
    m_listLayout = new QVBoxLayout(m_listColumn);
    m_listLayout->setContentsMargins(20, 12, 20, 16);
    m_listLayout->setSpacing(6);
    m_contentLayout->addWidget(makeScrollArea(m_listColumn), 1);
}

QLabel *SettingsPageFrame::addIntro(const QString &text)
{
    auto *intro = new QLabel(text, m_listColumn);
    intro->setObjectName(QStringLiteral("introLabel"));
    intro->setWordWrap(true);
    intro->setForegroundRole(QPalette::PlaceholderText);
    m_listLayout->addWidget(intro);
    m_listLayout->addSpacing(6);
    return intro;
}

QLabel *SettingsPageFrame::addSectionHeader(const QString &text)
{
    auto *header = new QLabel(text, m_listColumn);
    QFont font = header->font();
    font.setWeight(QFont::DemiBold);
    header->setFont(font);
    m_listLayout->addSpacing(8);
    m_listLayout->addWidget(header);
    return header;
}

void SettingsPageFrame::addListWidget(QWidget *widget)
{
    widget->setParent(m_listColumn);
    m_listLayout->addWidget(widget);
}

void SettingsPageFrame::addListLayout(QLayout *layout)
{
    m_listLayout->addLayout(layout);
}

void SettingsPageFrame::endList()
{
    m_listLayout->addStretch(1);
}
