#include "ThreadWaiting.h"
#include "BuildKind.h"
#include "JpegProbe.h"
#include "StreamingHttpServer.h"
#include "StreamingServerThread.h"
#include "TestHttpServer.h"

#include "StdoutCapture.h"

#include "notes/LinkPreviewAddress.h"
#include "notes/previewhelper/HtmlPageMetadata.h"
#include "notes/LinkPreviewFetch.h"
#include "notes/LinkPreviewHelpers.h"
#include "notes/LinkPreviewReader.h"
#include "notes/LinkPreviewUtil.h"
#include "notes/previewhelper/LinkPreviewText.h"
#include "notes/previewhelper/LinkPreviewWire.h"
#include "notes/previewhelper/PictureThumbnail.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <zlib.h>

#include <unistd.h>

Q_DECLARE_METATYPE(CannedReply)
Q_DECLARE_METATYPE(LinkPreviewAddress::AddressKind)
Q_DECLARE_METATYPE(PictureThumbnail::ThumbnailError)

using namespace std::chrono_literals;
using LinkPreviewAddress::AddressKind;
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

// Waits past the default time-out: the application answers at it however busy
// the machine is.
std::optional<LPResult> await(QFuture<std::optional<LPResult>> future, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < timeoutMs)
        QTest::qWait(5);
    if (!future.isFinished() || future.resultCount() == 0)
        return std::nullopt;
    return future.result();
}

// The processes this one started that still exist, zombies included, each
// with its state as the system has it ('Z': ended, not yet waited for).
QHash<int, char> childProcessStates()
{
    QHash<int, char> children;
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!isPid || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1) == self)
            children.insert(pid, fields.value(0).isEmpty() ? '?' : fields.value(0).at(0));
    }
    return children;
}

QList<int> childProcesses()
{
    return childProcessStates().keys();
}

QList<int> zombieChildren()
{
    QList<int> zombies;
    const QHash<int, char> children = childProcessStates();
    for (auto it = children.cbegin(); it != children.cend(); ++it) {
        if (it.value() == 'Z')
            zombies << it.key();
    }
    return zombies;
}

// The data compressed: windowBits 15 frames it as zlib data, 31 as gzip, -15
// not at all.
QByteArray deflated(const QByteArray &data, int windowBits)
{
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const bool finished = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return finished ? out : QByteArray();
}

// "<title>Bomb</title>" and 256 MiB of blanks as zlib data, about 256 KiB,
// compressed a mebibyte at a time: runs of one byte need no search for matches.
QByteArray deflateBomb()
{
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK)
        return {};
    QByteArray out;
    QByteArray chunk(1024 * 1024, ' ');
    chunk.replace(0, 19, "<title>Bomb</title>");
    char buffer[64 * 1024];
    for (int i = 0; i < 256; ++i) {
        stream.next_in = reinterpret_cast<Bytef *>(chunk.data());
        stream.avail_in = uInt(chunk.size());
        const int flush = i == 255 ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
        if (i == 0)
            chunk.fill(' ');
    }
    deflateEnd(&stream);
    return out;
}

// The helpers at work: the children of this process but the one started ahead
// of need, which has met no page yet.
QList<int> helpersAtWork()
{
    QList<int> children = childProcesses();
    children.removeAll(int(LinkPreviewHelpers::waitingHelperProcessId()));
    return children;
}

// The machine's load average over the last minute, as the system reports it.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().split(' ').value(0)) : QString();
}

// A 64-byte BMP that declares 16000 x 16000 pixels, 8 bits each, run-length
// encoded, whose data is one "end of bitmap".
QByteArray bmpDeclaring(quint32 width, quint32 height)
{
    QByteArray bmp;
    QDataStream out(&bmp, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("BM", 2);
    out << quint32(64) << quint32(0) << quint32(14 + 40 + 4); // file size, reserved, pixel data offset
    out << quint32(40) << width << height << quint16(1) << quint16(8) << quint32(1) // RLE8
        << quint32(6) << quint32(2835) << quint32(2835) << quint32(1) << quint32(0);
    out << quint32(0x00ffffff); // one palette entry
    out << quint8(0) << quint8(1) << quint32(0); // end of bitmap, padding
    return bmp;
}

// A GIF of one frame that declares width x height pixels and holds none.
QByteArray gifDeclaring(quint16 width, quint16 height)
{
    QByteArray gif;
    QDataStream out(&gif, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("GIF89a", 6);
    out << width << height << quint8(0x80) << quint8(0) << quint8(0); // a global table of two colours
    out << quint8(0) << quint8(0) << quint8(0) << quint8(255) << quint8(255) << quint8(255);
    out << quint8(',') << quint16(0) << quint16(0) << width << height << quint8(0);
    out << quint8(2) << quint8(2) << quint8(0x4c) << quint8(0x01) << quint8(0) << quint8(';');
    return gif;
}

// The resident memory of this process, in KiB.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// An SVG picture whose every link is dead: Qt's SVG reader warns once per link.
QByteArray svgOfDeadLinks(int links)
{
    QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                     "width='64' height='64'>";
    for (int i = 0; i < links; ++i)
        svg += "<use xlink:href='#gone" + QByteArray::number(i) + "'/>";
    return svg + "</svg>";
}

// An SVG picture showing a file of this machine.
QByteArray svgShowing(const QString &path)
{
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='64' "
           "height='64'><image xlink:href='"
        + QFile::encodeName(path) + "' x='0' y='0' width='64' height='64'/></svg>";
}

// A PNG of 16 x 16 pixels with `chunks` colour profiles after its header, each
// a few bytes: libpng warns about every one after the first.
QByteArray pngWithProfiles(int chunks)
{
    const QByteArray png = JpegProbe::picture(16, 16, "PNG");
    const qsizetype afterHeader = 8 + 4 + 4 + 13 + 4; // signature and IHDR
    QByteArray profiles;
    for (int i = 0; i < chunks; ++i) {
        const QByteArray body = "iCCPp" + QByteArray(1, '\0') + QByteArray(1, '\0')
            + QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
        QByteArray chunk;
        QDataStream out(&chunk, QIODevice::WriteOnly);
        out << quint32(body.size() - 4);
        out.writeRawData(body.constData(), int(body.size()));
        out << quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size())));
        profiles += chunk;
    }
    return png.left(afterHeader) + profiles + png.mid(afterHeader);
}

// Whether a thumbnail shows any of a pure red picture's pixels.
bool showsRed(const QByteArray &jpeg)
{
    const QImage image = QImage::fromData(jpeg);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.red() > 180 && colour.green() < 80 && colour.blue() < 80)
                return true;
        }
    }
    return false;
}

// A helper stands in for the real one while it lives.
struct StandInHelper {
    StandInHelper() { LinkPreviewHelpers::setProgram(QStringLiteral(STAND_IN_HELPER)); }
    ~StandInHelper() { LinkPreviewHelpers::setProgram(QStringLiteral(QUILLOVANE_LINK_PREVIEW_HELPER)); }
    StandInHelper(const StandInHelper &) = delete;
    StandInHelper &operator=(const StandInHelper &) = delete;
};

} // namespace

namespace {

// The most the kernel lets one TCP socket buffer (net.ipv4.tcp_rmem or tcp_wmem,
// third field); 6 MiB where it cannot be read.
qint64 largestSocketBuffer(const char *name)
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/") + QLatin1String(name));
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        bool ok = false;
        const qint64 most = fields.value(2).toLongLong(&ok);
        if (ok && most > 0)
            return most;
    }
    return 6 * 1024 * 1024;
}

} // namespace

// Reads no page: keeps the size of the one it was given.
class PageSizeReader : public LinkPreviewReader
{
public:
    explicit PageSizeReader(std::optional<qint64> &size)
        : m_size(size)
    {
    }
    void readPage(const QByteArray &body, const QByteArray &, const QUrl &, PageRead done) override
    {
        m_size = body.size();
        QTimer::singleShot(0, &m_context, [done = std::move(done)] { done(std::nullopt); });
    }
    void readPicture(const QByteArray &, qint64, PictureRead done) override
    {
        QTimer::singleShot(0, &m_context, [done = std::move(done)] { done(std::nullopt); });
    }
    void end() override {}

private:
    std::optional<qint64> &m_size;
    QObject m_context;
};

class TestLinkPreviewUtil : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHttpServer> m_server;
    // A page's large picture, encoded once: many rows serve it.
    QByteArray m_harbour;

    QUrl pageUrl() const { return m_server->url(QStringLiteral("/page")); }

    // A page of the tests' server under the name of a public site, for a
    // stand-in helper: the path names what it does, whatever the page says.
    QUrl standInUrl(const QString &path) const
    {
        m_server->setFallbackReply(html("<title>Page</title>"));
        QUrl url = m_server->url(path);
        url.setHost(QStringLiteral("stand-in.example"));
        return url;
    }

    static LinkPreviewUtil::FetchLimits standInLimits()
    {
        LinkPreviewUtil::FetchLimits limits;
        limits.fixedAnswers.insert(QStringLiteral("stand-in.example"),
                                   {{QHostAddress(QHostAddress::LocalHost), AddressKind::publicAddress}});
        return limits;
    }

