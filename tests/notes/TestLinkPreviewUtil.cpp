#include "JpegProbe.h"
#include "StreamingHttpServer.h"
#include "StreamingServerThread.h"
#include "TestHttpServer.h"

#include "notes/HtmlPageMetadata.h"
#include "notes/LinkPreviewUtil.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QtTest>

Q_DECLARE_METATYPE(CannedReply)
Q_DECLARE_METATYPE(LinkPreviewUtil::AddressKind)

using namespace std::chrono_literals;
using LinkPreviewUtil::AddressKind;
using LinkPreviewUtil::LPResult;

namespace {

QByteArray page(const QString &name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("pages/") + name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

CannedReply html(const QByteArray &body)
{
    return CannedReply::text(body, "text/html");
}

std::optional<LPResult> await(QFuture<std::optional<LPResult>> future, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < timeoutMs)
        QTest::qWait(5);
    if (!future.isFinished() || future.resultCount() == 0)
        return std::nullopt;
    return future.result();
}

} // namespace

class TestLinkPreviewUtil : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHttpServer> m_server;

    QUrl pageUrl() const { return m_server->url(QStringLiteral("/page")); }

private slots:
    void init()
    {
        m_server = std::make_unique<TestHttpServer>();
        QVERIFY(m_server->start());
    }

    void cleanup() { m_server.reset(); }

    void recognisesAMessageThatIsOneWebLink_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: no link

        QTest::newRow("https link") << "https://example.com/a/b?q=1#top"
                                    << "https://example.com/a/b?q=1#top";
        QTest::newRow("blanks and line breaks around") << " \n\thttps://example.com/x \n"
                                                       << "https://example.com/x";
        QTest::newRow("scheme in capitals") << "HTTPS://example.com/"
                                            << "https://example.com/";
        QTest::newRow("plain http with port") << "http://127.0.0.1:8080/x"
                                              << "http://127.0.0.1:8080/x";
        QTest::newRow("www address") << "www.example.org/page"
                                     << "http://www.example.org/page";
        QTest::newRow("non-ascii path") << "https://de.wikipedia.org/wiki/Straße"
                                        << "https://de.wikipedia.org/wiki/Straße";
        QTest::newRow("link inside a sentence") << "see https://example.com for more"
                                                << "";
        QTest::newRow("two links") << "https://a.example https://b.example"
                                   << "";
        QTest::newRow("link then full stop") << "https://example.com."
                                             << "";
        QTest::newRow("ftp link") << "ftp://example.com/file"
                                  << "";
        QTest::newRow("mail link") << "mailto:someone@example.com"
                                   << "";
        QTest::newRow("mail address") << "someone@example.com"
                                      << "";
        QTest::newRow("file link") << "file:///etc/hostname"
                                   << "";
        QTest::newRow("scheme without host") << "https://"
                                             << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("only blanks") << "  \n\t "
                                     << "";
        QTest::newRow("plain word") << "hello"
                                    << "";
    }

    void recognisesAMessageThatIsOneWebLink()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const auto url = LinkPreviewUtil::firstURL(text);
        QCOMPARE(url ? url->toString() : QString(), expected);
    }

    void readsTitleDescriptionAndThumbnail_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("serveFavicon");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QSize>("thumbnail"); // invalid: no picture

        QTest::newRow("open graph tags win, picture scaled to 512")
            << "open-graph.html" << false << "Harbour at Dawn"
            << "Fishing boats leave the harbour before sunrise." << QSize(512, 384);
        QTest::newRow("title element and icon under <base>") << "title-and-icon.html" << false << "Quarterly report 2024"
                                                             << "" << QSize(48, 48);
        QTest::newRow("unreachable card picture falls back to the touch icon")
            << "twitter-card.html" << false << "Card Title"
            << "Card description" << QSize(180, 180);
        QTest::newRow("page charset declared in the page") << "latin1.html" << false << "Café crème"
                                                           << "" << QSize();
        QTest::newRow("no metadata, no site icon") << "no-metadata.html" << false << ""
                                                   << "" << QSize();
        QTest::newRow("no metadata, site icon at /favicon.ico") << "no-metadata.html" << true << ""
                                                                << "" << QSize(32, 32);
    }

    void readsTitleDescriptionAndThumbnail()
    {
        QFETCH(QString, file);
        QFETCH(bool, serveFavicon);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QSize, thumbnail);

        m_server->setReply("/page", html(page(file)));
        m_server->setReply("/media/harbour.jpg", CannedReply::text(JpegProbe::picture(4000, 3000, "JPEG"), "image/jpeg"));
        m_server->setReply("/static/icon.png", CannedReply::text(JpegProbe::picture(64, 64, "PNG", true), "image/png"));
        m_server->setReply("/assets/favicon.png",
                           CannedReply::text(JpegProbe::picture(48, 48, "PNG", true), "image/png"));
        m_server->setReply("/touch.png", CannedReply::text(JpegProbe::picture(180, 180, "PNG"), "image/png"));
        if (serveFavicon)
            m_server->setReply("/favicon.ico", CannedReply::text(JpegProbe::picture(32, 32, "PNG"), "image/x-icon"));

        const auto result = await(LinkPreviewUtil::fetchLPMetadata(pageUrl()));

        QVERIFY(result.has_value());
        QCOMPARE(result->title.value_or(QString()), title);
        QCOMPARE(result->description.value_or(QString()), description);
        QCOMPARE(result->imageData ? JpegProbe::size(*result->imageData) : QSize(), thumbnail);
    }

    void boundsWhatAPageSaysOfItself_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        const qsizetype bound = LinkPreviewUtil::maxTextLength;
        const QString longest(bound, QLatin1Char('x'));
        const QString acute(QChar(0x0301));
        const QString smile = QStringLiteral("\U0001F600");
        QTest::newRow("short text") << "Quarterly report"
                                    << "Quarterly report";
        QTest::newRow("every bidi control")
            << QStringLiteral("a\u202Ab\u202Bc\u202Cd\u202De\u202Ef\u2066g\u2067h\u2068i\u2069j") << "abcdefghij";
        QTest::newRow("other direction marks stay")
            << QStringLiteral("a\u200Eb\u200F") << QStringLiteral("a\u200Eb\u200F");
        QTest::newRow("one letter, 50,000 marks") << QLatin1Char('a') + acute.repeated(50000)
                                                  << QLatin1Char('a') + acute.repeated(LinkPreviewUtil::maxCombiningRun);
        QTest::newRow("marks counted per letter") << (QLatin1Char('a') + acute.repeated(40)).repeated(2)
                                                  << (QLatin1Char('a') + acute.repeated(30)).repeated(2);
        QTest::newRow("at the bound") << longest << longest;
        QTest::newRow("past the bound") << longest + QStringLiteral("yz") << longest;
        QTest::newRow("a grapheme across the bound goes whole")
            << QString(bound - 1, QLatin1Char('x')) + QLatin1Char('e') + acute << QString(bound - 1, QLatin1Char('x'));
        QTest::newRow("a surrogate pair across the bound goes whole")
            << QString(bound - 1, QLatin1Char('x')) + smile << QString(bound - 1, QLatin1Char('x'));
        // Emoji joined without end are one grapheme; the cut falls where a surrogate
        // pair would be split, so it keeps one unit less.
        const QString joined = smile + QString(2, QChar(0xFE0F));
        const QString joinedSmile = QChar(0x200D) + smile;
        QTest::newRow("one grapheme longer than the bound is cut between code points")
            << joined + joinedSmile.repeated(bound) << (joined + joinedSmile.repeated(bound)).left(bound - 1);
    }

    void boundsWhatAPageSaysOfItself()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(LinkPreviewUtil::boundedText(text), expected);
    }

    void pageTextsAreBounded()
    {
        const QByteArray huge(512 * 1024, 'x');
        m_server->setReply(
            "/page", html("<title>" + huge + "</title><meta name=description content='\xE2\x80\xAE" + huge + "'>"));

        const auto result = await(LinkPreviewUtil::fetchLPMetadata(pageUrl()));

        QVERIFY(result.has_value());
        const QString bounded(LinkPreviewUtil::maxTextLength, QLatin1Char('x'));
        QCOMPARE(result->title.value_or(QString()), bounded);
        QCOMPARE(result->description.value_or(QString()), bounded);
    }

    // A page the parser would take minutes over is given up at the deadline.
    void aParsePastItsDeadlineGivesNothing()
    {
        const QByteArray deep = "<title>Deep</title>" + QByteArray("<div>").repeated(100000);
        const QUrl url(QStringLiteral("https://example.com/"));
        const auto now = HtmlPageMetadata::Clock::now();

        QCOMPARE(HtmlPageMetadata::parse("<title>Late</title>", "text/html", url, now).has_value(), false);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(HtmlPageMetadata::parse(deep, "text/html", url, now + 200ms).has_value(), false);
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(HtmlPageMetadata::parse("<title>In time</title>", "text/html", url, now + 60s)->title,
                 std::optional<QString>(QStringLiteral("In time")));
    }

    void followsRedirectsBetweenWebAddresses()
    {
        m_server->setReply("/page", CannedReply::redirect(m_server->url(QStringLiteral("/moved")).toEncoded()));
        m_server->setReply("/moved", html("<title>Moved here</title><link rel=icon href=i.png>"));
        m_server->setReply("/i.png", CannedReply::text(JpegProbe::picture(16, 16, "PNG"), "image/png"));

        const auto result = await(LinkPreviewUtil::fetchLPMetadata(pageUrl()));

        QVERIFY(result.has_value());
        QCOMPARE(result->title, std::optional<QString>(QStringLiteral("Moved here")));
        QCOMPARE(result->imageData ? JpegProbe::size(*result->imageData) : QSize(), QSize(16, 16));
    }

    void aLinkToAPictureIsItsOwnPreview()
    {
        m_server->setReply("/page", CannedReply::text(JpegProbe::picture(1024, 2048, "PNG"), "image/png"));

        const auto result = await(LinkPreviewUtil::fetchLPMetadata(pageUrl()));

        QVERIFY(result.has_value());
        QCOMPARE(result->title, std::nullopt);
        QCOMPARE(result->imageData ? JpegProbe::size(*result->imageData) : QSize(), QSize(256, 512));
    }

    void givesNoPreview_data()
    {
        QTest::addColumn<CannedReply>("reply");

        CannedReply huge = html("<title>Huge</title>" + QByteArray(3 * 1024 * 1024, 'x'));
        QTest::newRow("page past the size cap") << huge;
        QTest::newRow("redirect to a file") << CannedReply::redirect("file:///etc/hostname");
        QTest::newRow("redirect to ftp") << CannedReply::redirect("ftp://127.0.0.1/page");
        QTest::newRow("not found") << CannedReply::text("<title>Not found</title>", "text/html", 404);
        QTest::newRow("not a web page") << CannedReply::text("%PDF-1.4", "application/pdf");
        QTest::newRow("connection dropped") << CannedReply::misbehave(CannedReply::Behaviour::hangUp);
    }

    void givesNoPreview()
    {
        QFETCH(CannedReply, reply);
        m_server->setReply("/page", reply);

        QCOMPARE(await(LinkPreviewUtil::fetchLPMetadata(pageUrl())).has_value(), false);
    }

    void fetchesOnlyWebAddresses()
    {
        const auto future = LinkPreviewUtil::fetchLPMetadata(QUrl(QStringLiteral("file:///etc/hostname")));
        QVERIFY(future.isFinished());
        QCOMPARE(await(future).has_value(), false);
        QCOMPARE(m_server->requests().size(), 0);
    }

    void aPageThatDoesNotAnswerInTimeGivesNothing()
    {
        m_server->setReply("/page", CannedReply::misbehave(CannedReply::Behaviour::stall));
        LinkPreviewUtil::FetchLimits limits;
        limits.timeout = 300ms;

        QElapsedTimer timer;
        timer.start();
        const auto future = LinkPreviewUtil::fetchLPMetadata(pageUrl(), limits);
        const auto result = await(future);

        QVERIFY(future.isFinished());
        QCOMPARE(result.has_value(), false);
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    }

    void aLatePictureKeepsTheTitle()
    {
        m_server->setReply("/page", html(page(QStringLiteral("open-graph.html"))));
        m_server->setReply("/media/harbour.jpg", CannedReply::misbehave(CannedReply::Behaviour::stall));
        LinkPreviewUtil::FetchLimits limits;
        limits.timeout = 2000ms; // room for the page even on a busy machine

        const auto result = await(LinkPreviewUtil::fetchLPMetadata(pageUrl(), limits));

        QVERIFY(result.has_value());
        QCOMPARE(result->title, std::optional<QString>(QStringLiteral("Harbour at Dawn")));
        QCOMPARE(result->imageData, std::nullopt);
    }

    void aPicturePastTheCapIsPassedOver()
    {
        m_server->setReply("/page", html(page(QStringLiteral("open-graph.html"))));
        m_server->setReply("/media/harbour.jpg", CannedReply::text(JpegProbe::picture(4000, 3000, "JPEG"), "image/jpeg"));
        m_server->setReply("/static/icon.png", CannedReply::text(JpegProbe::picture(64, 64, "PNG"), "image/png"));
        LinkPreviewUtil::FetchLimits limits;
        limits.maxImageBytes = 20 * 1024;

        const auto result = await(LinkPreviewUtil::fetchLPMetadata(pageUrl(), limits));

        QVERIFY(result.has_value());
        QCOMPARE(result->title, std::optional<QString>(QStringLiteral("Harbour at Dawn")));
        QCOMPARE(result->imageData ? JpegProbe::size(*result->imageData) : QSize(), QSize(64, 64));
    }

    void tellsWhereAnAddressLeads_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<AddressKind>("kind");

        QTest::newRow("public IPv4") << "93.184.216.34" << AddressKind::publicAddress;
        QTest::newRow("loopback") << "127.0.0.1" << AddressKind::loopback;
        QTest::newRow("loopback, end of range") << "127.255.255.254" << AddressKind::loopback;
        QTest::newRow("10/8") << "10.20.30.40" << AddressKind::privateNetwork;
        QTest::newRow("172.16/12, start") << "172.16.0.1" << AddressKind::privateNetwork;
        QTest::newRow("172.16/12, end") << "172.31.255.255" << AddressKind::privateNetwork;
        QTest::newRow("just past 172.16/12") << "172.32.0.1" << AddressKind::publicAddress;
        QTest::newRow("192.168/16") << "192.168.1.1" << AddressKind::privateNetwork;
        QTest::newRow("carrier-grade 100.64/10") << "100.127.255.255" << AddressKind::privateNetwork;
        QTest::newRow("just past 100.64/10") << "100.128.0.1" << AddressKind::publicAddress;
        QTest::newRow("link-local IPv4") << "169.254.169.254" << AddressKind::linkLocal;
        QTest::newRow("unspecified IPv4") << "0.0.0.0" << AddressKind::unspecified;
        QTest::newRow("public IPv6") << "2001:4860:4860::8888" << AddressKind::publicAddress;
        QTest::newRow("IPv6 loopback") << "::1" << AddressKind::loopback;
        QTest::newRow("unspecified IPv6") << "::" << AddressKind::unspecified;
        QTest::newRow("link-local IPv6") << "fe80::1" << AddressKind::linkLocal;
        QTest::newRow("link-local IPv6, end of range") << "febf::1" << AddressKind::linkLocal;
        QTest::newRow("unique-local fc00::/7, fc") << "fc00::1" << AddressKind::uniqueLocal;
        QTest::newRow("unique-local fc00::/7, fd") << "fd12:3456::1" << AddressKind::uniqueLocal;
        QTest::newRow("IPv4 loopback as IPv6") << "::ffff:127.0.0.1" << AddressKind::loopback;
        QTest::newRow("IPv4 private as IPv6") << "::ffff:192.168.0.10" << AddressKind::privateNetwork;
        QTest::newRow("IPv4 link-local as IPv6") << "::ffff:169.254.0.1" << AddressKind::linkLocal;
        QTest::newRow("IPv4 public as IPv6") << "::ffff:93.184.216.34" << AddressKind::publicAddress;
    }

    void tellsWhereAnAddressLeads()
    {
        QFETCH(QString, address);
        QFETCH(AddressKind, kind);
        const QHostAddress parsed(address);
        QVERIFY(!parsed.isNull());
        QCOMPARE(LinkPreviewUtil::addressKind(parsed), kind);
    }

    // The system's resolver answers names and addresses alike, each address with its kind.
    void resolvesNamesToCheckedAddresses_data()
    {
        QTest::addColumn<QString>("host");

        QTest::newRow("IPv4 address") << "127.0.0.1";
        QTest::newRow("IPv6 address") << "::1";
        QTest::newRow("name") << "localhost";
    }

    void resolvesNamesToCheckedAddresses()
    {
        QFETCH(QString, host);
        const auto future = LinkPreviewUtil::resolveHost(host);
        QVERIFY(QTest::qWaitFor([&] { return future.isFinished(); }, 10000));
        const QList<LinkPreviewUtil::ResolvedAddress> addresses = future.result();
        QVERIFY(!addresses.isEmpty());
        for (const auto &[address, kind] : addresses)
            QCOMPARE(kind, AddressKind::loopback);
    }

    // A server that never stops sending is cut off as the cap is reached, even
    // while the GUI thread is busy part of the time (layout, painting): Qt holds
    // back no more than the read buffer, so what the server gets to send stays
    // within the cap, the read buffer and what the sockets themselves hold.
    void anEndlessBodyStopsAtTheCap_data()
    {
        QTest::addColumn<bool>("picture");
        QTest::addColumn<qint64>("cap");

        QTest::newRow("endless page") << false << qint64(2 * 1024 * 1024);
        QTest::newRow("endless picture") << true << qint64(8 * 1024 * 1024);
    }

    void anEndlessBodyStopsAtTheCap()
    {
        QFETCH(bool, picture);
        QFETCH(qint64, cap);
        StreamingServerThread endless(200, StreamingHttpServer::endless, false);
        const QString endlessUrl = endless.startServer();
        const auto stopServer = qScopeGuard([&endless] { endless.stopServer(); });
        QVERIFY(!endlessUrl.isEmpty());
        m_server->setReply("/page",
                           html("<title>Endless</title><meta property=og:image content=\"" + endlessUrl.toUtf8()
                                + "/picture\"><link rel=icon href=/i.png>"));
        m_server->setReply("/i.png", CannedReply::text(JpegProbe::picture(16, 16, "PNG"), "image/png"));
        QTimer busy;
        connect(&busy, &QTimer::timeout, [] { QThread::msleep(10); });
        busy.start(10);

        const auto result = await(
            LinkPreviewUtil::fetchLPMetadata(picture ? pageUrl() : QUrl(endlessUrl + QStringLiteral("/page"))));
        busy.stop();
        endless.stopServer();

        qInfo("the server sent %lld KiB against a cap of %lld KiB", endless.bytesSent() / 1024, cap / 1024);
        QCOMPARE(result.has_value(), picture);
        if (picture) {
            QCOMPARE(result->title, std::optional<QString>(QStringLiteral("Endless")));
            QCOMPARE(result->imageData ? JpegProbe::size(*result->imageData) : QSize(), QSize(16, 16));
        }
        QVERIFY2(endless.bytesSent() < cap + 12 * 1024 * 1024, qPrintable(QString::number(endless.bytesSent())));
    }

    void thumbnailsAreScaledDownOnly_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("expected");

        QTest::newRow("landscape") << QSize(4000, 3000) << QSize(512, 384);
        QTest::newRow("portrait") << QSize(600, 1200) << QSize(256, 512);
        QTest::newRow("small stays") << QSize(100, 40) << QSize(100, 40);
    }

    void thumbnailsAreScaledDownOnly()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, expected);
        const auto jpeg = LinkPreviewUtil::downscaledJPEG(JpegProbe::picture(source.width(), source.height(), "PNG"),
                                                          512, 0.75);
        QVERIFY(jpeg.has_value());
        QCOMPARE(JpegProbe::size(*jpeg), expected);
        QCOMPARE(JpegProbe::dcQuantizer(*jpeg), 8); // quality 0.75
    }

    void thumbnailsApplyTheStoredOrientation()
    {
        // A 40 x 20 picture stored with "rotate 90 degrees" shows 20 wide and 40 high.
        QByteArray rotated;
        {
            QBuffer buffer(&rotated);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            writer.setTransformation(QImageIOHandler::TransformationRotate90);
            QVERIFY(writer.write(QImage(40, 20, QImage::Format_RGB32)));
        }
        const auto jpeg = LinkPreviewUtil::downscaledJPEG(rotated, 512, 0.75);
        QVERIFY(jpeg.has_value());
        QCOMPARE(JpegProbe::size(*jpeg), QSize(20, 40));
    }

    void undecodableBytesGiveNoThumbnail()
    {
        const auto jpeg = LinkPreviewUtil::downscaledJPEG("<html>not a picture</html>", 512, 0.75);
        QCOMPARE(jpeg.has_value(), false);
        QCOMPARE(jpeg.error(), LinkPreviewUtil::ThumbnailError::cannotDecodeContentData);
    }
};

QTEST_GUILESS_MAIN(TestLinkPreviewUtil)
#include "TestLinkPreviewUtil.moc"
