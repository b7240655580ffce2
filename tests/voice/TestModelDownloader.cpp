#include "FutureWait.h"
#include "TestHttpServer.h"

#include "voice/ModelDownloader.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using Kind = ModelDownloader::Error::Kind;

class TestModelDownloader : public QObject
{
    Q_OBJECT

    const QByteArray m_body = QByteArray(300000, 'm') + "the end";

    ModelDownloadSource source(const QByteArray &body) const
    {
        return {QStringLiteral("whisper-test"), QStringLiteral("owner/models"), QStringLiteral("ggml-test.bin"),
                body.size(), QCryptographicHash::Sha1, QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex()};
    }

    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QStringList filesIn(const QString &folder) { return QDir(folder).entryList(QDir::Files); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("QuillovaneTests"));
        QCoreApplication::setApplicationName(QStringLiteral("TestModelDownloader"));
    }

    void cleanup() { QSettings().remove(ModelDownloadSource::hubBaseURLKey); }

    void downloadsChecksAndMovesIntoPlace()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        server.setReply("/owner/models/resolve/main/ggml-test.bin", CannedReply::text(m_body, "application/octet-stream"));
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("whisper/variant"));

        ModelDownloader downloader;
        qint64 lastReceived = 0;
        qint64 lastTotal = 0;
        const auto result = waitFor(downloader.download(source(m_body), server.url(), folder, [&](qint64 received, qint64 total) {
            QVERIFY(received >= lastReceived);
            lastReceived = received;
            lastTotal = total;
        }));

        QVERIFY2(result, qPrintable(result ? QString() : result.error().description()));
        QCOMPARE(*result, folder + QStringLiteral("/ggml-test.bin"));
        QCOMPARE(readAll(*result), m_body);
        QCOMPARE(filesIn(folder), QStringList{QStringLiteral("ggml-test.bin")});
        QCOMPARE(lastReceived, qint64(m_body.size()));
        QCOMPARE(lastTotal, qint64(m_body.size()));
        QCOMPARE(server.lastRequest().method, QByteArray("GET"));
    }

    // Whatever goes wrong, nothing is left in the folder: neither the part file
    // nor a file under the final name.
    void failsAndLeavesNothing_data()
    {
        QTest::addColumn<CannedReply>("reply");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("description");

        const QString invalid = QStringLiteral("Downloaded assets could not be validated. Try again.");
        QTest::newRow("wrong digest") << CannedReply::text(QByteArray(m_body).replace(5, 1, "x"), "application/octet-stream")
                                      << int(Kind::validationFailed) << invalid;
        QTest::newRow("wrong size") << CannedReply::text(m_body + "more", "application/octet-stream")
                                    << int(Kind::validationFailed) << invalid;
        QTest::newRow("not found") << CannedReply::text("Entry not found", "text/plain", 404) << int(Kind::httpStatus)
                                   << QStringLiteral("The model registry answered with HTTP status 404.");
        CannedReply cut = CannedReply::text(m_body, "application/octet-stream");
        cut.behaviour = CannedReply::Behaviour::closeMidReply;
        QTest::newRow("transfer cut short") << cut << int(Kind::network) << QString();
        QTest::newRow("connection dropped") << CannedReply::misbehave(CannedReply::Behaviour::hangUp) << int(Kind::network)
                                            << QString();
    }

    void failsAndLeavesNothing()
    {
        QFETCH(CannedReply, reply);
        QFETCH(int, kind);
        QFETCH(QString, description);
        TestHttpServer server;
        QVERIFY(server.start());
        server.setReply("/owner/models/resolve/main/ggml-test.bin", reply);
        QTemporaryDir dir;

        ModelDownloader downloader;
        const auto result = waitFor(downloader.download(source(m_body), server.url(), dir.path()));

        QVERIFY(!result);
        QCOMPARE(int(result.error().kind), kind);
        if (!description.isEmpty())
            QCOMPARE(result.error().description(), description);
        QCOMPARE(filesIn(dir.path()), QStringList());
    }

    void timesOutWhenTheHubFallsSilent()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        server.setReply("/owner/models/resolve/main/ggml-test.bin", CannedReply::misbehave(CannedReply::Behaviour::stall));
        QTemporaryDir dir;

        ModelDownloader downloader;
        downloader.setTransferTimeout(std::chrono::milliseconds(200));
        const auto result = waitFor(downloader.download(source(m_body), server.url(), dir.path()), 10000);

        QVERIFY(!result);
        QCOMPARE(result.error().kind, Kind::timedOut);
        QCOMPARE(result.error().description(),
                 QStringLiteral("Connection to the model registry timed out. Verify your proxy/VPN settings and retry."));
        QCOMPARE(filesIn(dir.path()), QStringList());
    }

    void replacesAnEarlierFileOnlyWhenTheNewOneIsGood()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("ggml-test.bin"));
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old model") > 0);
        old.close();
        ModelDownloader downloader;

        server.setReply("/owner/models/resolve/main/ggml-test.bin", CannedReply::text("garbage", "application/octet-stream"));
        QVERIFY(!waitFor(downloader.download(source(m_body), server.url(), dir.path())));
        QCOMPARE(readAll(target), QByteArray("old model"));

        server.setReply("/owner/models/resolve/main/ggml-test.bin", CannedReply::text(m_body, "application/octet-stream"));
        QVERIFY(waitFor(downloader.download(source(m_body), server.url(), dir.path())));
        QCOMPARE(readAll(target), m_body);
    }

    void aSecondRequestJoinsTheDownloadUnderWay()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        server.setReply("/owner/models/resolve/main/ggml-test.bin", CannedReply::text(m_body, "application/octet-stream"));
        QTemporaryDir dir;

        ModelDownloader downloader;
        auto first = downloader.download(source(m_body), server.url(), dir.path());
        auto second = downloader.download(source(m_body), server.url(), dir.path());
        QVERIFY(waitFor(first));
        QVERIFY(waitFor(second));
        QCOMPARE(server.requests().size(), 1);
    }

    void unwritableFolderFails()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        ModelDownloader downloader;
        const auto result = waitFor(downloader.download(source(m_body), server.url(), blocker.fileName() + QStringLiteral("/sub")));
        QVERIFY(!result);
        QCOMPARE(result.error().kind, Kind::fileSystem);
        QCOMPARE(server.requests().size(), 0);
    }

    void addressesFollowTheHubLayout_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        QTest::newRow("public hub") << QStringLiteral("https://huggingface.co")
                                    << QStringLiteral("https://huggingface.co/owner/models/resolve/main/ggml-test.bin");
        QTest::newRow("mirror under a path") << QStringLiteral("http://mirror.local:8080/hf/")
                                             << QStringLiteral("http://mirror.local:8080/hf/owner/models/resolve/main/ggml-test.bin");
    }

    void addressesFollowTheHubLayout()
    {
        QFETCH(QString, base);
        QFETCH(QString, expected);
        QCOMPARE(source(m_body).url(QUrl(base)).toString(), expected);
    }

    void hubBaseAddressIsASetting()
    {
        QCOMPARE(ModelDownloadSource::hubBaseURL(), QUrl(QStringLiteral("https://huggingface.co")));
        QSettings().setValue(ModelDownloadSource::hubBaseURLKey, QStringLiteral("http://127.0.0.1:9/mirror"));
        QCOMPARE(ModelDownloadSource::hubBaseURL(), QUrl(QStringLiteral("http://127.0.0.1:9/mirror")));
        QSettings().setValue(ModelDownloadSource::hubBaseURLKey, QStringLiteral("file:///etc"));
        QCOMPARE(ModelDownloadSource::hubBaseURL(), QUrl(QStringLiteral("https://huggingface.co")));
    }

    void tableListsThePublishedConversions_data()
    {
        QTest::addColumn<QString>("modelId");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("digest");
        QTest::newRow("first") << QStringLiteral("whisper-tiny") << QStringLiteral("ggml-tiny.bin")
                               << QByteArray("bd577a113a864445d4c299885e0cb97d4ba92b5f");
        QTest::newRow("English-only") << QStringLiteral("whisper-base-en") << QStringLiteral("ggml-base.en.bin")
                                      << QByteArray("137c40403d78fd54d454da0f9bd998f78703390c");
        QTest::newRow("last") << QStringLiteral("whisper-large-v3-turbo") << QStringLiteral("ggml-large-v3-turbo.bin")
                              << QByteArray("4af2b29d7ec73d781377bfd1758ca957a807e941");
        QTest::newRow("no conversion published") << QStringLiteral("whisper-large-v2-turbo") << QString() << QByteArray();
        QTest::newRow("no digest published") << QStringLiteral("parakeet-v3") << QString() << QByteArray();
        QTest::newRow("on-device model") << QStringLiteral("apple-intelligence") << QString() << QByteArray();
    }

    void tableListsThePublishedConversions()
    {
        QFETCH(QString, modelId);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, digest);
        const auto found = ModelDownloadSource::find(modelId);
        QCOMPARE(found.has_value(), !fileName.isEmpty());
        if (found) {
            QCOMPARE(found->fileName, fileName);
            QCOMPARE(found->digest, digest);
            QCOMPARE(found->repository, QStringLiteral("ggerganov/whisper.cpp"));
        }
    }

    void everyTableEntryCanBeChecked()
    {
        QCOMPARE(ModelDownloadSource::table().size(), 11);
        for (const ModelDownloadSource &entry : ModelDownloadSource::table()) {
            QVERIFY2(entry.size > 0, qPrintable(entry.modelId));
            QCOMPARE(entry.digest.size(), QCryptographicHash::hashLength(entry.algorithm) * 2);
        }
    }
};

QTEST_GUILESS_MAIN(TestModelDownloader)
#include "TestModelDownloader.moc"
