#include "JpegProbe.h"

#include "notes/SelectedMediaItem.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

class TestSelectedMediaItem : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

private slots:
    void picturesAreReencodedWithAPreview_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("preview");

        QTest::newRow("wide picture") << "wide.png" << QSize(2048, 1024) << QByteArray("PNG") << QSize(512, 256);
        QTest::newRow("tall photo") << "tall.jpg" << QSize(900, 1800) << QByteArray("JPEG") << QSize(256, 512);
        QTest::newRow("small picture keeps its size")
            << "small.bmp" << QSize(400, 300) << QByteArray("BMP") << QSize(400, 300);
        // Larger than Qt lets an image reader allocate by default.
        QTest::newRow("camera photo") << "photo.jpg" << QSize(8000, 6000) << QByteArray("JPEG") << QSize(512, 384);
        QTest::newRow("picture under another extension")
            << "scan.txt" << QSize(600, 600) << QByteArray("PNG") << QSize(512, 512);
    }

    void picturesAreReencodedWithAPreview()
    {
        QFETCH(QString, name);
        QFETCH(QSize, source);
        QFETCH(QByteArray, format);
        QFETCH(QSize, preview);
        const QString path = write(name, JpegProbe::picture(source.width(), source.height(), format.constData()));

        const auto item = SelectedMediaItem::fromFile(path);

        QVERIFY(item.has_value());
        QCOMPARE(item->kind, SelectedMediaItem::Kind::image);
        QCOMPARE(item->filename, name);
        QCOMPARE(item->contentType, std::optional<QString>(QStringLiteral("image/jpeg")));
        QCOMPARE(JpegProbe::size(item->fullData), source);
        QCOMPARE(JpegProbe::dcQuantizer(item->fullData), 2); // quality 0.95
        QVERIFY(item->previewData.has_value());
        QCOMPARE(JpegProbe::size(*item->previewData), preview);
        QCOMPARE(JpegProbe::dcQuantizer(*item->previewData), 10); // quality 0.7
    }

    void picturesAreTurnedTheWayTheyWereTaken()
    {
        QByteArray rotated;
        QBuffer buffer(&rotated);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
        QVERIFY(writer.write(QImage(1200, 600, QImage::Format_RGB32)));

        const auto item = SelectedMediaItem::fromFile(write(QStringLiteral("camera.jpg"), rotated));

        QVERIFY(item.has_value());
        QCOMPARE(JpegProbe::size(item->fullData), QSize(600, 1200));
        QCOMPARE(JpegProbe::size(*item->previewData), QSize(256, 512));
    }

    void transparentPartsBecomeWhite()
    {
        const auto item = SelectedMediaItem::fromFile(
            write(QStringLiteral("logo.png"), JpegProbe::picture(100, 100, "PNG", true)));

        QVERIFY(item.has_value());
        const QImage full = QImage::fromData(item->fullData, "JPEG");
        QVERIFY(qGray(full.pixel(50, 90)) > 245);
    }

    void otherFilesAreTakenAsTheyAre_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("contentType"); // empty: none

        QTest::newRow("text") << "notes.txt"
                              << "text/plain";
        QTest::newRow("json") << "data.json"
                              << "application/json";
        QTest::newRow("pdf") << "Report 2024.PDF"
                             << "application/pdf";
        QTest::newRow("no extension") << "README"
                                      << "";
        QTest::newRow("unknown extension") << "save.qqzz"
                                           << "";
    }

    void otherFilesAreTakenAsTheyAre()
    {
        QFETCH(QString, name);
        QFETCH(QString, contentType);
        const QByteArray bytes("line one\nline two\n\0binary", 25);

        const auto item = SelectedMediaItem::fromFile(write(name, bytes));

        QVERIFY(item.has_value());
        QCOMPARE(item->kind, SelectedMediaItem::Kind::file);
        QCOMPARE(item->filename, name);
        QCOMPARE(item->contentType.value_or(QString()), contentType);
        QCOMPARE(item->fullData, bytes);
        QCOMPARE(item->previewData, std::nullopt);
    }

    // Only a regular file within the bound is read. Each row names what was picked;
    // reason -1: it is attached byte for byte.
    void onlyRegularFilesWithinTheBoundAreRead_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("text");

        using Reason = SelectedMediaItem::ReadError::Reason;
        QTest::newRow("regular file") << "notes.txt" << -1 << QString();
        QTest::newRow("exactly at the bound") << "at-bound.bin" << -1 << QString();
        QTest::newRow("one byte over the bound")
            << "over-bound.bin" << int(Reason::tooLarge)
            << QStringLiteral("“over-bound.bin” is larger than 100 MB, the most a note can attach.");
        QTest::newRow("multi-gigabyte video")
            << "movie.mp4" << int(Reason::tooLarge)
            << QStringLiteral("“movie.mp4” is larger than 100 MB, the most a note can attach.");
        QTest::newRow("pipe without a writer")
            << "pipe" << int(Reason::notAFile)
            << QStringLiteral("“pipe” is not a file that can be attached (it is a device, a pipe or a socket).");
        QTest::newRow("endless device")
            << "/dev/zero" << int(Reason::notAFile)
            << QStringLiteral("“zero” is not a file that can be attached (it is a device, a pipe or a socket).");
        QTest::newRow("socket") << "socket" << int(Reason::notAFile)
                                << QStringLiteral("“socket” is not a file that can be attached (it is a device, a "
                                                  "pipe or a socket).");
        QTest::newRow("folder") << "Photos" << int(Reason::folder) << QStringLiteral("“Photos” is a folder, not a file.");
        QTest::newRow("vanished file") << "gone.txt" << int(Reason::unreadable)
                                       << QStringLiteral("“gone.txt” could not be read: No such file or directory.");
        // A regular file whose every read fails, which even root cannot read.
        QTest::newRow("read fails") << "/proc/self/mem" << int(Reason::unreadable)
                                    << QStringLiteral("“mem” could not be read: Input/output error.");
    }

    void onlyRegularFilesWithinTheBoundAreRead()
    {
        QFETCH(QString, fixture);
        QFETCH(int, reason);
        QFETCH(QString, text);

        QTemporaryDir dir;
        const QString path = fixture.startsWith(QLatin1Char('/')) ? fixture : dir.filePath(fixture);
        QByteArray expected("just text\n");
        int socketFd = -1;
        const auto closeSocket = qScopeGuard([&socketFd] {
            if (socketFd >= 0)
                ::close(socketFd);
        });
        if (fixture == QLatin1String("notes.txt")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(expected) == expected.size());
        } else if (fixture.endsWith(QLatin1String("bound.bin")) || fixture == QLatin1String("movie.mp4")) {
            // Sparse, so the test writes next to nothing.
            const qint64 size = fixture == QLatin1String("at-bound.bin") ? SelectedMediaItem::maxFileBytes
                : fixture == QLatin1String("over-bound.bin")             ? SelectedMediaItem::maxFileBytes + 1
                                                                         : qint64(5) * 1000 * 1000 * 1000;
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
            expected = QByteArray(qsizetype(qMin(size, SelectedMediaItem::maxFileBytes)), '\0');
        } else if (fixture == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (fixture == QLatin1String("socket")) {
            socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray local = QFile::encodeName(path);
            QVERIFY(local.size() < qsizetype(sizeof(address.sun_path)));
            std::memcpy(address.sun_path, local.constData(), size_t(local.size()));
            QCOMPARE(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        } else if (fixture == QLatin1String("Photos")) {
            QVERIFY(QDir(dir.path()).mkdir(fixture));
        }

        // Off this thread, so that a read that blocks fails the row instead of hanging the test.
        QFuture<std::expected<SelectedMediaItem, SelectedMediaItem::ReadError>> read = QtConcurrent::run(
            [path] { return SelectedMediaItem::fromFile(path); });
        QDeadlineTimer deadline(10000);
        while (!read.isFinished() && !deadline.hasExpired())
            QTest::qWait(5);
        if (!read.isFinished()) {
            // Lets a read stuck on the pipe go, so the test can end.
            QFile writer(path);
            writer.open(QIODevice::WriteOnly);
            writer.close();
            read.waitForFinished();
            QFAIL("reading did not return");
        }

        const auto item = read.result();
        if (reason < 0) {
            QVERIFY(item.has_value());
            QCOMPARE(item->kind, SelectedMediaItem::Kind::file);
            QCOMPARE(item->fullData.size(), expected.size());
            QVERIFY(item->fullData == expected);
            return;
        }
        QVERIFY(!item.has_value());
        QCOMPARE(int(item.error().reason), reason);
        QCOMPARE(item.error().filename, QFileInfo(path).fileName());
        QCOMPARE(item.error().description(), text);
    }

    void filesThatCannotBeReadAreReportedAndTheOthersKept()
    {
        const QString text = write(QStringLiteral("a.txt"), "a");
        const QString picture = write(QStringLiteral("b.png"), JpegProbe::picture(10, 10, "PNG"));
        const QString missing = m_dir.filePath(QStringLiteral("gone.txt"));
        const QString folder = m_dir.filePath(QStringLiteral("folder"));
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));

        auto future = SelectedMediaItem::fromFiles({text, missing, folder, picture});
        QDeadlineTimer deadline(10000);
        while (!future.isFinished() && !deadline.hasExpired())
            QTest::qWait(5);
        QVERIFY(future.isFinished());
        const SelectedMediaItem::ReadResult read = future.result();
        QCOMPARE(read.items.size(), 2);
        QCOMPARE(read.items.at(0).filename, QStringLiteral("a.txt"));
        QCOMPARE(read.items.at(1).filename, QStringLiteral("b.png"));
        QCOMPARE(read.items.at(1).kind, SelectedMediaItem::Kind::image);
        QCOMPARE(read.failures.size(), 2);
        QCOMPARE(read.failures.at(0).filename, QStringLiteral("gone.txt"));
        QCOMPARE(read.failures.at(0).reason, SelectedMediaItem::ReadError::Reason::unreadable);
        QCOMPARE(read.failures.at(1).filename, QStringLiteral("folder"));
        QCOMPARE(read.failures.at(1).reason, SelectedMediaItem::ReadError::Reason::folder);
    }
};

QTEST_GUILESS_MAIN(TestSelectedMediaItem)
#include "TestSelectedMediaItem.moc"
