#include "XDesktop.h"
#include "ui/common/FileManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// Stands in for the desktop's file manager on a private session bus.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QList<QStringList> calls;

public slots:
    void ShowItems(const QStringList &uris, const QString &) { calls.append(uris); }
};

// Receives what would have been handed to the desktop to open.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};

class TestFileManager : public QObject
{
    Q_OBJECT

private:
    XDesktop m_bus{QSize()};
    QTemporaryDir m_dir;

    QStringList files() const
    {
        return {m_dir.filePath(QStringLiteral("a/one.pdf")), m_dir.filePath(QStringLiteral("a/two file.txt")),
                m_dir.filePath(QStringLiteral("b/three.txt"))};
    }

private slots:
    void initTestCase()
    {
        const QString noBus = m_bus.startBus();
        QVERIFY2(noBus.isEmpty(), qPrintable(noBus));
        // Only this process uses the private bus; the first use of the session bus
        // below reads it from here.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.busAddress().toUtf8());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void cleanupTestCase() { m_bus.stop(); }

    void theFileManagerShowsTheFilesSelected()
    {
        QDBusConnection service = QDBusConnection::connectToBus(qgetenv("DBUS_SESSION_BUS_ADDRESS"),
                                                                QStringLiteral("fakeFileManager"));
        FakeFileManager fake;
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        OpenedUrls opened;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");

        FileManager::showItems(files());
        QTRY_COMPARE(fake.calls.size(), 1);
        QCOMPARE(fake.calls.constFirst(),
                 (QStringList{QUrl::fromLocalFile(files().at(0)).toString(QUrl::FullyEncoded),
                              QUrl::fromLocalFile(files().at(1)).toString(QUrl::FullyEncoded),
                              QUrl::fromLocalFile(files().at(2)).toString(QUrl::FullyEncoded)}));
        QVERIFY(fake.calls.constFirst().at(1).contains(QLatin1String("two%20file.txt")));
        QTest::qWait(50);
        QVERIFY(opened.urls.isEmpty());

        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        service.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fakeFileManager"));
    }

    void withoutAFileManagerEachFolderOpensOnce()
    {
        OpenedUrls opened;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
        FileManager::showItems(files());
        QTRY_COMPARE(opened.urls.size(), 2);
        QCOMPARE(opened.urls,
                 (QList<QUrl>{QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("a"))),
                              QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("b")))}));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }
};

QTEST_MAIN(TestFileManager)
#include "TestFileManager.moc"
