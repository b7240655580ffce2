#include "ai/LMStudioLLMService.h"
#include "ai/LocalRequestTimeout.h"
#include "ai/OllamaLLMService.h"

#include <QtTest>

// The local servers' request time-out is minutes; only a positive number of seconds
// in the environment value shortens it, and only for the clients the application uses.
class TestLocalRequestTimeout : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { qunsetenv(localRequestTimeoutVariable); }

    void environmentValue_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("set");
        QTest::addColumn<qint64>("expectedMs");
        QTest::newRow("unset") << QByteArray() << false << qint64(300000);
        QTest::newRow("seconds") << QByteArray("6") << true << qint64(6000);
        QTest::newRow("empty") << QByteArray("") << true << qint64(300000);
        QTest::newRow("zero") << QByteArray("0") << true << qint64(300000);
        QTest::newRow("negative") << QByteArray("-5") << true << qint64(300000);
        QTest::newRow("not a number") << QByteArray("soon") << true << qint64(300000);
        QTest::newRow("fraction") << QByteArray("2.5") << true << qint64(300000);
    }

    void environmentValue()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, set);
        QFETCH(qint64, expectedMs);
        if (set)
            qputenv(localRequestTimeoutVariable, value);
        QCOMPARE(localRequestTimeout(OllamaLLMService::defaultRequestTimeout), std::chrono::milliseconds(expectedMs));
    }

    // The shared clients are made on first use, here after the value is set.
    void sharedClientsTakeTheShorterTime()
    {
        qputenv(localRequestTimeoutVariable, "4");
        QCOMPARE(OllamaLLMService::shared().requestTimeout(), std::chrono::milliseconds(4000));
        QCOMPARE(LMStudioLLMService::shared().requestTimeout(), std::chrono::milliseconds(4000));
        // A client made on its own keeps the configured time.
        QCOMPARE(OllamaLLMService().requestTimeout(), std::chrono::milliseconds(300000));
    }
};

QTEST_GUILESS_MAIN(TestLocalRequestTimeout)
#include "TestLocalRequestTimeout.moc"
