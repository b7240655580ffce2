#include "ui/settings/SettingsCard.h"

#include "ui/common/AppColors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QVBoxLayout>

namespace {
constexpr qreal cornerRadius = 8;

QSet<QUuid> &openCards()
{
    static QSet<QUuid> ids;
    return ids;
}

QColor secondary(const QPalette &palette, qreal opacity)
{
    QColor color = palette.color(QPalette::PlaceholderText);
    color.setAlphaF(opacity);
    return color;
}
} // namespace

SettingsCard::SettingsCard(QWidget *parent)
    : QWidget(parent)
    , m_header(new QWidget(this))
    , m_headerLayout(new QHBoxLayout(m_header))
    , m_bodyLayout(new QVBoxLayout)
{
    m_header->setObjectName(QStringLiteral("cardHeader"));
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->installEventFilter(this);
    m_headerLayout->setContentsMargins(12, 10, 12, 10);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(1, 1, 1, 1);
    stack->setSpacing(0);
    stack->addWidget(m_header);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(0);
    stack->addLayout(m_bodyLayout);
}

bool SettingsCard::isOpen(const QUuid &id)
{
    return openCards().contains(id);
}

void SettingsCard::setOpen(const QUuid &id, bool open)
{
    if (open)
        openCards().insert(id);
    else
        openCards().remove(id);
}

QWidget *SettingsCard::makeDivider()
{
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

void SettingsCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, cornerRadius, cornerRadius);
    painter.fillPath(shape, AppColors::cardBody(palette()));
    painter.save();
    painter.setClipPath(shape);
    painter.fillRect(m_header->geometry(), AppColors::cardHeader(palette()));
    painter.restore();
    painter.setPen(QPen(secondary(palette(), 0.20), 1));
    painter.drawPath(shape);
}

bool SettingsCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_header && event->type() == QEvent::MouseButtonPress)
        return static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
    if (watched == m_header && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && m_header->rect().contains(mouse->position().toPoint())) {
            emit headerClicked();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
