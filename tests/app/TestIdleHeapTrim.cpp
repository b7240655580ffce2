#include "app/IdleHeapTrim.h"

#include <QFile>
#include <QKeyEvent>
#include <QTimerEvent>
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <vector>

// Free pages held below blocks still in use go back to the system after a
// pause in use, and an idle process is not woken for it.
class TestIdleHeapTrim : public QObject
{
    Q_OBJECT

    // Kilobytes of anonymous memory resident now.
    static qint64 residentAnonKb()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("RssAnon:"))
                return line.mid(8).trimmed().split(' ').value(0).toLongLong();
        }
        return -1;
    }

private slots:
    void freedPagesGoBackAfterAPause()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the sanitizer's allocator keeps pages of its own");
#endif
        IdleHeapTrim trim(50);
        // 64 MB in blocks too small to be mapped on their own, each followed by
        // a small block that stays: freed, they leave holes no arena top can
        // give back.
        constexpr int blocks = 2048;
        constexpr size_t blockSize = 32 * 1024;
        std::vector<void *> freed;
        std::vector<void *> kept;
        for (int i = 0; i < blocks; ++i) {
            freed.push_back(std::malloc(blockSize));
            std::memset(freed.back(), 1, blockSize);
            kept.push_back(std::malloc(16));
        }
        for (void *block : freed)
            std::free(block);
        const qint64 before = residentAnonKb();

        QObject window;
        QEvent update(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(&window, &update);
        QTRY_COMPARE(trim.trimCount(), 1);
        const qint64 after = residentAnonKb();
        for (void *block : kept)
            std::free(block);
        QVERIFY2(before - after > qint64(blocks * blockSize / 1024) * 3 / 4,
                 qPrintable(QStringLiteral("resident %1 kB before the pause, %2 kB after").arg(before).arg(after)));
        QVERIFY(!trim.isWaiting());
    }

    // What a person's use brings starts the wait; what ticks on while the
    // person is away does not.
    void activity_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("starts");
        QTest::newRow("key") << int(QEvent::KeyPress) << true;
        QTest::newRow("drawing") << int(QEvent::UpdateRequest) << true;
        QTest::newRow("paint") << int(QEvent::Paint) << true;
        QTest::newRow("shown") << int(QEvent::Show) << true;
        QTest::newRow("hidden") << int(QEvent::Hide) << true;
        QTest::newRow("closed") << int(QEvent::Close) << true;
        QTest::newRow("let go") << int(QEvent::DeferredDelete) << true;
        QTest::newRow("timer") << int(QEvent::Timer) << false;
        QTest::newRow("queued call") << int(QEvent::MetaCall) << false;
        QTest::newRow("socket") << int(QEvent::SockAct) << false;
    }

    void activity()
    {
        QFETCH(int, type);
        QFETCH(bool, starts);
        IdleHeapTrim trim(60000);
        QVERIFY(!trim.isWaiting());
        QObject target;
        if (type == QEvent::KeyPress) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            trim.eventFilter(&target, &key);
        } else if (type == QEvent::Timer) {
            QTimerEvent tick(1);
            trim.eventFilter(&target, &tick);
        } else {
            QEvent event{QEvent::Type(type)};
            trim.eventFilter(&target, &event);
        }
        QCOMPARE(trim.isWaiting(), starts);
    }
};

QTEST_MAIN(TestIdleHeapTrim)
#include "TestIdleHeapTrim.moc"
