#pragma once

#include <QDateTime>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

// The level meter beside the stop hint while the microphone records: a row of thin
// bars moving as a travelling sine wave whose amplitude follows the level while the
// user speaks, resting at a fixed low height while the user is silent. Sizes are in
// device-independent pixels.
class RecordingWaveView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int barWidth = 3;
    static constexpr int barSpacing = 4;
    static constexpr int sideInset = 8;
    static constexpr int redrawIntervalMs = 45;
    static constexpr int levelAnimationMs = 120;

    RecordingWaveView(int barCount, qreal waveWidth, qreal minBarHeight, qreal maxBarHeight, QWidget *parent = nullptr);

    // Height of bar `index` at `seconds` since 1 January 2001 00:00 UTC while active.
    static qreal activeBarHeight(double seconds, int index, qreal level, qreal minBarHeight, qreal maxBarHeight);
    // Height of every bar while inactive.
    static qreal restingBarHeight(qreal minBarHeight, qreal maxBarHeight);
    // The moment the wave is drawn for, on the same scale.
    static double secondsSinceReferenceDate(const QDateTime &moment);

    qreal level() const { return m_level; }
    void setLevel(qreal level);
    bool isActive() const { return m_active; }
    void setActive(bool active);

    // What is drawn now, bar by bar (for tests and painting alike).
    QList<qreal> barHeights() const;
    bool isAnimating() const { return m_redraw.isActive(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateTimer();

    int m_barCount;
    qreal m_waveWidth;
    qreal m_minBarHeight;
    qreal m_maxBarHeight;
    qreal m_level = 0;
    // The level the bars are drawn with: it eases towards m_level while active.
    qreal m_drawnLevel = 0;
    bool m_active = false;
    QTimer m_redraw;
    QVariantAnimation m_levelAnimation;
};
