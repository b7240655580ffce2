#include "app/QuillovaneApp.h"

#include "model/SecretStore.h"
#include "model/Store.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestStoreContainer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    QString productFolder() const { return m_home.filePath(QStringLiteral("data/Quillovane")); }

    QProcessEnvironment appEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("HOME"), m_home.path());
        return env;
    }

private slots:
    void init()
    {
        QDir(m_home.filePath(QStringLiteral("data"))).removeRecursively();
        QDir().mkpath(m_home.filePath(QStringLiteral("runtime")));
        QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
    }

    void firstLaunchCreatesFolderAndStore()
    {
        MemorySecretStore secrets;
        QVERIFY(!QFileInfo::exists(productFolder()));
        auto store = QuillovaneApp::openStore(&secrets);
        QVERIFY2(store.has_value(), store ? "" : qPrintable(store.error()));
        QCOMPARE((*store)->path(), productFolder() + QStringLiteral("/default.store"));
        QVERIFY(QFileInfo::exists(productFolder() + QStringLiteral("/default.store")));

        // An existing folder and store are simply opened again.
        store->reset();
        QVERIFY(QuillovaneApp::openStore(&secrets).has_value());
    }

    void unreadableStoreStopsWithMessage()
    {
        QVERIFY(QDir().mkpath(productFolder()));
        const QString path = productFolder() + QStringLiteral("/default.store");
        const QByteArray garbage = QByteArray("definitely not sqlite ").repeated(300);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(garbage);
        }
        MemorySecretStore secrets;
        auto store = QuillovaneApp::openStore(&secrets);
        QVERIFY(!store);
        // Said as a person reads it: what happened, where, that the file is as
        // it was, and what to do; SQLite's own words are not among them.
        const QString message = store.error();
        QVERIFY2(message.startsWith(QStringLiteral("Quillovane could not read your notes file:\n") + path),
                 qPrintable(message));
        for (const char *said : {"The file is damaged.", "Nothing in it was changed.",
                                 "Restore the file from a backup, or move it to another folder"})
            QVERIFY2(message.contains(QLatin1String(said)), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("database")), qPrintable(message));

        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), garbage);
    }

    // The process itself: the store line on success (it then runs until told to
    // end). Its stop on a store it cannot open is shown on a desktop (TestLaunches).
    void processReportsStore()
    {
        QProcess app;
        app.setProcessEnvironment(appEnvironment());
        app.start(QStringLiteral(QUILLOVANE_BINARY), {});
        QByteArray output;
        const QByteArray expected = "Store: " + productFolder().toUtf8() + "/default.store";
        QTRY_VERIFY_WITH_TIMEOUT((output += app.readAllStandardOutput()).contains(expected), 30000);
        app.terminate();
        QVERIFY(app.waitForFinished(30000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }

    // Every page of a large store is read for damage before the window shows,
    // beside its building: the window never shows notes of a damaged file.
    void theWindowShowsOnceThePagesAreChecked()
    {
        QVERIFY(QDir().mkpath(productFolder()));
        {
            auto store = Store::open(productFolder() + QStringLiteral("/default.store"));
            QVERIFY(store);
            QVERIFY((*store)->write([](StoreTransaction &tx) {
                for (int i = 0; i < 2000; ++i)
                    tx.insert(Note(QStringLiteral("note %1 ").arg(i).repeated(10), QDateTime::currentDateTime()));
            }));
        }
        QProcess app;
        QProcessEnvironment environment = appEnvironment();
        environment.insert(QStringLiteral("QUILLOVANE_REPORT_LAUNCH_STEPS"), QStringLiteral("1"));
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(QUILLOVANE_BINARY), {});
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += app.readAllStandardOutput()).contains("Store: "), 30000);
        QTRY_VERIFY_WITH_TIMEOUT((output += app.readAllStandardOutput()).contains("launch step: window shown"), 30000);
        const qsizetype built = output.indexOf("launch step: window built");
        const qsizetype shown = output.indexOf("launch step: window shown");
        const qsizetype checked = output.indexOf("launch step: store checked");
        QVERIFY2(built >= 0 && shown >= 0 && checked >= 0, output.constData());
        QVERIFY2(checked < shown, output.constData());
        QVERIFY2(output.indexOf("Store: ") < shown, output.constData());
        app.terminate();
        QVERIFY(app.waitForFinished(30000));
        QCOMPARE(app.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestStoreContainer)
#include "TestStoreContainer.moc"
