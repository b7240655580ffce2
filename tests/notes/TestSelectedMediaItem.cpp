#include "JpegProbe.h"

#include "notes/SelectedMediaItem.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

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
        QTest::newRow("small picture keeps its size") << "small.bmp" << QSize(400, 300) << QByteArray("BMP")
                                                      << QSize(400, 300);
        // Larger than Qt lets an image reader allocate by default.
        QTest::newRow("camera photo") << "photo.jpg" << QSize(8000, 6000) << QByteArray("JPEG") << QSize(512, 384);
        QTest::newRow("picture under another extension") << "scan.txt" << QSize(600, 600) << QByteArray("PNG")
                                                         << QSize(512, 512);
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

        QTest::newRow("text") << "notes.txt" << "text/plain";
        QTest::newRow("json") << "data.json" << "application/json";
        QTest::newRow("pdf") << "Report 2024.PDF" << "application/pdf";
        QTest::newRow("no extension") << "README" << "";
        QTest::newRow("unknown extension") << "save.qqzz" << "";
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

    void unreadableFilesAreLeftOut()
    {
        const QString text = write(QStringLiteral("a.txt"), "a");
        const QString picture = write(QStringLiteral("b.png"), JpegProbe::picture(10, 10, "PNG"));
        const QString missing = m_dir.filePath(QStringLiteral("gone.txt"));

        QCOMPARE(SelectedMediaItem::fromFile(missing).has_value(), false);

        auto future = SelectedMediaItem::fromFiles({text, missing, picture});
        QElapsedTimer timer;
        timer.start();
        while (!future.isFinished() && timer.elapsed() < 10000)
            QTest::qWait(5);
        QVERIFY(future.isFinished());
        const QList<SelectedMediaItem> items = future.result();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0).filename, QStringLiteral("a.txt"));
        QCOMPARE(items.at(1).filename, QStringLiteral("b.png"));
        QCOMPARE(items.at(1).kind, SelectedMediaItem::Kind::image);
    }
};

QTEST_GUILESS_MAIN(TestSelectedMediaItem)
#include "TestSelectedMediaItem.moc"
