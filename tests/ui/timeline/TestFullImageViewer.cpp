#include "AppFixture.h"
#include "UiTestEnvironment.h"
#include "WidgetFinder.h"

#include "ui/common/AppColors.h"
#include "ui/common/FileDialog.h"
#include "ui/common/MessageBox.h"
#include "ui/common/Theme.h"
#include "ui/timeline/FullImageViewer.h"

#include <QFile>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>
#include <QImageReader>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

QList<QByteArray> pictures(int count)
{
    QList<QByteArray> data;
    for (int i = 0; i < count; ++i)
        data.append(AppFixture::png(QSize(10 + i, 10), Qt::red));
    return data;
}

} // namespace

class TestFullImageViewer : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetDialogSeams(); }

    void clampsTheInitialPosition_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("initial");
        QTest::addColumn<int>("selection");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("third of five") << 5 << 2 << 2 << "image_3.png";
        QTest::newRow("below zero") << 4 << -2 << 0 << "image_1.png";
        QTest::newRow("past the end") << 4 << 9 << 3 << "image_4.png";
        QTest::newRow("empty list") << 0 << 3 << 0 << "image_1.png";
    }

    void clampsTheInitialPosition()
    {
        QFETCH(int, count);
        QFETCH(int, initial);
        QFETCH(int, selection);
        QFETCH(QString, fileName);
        FullImageViewer viewer(pictures(count), initial);
        QCOMPARE(viewer.selection(), selection);
        QCOMPARE(viewer.suggestedFileName(), fileName);
        if (count > 0) {
            QTRY_VERIFY(!viewer.isLoading());
            QCOMPARE(viewer.loadedImage().width(), 10 + selection);
        }
        QVERIFY(viewer.minimumWidth() >= 720 && viewer.minimumHeight() >= 540);
    }

    void downloadChecksBeforeTheDialog_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("message");
        QTest::newRow("no pictures") << QByteArray() << true << "Invalid image index";
        QTest::newRow("zero bytes") << QByteArray() << false << "Unable to access image data";
        QTest::newRow("not a picture") << QByteArray("definitely not a picture") << false << "Unable to load image";
    }

    void downloadChecksBeforeTheDialog()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, empty);
        QFETCH(QString, message);
        FullImageViewer viewer(empty ? QList<QByteArray>() : QList<QByteArray>{data}, 0);
        FIND_CHILD(download, QToolButton, &viewer, "downloadButton");
        QCOMPARE(download->accessibleName(), QStringLiteral("Download image"));
        QTest::mouseClick(download, Qt::LeftButton);
        QTRY_COMPARE(MessageBox::lastText(), message);
        QCOMPARE(MessageBox::lastTitle(), QStringLiteral("Save Image"));
        QCOMPARE(FileDialog::shownCount(), 0);
    }

    // Pressed while the picture still decodes, Download returns at once and goes
    // on when the decode is in; a picture read without bytes is told apart from
    // bytes that are not a picture, on screen and in the alert.
    void downloadWhileDecodingGoesOnWhenDecoded_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<bool>("noData");
        QTest::addColumn<QString>("message");
        QImage picture(12, 8, QImage::Format_RGB32);
        picture.fill(Qt::green);
        QTest::newRow("a picture") << picture << false << "Image saved successfully";
        QTest::newRow("no bytes stored") << QImage() << true << "Unable to access image data";
        QTest::newRow("bytes that are not a picture") << QImage() << false << "Unable to load image";
    }

    void downloadWhileDecodingGoesOnWhenDecoded()
    {
        QFETCH(QImage, image);
        QFETCH(bool, noData);
        QFETCH(QString, message);
        QTemporaryDir dir;
        FileDialog::setNextFileName(dir.filePath("out.png"));
        QPromise<NoteImageLoad> decode;
        decode.start();
        FullImageViewer viewer(1, 0, [&](int) { return decode.future(); });
        FIND_CHILD(download, QToolButton, &viewer, "downloadButton");
        QTest::mouseClick(download, Qt::LeftButton);
        QVERIFY(viewer.isLoading());
        QCOMPARE(MessageBox::lastText(), QString());
        QCOMPARE(FileDialog::shownCount(), 0);

        decode.addResult(NoteImageLoad{image, noData});
        decode.finish();
        QTRY_COMPARE(MessageBox::lastText(), message);
        QCOMPARE(FileDialog::shownCount(), image.isNull() ? 0 : 1);
        if (!image.isNull())
            QCOMPARE(QImageReader(dir.filePath("out.png")).size(), image.size());
    }

    void savesAJpegAsPng()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("out.png");
        FileDialog::setNextFileName(path);
        FullImageViewer viewer({AppFixture::jpeg(QSize(32, 24), Qt::blue), AppFixture::png(QSize(8, 8), Qt::red)}, 0);
        viewer.saveImage();
        QTRY_COMPARE(MessageBox::lastText(), QStringLiteral("Image saved successfully"));
        QCOMPARE(FileDialog::lastDefaultName(), QStringLiteral("image_1.png"));
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("png"));
        QCOMPARE(reader.read().size(), QSize(32, 24));
    }

    // The save goes on off the GUI thread, and writes aside: the file the name
    // led to is never written into, a new one takes its place whole.
    void aSaveReplacesTheFileWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("out.png");
        QFile before(path);
        QVERIFY(before.open(QIODevice::ReadWrite));
        QCOMPARE(before.write("the picture saved last time"), 27);
        QVERIFY(before.flush());
        FileDialog::setNextFileName(path);
        FullImageViewer viewer({AppFixture::png(QSize(40, 30), Qt::blue)}, 0);
        QTRY_VERIFY(!viewer.isLoading());
        const int shown = MessageBox::shownCount();
        viewer.saveImage();
        QCOMPARE(MessageBox::shownCount(), shown);
        QTRY_COMPARE(MessageBox::lastText(), QStringLiteral("Image saved successfully"));
        QVERIFY(before.seek(0));
        QCOMPARE(before.readAll(), QByteArray("the picture saved last time"));
        QCOMPARE(QImageReader(path).read().size(), QSize(40, 30));
    }

    void reportsAFailedSave()
    {
        QTemporaryDir dir;
        FileDialog::setNextFileName(dir.filePath("missing-folder/out.png"));
        FullImageViewer viewer(pictures(1), 0);
        viewer.saveImage();
        QTRY_VERIFY2(MessageBox::lastText().startsWith("Failed to save: "), qPrintable(MessageBox::lastText()));
        QVERIFY(MessageBox::lastText().size() > QStringLiteral("Failed to save: ").size());
    }

    void undecodableDataEndsTheWait()
    {
        FullImageViewer viewer({QByteArray("garbage")}, 0);
        QTRY_VERIFY(!viewer.isLoading());
        QVERIFY(viewer.loadedImage().isNull());
        const QImage shot = viewer.grab().toImage();
        bool anyLight = false;
        for (int y = 0; y < shot.height() && !anyLight; y += 2) {
            for (int x = 0; x < shot.width() && !anyLight; x += 2)
                anyLight = qGray(shot.pixel(x, y)) > 200;
        }
        QVERIFY2(anyLight, "the error text is drawn");
    }

    // The buttons over the picture stand 3:1 off it whatever it shows, in
    // both themes, as painted: as many pixels that far off the picture as it
    // takes to draw the button's outline all round.
    void buttonsStandOffAnyPicture_data()
    {
        QTest::addColumn<AppTheme>("theme");
        QTest::addColumn<QColor>("picture");
        QTest::addColumn<QString>("button");
        for (const AppTheme theme : {AppTheme::light, AppTheme::dark}) {
            for (const QColor &picture : {QColor(Qt::white), QColor(0xF2F2F2), QColor(0x808080), QColor(Qt::black)}) {
                for (const char *button : {"downloadButton", "closeButton"}) {
                    QTest::addRow("%s: %s on %s", theme == AppTheme::dark ? "dark" : "light", button,
                                  qPrintable(picture.name()))
                        << theme << picture << QString::fromLatin1(button);
                }
            }
        }
    }

    void buttonsStandOffAnyPicture()
    {
        QFETCH(AppTheme, theme);
        QFETCH(QColor, picture);
        QFETCH(QString, button);
        Theme::instance().setAppTheme(theme);
        // Of the viewer's own shape: the picture fills it, under the buttons too.
        FullImageViewer viewer({AppFixture::png(QSize(1440, 1080), picture)}, 0);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        QTRY_VERIFY(!viewer.isLoading());
        auto *control = viewer.findChild<QToolButton *>(button);
        QVERIFY2(control, qPrintable(button));
        const QImage shot = viewer.grab().toImage();
        if (const QString folder = qEnvironmentVariable("QUILLOVANE_SCREENSHOTS"); !folder.isEmpty())
            shot.save(QStringLiteral("%1/viewer-%2.png")
                          .arg(folder,
                               QString::fromLatin1(QTest::currentDataTag())
                                   .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"))));
        const QRect area = control->geometry();
        const QColor ground = shot.pixelColor(area.left() - 4, area.center().y());
        QVERIFY2(AppColors::contrast(ground, picture) < 1.05, qPrintable(ground.name()));
        int standing = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (AppColors::contrast(shot.pixelColor(x, y), ground) >= AppColors::minimumEdgeContrast)
                    ++standing;
            }
        }
        const int outline = qRound(3.14159 * area.width());
        QVERIFY2(standing >= outline,
                 qPrintable(QStringLiteral("%1 pixels stand 3:1 off %2, an outline takes %3")
                                .arg(standing)
                                .arg(ground.name())
                                .arg(outline)));
    }

    // Opened over a window, the viewer is a sheet of it: centred on it (the save
    // dialog, its child, comes up there too), and Escape closes it.
    void opensCentredOverItsWindowAndEscapeCloses()
    {
        QWidget window;
        window.setGeometry(20, 10, 760, 580);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *viewer = new FullImageViewer(pictures(2), 1, {}, &window);
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<FullImageViewer> alive(viewer);
        viewer->show();
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        QVERIFY(viewer->isWindow());
        QCOMPARE(viewer->windowModality(), Qt::WindowModal);
        const QPoint offset = viewer->frameGeometry().center() - window.frameGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 4,
                 qPrintable(QStringLiteral("off centre by %1, %2").arg(offset.x()).arg(offset.y())));

        QTest::keyClick(viewer, Qt::Key_Escape);
        QTRY_VERIFY(!alive);
        QVERIFY(window.isVisible());
    }

    void closeButtonUsesTheCallbackWhenGiven()
    {
        int calls = 0;
        FullImageViewer withCallback(pictures(1), 0, [&] { ++calls; });
        withCallback.show();
        FIND_CHILD(close, QToolButton, &withCallback, "closeButton");
        QCOMPARE(close->accessibleName(), QStringLiteral("Close image viewer"));
        QTest::mouseClick(close, Qt::LeftButton);
        QCOMPARE(calls, 1);
        QVERIFY(withCallback.isVisible());

        FullImageViewer plain(pictures(1), 0);
        plain.show();
        FIND_CHILD(closePlain, QToolButton, &plain, "closeButton");
        QTest::mouseClick(closePlain, Qt::LeftButton);
        QVERIFY(!plain.isVisible());
    }
};

QTEST_MAIN(TestFullImageViewer)
#include "TestFullImageViewer.moc"
