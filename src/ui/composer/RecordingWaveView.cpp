#include "ui/composer/RecordingWaveView.h"

#include "ui/common/AppColors.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// 1 January 2001 00:00:00 UTC, the zero of the wave's clock.
constexpr qint64 referenceDateMSecsSinceEpoch = 978307200000LL;

} // namespace

RecordingWaveView::RecordingWaveView(int barCount, qreal waveWidth, qreal minBarHeight, qreal maxBarHeight,
                                     QWidget *parent)
    : QWidget(parent)
    , m_barCount(std::max(0, barCount))
    , m_waveWidth(waveWidth)
    , m_minBarHeight(minBarHeight)
    , m_maxBarHeight(maxBarHeight)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_redraw.setInterval(redrawIntervalMs);
    connect(&m_redraw, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_levelAnimation.setDuration(levelAnimationMs);
    m_levelAnimation.setEasingCurve(QEasingCurve::OutQuad);
    connect(&m_levelAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_drawnLevel = value.toReal();
        update();
    });
}

qreal RecordingWaveView::activeBarHeight(double seconds, int index, qreal level, qreal minBarHeight, qreal maxBarHeight)
{
    const qreal clamped = std::clamp<qreal>(level, 0.0, 1.0);
    const qreal wave = (std::sin(6.0 * seconds + 0.7 * index) + 1.0) * 0.5;
    return std::max(minBarHeight, minBarHeight + clamped * wave * (maxBarHeight - minBarHeight));
}

qreal RecordingWaveView::restingBarHeight(qreal minBarHeight, qreal maxBarHeight)
{
    return minBarHeight + (maxBarHeight - minBarHeight) * 0.3;
}

double RecordingWaveView::secondsSinceReferenceDate(const QDateTime &moment)
{
    return double(moment.toMSecsSinceEpoch() - referenceDateMSecsSinceEpoch) / 1000.0;
}

void RecordingWaveView::setLevel(qreal level)
{
    if (qFuzzyCompare(level + 1.0, m_level + 1.0))
        return;
    m_level = level;
    if (!m_active) {
        m_drawnLevel = level;
        return;
    }
    // Only the level's own change eases; the passing time redraws without easing.
    m_levelAnimation.stop();
    m_levelAnimation.setStartValue(m_drawnLevel);
    m_levelAnimation.setEndValue(level);
    m_levelAnimation.start();
}

void RecordingWaveView::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    m_levelAnimation.stop();
    m_drawnLevel = m_level;
    updateTimer();
    update();
}

QList<qreal> RecordingWaveView::barHeights() const
{
    QList<qreal> heights;
    heights.reserve(m_barCount);
    const double now = secondsSinceReferenceDate(QDateTime::currentDateTimeUtc());
    for (int i = 0; i < m_barCount; ++i) {
        heights.append(m_active ? activeBarHeight(now, i, m_drawnLevel, m_minBarHeight, m_maxBarHeight)
                                : restingBarHeight(m_minBarHeight, m_maxBarHeight));
    }
    return heights;
}

QSize RecordingWaveView::sizeHint() const
{
    return QSize(int(std::ceil(m_waveWidth)) + 2 * sideInset, int(std::ceil(m_maxBarHeight)));
}

void RecordingWaveView::paintEvent(QPaintEvent *)
{
    if (m_barCount == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // Centred in the frame; nine bars with their gaps are one point wider than the
    // composers' frame, so they may reach a little into the side insets.
    const qreal stackWidth = m_barCount * barWidth + (m_barCount - 1) * barSpacing;
    qreal x = (width() - stackWidth) / 2.0;
    const qreal centreY = height() / 2.0;
    for (const qreal barHeight : barHeights()) {
        const QRectF bar(x, centreY - barHeight / 2.0, barWidth, barHeight);
        QLinearGradient gradient(bar.bottomLeft(), bar.topLeft());
        gradient.setColorAt(0.0, AppColors::levelLow());
        gradient.setColorAt(0.5, AppColors::levelMiddle());
        gradient.setColorAt(1.0, AppColors::levelHigh());
        painter.setBrush(gradient);
        painter.drawRoundedRect(bar, barWidth / 2.0, barWidth / 2.0);
        x += barWidth + barSpacing;
    }
}

void RecordingWaveView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void RecordingWaveView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

void RecordingWaveView::updateTimer()
{
    // Redrawing a hidden meter would only burn time.
    if (m_active && isVisible())
        m_redraw.start();
    else
        m_redraw.stop();
}
