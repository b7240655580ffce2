#include "UiTestEnvironment.h"
#include "WidgetFinder.h"

#include "ui/common/FileDialog.h"
#include "ui/common/MessageBox.h"
#include "ui/main/AppLogView.h"
#include "ui/main/LogTextView.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write a test file");
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestAppLogView : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetDialogSeams(); }

    void showsTheLogAsReadWhenOpened_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QString>("shown");
        QTest::newRow("lines") << QByteArray("[10:00:00] started\n[10:00:01] café\n") << false
                               << QStringLiteral("[10:00:00] started\n[10:00:01] café\n");
        QTest::newRow("empty file") << QByteArray() << false << QString();
        QTest::newRow("no file") << QByteArray() << true << QString();
        QTest::newRow("not UTF-8") << QByteArray("[10:00:00] \xff\xfe broken\n") << false << QString();
        // One line longer than the view lays out at once, without a break, of
        // characters that take two UTF-16 units, at an odd offset.
        const QString wide = QStringLiteral("x") + QString::fromUtf8("\xf0\x9f\x98\x80").repeated(100000)
            + QStringLiteral("\n") + QStringLiteral("[10:00:00] a short line\n").repeated(20000);
        QTest::newRow("a very long line") << wide.toUtf8() << false << wide;
    }

    void showsTheLogAsReadWhenOpened()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, missing);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        const QString path = missing ? dir.filePath(QStringLiteral("app.log"))
                                     : writeFile(dir, QStringLiteral("app.log"), bytes);
        AppLogView view(path);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(view.isLoaded(), defaultWaitMs);
        FIND_CHILD(log, LogTextView, &view, "logView");
        FIND_CHILD(copy, QPushButton, &view, "copyButton");
        FIND_CHILD(exportButton, QPushButton, &view, "exportButton");
        QCOMPARE(log->text(), shown);
        QCOMPARE(log->firstVisibleLine(), 0);
        QCOMPARE(copy->isEnabled(), !shown.isEmpty());
        QCOMPARE(exportButton->isEnabled(), !shown.isEmpty());

        // Lines written while the viewer is open do not appear.
        if (!missing) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            file.write("[10:00:02] later\n");
            file.close();
            QTest::qWait(50);
            QCOMPARE(log->text(), shown);
        }
    }

    void copyAndExportTheShownText()
    {
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("app.log"), "[10:00:00] one\n");
        AppLogView view(path);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(view.isLoaded(), defaultWaitMs);
        FIND_CHILD(copy, QPushButton, &view, "copyButton");
        FIND_CHILD(exportButton, QPushButton, &view, "exportButton");
        QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
        QTest::mouseClick(copy, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("[10:00:00] one\n"));

        // Cancel writes nothing; a confirmed target is replaced whole.
        FileDialog::setNextFileName(QString());
        QTest::mouseClick(exportButton, Qt::LeftButton);
        QCOMPARE(FileDialog::lastDefaultName(), QStringLiteral("app.log"));
        const QString target = writeFile(dir, QStringLiteral("exported.log"), "old contents that are longer");
        FileDialog::setNextFileName(target);
        QTest::mouseClick(exportButton, Qt::LeftButton);
        QCOMPARE(readFile(target), QByteArray("[10:00:00] one\n"));
        QCOMPARE(MessageBox::shownCount(), 0);
    }

    void aFailedExportIsReported()
    {
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("app.log"), "[10:00:00] one\n");
        AppLogView view(path);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(view.isLoaded(), defaultWaitMs);
        FIND_CHILD(exportButton, QPushButton, &view, "exportButton");
        FileDialog::setNextFileName(dir.filePath(QStringLiteral("no/such/folder/app.log")));
        QTest::mouseClick(exportButton, Qt::LeftButton);
        QCOMPARE(MessageBox::shownCount(), 1);
        QCOMPARE(MessageBox::lastTitle(), QStringLiteral("Export Failed"));
        QVERIFY(MessageBox::lastText().contains(QStringLiteral("no/such/folder/app.log")));
    }

    // A long log shows whole up to what is read of it; past that it shows, copies
    // and exports its last lines, from the start of a line, and says so. How long
    // the window stands still meanwhile is a benchmark figure, not a check here.
    void aLongLogShowsItsEnd_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("whole");
        QTest::newRow("under what is read") << qsizetype(AppLogView::maxReadBytes) - 100 << true;
        QTest::newRow("exactly what is read") << qsizetype(AppLogView::maxReadBytes) << true;
        QTest::newRow("past what is read") << qsizetype(AppLogView::maxReadBytes) + 3 * 1024 * 1024 << false;
    }

    void aLongLogShowsItsEnd()
    {
        QFETCH(qsizetype, size);
        QFETCH(bool, whole);
        QTemporaryDir dir;
        QByteArray big;
        big.reserve(size + 100);
        for (int n = 0; big.size() < size; ++n)
            big += QByteArray("[10:00:00] line ") + QByteArray::number(n) + " of captured output\n";
        big.truncate(size - 1);
        big += '\n';
        const QString path = writeFile(dir, QStringLiteral("app.log"), big);
        AppLogView view(path);
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(view.isLoaded(), 15000);
        FIND_CHILD(log, LogTextView, &view, "logView");
        FIND_CHILD(endOnly, QLabel, &view, "endOnlyLabel");
        const QString read = view.logText();
        QCOMPARE(log->text(), read);
        QCOMPARE(log->firstVisibleLine(), 0);
        QCOMPARE(endOnly->isVisible(), !whole);
        if (whole) {
            QCOMPARE(read, QString::fromLatin1(big));
        } else {
            QVERIFY(read.size() <= AppLogView::maxReadBytes);
            QVERIFY(read.size() > AppLogView::maxReadBytes - 100);
            QVERIFY(QString::fromLatin1(big).endsWith(read));
            QVERIFY(read.startsWith(QStringLiteral("[10:00:00] line ")));
        }
        FIND_CHILD(copy, QPushButton, &view, "copyButton");
        QTest::mouseClick(copy, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), read);
    }

    void sizeStaysWithinItsLimits()
    {
        QTemporaryDir dir;
        AppLogView view(dir.filePath(QStringLiteral("app.log")));
        QCOMPARE(view.minimumSize(), QSize(600, 500));
        QCOMPARE(view.maximumSize(), QSize(800, 680));
        FIND_CHILD(close, QToolButton, &view, "closeButton");
        view.show();
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!view.isVisible());
    }
};

QTEST_MAIN(TestAppLogView)
#include "TestAppLogView.moc"
