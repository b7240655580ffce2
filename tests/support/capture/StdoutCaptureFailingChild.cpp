#include "StdoutCapture.h"

#include <QTest>

#include <cstdio>

// A test program whose one check fails while standard output is being captured:
// run by CTest, whose check is that the failure still reaches the text log.
class StdoutCaptureFailingChild : public QObject
{
    Q_OBJECT

private slots:
    void failsWhileCapturing()
    {
        StdoutCapture capture;
        std::printf("a console line of the code under test\n");
        QCOMPARE(capture.text().count(QLatin1Char('\n')), 2);
    }
};

QTEST_GUILESS_MAIN(StdoutCaptureFailingChild)
#include "StdoutCaptureFailingChild.moc"