private slots:
    void initTestCase()
    {
        LinkPreviewHelpers::setProgram(QStringLiteral(QUILLOVANE_LINK_PREVIEW_HELPER));
        m_harbour = JpegProbe::picture(4000, 3000, "JPEG");
    }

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
        m_server->setReply("/media/harbour.jpg", CannedReply::text(m_harbour, "image/jpeg"));
        m_server->setReply("/static/icon.png", CannedReply::text(JpegProbe::picture(64, 64, "PNG", true), "image/png"));
        m_server->setReply("/assets/favicon.png",
                           CannedReply::text(JpegProbe::picture(48, 48, "PNG", true), "image/png"));
        m_server->setReply("/touch.png", CannedReply::text(JpegProbe::picture(180, 180, "PNG"), "image/png"));
        if (serveFavicon)
            m_server->setReply("/favicon.ico", CannedReply::text(JpegProbe::picture(32, 32, "PNG"), "image/x-icon"));

        const auto result = await(LinkPreviewHelpers::fetch(pageUrl()));

        QVERIFY(result.has_value());
        QCOMPARE(result->title.value_or(QString()), title);
        QCOMPARE(result->description.value_or(QString()), description);
        QCOMPARE(result->imageData ? JpegProbe::size(*result->imageData) : QSize(), thumbnail);
    }

    void boundsWhatAPageSaysOfItself_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        const qsizetype bound = LinkPreviewText::maxTextLength;
        const QString longest(bound, QLatin1Char('x'));
        const QString acute(QChar(0x0301));
        const QString smile = QStringLiteral("\U0001F600");
        QTest::newRow("short text") << "Quarterly report"
                                    << "Quarterly report";
        QTest::newRow("every bidi control")
            << QStringLiteral("a\u202Ab\u202Bc\u202Cd\u202De\u202Ef\u2066g\u2067h\u2068i\u2069j") << "abcdefghij";
        QTest::newRow("zero-width space, byte order mark, word joiner, soft hyphen")
            << QStringLiteral("a\u200Bb\uFEFFc\u2060d\u00ADe") << "abcde";
        QTest::newRow("tags outside a flag") << QStringLiteral("a\U000E0041\U000E0042b") << "ab";
        QTest::newRow("tags after a black flag")
            << QStringLiteral("\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F")
            << QStringLiteral("\U0001F3F4");
        QTest::newRow("control characters")
            << QStringLiteral("a\u0001b\u001B[31mc\u007F\u0085d\u009Be") << "ab[31mc d" + QStringLiteral("e");
        QTest::newRow("line breaks and tabs become blanks") << "a\nb\tc\r\nd"
                                                            << "a b c  d";
        QTest::newRow("zero-width joiner and non-joiner")
            << QStringLiteral("\U0001F469\u200D\U0001F4BB \u0645\u200C\u06CC")
            << QStringLiteral("\U0001F469\U0001F4BB \u0645\u06CC");
        QTest::newRow("direction marks, the Arabic letter mark among them")
            << QStringLiteral("a\u200Eb\u200Fc\u061Cd") << QStringLiteral("abcd");
        QTest::newRow("other format characters: interlinear annotation, Mongolian vowel separator, shorthand format")
            << QStringLiteral("a\uFFF9b\u180Ec\U0001BCA0d") << QStringLiteral("abcd");
        // Nothing a font on this machine shows as the page meant it.
        const auto lone = [](char16_t unit) { return QString(QChar(unit)); };
        QTest::newRow("unpaired surrogates: high, low, high at the end")
            << QLatin1Char('a') + lone(0xD83D) + QLatin1Char('b') + lone(0xDE00) + QLatin1Char('c') + lone(0xDBFF)
            << "abc";
        QTest::newRow("two high surrogates, then a pair") << lone(0xD83D) + lone(0xD83D) + smile << smile;
        QTest::newRow("noncharacters U+FFFE and U+FFFF") << QStringLiteral("a\uFFFEb\uFFFFc") << "abc";
        QTest::newRow("noncharacters U+FDD0 to U+FDEF") << QStringLiteral("a\uFDD0b\uFDE7c\uFDEFd") << "abcd";
        QTest::newRow("noncharacters at the end of the other planes")
            << QStringLiteral("a\U0001FFFEb\U0002FFFFc\U000EFFFEd\U0010FFFFe") << "abcde";
        QTest::newRow("private use U+E000 to U+F8FF") << QStringLiteral("a\uE000b\uF000c\uF8FFd") << "abcd";
        QTest::newRow("private use planes 15 and 16")
            << QStringLiteral("a\U000F0000b\U000FFFFDc\U00100000d\U0010FFFDe") << "abcde";
        QTest::newRow("their neighbours are kept")
            << QStringLiteral("\uD7FF\uF900\uFDCF\uFDF0\uFFFD\U0001FFFD\U000EFFFD")
            << QStringLiteral("\uD7FF\uF900\uFDCF\uFDF0\uFFFD\U0001FFFD\U000EFFFD");
        QTest::newRow("one letter, 50,000 marks") << QLatin1Char('a') + acute.repeated(50000)
                                                  << QLatin1Char('a') + acute.repeated(LinkPreviewText::maxCombiningRun);
        QTest::newRow("marks counted per letter") << (QLatin1Char('a') + acute.repeated(40)).repeated(2)
                                                  << (QLatin1Char('a') + acute.repeated(30)).repeated(2);
        QTest::newRow("at the bound") << longest << longest;
        QTest::newRow("past the bound") << longest + QStringLiteral("yz") << longest;
        QTest::newRow("a grapheme across the bound goes whole")
            << QString(bound - 1, QLatin1Char('x')) + QLatin1Char('e') + acute << QString(bound - 1, QLatin1Char('x'));
        QTest::newRow("a surrogate pair across the bound goes whole")
            << QString(bound - 1, QLatin1Char('x')) + smile << QString(bound - 1, QLatin1Char('x'));
        // An emoji with skin-tone modifiers without end is one grapheme; the cut
        // falls where a surrogate pair would be split, so it keeps one unit less.
        const QString modified = QChar(0x263A) + QString(QStringLiteral("\U0001F3FB")).repeated(bound);
        QTest::newRow("one grapheme longer than the bound is cut between code points")
            << modified << modified.left(bound - 1);
    }

    void boundsWhatAPageSaysOfItself()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(LinkPreviewText::boundedText(text), expected);
    }

    // What a page's title and description may hold that no font shows as the
    // page meant it is not stored, whether the page writes it as it stands or
    // as a character reference. (Qt reads a noncharacter written in UTF-8 as
    // the replacement character already.)
    void storedTextsDropWhatNoFontShows_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QString>("stored");

        QTest::newRow("private use, as UTF-8") << QByteArray("a\xEE\x80\x80"
                                                             "b\xEF\xA3\xBF"
                                                             "c")
                                               << "abc";
        QTest::newRow("private use planes 15 and 16, as references")
            << QByteArray("a&#xF0000;b&#x10FFFD;c&#xE123;d") << "abcd";
        QTest::newRow("noncharacters, as references") << QByteArray("a&#xFFFF;b&#xFDEF;c&#x2FFFE;d") << "abcd";
    }

    void storedTextsDropWhatNoFontShows()
    {
        QFETCH(QByteArray, written);
        QFETCH(QString, stored);
        m_server->setReply(
            "/page",
            CannedReply::text("<title>" + written + "</title><meta name=description content='" + written + "'>",
                              "text/html; charset=utf-8"));

        const auto result = await(LinkPreviewHelpers::fetch(pageUrl()));

        QVERIFY(result.has_value());
        QCOMPARE(result->title.value_or(QString()), stored);
        QCOMPARE(result->description.value_or(QString()), stored);
    }

    void pageTextsAreBounded()
    {
        const QByteArray huge(512 * 1024, 'x');
        m_server->setReply(
            "/page", html("<title>" + huge + "</title><meta name=description content='\xE2\x80\xAE" + huge + "'>"));

        const auto result = await(LinkPreviewHelpers::fetch(pageUrl()));

        QVERIFY(result.has_value());
        const QString bounded(LinkPreviewText::maxTextLength, QLatin1Char('x'));
        QCOMPARE(result->title.value_or(QString()), bounded);
        QCOMPARE(result->description.value_or(QString()), bounded);
    }

    // Real pages, ordinary and made to hurt, served on this machine: each one
    // gives its preview or none by its deadline and a second, whatever the
    // page does to the parser or the picture decoder, and no helper stays
    // running. The deadline is short here (the default is 12 seconds); a page
    // that gets its preview answers as soon as it is ready, so its deadline
    // leaves room for a busy machine.
    void eachPageGivesItsPreviewOrNoneByTheDeadline_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("cpuSeconds"); // the helper's CPU time; 0: the default
        QTest::addColumn<bool>("previewed");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QSize>("thumbnail"); // invalid: no picture
        QTest::addColumn<QString>("logged"); // empty: nothing

        // The pages that give a preview have a deadline far past what their parse
        // takes on a machine whose every core is busy (seconds): the preview
        // they give is judged, not how soon it comes.
        constexpr int previewedTimeoutMs = 60000;
        QTest::newRow("ordinary page with title, description and picture")
            << page(QStringLiteral("open-graph.html")) << previewedTimeoutMs << 0 << true << "Harbour at Dawn"
            << "Fishing boats leave the harbour before sunrise." << QSize(512, 384) << "";
        // The parser looks for the <b> among the open elements before each letter.
        const QByteArray openTags = QByteArray("<title>Open</title>") + QByteArray("<x-y>").repeated(300000) + "<b>"
            + QByteArray(1150000, 'a');
        QTest::newRow("300,000 open unknown tags and 1,150,000 letters") << openTags << 2500 << 0 << false << ""
                                                                         << "" << QSize() << "did not answer in time";
        // The first icon is served, so the preview comes as soon as the parse and
        // its check for repeated links are done (seconds on a machine whose every
        // core is busy); a check that compared each link with each other one
        // would take minutes.
        QByteArray icons = "<title>Icons</title>";
        for (int i = 0; i < 70000; ++i)
            icons += "<link rel=icon href=/i" + QByteArray::number(i) + ".png>";
        QTest::newRow("70,000 distinct icon links") << icons << 30000 << 0 << true << "Icons"
                                                    << "" << QSize(16, 16) << "";
        QTest::newRow("a 64-byte BMP declaring 16000 x 16000 as its picture")
            << QByteArray("<title>Bomb</title><meta property=og:image content=/bomb.bmp>") << previewedTimeoutMs << 0
            << true << "Bomb"
            << "" << QSize() << "";
        QTest::newRow("280,000 nested spans after the title")
            << QByteArray("<title>Deep</title>" + QByteArray("<span>").repeated(280000)) << previewedTimeoutMs << 0
            << true << "Deep"
            << "" << QSize() << "";
        // Ended by the system as it passes its CPU time, long before its deadline.
        QTest::newRow("a page whose parse passes the helper's CPU time") << openTags << 30000 << 1 << false << ""
                                                                         << "" << QSize() << "the helper crashed";
    }

    void eachPageGivesItsPreviewOrNoneByTheDeadline()
    {
        QFETCH(QByteArray, page);
        QFETCH(int, timeoutMs);
        QFETCH(int, cpuSeconds);
        QFETCH(bool, previewed);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QSize, thumbnail);
        QFETCH(QString, logged);
        m_server->setReply("/page", html(page));
        m_server->setReply("/media/harbour.jpg", CannedReply::text(m_harbour, "image/jpeg"));
        m_server->setReply("/bomb.bmp", CannedReply::text(bmpDeclaring(16000, 16000), "image/bmp"));
        m_server->setReply("/i0.png", CannedReply::text(JpegProbe::picture(16, 16, "PNG"), "image/png"));
        LinkPreviewUtil::FetchLimits limits;
        limits.timeout = std::chrono::milliseconds(timeoutMs);
        limits.helperCpuTime = std::chrono::seconds(cpuSeconds);

        StdoutCapture output;
        // This thread's waiting for a processor is left out: the deadline's timer
        // and the answer are this thread's, and on a busy machine it is late for
        // both by as much as it waited.
        OwnClock clock;
        clock.start();
        const auto future = LinkPreviewHelpers::fetch(pageUrl(), limits);
        QVERIFY(QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs + defaultWaitMs));
        const double elapsedMs = clock.elapsedMs();
        const QStringList lines = output.finish();

        qInfo("answered after %.0f ms of this thread's own, %.0f ms more waiting for a processor", elapsedMs,
              clock.waitingMs());
        QVERIFY2(elapsedMs <= timeoutMs + 2000, qPrintable(QString::number(elapsedMs)));
        QCOMPARE(future.resultCount(), 1);
        const std::optional<LPResult> result = future.result();
        QCOMPARE(result.has_value(), previewed);
        if (previewed) {
            QCOMPARE(result->title.value_or(QString()), title);
            QCOMPARE(result->description.value_or(QString()), description);
            QCOMPARE(result->imageData ? JpegProbe::size(*result->imageData) : QSize(), thumbnail);
        }
        if (logged.isEmpty()) {
            QCOMPARE(lines, QStringList());
        } else {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().contains(logged), qPrintable(lines.first()));
        }
        // By count: Qt's comparison of two empty lists hands memcmp null pointers.
        QTRY_COMPARE_WITH_TIMEOUT(helpersAtWork().size(), 0, defaultWaitMs);
    }

    // A picture declaring more pixels than a thumbnail may come from is refused
    // before a single pixel is decoded.
    void picturesPastThePixelBoundAreRefusedUndecoded_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<PictureThumbnail::ThumbnailError>("error");

        QTest::newRow("BMP of 16000 x 16000 in 64 bytes")
            << bmpDeclaring(16000, 16000) << PictureThumbnail::ThumbnailError::pictureTooLarge;
        QTest::newRow("GIF of 20000 x 20000")
            << gifDeclaring(20000, 20000) << PictureThumbnail::ThumbnailError::pictureTooLarge;
        QTest::newRow("BMP of 8000 x 5001, just past 40 megapixels")
            << bmpDeclaring(8000, 5001) << PictureThumbnail::ThumbnailError::pictureTooLarge;
    }

    void picturesPastThePixelBoundAreRefusedUndecoded()
    {
        QFETCH(QByteArray, picture);
        QFETCH(PictureThumbnail::ThumbnailError, error);
        const auto thumbnail = PictureThumbnail::remoteThumbnail(picture,
                                                                 LinkPreviewUtil::FetchLimits().maxPicturePixels);
        QVERIFY(!thumbnail.has_value());
        QCOMPARE(thumbnail.error(), error);
    }

    // A helper's answer is held to what a preview may be, whatever it says: its
    // texts are cleaned again, its picture addresses are web addresses and few,
    // its pixels are raw and counted exactly, and it carries the link's token.
    void aHelpersAnswerIsHeldToAPreview_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("understood");
        QTest::addColumn<QSize>("pixels"); // invalid: none

        const QByteArray token = QByteArray(LinkPreviewWire::tokenBytes, 'k');
        const auto pixels = [&token](qint32 width, qint32 height, qsizetype bytes) {
            QByteArray answer = token + QByteArray(1, char(2));
            QDataStream out(&answer, QIODevice::WriteOnly | QIODevice::Append);
            out << width << height << QByteArray(bytes, '\x40');
            return answer;
        };
        QImage largest(512, 384, QImage::Format_RGB32);
        largest.fill(Qt::darkGreen);
        QTest::newRow("no picture") << LinkPreviewWire::encodePixelsAnswer(token, QImage()) << true << QSize();
        QTest::newRow("the largest thumbnail")
            << LinkPreviewWire::encodePixelsAnswer(token, largest) << true << QSize(512, 384);
        QTest::newRow("exactly the pixels declared") << pixels(20, 10, 800) << true << QSize(20, 10);
        QTest::newRow("a byte short") << pixels(20, 10, 799) << false << QSize();
        QTest::newRow("a byte over") << pixels(20, 10, 801) << false << QSize();
        QTest::newRow("a JPEG of the declared size where the pixels go")
            << pixels(64, 64, 0).left(LinkPreviewWire::tokenBytes + 9) +
                [] {
                    QByteArray file = JpegProbe::picture(64, 64, "JPEG");
                    QByteArray counted;
                    QDataStream out(&counted, QIODevice::WriteOnly);
                    out << file;
                    return counted;
                }()
            << false << QSize();
        QTest::newRow("wider than a thumbnail") << pixels(513, 1, 513 * 4) << false << QSize();
        QTest::newRow("taller than a thumbnail") << pixels(1, 513, 513 * 4) << false << QSize();
        QTest::newRow("no width") << pixels(0, 10, 0) << false << QSize();
        QTest::newRow("a width past any bound") << pixels(0x40000000, 4, 0) << false << QSize();
        QTest::newRow("another link's token")
            << LinkPreviewWire::encodePixelsAnswer(QByteArray(LinkPreviewWire::tokenBytes, 'x'), largest) << false
            << QSize();
        QTest::newRow("a page's answer where pixels were asked for")
            << LinkPreviewWire::encodePageAnswer(token, {}) << false << QSize();
        QTest::newRow("not an answer") << QByteArray("not an answer") << false << QSize();
    }

    void aHelpersAnswerIsHeldToAPreview()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, understood);
        QFETCH(QSize, pixels);
        const QByteArray token = QByteArray(LinkPreviewWire::tokenBytes, 'k');

        const auto decoded = LinkPreviewWire::decodePixelsAnswer(answer, token);

        QCOMPARE(decoded.has_value(), understood);
        if (!understood)
            return;
        QCOMPARE(decoded->has_value() ? (*decoded)->size() : QSize(), pixels);
        if (decoded->has_value())
            QCOMPARE((*decoded)->format(), QImage::Format_RGB32);
        QCOMPARE(LinkPreviewWire::decodePixelsAnswer(answer + "x", token).has_value(), false);
        QByteArray cut = answer;
        cut.chop(1);
        QCOMPARE(LinkPreviewWire::decodePixelsAnswer(cut, token).has_value(), false);
    }

    void aHelpersPageAnswerIsHeldToAPreview()
    {
        const QByteArray token = LinkPreviewWire::newToken();
        QCOMPARE(token.size(), LinkPreviewWire::tokenBytes);
        QVERIFY(token != LinkPreviewWire::newToken());
        LinkPreviewWire::PageAnswer sent;
        sent.title = QStringLiteral("a\u200B\u200D\u061C\uFEFFb\u0001c") + QChar(0xD800)
            + QStringLiteral("\uE000\uFFFE\U0010FFFF") + QString(1000, QLatin1Char('x'));
        sent.pictures = {QUrl(QStringLiteral("https://a.example/p.png")), QUrl(QStringLiteral("file:///etc/passwd")),
                         QUrl(QStringLiteral("ftp://a.example/p.png")), QUrl(QStringLiteral("http://b.example/i.ico"))};
        const QByteArray bytes = LinkPreviewWire::encodePageAnswer(token, sent);

        const auto answer = LinkPreviewWire::decodePageAnswer(bytes, token);

        QVERIFY(answer.has_value());
        QCOMPARE(answer->title->size(), LinkPreviewText::maxTextLength);
        QVERIFY(answer->title->startsWith(QStringLiteral("abcx")));
        QCOMPARE(answer->description, std::nullopt);
        QCOMPARE(answer->pictures,
                 QList<QUrl>({QUrl(QStringLiteral("https://a.example/p.png")),
                              QUrl(QStringLiteral("http://b.example/i.ico"))}));
        QCOMPARE(LinkPreviewWire::decodePageAnswer(bytes, LinkPreviewWire::newToken()).has_value(), false);
        QCOMPARE(LinkPreviewWire::decodePageAnswer(bytes + "x", token).has_value(), false);
        QCOMPARE(LinkPreviewWire::decodePixelsAnswer(bytes, token).has_value(), false);
        // More addresses than a page may have tried: not an answer a helper writes.
        QByteArray many = token + QByteArray(1, char(1));
        QDataStream out(&many, QIODevice::WriteOnly | QIODevice::Append);
        out << false << false << quint32(0xffffffff);
        QCOMPARE(LinkPreviewWire::decodePageAnswer(many, token).has_value(), false);
    }

    // A long page keeps its preview: it is read up to the cap, and what a page
    // says of itself is in its head.
    void aPagePastTheCapIsReadUpToIt_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::newRow("length announced") << true;
        QTest::newRow("length not announced") << false;
    }

    void aPagePastTheCapIsReadUpToIt()
    {
        QFETCH(bool, announced);
        CannedReply huge = html("<title>Huge</title><meta name=description content='A long page'>"
                                + QByteArray(3 * 1024 * 1024, 'x'));
        huge.announceLength = announced;
        m_server->setReply("/page", huge);

        const auto result = await(LinkPreviewHelpers::fetch(pageUrl()));

        QVERIFY(result.has_value());
        QCOMPARE(result->title, std::optional<QString>(QStringLiteral("Huge")));
        QCOMPARE(result->description, std::optional<QString>(QStringLiteral("A long page")));
    }

    // A compressed page reads as the page, whichever framing the server uses and
    // however the compressed bytes come in pieces.
    void readsACompressedPage_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<int>("windowBits");

        QTest::newRow("gzip") << QByteArray("gzip") << 31;
        QTest::newRow("deflate, zlib data") << QByteArray("deflate") << 15;
        QTest::newRow("deflate, the bare stream") << QByteArray("deflate") << -15;
    }

    void readsACompressedPage()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(int, windowBits);
        QByteArray body = page(QStringLiteral("open-graph.html"));
        for (int i = 0; i < 20000; ++i)
            body += "<p>Paragraph " + QByteArray::number(i) + " of a long page.</p>";
        CannedReply reply = html(deflated(body, windowBits));
        QVERIFY(!reply.body.isEmpty());
        reply.headers.append(qMakePair(QByteArray("Content-Encoding"), encoding));
        reply.pieces = 4;
        reply.pieceIntervalMs = 20;
        m_server->setReply("/page", reply);
        m_server->setReply("/media/harbour.jpg", CannedReply::text(m_harbour, "image/jpeg"));

        const auto result = await(LinkPreviewHelpers::fetch(pageUrl()));

        QVERIFY(result.has_value());
        QCOMPARE(result->title, std::optional<QString>(QStringLiteral("Harbour at Dawn")));
        QCOMPARE(result->description,
                 std::optional<QString>(QStringLiteral("Fishing boats leave the harbour before sunrise.")));
        QCOMPARE(result->imageData ? JpegProbe::size(*result->imageData) : QSize(), QSize(512, 384));
    }

    // A compressed body counts as what it inflates to: a page is cut at the cap
    // and a picture refused there, at once rather than at the deadline, and
    // without a complaint from Qt's decompression.
    void aCompressedBodyStopsAtItsInflatedCap_data()
    {
        QTest::addColumn<bool>("picture");
        QTest::newRow("page") << false;
        QTest::newRow("picture") << true;
    }

    void aCompressedBodyStopsAtItsInflatedCap()
    {
        QFETCH(bool, picture);
        // Made once for both rows; as a picture it is refused long before
        // anything would decode it.
        static const QByteArray compressed = deflateBomb();
        CannedReply bomb = CannedReply::text(compressed, picture ? "image/bmp" : "text/html");
        bomb.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("deflate")));
        m_server->setReply(picture ? "/bomb.bmp" : "/page", bomb);
        if (picture)
            m_server->setReply("/page", html("<title>Picture bomb</title><meta property=og:image content=/bomb.bmp>"));
        m_server->setReply("/favicon.ico", CannedReply::text(JpegProbe::picture(16, 16, "PNG"), "image/png"));
        LinkPreviewUtil::FetchLimits limits;
        limits.timeout = 8s;

        // Everything this process prints while it fetches, Qt's complaints included.
        auto output = std::make_unique<StdoutCapture>();
        auto errors = std::make_unique<StdoutCapture>(STDERR_FILENO);
        QElapsedTimer clock;
        clock.start();
        const auto future = LinkPreviewHelpers::fetch(pageUrl(), limits);
        const bool answered = QTest::qWaitFor([&] { return future.isFinished(); }, 20000);
        const qint64 elapsedMs = clock.elapsed();
        const QString printed = output->text() + errors->text();
        errors.reset();
        output.reset();

        qInfo("answered after %lld ms", elapsedMs);
        QVERIFY(answered);
        QCOMPARE(future.resultCount(), 1);
        const std::optional<LPResult> result = future.result();
        QVERIFY(result.has_value());
        QCOMPARE(result->title, std::optional<QString>(QString::fromLatin1(picture ? "Picture bomb" : "Bomb")));
        // The site's icon stands in for a picture refused.
        QCOMPARE(result->imageData ? JpegProbe::size(*result->imageData) : QSize(), QSize(16, 16));
        QVERIFY2(elapsedMs < limits.timeout.count(), qPrintable(QString::number(elapsedMs)));
        QCOMPARE(printed, QString());
    }

    // The page says which encoding it is in, except one that lets ASCII bytes
    // stand for any character: UTF-7 is not an encoding of the web.
    void readsThePagesEncoding_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("title");

        QTest::newRow("Latin-1 in the header")
            << QByteArray("<title>Caf\xE9</title>") << QByteArray("text/html; charset=iso-8859-1")
            << QStringLiteral("Caf\u00E9");
        QTest::newRow("UTF-7 in the header")
            << QByteArray("<title>a+ACI-b</title>") << QByteArray("text/html; charset=utf-7") << "a+ACI-b";
        QTest::newRow("UTF-7 in the page")
            << QByteArray("<meta charset=utf-7><title>a+ACI-b</title>") << QByteArray("text/html") << "a+ACI-b";
        QTest::newRow("UTF-7 in the page, the old way")
            << QByteArray("<meta http-equiv=Content-Type content='text/html; charset=UTF-7'><title>a+ACI-b</title>")
            << QByteArray("text/html") << "a+ACI-b";
    }

    void readsThePagesEncoding()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, title);
        const HtmlPageMetadata page = HtmlPageMetadata::parse(body, contentType,
                                                              QUrl(QStringLiteral("https://a.example/")));
        QCOMPARE(page.title.value_or(QString()), title);
    }

    // The page's own name resolves to a loopback address first and a public one
    // second; nothing answers at the first, the second serves the page. The page
    // is public, so nothing it names may reach the service on this machine.
    void anUnusedLocalAnswerLendsThePageNoLocalReach_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("title");

        QTest::addColumn<bool>("atThisMachinesAddress"); // the service listens on every address

        QTest::newRow("its picture") << QByteArray("<title>News</title><meta property=og:image content=ADMIN>")
                                     << "News" << false;
        QTest::newRow("its icon") << QByteArray("<title>News</title><link rel=icon href=ADMIN>") << "News" << false;
        QTest::newRow("a redirect") << QByteArray("redirect ADMIN") << "" << false;
        QTest::newRow("its picture at this machine's own address")
            << QByteArray("<title>News</title><meta property=og:image content=ADMIN>") << "News" << true;
    }

    void anUnusedLocalAnswerLendsThePageNoLocalReach()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, title);
        QFETCH(bool, atThisMachinesAddress);
        TestHttpServer admin;
        QVERIFY(admin.start(QHostAddress(atThisMachinesAddress ? QHostAddress::AnyIPv4 : QHostAddress::LocalHost)));
        admin.setReply("/admin", CannedReply::text("<title>Admin console</title>", "text/html"));
        admin.setFallbackReply(CannedReply::text(JpegProbe::picture(16, 16, "PNG"), "image/png"));
        QUrl adminUrl = admin.url(QStringLiteral("/admin"));
        if (atThisMachinesAddress) {
            const QList<QHostAddress> own = LinkPreviewAddress::thisMachinesAddresses();
            const auto interface = std::find_if(own.cbegin(), own.cend(), [](const QHostAddress &address) {
                return address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback();
            });
            if (interface == own.cend())
                QSKIP("this machine has no IPv4 address but loopback");
            adminUrl.setHost(interface->toString());
        }
        page.replace("ADMIN", adminUrl.toEncoded());
        if (page.startsWith("redirect "))
            m_server->setReply("/page", CannedReply::redirect(page.mid(9)));
        else
            m_server->setReply("/page", html(page));
        LinkPreviewUtil::FetchLimits limits;
        // Nothing listens on 127.0.0.2; the tests' server on 127.0.0.1 stands for the public site.
        limits.fixedAnswers.insert(QStringLiteral("news.example"),
                                   {{QHostAddress(QStringLiteral("127.0.0.2")), AddressKind::loopback},
                                    {QHostAddress(QHostAddress::LocalHost), AddressKind::publicAddress}});
        QUrl url = pageUrl();
        url.setHost(QStringLiteral("news.example"));

        const auto result = await(LinkPreviewHelpers::fetch(url, limits));

        QCOMPARE(result.has_value(), !title.isEmpty());
        if (result)
            QCOMPARE(result->title, std::optional<QString>(title));
        QVERIFY(m_server->requests().size() >= 1);
        QCOMPARE(admin.requests().size(), 0);
    }

    void followsRedirectsBetweenWebAddresses()
    {
        m_server->setReply("/page", CannedReply::redirect(m_server->url(QStringLiteral("/moved")).toEncoded()));
        m_server->setReply("/moved", html("<title>Moved here</title><link rel=icon href=i.png>"));
        m_server->setReply("/i.png", CannedReply::text(JpegProbe::picture(16, 16, "PNG"), "image/png"));

        const auto result = await(LinkPreviewHelpers::fetch(pageUrl()));

        QVERIFY(result.has_value());
        QCOMPARE(result->title, std::optional<QString>(QStringLiteral("Moved here")));
        QCOMPARE(result->imageData ? JpegProbe::size(*result->imageData) : QSize(), QSize(16, 16));
    }

    void aLinkToAPictureIsItsOwnPreview()
    {
        m_server->setReply("/page", CannedReply::text(JpegProbe::picture(1024, 2048, "PNG"), "image/png"));

        const auto result = await(LinkPreviewHelpers::fetch(pageUrl()));

        QVERIFY(result.has_value());
        QCOMPARE(result->title, std::nullopt);
        QCOMPARE(result->imageData ? JpegProbe::size(*result->imageData) : QSize(), QSize(256, 512));
    }

    void givesNoPreview_data()
    {
        QTest::addColumn<CannedReply>("reply");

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

        QCOMPARE(await(LinkPreviewHelpers::fetch(pageUrl())).has_value(), false);
    }

    // An answer of a kind that is never read as a preview is left unread from
    // its headers on: its body, however long, costs nothing and the link's
    // preview (none) does not wait for the time-out.
    void anAnswerNeverReadIsLeftAtItsHeaders_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("JSON") << QByteArray("application/json");
        QTest::newRow("archive") << QByteArray("application/zip");
        QTest::newRow("video") << QByteArray("video/mp4; codecs=avc1");
    }

    void anAnswerNeverReadIsLeftAtItsHeaders()
    {
        QFETCH(QByteArray, contentType);
        CannedReply endless = CannedReply::text(QByteArray(64 * 1024, 'x'), contentType);
        endless.announceLength = false;
        endless.behaviour = CannedReply::Behaviour::holdOpen;
        m_server->setReply("/page", endless);
        LinkPreviewUtil::FetchLimits limits;
        limits.timeout = std::chrono::seconds(60);
        QElapsedTimer clock;
        clock.start();

        const auto future = LinkPreviewHelpers::fetch(pageUrl(), limits);
        QVERIFY(QTest::qWaitFor([&] { return future.isFinished(); }, 30000));

        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(future.resultCount(), 1);
        QCOMPARE(future.result().has_value(), false);
    }

    void fetchesOnlyWebAddresses()
    {
        const auto future = LinkPreviewHelpers::fetch(QUrl(QStringLiteral("file:///etc/hostname")));
        QVERIFY(future.isFinished());
        QCOMPARE(await(future).has_value(), false);
        QCOMPARE(m_server->requests().size(), 0);
    }

    void aPageThatDoesNotAnswerInTimeGivesNothing()
    {
        m_server->setReply("/page", CannedReply::misbehave(CannedReply::Behaviour::stall));
        LinkPreviewUtil::FetchLimits limits;
        limits.timeout = 300ms;

        OwnClock timer;
        timer.start();
        const auto future = LinkPreviewHelpers::fetch(pageUrl(), limits);
        const auto result = await(future);

        QVERIFY(future.isFinished());
        QCOMPARE(result.has_value(), false);
        // At the deadline, not at whatever ends a stalled transfer otherwise; the
        // thread's own waiting for a processor left out.
        QVERIFY2(timer.elapsedMs() < 3000, qPrintable(QString::number(timer.elapsedMs())));
    }

    void aLatePictureKeepsTheTitle()
    {
        m_server->setReply("/page", html(page(QStringLiteral("open-graph.html"))));
        m_server->setReply("/media/harbour.jpg", CannedReply::misbehave(CannedReply::Behaviour::stall));
        LinkPreviewUtil::FetchLimits limits;
        limits.timeout = 6000ms; // room for the page even on a busy machine

        const auto result = await(LinkPreviewHelpers::fetch(pageUrl(), limits));

        QVERIFY(result.has_value());
        QCOMPARE(result->title, std::optional<QString>(QStringLiteral("Harbour at Dawn")));
        QCOMPARE(result->imageData, std::nullopt);
    }

    void aPicturePastTheCapIsPassedOver()
    {
        m_server->setReply("/page", html(page(QStringLiteral("open-graph.html"))));
        m_server->setReply("/media/harbour.jpg", CannedReply::text(m_harbour, "image/jpeg"));
        m_server->setReply("/static/icon.png", CannedReply::text(JpegProbe::picture(64, 64, "PNG"), "image/png"));
        LinkPreviewUtil::FetchLimits limits;
        limits.maxImageBytes = 20 * 1024;

        const auto result = await(LinkPreviewHelpers::fetch(pageUrl(), limits));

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
        QTest::newRow("IPv4 loopback, IPv4-compatible") << "::127.0.0.1" << AddressKind::loopback;
        QTest::newRow("IPv4 private, IPv4-compatible") << "::10.0.0.1" << AddressKind::privateNetwork;
        QTest::newRow("IPv4 loopback through NAT64") << "64:ff9b::7f00:1" << AddressKind::loopback;
        QTest::newRow("IPv4 link-local through NAT64") << "64:ff9b::169.254.169.254" << AddressKind::linkLocal;
        QTest::newRow("IPv4 public through NAT64") << "64:ff9b::5db8:d822" << AddressKind::publicAddress;
        QTest::newRow("IPv4 loopback through 6to4") << "2002:7f00:1::" << AddressKind::loopback;
        QTest::newRow("IPv4 private through 6to4") << "2002:c0a8:101::1" << AddressKind::privateNetwork;
        QTest::newRow("IPv4 public through 6to4") << "2002:5db8:d822::1" << AddressKind::publicAddress;
        // This machine's own interfaces reach the services bound to every address.
        for (const QHostAddress &own : LinkPreviewAddress::thisMachinesAddresses()) {
            if (own.isLoopback() || own.isLinkLocal())
                continue;
            const QString text = own.toString();
            QTest::addRow("this machine's own address %s", qPrintable(text)) << text << AddressKind::loopback;
            if (own.protocol() == QAbstractSocket::IPv4Protocol) {
                QTest::addRow("this machine's own address %s as IPv6", qPrintable(text))
                    << QStringLiteral("::ffff:") + text << AddressKind::loopback;
            }
        }
    }

    void tellsWhereAnAddressLeads()
    {
        QFETCH(QString, address);
        QFETCH(AddressKind, kind);
        const QHostAddress parsed(address);
        QVERIFY(!parsed.isNull());
        QCOMPARE(LinkPreviewAddress::addressKind(parsed, LinkPreviewAddress::thisMachinesAddresses()), kind);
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
        const auto future = LinkPreviewAddress::resolveHost(host);
        QVERIFY(QTest::qWaitFor([&] { return future.isFinished(); }, 10000));
        const QList<LinkPreviewAddress::ResolvedAddress> addresses = future.result();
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
            LinkPreviewHelpers::fetch(picture ? pageUrl() : QUrl(endlessUrl + QStringLiteral("/page"))));
        busy.stop();
        endless.stopServer();

        qInfo("the server sent %lld KiB against a cap of %lld KiB", endless.bytesSent() / 1024, cap / 1024);
        QCOMPARE(result.has_value(), picture);
        if (picture) {
            QCOMPARE(result->title, std::optional<QString>(QStringLiteral("Endless")));
            QCOMPARE(result->imageData ? JpegProbe::size(*result->imageData) : QSize(), QSize(16, 16));
        }
        // What the server got rid of is what the reader took, plus what the
        // kernel held for it on the way: on loopback the receive buffer grows up
        // to the kernel's most while the reader keeps up, and a loaded machine
        // lets it fill before the close lands. A body read without a cap runs
        // far past that.
        const qint64 inTransit = largestSocketBuffer("tcp_rmem") + largestSocketBuffer("tcp_wmem");
        QVERIFY2(endless.bytesSent() < cap + inTransit,
                 qPrintable(QStringLiteral("sent %1 bytes; the cap and the kernel's buffers allow %2")
                                .arg(endless.bytesSent())
                                .arg(cap + inTransit)));
    }

    // The page kept and what Qt reads ahead of it stay within the cap together,
    // whatever the server sends.
    void anEndlessPageIsKeptWithinTheCapWithItsReadBuffer_data()
    {
        QTest::addColumn<qint64>("readBuffer");
        QTest::newRow("default read buffer") << LinkPreviewUtil::FetchLimits().readBufferBytes;
        QTest::newRow("64 KiB read buffer") << qint64(64 * 1024);
    }

    void anEndlessPageIsKeptWithinTheCapWithItsReadBuffer()
    {
        QFETCH(qint64, readBuffer);
        StreamingServerThread endless(200, StreamingHttpServer::endless, false, "text/html");
        const QString endlessUrl = endless.startServer();
        const auto stopServer = qScopeGuard([&endless] { endless.stopServer(); });
        QVERIFY(!endlessUrl.isEmpty());
        LinkPreviewUtil::FetchLimits limits;
        limits.readBufferBytes = readBuffer;
        std::optional<qint64> kept;
        bool done = false;
        (new LinkPreviewFetch(QUrl(endlessUrl + QStringLiteral("/page")), limits, std::make_unique<PageSizeReader>(kept)))
            ->start([&done](auto) { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return done; }, 20000));

        QVERIFY(kept.has_value());
        QCOMPARE(*kept, limits.maxPageBytes - readBuffer);
    }

    // A request goes to the helper as the one frame it reads, its body written
    // as it stands rather than copied into the frame.
    void aRequestIsFramedWithoutCopyingItsBody_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("page") << QByteArray(300 * 1024, 'p');
        QTest::newRow("empty body") << QByteArray("");
        QTest::newRow("null body") << QByteArray();
    }

    void aRequestIsFramedWithoutCopyingItsBody()
    {
        QFETCH(QByteArray, body);
        const LinkPreviewWire::Request request{QByteArray(LinkPreviewWire::tokenBytes, 't'),
                                               LinkPreviewWire::Request::Kind::page,
                                               body,
                                               "text/html",
                                               QUrl(QStringLiteral("https://example.com/page")),
                                               7};

        const QList<QByteArray> pieces = LinkPreviewWire::framedRequest(request);

        QCOMPARE(pieces.join(), LinkPreviewWire::framed(LinkPreviewWire::encodeRequest(request)));
        qsizetype at = 0;
        const auto frame = LinkPreviewWire::nextFrame(pieces.join(), at);
        QVERIFY(frame.has_value());
        const auto decoded = LinkPreviewWire::decodeRequest(*frame);
        QVERIFY(decoded.has_value());
        QCOMPARE(decoded->body, body);
        QCOMPARE(decoded->url, request.url);
        if (!body.isEmpty()) {
            const bool bodyShared = std::any_of(pieces.cbegin(), pieces.cend(), [&](const QByteArray &piece) {
                return piece.constData() == body.constData();
            });
            QVERIFY(bodyShared);
        }
    }

    // Links asked for together, more than there are helpers, share helpers:
    // each still gets its own page's preview, the slow and the quick alike.
    void linksAskedTogetherEachGetTheirOwnPreview()
    {
        const int links = 3 * LinkPreviewHelpers::maxRunning + 1;
        QList<QFuture<std::optional<LPResult>>> futures;
        for (int i = 0; i < links; ++i) {
            const QByteArray name = "/page" + QByteArray::number(i);
            CannedReply reply = html("<title>Page " + QByteArray::number(i) + "</title><link rel=icon href=/i.png>");
            reply.delayMs = i % 2 == 0 ? 300 : 0;
            m_server->setReply(name, reply);
        }
        m_server->setReply("/i.png", CannedReply::text(JpegProbe::picture(16, 16, "PNG"), "image/png"));
        // Which preview each link gets is judged here, not how soon: the links
        // share the helpers and the connections to one server, and on a busy
        // machine the last ones would pass the usual deadline.
        LinkPreviewUtil::FetchLimits limits;
        limits.timeout = 120s;
        for (int i = 0; i < links; ++i)
            futures.append(LinkPreviewHelpers::fetch(m_server->url(QStringLiteral("/page%1").arg(i)), limits));

        for (int i = 0; i < links; ++i) {
            const auto result = await(futures.at(i), 150000);
            QVERIFY(result.has_value());
            QCOMPARE(result->title, std::optional<QString>(QStringLiteral("Page %1").arg(i)));
            QCOMPARE(result->imageData ? JpegProbe::size(*result->imageData) : QSize(), QSize(16, 16));
        }
        // By count, as above.
        QTRY_COMPARE_WITH_TIMEOUT(helpersAtWork().size(), 0, defaultWaitMs);
    }

    // Each picture format a page may use is read by the helper, its readers
    // loaded before its filter refuses to load any more.
    void readsEachPictureFormatAPageMayUse_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<QByteArray>("type");

        QTest::newRow("PNG") << JpegProbe::picture(20, 20, "PNG") << QByteArray("image/png");
        QTest::newRow("JPEG") << JpegProbe::picture(20, 20, "JPEG") << QByteArray("image/jpeg");
        QTest::newRow("BMP") << JpegProbe::picture(20, 20, "BMP") << QByteArray("image/bmp");
        QTest::newRow("ICO") << JpegProbe::picture(20, 20, "ICO") << QByteArray("image/x-icon");
        QTest::newRow("GIF") << gifDeclaring(20, 20) << QByteArray("image/gif");
    }

    void readsEachPictureFormatAPageMayUse()
    {
        QFETCH(QByteArray, picture);
        QFETCH(QByteArray, type);
        QVERIFY(!picture.isEmpty());
        m_server->setReply("/page", html("<title>Formats</title><meta property=og:image content=/picture>"));
        m_server->setReply("/picture", CannedReply::text(picture, type));

        const auto result = await(LinkPreviewHelpers::fetch(pageUrl()));

        QVERIFY(result.has_value());
        QCOMPARE(result->imageData ? JpegProbe::size(*result->imageData) : QSize(), QSize(20, 20));
    }

    // A page names more pictures and icons than a preview tries: each one would
    // be a request of its own, one after the other. Their redirects count too:
    // a picture that redirects five times is six requests.
    void triesAtMostTwentyPictures_data()
    {
        QTest::addColumn<bool>("redirected");
        QTest::newRow("each picture missing") << false;
        QTest::newRow("each picture redirected as far as a fetch follows") << true;
    }

    void triesAtMostTwentyPictures()
    {
        QFETCH(bool, redirected);
        QByteArray names = "<title>Many</title>";
        for (int i = 0; i < 25; ++i)
            names += "<meta property=og:image content=/p" + QByteArray::number(i) + ".png>";
        for (int i = 0; i < 10; ++i)
            names += "<link rel=icon href=/i" + QByteArray::number(i) + ".png>";
        m_server->setReply("/page", html(names));
        m_server->setFallbackReply(redirected ? CannedReply::redirect("/elsewhere.png")
                                              : CannedReply::text("gone", "text/plain", 404));

        const auto result = await(LinkPreviewHelpers::fetch(pageUrl()));

        QVERIFY(result.has_value());
        QCOMPARE(result->title, std::optional<QString>(QStringLiteral("Many")));
        QCOMPARE(m_server->requests().size(), 1 + LinkPreviewWire::maxPictureCandidates);
    }

    // What a page writes for its title reaches the note cleaned: by the helper,
    // and again by the application whatever the helper says.
    void storedTextsHoldNoFormatCharacters()
    {
        m_server->setReply("/page",
                           html("<title>Pay\xE2\x80\x8D\xD8\x9C pal</title>"
                                "<meta name=description content='a\xE2\x80\x8C\xE2\x80\x8F"
                                "b'>"));

        const auto result = await(LinkPreviewHelpers::fetch(pageUrl()));

        QVERIFY(result.has_value());
        QCOMPARE(result->title, std::optional<QString>(QStringLiteral("Pay pal")));
        QCOMPARE(result->description, std::optional<QString>(QStringLiteral("ab")));
    }

    // Pages made against the application, served here to a real helper: none of
    // them grows the application's memory or its log past a bound, shows a file
    // of this machine in a thumbnail, or keeps its helper once it has answered.
    // The memory bound is judged in the ordinary build: under AddressSanitizer the
    // resident size grows with every picture fetched and freed, and a loaded
    // machine pushed it past the bound with nothing held.
    void hostilePagesCostTheApplicationNothing_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("picture"); // served at /p0 to /p39
        QTest::addColumn<QByteArray>("pictureType");
        QTest::addColumn<bool>("holdOpen"); // the page's connection stays open, silent, after its answer
        QTest::addColumn<QSize>("thumbnail"); // invalid: none

        QByteArray forty = "<title>Hostile</title>";
        for (int i = 0; i < 40; ++i)
            forty += "<meta property=og:image content=/p" + QByteArray::number(i) + ">";
        const QByteArray one =
            "<title>Hostile</title><meta property=og:image content=/p0><link rel=icon href=/icon.png>";
        QTest::newRow("40 SVG pictures of 20,000 dead links each")
            << forty << svgOfDeadLinks(20000) << QByteArray("image/svg+xml") << false << QSize();
        QTest::newRow("a PNG with 3,000 colour profiles")
            << one << pngWithProfiles(3000) << QByteArray("image/png") << false << QSize(16, 16);
        QTest::newRow("an SVG showing a file of this machine")
            << one << QByteArray() << QByteArray("image/svg+xml") << false << QSize(16, 16);
        QTest::newRow("an answer followed by silence")
            << QByteArray("<title>Hostile</title><link rel=icon href=/icon.png>") << QByteArray()
            << QByteArray("image/png") << true << QSize(16, 16);
    }

    void hostilePagesCostTheApplicationNothing()
    {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, picture);
        QFETCH(QByteArray, pictureType);
        QFETCH(bool, holdOpen);
        QFETCH(QSize, thumbnail);
        QTemporaryDir dir;
        const QString local = dir.filePath(QStringLiteral("red.png"));
        QImage red(64, 64, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(local, "PNG"));
        if (pictureType == "image/svg+xml" && picture.isEmpty())
            picture = svgShowing(local);
        CannedReply pageReply = html(page);
        if (holdOpen)
            pageReply.behaviour = CannedReply::Behaviour::holdOpen;
        m_server->setReply("/page", pageReply);
        for (int i = 0; i < 40; ++i)
            m_server->setReply("/p" + QByteArray::number(i), CannedReply::text(picture, pictureType));
        QImage blue(16, 16, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        QByteArray icon;
        QBuffer iconBuffer(&icon);
        iconBuffer.open(QIODevice::WriteOnly);
        blue.save(&iconBuffer, "PNG");
        m_server->setReply("/icon.png", CannedReply::text(icon, "image/png"));
        LinkPreviewUtil::FetchLimits limits;
        limits.timeout = 8s;
        // Settled before the baseline: the previous row's helper and buffers.
        QTest::qWait(100);
        const qint64 before = residentKiB();

        // Nothing fails while the output is taken: its FAIL line would go too.
        auto output = std::make_unique<StdoutCapture>();
        auto errors = std::make_unique<StdoutCapture>(STDERR_FILENO);
        const auto future = LinkPreviewHelpers::fetch(pageUrl(), limits);
        const bool answered = QTest::qWaitFor([&] { return future.isFinished(); }, 15000);
        const bool helperGone = QTest::qWaitFor([] { return helpersAtWork().isEmpty(); }, 5000);
        const qint64 growthKiB = residentKiB() - before;
        const qsizetype logged = output->text().toUtf8().size() + errors->text().toUtf8().size();
        errors.reset();
        output.reset();

        qInfo("resident memory grew by %lld KiB; %lld bytes logged", growthKiB, qint64(logged));
        QVERIFY(answered);
        QVERIFY(helperGone);
        QCOMPARE(future.resultCount(), 1);
        const std::optional<LPResult> result = future.result();
        QVERIFY(result.has_value());
        QCOMPARE(result->title, std::optional<QString>(QStringLiteral("Hostile")));
        QCOMPARE(result->imageData ? JpegProbe::size(*result->imageData) : QSize(), thumbnail);
        QVERIFY(!result->imageData || !showsRed(*result->imageData));
        if (!BuildKind::sanitized)
            QVERIFY2(growthKiB <= 16 * 1024, qPrintable(QString::number(growthKiB)));
        QVERIFY2(logged <= 64 * 1024, qPrintable(QString::number(logged)));
    }

    // A helper the application cannot trust is ended: one that has answered at
    // once, whether or not it would end by itself (its deadline is far off), and
    // one that never answers at its deadline.
    void aHelperIsEndedOnceItAnswersOrAtItsDeadline_data()
    {
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("previewed");
        QTest::addColumn<QString>("logged"); // empty: nothing

        QTest::newRow("it answers, then neither ends nor says more") << "answer" << 30000 << true << "";
        QTest::newRow("it neither answers nor ends") << "silent" << 300 << false << "did not answer in time";
    }

    void aHelperIsEndedOnceItAnswersOrAtItsDeadline()
    {
        QFETCH(QString, behaviour);
        QFETCH(int, timeoutMs);
        QFETCH(bool, previewed);
        QFETCH(QString, logged);
        StandInHelper standIn;
        LinkPreviewUtil::FetchLimits limits = standInLimits();
        limits.timeout = std::chrono::milliseconds(timeoutMs);
        const QUrl url = standInUrl(QLatin1Char('/') + behaviour);

        // Nothing fails while the output is taken: its FAIL line would go too.
        StdoutCapture output;
        QElapsedTimer clock;
        clock.start();
        const auto future = LinkPreviewHelpers::fetch(url, limits);
        const bool answered = QTest::qWaitFor([&] { return future.isFinished(); }, 20000);
        const qint64 answeredMs = clock.elapsed();
        const bool helperGone = QTest::qWaitFor([] { return helpersAtWork().isEmpty(); }, 10000);
        const qint64 goneMs = clock.elapsed();
        const QStringList lines = output.finish();

        qInfo("answered after %lld ms, the helper gone after %lld ms", answeredMs, goneMs);
        QVERIFY(answered);
        QVERIFY(helperGone);
        QCOMPARE(future.resultCount(), 1);
        QCOMPARE(future.result().has_value(), previewed);
        if (previewed)
            QCOMPARE(future.result()->title, std::optional<QString>(QStringLiteral("answered")));
        if (logged.isEmpty()) {
            QCOMPARE(lines, QStringList());
        } else {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().contains(logged), qPrintable(lines.first()));
        }
    }

    // Many links asked for at once, many more than there are helpers, and one
    // more: each gets its preview, or a console line that says why not. A
    // link's time-out runs while it is fetched, not while it waits its turn,
    // so helpers that take their time leave the links after them all of theirs.
    void aBurstOfLinksEachGetsItsPreview_data()
    {
        QTest::addColumn<bool>("standIn"); // helpers that work 400 ms on each page
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("stalled"); // servers that never send the page

        // A time-out that a busy machine's or an instrumented build's slowness
        // does not reach: what is proved here is that no link is lost in the
        // crowd; the row below proves that waiting is not counted against a link.
        QTest::newRow("ordinary pages") << false << 60000 << false;
        // More pages come in at once than helpers read: a page that waited for
        // its helper longer than the time-out still has all of it.
        QTest::newRow("helpers that take 400 ms a page, a 2 s time-out") << true << 2000 << false;
        // No page reaches a helper, which would say why: the fetch says it.
        QTest::newRow("pages that never come, a 2 s time-out") << false << 2000 << true;
    }

    void aBurstOfLinksEachGetsItsPreview()
    {
        QFETCH(bool, standIn);
        QFETCH(int, timeoutMs);
        QFETCH(bool, stalled);
        constexpr int links = 201;
        std::optional<StandInHelper> helper;
        if (standIn)
            helper.emplace();
        m_server->setReply("/stalled", CannedReply::misbehave(CannedReply::Behaviour::stall));
        m_server->setReply("/page", html(page(QStringLiteral("open-graph.html"))));
        // A picture of a size pages commonly name.
        m_server->setReply("/media/harbour.jpg", CannedReply::text(JpegProbe::picture(1200, 900, "JPEG"), "image/jpeg"));
        m_server->setFallbackReply(html("<title>Page</title>"));
        LinkPreviewUtil::FetchLimits limits;
        limits.timeout = std::chrono::milliseconds(timeoutMs);
        QStringList hosts;
        for (int i = 0; i < links; ++i) {
            hosts << QStringLiteral("link-%1.example").arg(i);
            limits.fixedAnswers.insert(hosts.last(),
                                       {{QHostAddress(QHostAddress::LocalHost), AddressKind::publicAddress}});
        }
        // As a person would see them: sampled now and then.
        int mostHelpers = 0;
        int mostZombies = 0;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] {
            const QHash<int, char> children = childProcessStates();
            const int zombies = int(std::count(children.cbegin(), children.cend(), 'Z'));
            mostZombies = std::max(mostZombies, zombies);
            mostHelpers = std::max(mostHelpers, int(children.size()) - zombies);
        });
        sampler.start(50);

        StdoutCapture output;
        QElapsedTimer clock;
        clock.start();
        QList<QFuture<std::optional<LPResult>>> futures;
        for (const QString &host : std::as_const(hosts)) {
            QUrl url = m_server->url(stalled       ? QStringLiteral("/stalled")
                                         : standIn ? QStringLiteral("/slow")
                                                   : QStringLiteral("/page"));
            url.setHost(host);
            futures << LinkPreviewHelpers::fetch(url, limits);
        }
        // However long the machine takes, each link is done by its own
        // time-out once its turn has come.
        const int turns = links / LinkPreviewHelpers::maxRunning + 2;
        const bool done = QTest::qWaitFor(
            [&] { return std::all_of(futures.cbegin(), futures.cend(), [](const auto &f) { return f.isFinished(); }); },
            turns * (timeoutMs + 5000));
        const qint64 elapsedMs = clock.elapsed();
        sampler.stop();
        const QStringList lines = output.finish();

        int previews = 0;
        QStringList unexplained;
        for (int i = 0; i < links; ++i) {
            const std::optional<LPResult> result = futures[i].isFinished() && futures[i].resultCount() == 1
                ? futures[i].result()
                : std::nullopt;
            const QString title = standIn ? QStringLiteral("answered") : QStringLiteral("Harbour at Dawn");
            if (result && result->title == title) {
                ++previews;
                continue;
            }
            const QString said = QStringLiteral("Link preview of %1: ").arg(hosts[i]);
            if (std::none_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.startsWith(said); }))
                unexplained << hosts[i];
        }
        qInfo("%d previews of %d links in %lld ms; at most %d helpers and %d zombies seen; load %s", previews, links,
              elapsedMs, mostHelpers, mostZombies, qPrintable(loadAverage()));
        QVERIFY(done);
        QVERIFY2(unexplained.isEmpty(),
                 qPrintable(QStringLiteral("%1 links with neither a preview nor a reason, the first %2")
                                .arg(unexplained.size())
                                .arg(unexplained.value(0))));
        // An ordinary page takes a fraction of its time-out, however many wait.
        if (!standIn && !stalled)
            QCOMPARE(previews, links);
    }

    // A helper killed at its link's time-out, or once its preview is whole, has
    // been waited for by the time the link has its answer: it is neither
    // running nor left a zombie.
    void aKilledHelperLeavesNoZombie_data()
    {
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<int>("timeoutMs");

        QTest::newRow("killed at its time-out") << "/silent" << 300;
        QTest::newRow("killed once it has answered") << "/answer" << 30000;
    }

    void aKilledHelperLeavesNoZombie()
    {
        QFETCH(QString, behaviour);
        QFETCH(int, timeoutMs);
        StandInHelper standIn;
        LinkPreviewUtil::FetchLimits limits = standInLimits();
        limits.timeout = std::chrono::milliseconds(timeoutMs);
        // Each link is given the helper started ahead of need for it.
        limits.helperCpuTime = 60s;
        StdoutCapture output;
        await(LinkPreviewHelpers::fetch(standInUrl(QStringLiteral("/descriptors")), limits));
        QTRY_VERIFY_WITH_TIMEOUT(zombieChildren().isEmpty(), 5000);

        QList<qint64> killed;
        QList<int> zombies;
        for (int i = 0; i < 5 && zombies.isEmpty(); ++i) {
            const qint64 helper = LinkPreviewHelpers::waitingHelperProcessId();
            QVERIFY(helper > 0);
            auto future = LinkPreviewHelpers::fetch(standInUrl(behaviour), limits);
            // Once the helper has the page, this thread serves nothing more: it
            // looks the moment the answer comes.
            QVERIFY(QTest::qWaitFor([&] { return LinkPreviewHelpers::waitingHelperProcessId() != helper; }, 30000));
            future.waitForFinished();
            if (QFile::exists(QStringLiteral("/proc/%1").arg(helper)))
                killed << helper;
            zombies = zombieChildren();
        }
        output.finish();

        QCOMPARE(zombies, QList<int>());
        QCOMPARE(killed, QList<qint64>());
    }

    // What a helper writes to its standard error is its own words, or a page's:
    // one line of the application's log says how much there was and how it
    // began, escaped, and nothing of it starts a line of its own.
    void aHelpersErrorOutputIsOneEscapedLine()
    {
        StandInHelper standIn;
        auto output = std::make_unique<StdoutCapture>();
        auto errors = std::make_unique<StdoutCapture>(STDERR_FILENO);
        const auto future = LinkPreviewHelpers::fetch(standInUrl(QStringLiteral("/shout")), standInLimits());
        const bool answered = QTest::qWaitFor([&] { return future.isFinished(); }, 30000);
        // The line comes once the helper has ended.
        const bool gone = QTest::qWaitFor([] { return helpersAtWork().isEmpty(); }, 5000);
        QTest::qWait(50);
        const QString printed = output->text() + errors->text();
        errors.reset();
        output.reset();

        QVERIFY(answered);
        QVERIFY(gone);
        QCOMPARE(future.result().value_or(LPResult()).title, std::optional<QString>(QStringLiteral("answered")));
        const QStringList lines = printed.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().size() <= 2048, qPrintable(QString::number(lines.first().size())));
        QVERIFY2(lines.first().startsWith(
                     QStringLiteral("Link preview of stand-in.example: the helper answered; it wrote ")),
                 qPrintable(lines.first()));
        QVERIFY2(lines.first().contains(QStringLiteral("\\x0a[12:00:00] Settings")), qPrintable(lines.first()));
    }

    // A helper is read only once it has its link's request, and only for an
    // answer to that request, with its token: one that wrote before it had a
    // request (the one started ahead of need, or one that writes as it starts),
    // that answers with another token, or with an answer of another kind, is
    // ended, and nothing it said is kept: its link has no preview.
    void aHelperIsReadOnlyForItsOwnRequest_data()
    {
        QTest::addColumn<bool>("writesEarly");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("logged");

        QTest::newRow("it writes before it has its request") << true << "/answer"
                                                             << "the helper wrote before it had its request";
        QTest::newRow("it answers with another token") << false << "/other-token"
                                                       << "the helper's answer was not one to its request";
        // Whole answers with the link's token, of the other kind than the request.
        QTest::newRow("it answers the page with pixels") << false << "/page-as-pixels"
                                                         << "the helper's answer was not one to its request";
        QTest::newRow("it answers the picture as a page") << false << "/pixels-as-page"
                                                          << "the helper's answer was not one to its request";
    }

    void aHelperIsReadOnlyForItsOwnRequest()
    {
        QFETCH(bool, writesEarly);
        QFETCH(QString, path);
        QFETCH(QString, logged);
        QTemporaryDir dir;
        const QString early = dir.filePath(QStringLiteral("write-early"));
        QVERIFY(QFile::link(QStringLiteral(STAND_IN_HELPER), early));
        StandInHelper standIn;
        if (writesEarly)
            LinkPreviewHelpers::setProgram(early);
        const LinkPreviewUtil::FetchLimits limits = standInLimits();
        // A first link starts the helper that waits for the next one, with this program.
        await(LinkPreviewHelpers::fetch(standInUrl(QStringLiteral("/descriptors")), limits));
        const qint64 waiting = LinkPreviewHelpers::waitingHelperProcessId();
        QVERIFY(waiting > 0);
        // Its filter is on once it has written whatever it writes first.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile status(QStringLiteral("/proc/%1/status").arg(waiting));
                return status.open(QIODevice::ReadOnly) && status.readAll().contains("Seccomp:\t2");
            }(),
            20000);
        QTest::qWait(100);

        StdoutCapture output;
        const auto future = LinkPreviewHelpers::fetch(standInUrl(path), limits);
        const bool answered = QTest::qWaitFor([&] { return future.isFinished(); }, 30000);
        const bool gone = QTest::qWaitFor([waiting] { return !childProcesses().contains(int(waiting)); }, 5000);
        const QStringList lines = output.finish();

        QVERIFY(answered);
        QVERIFY(gone);
        QCOMPARE(future.resultCount(), 1);
        QCOMPARE(future.result().has_value(), false);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(logged), qPrintable(lines.first()));
    }

    // The application stores pictures it encoded itself from raw pixels, counted
    // exactly: a picture file a helper made is never kept, whatever size it
    // declares for it.
    void aHelperHandsBackPixelsNeverAPicture_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("previewed");
        QTest::addColumn<QSize>("thumbnail"); // invalid: none
        QTest::addColumn<bool>("green");

        QTest::newRow("raw pixels") << "/green" << true << QSize(40, 30) << true;
        QTest::newRow("a JPEG file declared as 64 x 64 pixels") << "/jpeg" << false << QSize() << false;
        QTest::newRow("a JPEG file padded to the bytes of 64 x 64 pixels")
            << "/jpeg-padded" << true << QSize(64, 64) << false;
    }

    void aHelperHandsBackPixelsNeverAPicture()
    {
        QFETCH(QString, path);
        QFETCH(bool, previewed);
        QFETCH(QSize, thumbnail);
        QFETCH(bool, green);
        StandInHelper standIn;
        m_server->setReply("/picture.png", CannedReply::text(JpegProbe::picture(64, 64, "PNG"), "image/png"));

        StdoutCapture output;
        const auto result = await(LinkPreviewHelpers::fetch(standInUrl(path), standInLimits()));
        output.finish();

        QCOMPARE(result.has_value(), previewed);
        if (!previewed)
            return;
        QCOMPARE(result->title, std::optional<QString>(QStringLiteral("Pictured")));
        QVERIFY(result->imageData.has_value());
        const QImage stored = QImage::fromData(*result->imageData, "JPEG");
        QCOMPARE(stored.size(), thumbnail);
        // The helper's file shows green everywhere; its bytes taken as pixels
        // show its header's colours and the padding's black.
        const QColor centre = stored.pixelColor(stored.width() / 2, stored.height() / 2);
        QCOMPARE(centre.green() > 200 && centre.red() < 60 && centre.blue() < 60, green);
    }

    // What a helper tries once its filter is on, tried by a stand-in started as
    // the helper is: a file is refused, and a program, a process, a thread, a
    // trace or a socket ends the helper, which then gives no preview. Every call
    // the filter stops is tried in TestLinkPreviewSandbox.
    void aHelperReachesNothing_data()
    {
        QTest::addColumn<QString>("attempt");
        QTest::addColumn<QString>("outcome"); // the preview's title; empty: the helper ended

        QTest::newRow("opening a file") << "open"
                                        << "refused";
        QTest::newRow("creating a file") << "create"
                                         << "refused";
        QTest::newRow("executing a program") << "exec"
                                             << "";
        QTest::newRow("starting a process") << "fork"
                                            << "";
        QTest::newRow("being traced") << "ptrace"
                                      << "";
        QTest::newRow("a local socket") << "unix"
                                        << "";
        QTest::newRow("a netlink socket") << "netlink"
                                          << "";
        QTest::newRow("a raw IPv4 socket") << "raw"
                                           << "";
        QTest::newRow("starting a thread") << "thread"
                                           << "";
        QTest::newRow("an IPv4 stream") << "tcp"
                                        << "";
        QTest::newRow("an IPv6 datagram") << "udp6"
                                          << "";
        QTest::newRow("descriptors held from its start") << "descriptors"
                                                         << "0 1 2";
    }

    void aHelperReachesNothing()
    {
        QFETCH(QString, attempt);
        QFETCH(QString, outcome);
        StandInHelper standIn;
        // A descriptor of this process that nothing marked to close at exec.
        const int inheritable = ::dup(STDIN_FILENO);
        const auto closeIt = qScopeGuard([inheritable] { ::close(inheritable); });

        const auto result = await(LinkPreviewHelpers::fetch(standInUrl(QLatin1Char('/') + attempt), standInLimits()));

        if (outcome.isEmpty()) {
            QVERIFY(!result.has_value());
        } else {
            QVERIFY(result.has_value());
            QCOMPARE(result->title.value_or(QString()), outcome);
        }
    }

    // A key in the application's environment never reaches a helper: it starts
    // with PATH, the locale, the time zone and a HOME of its own, empty, and runs
    // with no new privileges under its filter.
    void aHelperStartsFromNothing()
    {
        qputenv("OPENAI_API_KEY", "sk-canary-of-the-helper-test");
        qputenv("DISPLAY", ":99");
        const auto unset = qScopeGuard([] {
            qunsetenv("OPENAI_API_KEY");
            qunsetenv("DISPLAY");
        });
        m_server->setReply("/page", html("<title>Plain</title>"));
        // The helper started ahead of need for the next preview starts now, with
        // the canary in this process's environment.
        QVERIFY(await(LinkPreviewHelpers::fetch(pageUrl())).has_value());
        const qint64 helper = LinkPreviewHelpers::waitingHelperProcessId();
        QVERIFY(helper > 0);
        const QString proc = QStringLiteral("/proc/%1/").arg(helper);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile status(proc + QStringLiteral("status"));
                return status.open(QIODevice::ReadOnly) && status.readAll().contains("Seccomp:\t2");
            }(),
            20000);

        QFile environ(proc + QStringLiteral("environ"));
        QVERIFY(environ.open(QIODevice::ReadOnly));
        const QList<QByteArray> variables = environ.readAll().split('\0');
        QFile status(proc + QStringLiteral("status"));
        QVERIFY(status.open(QIODevice::ReadOnly));
        QVERIFY(status.readAll().contains("NoNewPrivs:\t1"));
        QByteArray home;
        for (const QByteArray &variable : variables) {
            if (variable.isEmpty())
                continue;
            const QByteArray name = variable.left(variable.indexOf('='));
            // A sanitizer build hands its helpers the sanitizers' settings too.
            const bool sanitizerSetting = BuildKind::sanitized
                && (name == "ASAN_OPTIONS" || name == "UBSAN_OPTIONS" || name == "LSAN_OPTIONS");
            QVERIFY2(name == "PATH" || name == "LANG" || name == "TZ" || name == "HOME" || name.startsWith("LC_")
                         || sanitizerSetting,
                     variable.constData());
            QVERIFY2(!variable.contains("canary"), variable.constData());
            if (name == "HOME")
                home = variable.mid(5);
        }
        QVERIFY(!home.isEmpty());
        QVERIFY(QFileInfo(QString::fromLocal8Bit(home)).isDir());
        QVERIFY(QDir(QString::fromLocal8Bit(home))
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        QVERIFY(QString::fromLocal8Bit(home) != QDir::homePath());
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
        const auto jpeg = PictureThumbnail::downscaledJPEG(JpegProbe::picture(source.width(), source.height(), "PNG"),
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
        const auto jpeg = PictureThumbnail::downscaledJPEG(rotated, 512, 0.75);
        QVERIFY(jpeg.has_value());
        QCOMPARE(JpegProbe::size(*jpeg), QSize(20, 40));
    }

    void undecodableBytesGiveNoThumbnail()
    {
        const auto jpeg = PictureThumbnail::downscaledJPEG("<html>not a picture</html>", 512, 0.75);
        QCOMPARE(jpeg.has_value(), false);
        QCOMPARE(jpeg.error(), PictureThumbnail::ThumbnailError::cannotDecodeContentData);
    }
};

QTEST_GUILESS_MAIN(TestLinkPreviewUtil)
#include "TestLinkPreviewUtil.moc"
