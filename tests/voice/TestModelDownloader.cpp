#include "FutureWait.h"
#include "TestHttpServer.h"

#include "voice/ModelDownloader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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
        return {QStringLiteral("whisper-test"),  QStringLiteral("owner/models"),
                QStringLiteral("ggml-test.bin"), body.size(),
                QCryptographicHash::Sha1,        QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex()};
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
        server.setReply("/owner/models/resolve/main/ggml-test.bin",
                        CannedReply::text(m_body, "application/octet-stream"));
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("whisper/variant"));

        ModelDownloader downloader;
        qint64 lastReceived = 0;
        qint64 lastTotal = 0;
        const auto result = waitFor(
            downloader.download(source(m_body), server.url(), folder, [&](qint64 received, qint64 total) {
                QVERIFY(received >= lastReceived);
                lastReceived = received;
                lastTotal = total;
            }));

        QVERIFY2(result, qPrintable(result ? QString() : result.error().description()));
        QCOMPARE(*result, folder);
        QCOMPARE(readAll(folder + QStringLiteral("/ggml-test.bin")), m_body);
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
        QTest::newRow("wrong digest") << CannedReply::text(QByteArray(m_body).replace(5, 1, "x"),
                                                           "application/octet-stream")
                                      << int(Kind::validationFailed) << invalid;
        QTest::newRow("wrong size") << CannedReply::text(m_body + "more", "application/octet-stream")
                                    << int(Kind::validationFailed) << invalid;
        QTest::newRow("not found") << CannedReply::text("Entry not found", "text/plain", 404) << int(Kind::httpStatus)
                                   << QStringLiteral("The model registry answered with HTTP status 404.");
        CannedReply cut = CannedReply::text(m_body, "application/octet-stream");
        cut.behaviour = CannedReply::Behaviour::closeMidReply;
        QTest::newRow("transfer cut short") << cut << int(Kind::network) << QString();
        QTest::newRow("connection dropped")
            << CannedReply::misbehave(CannedReply::Behaviour::hangUp) << int(Kind::network) << QString();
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

    // A file that runs on past its listed size is stopped where it passes it:
    // never more than the listed size lands on the disk.
    void aTransferPastTheListedSizeStopsThere()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        // A minute to its end, half a second a piece: stopped at the first piece
        // past the listed size, the download ends within seconds however busy
        // the machine, and reading it to its end could not pass for that.
        CannedReply endless = CannedReply::text(m_body + QByteArray(60 * 1024 * 1024, 'x'), "application/octet-stream");
        endless.pieces = 120;
        endless.pieceIntervalMs = 500;
        server.setReply("/owner/models/resolve/main/ggml-test.bin", endless);
        QTemporaryDir dir;
        const QString part = dir.filePath(QStringLiteral("ggml-test.bin.part"));

        ModelDownloader downloader;
        qint64 largestPart = 0;
        QElapsedTimer clock;
        clock.start();
        const auto result = waitFor(
            downloader.download(source(m_body), server.url(), dir.path(),
                                [&](qint64, qint64) { largestPart = std::max(largestPart, QFileInfo(part).size()); }),
            90000);

        QVERIFY(!result);
        QCOMPARE(result.error().kind, Kind::validationFailed);
        QVERIFY2(largestPart <= m_body.size(), qPrintable(QString::number(largestPart)));
        // Stopped, not read to its end.
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(filesIn(dir.path()), QStringList());
    }

    void timesOutWhenTheHubFallsSilent()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        server.setReply("/owner/models/resolve/main/ggml-test.bin",
                        CannedReply::misbehave(CannedReply::Behaviour::stall));
        QTemporaryDir dir;

        ModelDownloader downloader;
        downloader.setTransferTimeout(std::chrono::milliseconds(200));
        const auto result = waitFor(downloader.download(source(m_body), server.url(), dir.path()), 10000);

        QVERIFY(!result);
        QCOMPARE(result.error().kind, Kind::timedOut);
        QCOMPARE(
            result.error().description(),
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

        server.setReply("/owner/models/resolve/main/ggml-test.bin",
                        CannedReply::text("garbage", "application/octet-stream"));
        QVERIFY(!waitFor(downloader.download(source(m_body), server.url(), dir.path())));
        QCOMPARE(readAll(target), QByteArray("old model"));

        server.setReply("/owner/models/resolve/main/ggml-test.bin",
                        CannedReply::text(m_body, "application/octet-stream"));
        QVERIFY(waitFor(downloader.download(source(m_body), server.url(), dir.path())));
        QCOMPARE(readAll(target), m_body);
    }

    void aSecondRequestJoinsTheDownloadUnderWay()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        server.setReply("/owner/models/resolve/main/ggml-test.bin",
                        CannedReply::text(m_body, "application/octet-stream"));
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
        const auto result = waitFor(
            downloader.download(source(m_body), server.url(), blocker.fileName() + QStringLiteral("/sub")));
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
        QTest::newRow("mirror under a path")
            << QStringLiteral("http://mirror.local:8080/hf/")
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
        QTest::addColumn<QString>("repository");
        const QString whisper = QStringLiteral("ggerganov/whisper.cpp");
        QTest::newRow("first") << QStringLiteral("whisper-tiny") << QStringLiteral("ggml-tiny.bin")
                               << QByteArray("bd577a113a864445d4c299885e0cb97d4ba92b5f") << whisper;
        QTest::newRow("English-only") << QStringLiteral("whisper-base-en") << QStringLiteral("ggml-base.en.bin")
                                      << QByteArray("137c40403d78fd54d454da0f9bd998f78703390c") << whisper;
        QTest::newRow("last") << QStringLiteral("whisper-large-v3-turbo") << QStringLiteral("ggml-large-v3-turbo.bin")
                              << QByteArray("4af2b29d7ec73d781377bfd1758ca957a807e941") << whisper;
        QTest::newRow("no conversion published")
            << QStringLiteral("whisper-large-v2-turbo") << QString() << QByteArray() << QString();
        QTest::newRow("digest published by the hub")
            << QStringLiteral("parakeet-v3") << QStringLiteral("parakeet-tdt-0.6b-v3-f16.bin") << QByteArray()
            << QStringLiteral("ggml-org/parakeet-GGUF");
        QTest::newRow("never converted") << QStringLiteral("parakeet-v2") << QString() << QByteArray() << QString();
        QTest::newRow("on-device model") << QStringLiteral("apple-intelligence") << QString() << QByteArray()
                                         << QString();
    }

    void tableListsThePublishedConversions()
    {
        QFETCH(QString, modelId);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, digest);
        QFETCH(QString, repository);
        const auto found = ModelDownloadSource::find(modelId);
        QCOMPARE(found.has_value(), !fileName.isEmpty());
        if (found) {
            QCOMPARE(found->fileName, fileName);
            QCOMPARE(found->digest, digest);
            QCOMPARE(found->repository, repository);
            QCOMPARE(found->digestFromHub, digest.isEmpty());
        }
    }

    void everyTableEntryCanBeChecked()
    {
        QCOMPARE(ModelDownloadSource::table().size(), 12);
        for (const ModelDownloadSource &entry : ModelDownloadSource::table()) {
            if (entry.digestFromHub) {
                // Checked against the SHA-256 the hub lists for the file.
                QCOMPARE(entry.algorithm, QCryptographicHash::Sha256);
                continue;
            }
            QVERIFY2(entry.size > 0, qPrintable(entry.modelId));
            QCOMPARE(entry.digest.size(), QCryptographicHash::hashLength(entry.algorithm) * 2);
        }
    }

    // The hub's listing gives the file's size and SHA-256; a listing that does
    // not, for the file asked for, gives nothing to check against.
    void readsTheDigestFromTheHubListing_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<bool>("resolved");
        const QByteArray oid(64, 'a');
        QTest::newRow("listed with its digest")
            << QByteArray(R"([{"path":"other.bin","lfs":{"oid":")" + QByteArray(64, 'b')
                          + R"(","size":9}},{"path":"ggml-test.bin","size":7,"lfs":{"oid":")" + oid + R"(","size":7}}])")
            << true;
        QTest::newRow("not listed") << QByteArray(R"([{"path":"other.bin","lfs":{"oid":")" + oid + R"(","size":7}}])")
                                    << false;
        QTest::newRow("no large-file digest") << QByteArray(R"([{"path":"ggml-test.bin","size":7}])") << false;
        QTest::newRow("digest not SHA-256")
            << QByteArray(R"([{"path":"ggml-test.bin","lfs":{"oid":"abc","size":7}}])") << false;
        QTest::newRow("not a listing") << QByteArray(R"({"error":"Repository not found"})") << false;
    }

    void readsTheDigestFromTheHubListing()
    {
        QFETCH(QByteArray, listing);
        QFETCH(bool, resolved);
        ModelDownloadSource hubSource = source(m_body);
        hubSource.digestFromHub = true;
        const auto found = hubSource.resolvedFromListing(listing);
        QCOMPARE(found.has_value(), resolved);
        if (found) {
            QCOMPARE(found->digest, QByteArray(64, 'a'));
            QCOMPARE(found->size, 7);
            QCOMPARE(found->algorithm, QCryptographicHash::Sha256);
        }
    }

    // A hub-checked download leaves the digest it was checked against beside
    // the file, so the file can be checked again without the network.
    void aHubCheckedDownloadRecordsItsDigest()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        const QByteArray sha256 = QCryptographicHash::hash(m_body, QCryptographicHash::Sha256).toHex();
        server.setReply("/api/models/owner/models/tree/main",
                        CannedReply::json(R"([{"path":"ggml-test.bin","lfs":{"oid":")" + sha256 + R"(","size":)"
                                          + QByteArray::number(m_body.size()) + "}}]"));
        server.setReply("/owner/models/resolve/main/ggml-test.bin",
                        CannedReply::text(m_body, "application/octet-stream"));
        QTemporaryDir dir;
        ModelDownloadSource hubSource{QStringLiteral("parakeet-test"),
                                      QStringLiteral("owner/models"),
                                      QStringLiteral("ggml-test.bin"),
                                      0,
                                      QCryptographicHash::Sha256,
                                      {},
                                      true};
        ModelDownloader downloader;
        const auto result = waitFor(downloader.download(hubSource, server.url(), dir.path()));
        QVERIFY2(result, qPrintable(result ? QString() : result.error().description()));
        const auto recorded = hubSource.withRecordedDigest(dir.path());
        QVERIFY(recorded);
        QCOMPARE(recorded->digest, sha256);
        QCOMPARE(recorded->size, m_body.size());
        QCOMPARE(server.requests().first().path, QByteArray("/api/models/owner/models/tree/main"));
    }
};

QTEST_GUILESS_MAIN(TestModelDownloader)
#include "TestModelDownloader.moc"
