#include "voice/RecogniserLibrary.h"

#include <QtTest>

// Proves the recogniser library is built and linked, not merely found.
class TestRecogniserLibrary : public QObject
{
    Q_OBJECT
private slots:
    void reportsPinnedVersion()
    {
        QCOMPARE(RecogniserLibrary::whisperVersion(), QStringLiteral("1.9.1"));
        QVERIFY(!RecogniserLibrary::parakeetVersion().isEmpty());
    }

    void reportsCpuFeatures()
    {
        const QString info = RecogniserLibrary::systemInfo();
        QVERIFY2(info.contains(QStringLiteral("CPU")), qPrintable(info));
    }
};

QTEST_GUILESS_MAIN(TestRecogniserLibrary)
#include "TestRecogniserLibrary.moc"
