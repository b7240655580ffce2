#include "ui/composer/RecordingWaveView.h"

#include <QTest>

#include <cmath>
#include <numbers>

class TestRecordingWaveView : public QObject
{
    Q_OBJECT

private slots:
    void barHeightIsAFunctionOfTimeIndexAndLevel_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("height");

        // 6 t + 0.7 i = π/2 puts bar i at the crest, 3π/2 at the trough.
        const double crest0 = std::numbers::pi / 12.0;
        const double crest3 = (std::numbers::pi / 2.0 - 2.1) / 6.0;
        const double trough = 3.0 * std::numbers::pi / 12.0;
        QTest::newRow("crest, full level") << crest0 << 0 << 1.0 << 20.0;
        QTest::newRow("crest, half level") << crest0 << 0 << 0.5 << 13.0;
        QTest::newRow("crest of bar 3") << crest3 << 3 << 1.0 << 20.0;
        QTest::newRow("trough") << trough << 0 << 1.0 << 6.0;
        QTest::newRow("level 0") << crest0 << 0 << 0.0 << 6.0;
        QTest::newRow("negative level") << crest0 << 0 << -0.4 << 6.0;
        QTest::newRow("level above 1") << crest0 << 0 << 2.0 << 20.0;
        QTest::newRow("zero crossing") << 0.0 << 0 << 1.0 << 13.0;
        QTest::newRow("a real moment") << 787000000.25 << 4 << 0.8
                                       << 6.0 + 0.8 * (std::sin(6.0 * 787000000.25 + 2.8) + 1.0) * 0.5 * 14.0;
    }

    void barHeightIsAFunctionOfTimeIndexAndLevel()
    {
        QFETCH(double, seconds);
        QFETCH(int, index);
        QFETCH(double, level);
        QFETCH(double, height);
        QVERIFY(std::abs(RecordingWaveView::activeBarHeight(seconds, index, level, 6, 20) - height) < 1e-6);
    }

    void restingBarsAndTheReferenceDate()
    {
        QCOMPARE(RecordingWaveView::restingBarHeight(6, 20), 10.2);
        QCOMPARE(RecordingWaveView::secondsSinceReferenceDate(QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1, 500), Qt::UTC)),
                 1.5);
    }

    void activeBarsStayInRangeAndRestingBarsAreFlat()
    {
        RecordingWaveView view(9, 58, 6, 20);
        view.setLevel(0.7);
        QCOMPARE(view.barHeights(), QList<qreal>(9, 10.2));
        view.setActive(true);
        const QList<qreal> heights = view.barHeights();
        QCOMPARE(heights.size(), 9);
        for (const qreal h : heights)
            QVERIFY(h >= 6 && h <= 20);
    }

    void sizeIsTheFramePlusItsInsets_data()
    {
        QTest::addColumn<int>("bars");
        QTest::newRow("composer") << 9;
        QTest::newRow("no bars") << 0;
    }

    void sizeIsTheFramePlusItsInsets()
    {
        QFETCH(int, bars);
        RecordingWaveView view(bars, 58, 6, 20);
        QCOMPARE(view.sizeHint(), QSize(58 + 16, 20));
        QCOMPARE(view.barHeights().size(), bars);
    }

    void redrawsOnlyWhileActiveAndShown()
    {
        QWidget host;
        auto *view = new RecordingWaveView(9, 58, 6, 20, &host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY(!view->isAnimating());
        view->setActive(true);
        QVERIFY(view->isAnimating());
        view->hide();
        QVERIFY(!view->isAnimating());
        view->show();
        QVERIFY(view->isAnimating());
        view->setActive(false);
        QVERIFY(!view->isAnimating());
    }
};

QTEST_MAIN(TestRecordingWaveView)
#include "TestRecordingWaveView.moc"
