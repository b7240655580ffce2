#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The lines that explain a crash: a line printed right before the process
// aborts or faults reaches the terminal, on the stream it was written to, and
// the in-app log.
class TestCrashLines : public QObject
{
    Q_OBJECT

private slots:
    void theLastLineBeforeACrashIsKept_data()
    {
        QTest::addColumn<QString>("crash");
        QTest::addColumn<QString>("stream");
        QTest::newRow("standard error, then abort()") << "abort"
                                                      << "stderr";
        QTest::newRow("standard error, then a segmentation fault") << "segfault"
                                                                   << "stderr";
        QTest::newRow("standard output, then abort()") << "abort"
                                                       << "stdout";
    }

    void theLastLineBeforeACrashIsKept()
    {
        QFETCH(QString, crash);
        QFETCH(QString, stream);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString line = QStringLiteral("last words on %1 before %2").arg(stream, crash);

        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QStringLiteral(LOG_CAPTURE_CRASH_CHILD), {folder.path(), crash, stream, line});
        QVERIFY2(child.waitForFinished(20000), qPrintable(child.errorString()));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const QString err = QString::fromUtf8(child.readAllStandardError());
        const bool toError = stream == QLatin1String("stderr");
        QVERIFY2((toError ? err : out).contains(line),
                 qPrintable(QStringLiteral("stdout: %1\nstderr: %2").arg(out, err)));
        // Each stream stays itself.
        QVERIFY2(!(toError ? out : err).contains(line),
                 qPrintable(QStringLiteral("stdout: %1\nstderr: %2").arg(out, err)));

        QFile log(folder.filePath(QStringLiteral("app.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(log.readAll());
        QVERIFY2(logged.contains(QStringLiteral("] ") + line), qPrintable(logged));
        QCOMPARE(logged.count(line), 1);
    }
};

QTEST_GUILESS_MAIN(TestCrashLines)
#include "TestCrashLines.moc"
