#include "model/AttachmentFileStore.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <QElapsedTimer>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>
#include <cstdio>

using AttachmentFileStore::StoreError;

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

// Each test gets its own data location, with a sibling folder "outside" that
// nothing the store is asked to do may ever reach.
class TestAttachmentFileStore : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_base;
    QString m_outside;

    QStringList outsideEntries() const
    {
        return QDir(m_outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

private slots:
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root->filePath(QStringLiteral("data"))));
        m_base = m_root->filePath(QStringLiteral("data/Quillovane/files"));
        m_outside = m_root->filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(m_outside));
        QVERIFY(writeBytes(m_outside + QStringLiteral("/secret.txt"), "keep me"));
    }

    void sanitizeComponent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "photo.png"
                               << "photo.png";
        QTest::newRow("parent then name") << "../x"
                                          << "..-x";
        QTest::newRow("slash") << "/"
                               << "-";
        QTest::newRow("two slashes") << "//"
                                     << "--";
        QTest::newRow("absolute") << "/etc/passwd"
                                  << "-etc-passwd";
        QTest::newRow("backslash") << "a\\b"
                                   << "a-b";
        QTest::newRow("colon") << "a:b"
                               << "a-b";
        QTest::newRow("newline") << "a\nb"
                                 << "a-b";
        QTest::newRow("tab") << "a\tb"
                             << "a-b";
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << "a-b";
        QTest::newRow("carriage return kept") << "a\rb"
                                              << "a\rb";
        QTest::newRow("others kept") << " *?. a b .txt"
                                     << " *?. a b .txt";
        QTest::newRow("empty") << ""
                               << "file";
        QTest::newRow("dot") << "."
                             << "file";
        QTest::newRow("dot dot") << ".."
                                 << "file";
        QTest::newRow("three dots kept") << "..."
                                         << "...";
        QTest::newRow("short enough kept whole") << QString(200, QLatin1Char('n')) << QString(200, QLatin1Char('n'));
        QTest::newRow("very long shortened") << QString(1000, QLatin1Char('n')) << QString(200, QLatin1Char('n'));
        QTest::newRow("very long keeps its extension") << QString(1000, QLatin1Char('n')) + QStringLiteral(".jpeg")
                                                       << QString(195, QLatin1Char('n')) + QStringLiteral(".jpeg");
        // Two bytes each in UTF-8: no character is cut in half.
        QTest::newRow("very long of wide characters")
            << QString(300, QChar(0xE9)) + QStringLiteral(".pdf") << QString(98, QChar(0xE9)) + QStringLiteral(".pdf");
        QTest::newRow("very long of emoji") << QString::fromUcs4(std::u32string(120, U'\U0001F600').c_str())
                                            << QString::fromUcs4(std::u32string(50, U'\U0001F600').c_str());
    }
    void sanitizeComponent()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(AttachmentFileStore::sanitizeComponent(name), expected);
    }

    void baseIsTheFilesFolderOfTheProductFolder()
    {
        QVERIFY(!AttachmentFileStore::containerURL());
        QVERIFY(!QFileInfo::exists(m_base));
        const auto first = AttachmentFileStore::baseDirectory();
        QVERIFY(first);
        QCOMPARE(QFileInfo(*first).canonicalFilePath(), QFileInfo(m_base).canonicalFilePath());
        QVERIFY(QFileInfo(m_base).isDir());
        QCOMPARE(AttachmentFileStore::baseDirectory(), first);
    }

    void baseThatCannotBeCreatedFailsEverySave()
    {
        const QString blocker = m_root->filePath(QStringLiteral("blocker"));
        QVERIFY(writeBytes(blocker, "a file, not a folder"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(blocker));

        const auto base = AttachmentFileStore::baseDirectory();
        QVERIFY(!base);
        QCOMPARE(base.error().code, StoreError::Code::fileSystem);
        QVERIFY(!base.error().description().isEmpty());
        QVERIFY(!AttachmentFileStore::saveFile("x", QStringLiteral("notes/A"), QStringLiteral("a")));
        AttachmentFileStore::removeItem(QStringLiteral("notes/A"));
        QCOMPARE(fileBytes(blocker), QByteArray("a file, not a folder"));
    }

    void ensureDirectoryLeavesWhateverExists()
    {
        const QString file = m_root->filePath(QStringLiteral("plain"));
        QVERIFY(writeBytes(file, "x"));
        QVERIFY(AttachmentFileStore::ensureDirectory(file));
        QVERIFY(QFileInfo(file).isFile());

        const QString deep = m_root->filePath(QStringLiteral("a/b/c"));
        QVERIFY(AttachmentFileStore::ensureDirectory(deep));
        QVERIFY(QFileInfo(deep).isDir());
    }

    void saveFile_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expectedFolder");
        QTest::newRow("plain") << "notes/ABC/original"
                               << "notes/ABC/original";
        QTest::newRow("slashes at both ends") << "/notes/ABC/preview/"
                                              << "notes/ABC/preview";
        QTest::newRow("doubled and dot parts") << "notes//ABC/./original"
                                               << "notes/ABC/original";
        QTest::newRow("base itself") << ""
                                     << "";
    }
    void saveFile()
    {
        QFETCH(QString, folder);
        QFETCH(QString, expectedFolder);
        const QByteArray data("\x89PNG\r\n\x1a\n and some bytes", 22);
        const auto saved = AttachmentFileStore::saveFile(data, folder, QStringLiteral("0-photo.png"));
        QVERIFY2(saved, qPrintable(saved ? QString() : saved.error().description()));
        const QString expectedPath = expectedFolder.isEmpty() ? QStringLiteral("0-photo.png")
                                                              : expectedFolder + QStringLiteral("/0-photo.png");
        QCOMPARE(saved->relativePath, expectedPath);
        QCOMPARE(saved->byteCount, qint64(data.size()));
        QCOMPARE(fileBytes(m_base + QLatin1Char('/') + expectedPath), data);
        QCOMPARE(AttachmentFileStore::readFile(saved->relativePath), data);
    }

    void saveWithoutNameUsesANewUuid()
    {
        const auto saved = AttachmentFileStore::saveFile(QByteArray(), QStringLiteral("notes/N"), std::nullopt);
        QVERIFY(saved);
        static const QRegularExpression form(
            QStringLiteral("^notes/N/[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.dat$"));
        QVERIFY2(form.match(saved->relativePath).hasMatch(), qPrintable(saved->relativePath));
        QCOMPARE(saved->byteCount, qint64(0));
        QVERIFY(QFileInfo(m_base + QLatin1Char('/') + saved->relativePath).isFile());
    }

    void saveTwiceKeepsTheSecondContent()
    {
        const auto first = AttachmentFileStore::saveFile("first", QStringLiteral("notes/A/original"),
                                                         QStringLiteral("0-a"));
        const auto second = AttachmentFileStore::saveFile("second!", QStringLiteral("notes/A/original"),
                                                          QStringLiteral("0-a"));
        QVERIFY(first && second);
        QCOMPARE(second->relativePath, first->relativePath);
        QCOMPARE(AttachmentFileStore::readFile(first->relativePath), QByteArray("second!"));
        QCOMPARE(QDir(m_base + QStringLiteral("/notes/A/original")).entryList(QDir::Files),
                 QStringList{QStringLiteral("0-a")});
    }

    void failedWriteLeavesTheFolderAsItWas()
    {
        QVERIFY(QDir().mkpath(m_base + QStringLiteral("/notes/A/original/0-a")));
        const auto saved = AttachmentFileStore::saveFile("data", QStringLiteral("notes/A/original"),
                                                         QStringLiteral("0-a"));
        QVERIFY(!saved);
        QCOMPARE(saved.error().code, StoreError::Code::fileSystem);
        QVERIFY(QFileInfo(m_base + QStringLiteral("/notes/A/original/0-a")).isDir());
        QCOMPARE(QDir(m_base + QStringLiteral("/notes/A/original"))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("0-a")});
    }

    void saveRefusesWhatWouldLeaveTheBase_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        const QString nul = QString(QChar(0));
        QTest::newRow("folder is parent") << "../.."
                                          << "secret.txt";
        QTest::newRow("folder climbs out") << "notes/../../../outside"
                                           << "secret.txt";
        QTest::newRow("folder with NUL") << "notes/A" + nul + "/x"
                                         << "a";
        QTest::newRow("name is parent") << "notes/A"
                                        << "..";
        QTest::newRow("name is dot") << "notes/A"
                                     << ".";
        QTest::newRow("name with slash") << "notes/A"
                                         << "../../../outside/secret.txt";
        QTest::newRow("name with NUL") << "notes/A"
                                       << "a" + nul + "b";
        QTest::newRow("empty name") << "notes/A"
                                    << "";
    }
    void saveRefusesWhatWouldLeaveTheBase()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        const auto saved = AttachmentFileStore::saveFile("overwritten", folder, name);
        QVERIFY(!saved);
        QCOMPARE(saved.error().code, StoreError::Code::invalidRelativePath);
        QCOMPARE(saved.error().description(), QStringLiteral("invalidRelativePath"));
        QCOMPARE(fileBytes(m_outside + QStringLiteral("/secret.txt")), QByteArray("keep me"));
        QCOMPARE(outsideEntries(), QStringList{QStringLiteral("secret.txt")});
        QVERIFY(!QFileInfo::exists(m_base + QStringLiteral("/notes")));
    }

    void saveDoesNotFollowLinksOutOfTheBase()
    {
        QVERIFY(AttachmentFileStore::baseDirectory());
        QVERIFY(QFile::link(m_outside, m_base + QStringLiteral("/notes")));
        auto saved = AttachmentFileStore::saveFile("x", QStringLiteral("notes/A/original"), QStringLiteral("0-a"));
        QVERIFY(!saved);
        QCOMPARE(saved.error().code, StoreError::Code::invalidRelativePath);
        QCOMPARE(outsideEntries(), QStringList{QStringLiteral("secret.txt")});

        // A link where the file goes is replaced by the file, never written through.
        QVERIFY(QDir().mkpath(m_base + QStringLiteral("/inbox")));
        QVERIFY(QFile::link(m_outside + QStringLiteral("/secret.txt"), m_base + QStringLiteral("/inbox/0-a")));
        saved = AttachmentFileStore::saveFile("overwritten", QStringLiteral("inbox"), QStringLiteral("0-a"));
        QCOMPARE(fileBytes(m_outside + QStringLiteral("/secret.txt")), QByteArray("keep me"));
        QVERIFY(saved);
        QVERIFY(!QFileInfo(m_base + QStringLiteral("/inbox/0-a")).isSymLink());
        QCOMPARE(AttachmentFileStore::readFile(QStringLiteral("inbox/0-a")), QByteArray("overwritten"));
    }

    void longestCleanedNameCanBeSaved()
    {
        const QString name = QStringLiteral("12-")
            + AttachmentFileStore::sanitizeComponent(QString(400, QChar(0x4E2D)) + QStringLiteral(".txt"));
        const auto saved = AttachmentFileStore::saveFile("data", QStringLiteral("notes/A/original"), name);
        QVERIFY2(saved, saved ? "" : qPrintable(saved.error().description()));
        QCOMPARE(AttachmentFileStore::readFile(saved->relativePath), QByteArray("data"));
    }

    // Another process swaps a link to the outside folder in and out where a
    // folder of the base was: nothing may ever be written or read out there.
    void linkSwappedInMeanwhileIsNeverFollowed()
    {
        QVERIFY(AttachmentFileStore::saveFile("inside", QStringLiteral("race"), QStringLiteral("secret.txt")));
        const QByteArray race = QFile::encodeName(m_base + QStringLiteral("/race"));
        const QByteArray parked = race + ".parked";
        const QByteArray outside = QFile::encodeName(m_outside);
        std::atomic<bool> stop = false;
        std::thread swapper([&] {
            while (!stop) {
                if (::rename(race.constData(), parked.constData()) != 0)
                    continue;
                ::symlink(outside.constData(), race.constData());
                std::this_thread::yield();
                ::unlink(race.constData());
                ::rename(parked.constData(), race.constData());
            }
        });
        int leakedReads = 0;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 3000 && clock.elapsed() < 3000; ++i) {
            AttachmentFileStore::saveFile("overwritten", QStringLiteral("race"), QStringLiteral("secret.txt"));
            AttachmentFileStore::saveFile("planted", QStringLiteral("race"), QStringLiteral("planted.txt"));
            if (AttachmentFileStore::readFile(QStringLiteral("race/secret.txt")) == QByteArray("keep me"))
                ++leakedReads;
        }
        stop = true;
        swapper.join();
        QCOMPARE(leakedReads, 0);
        QCOMPARE(outsideEntries(), QStringList{QStringLiteral("secret.txt")});
        QCOMPARE(fileBytes(m_outside + QStringLiteral("/secret.txt")), QByteArray("keep me"));
    }

    void readRefusesWhatWouldLeaveTheBase_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("parent") << "../../outside/secret.txt";
        QTest::newRow("inner parent") << "notes/../../../outside/secret.txt";
        QTest::newRow("base itself") << "";
        QTest::newRow("root") << "/";
        QTest::newRow("NUL") << QStringLiteral("notes") + QChar(0);
        QTest::newRow("through a link") << "link/secret.txt";
    }
    void readRefusesWhatWouldLeaveTheBase()
    {
        QFETCH(QString, path);
        QVERIFY(AttachmentFileStore::baseDirectory());
        QVERIFY(QFile::link(m_outside, m_base + QStringLiteral("/link")));
        const auto read = AttachmentFileStore::readFile(path);
        QVERIFY(!read);
        QCOMPARE(read.error().code, StoreError::Code::invalidRelativePath);
        QVERIFY(!AttachmentFileStore::absolutePath(path));
    }

    void absolutePathsResolveBelowTheBase()
    {
        const auto path = AttachmentFileStore::absolutePath(QStringLiteral("/etc/passwd"));
        QVERIFY(path);
        QCOMPARE(*path, QDir::cleanPath(m_base) + QStringLiteral("/etc/passwd"));
        QCOMPARE(AttachmentFileStore::absolutePath(QStringLiteral("notes/A/original/0-a.png")),
                 QDir::cleanPath(m_base) + QStringLiteral("/notes/A/original/0-a.png"));
    }

    void readOfAMissingFileFails()
    {
        const auto read = AttachmentFileStore::readFile(QStringLiteral("notes/A/original/none"));
        QVERIFY(!read);
        QCOMPARE(read.error().code, StoreError::Code::fileSystem);
        QVERIFY(!read.error().description().isEmpty());
    }

    void removeDeletesANoteFolderWithItsContents()
    {
        QVERIFY(AttachmentFileStore::saveFile("a", QStringLiteral("notes/A/original"), QStringLiteral("0-a")));
        QVERIFY(AttachmentFileStore::saveFile("b", QStringLiteral("notes/A/preview"), QStringLiteral("0-a")));
        QVERIFY(AttachmentFileStore::saveFile("c", QStringLiteral("notes/B/original"), QStringLiteral("0-c")));
        AttachmentFileStore::removeItem(QStringLiteral("notes/A"));
        QVERIFY(!QFileInfo::exists(m_base + QStringLiteral("/notes/A")));
        QCOMPARE(AttachmentFileStore::readFile(QStringLiteral("notes/B/original/0-c")), QByteArray("c"));

        AttachmentFileStore::removeItem(QStringLiteral("notes/A"));
        AttachmentFileStore::removeItem(QStringLiteral("notes/never"));
        QVERIFY(QFileInfo::exists(m_base + QStringLiteral("/notes/B")));
    }

    void removeRefusesWhatWouldLeaveTheBase_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("parent") << "..";
        QTest::newRow("outside folder") << "../../outside";
        QTest::newRow("inner parent") << "notes/../../../outside";
        QTest::newRow("base itself") << "";
        QTest::newRow("root") << "/";
        QTest::newRow("dot") << ".";
        QTest::newRow("NUL") << QStringLiteral("notes") + QChar(0);
    }
    void removeRefusesWhatWouldLeaveTheBase()
    {
        QFETCH(QString, path);
        QVERIFY(AttachmentFileStore::saveFile("a", QStringLiteral("notes/A/original"), QStringLiteral("0-a")));
        AttachmentFileStore::removeItem(path);
        QCOMPARE(fileBytes(m_outside + QStringLiteral("/secret.txt")), QByteArray("keep me"));
        QCOMPARE(AttachmentFileStore::readFile(QStringLiteral("notes/A/original/0-a")), QByteArray("a"));
    }

    void removeTakesLinksNotWhatTheyPointTo()
    {
        QVERIFY(AttachmentFileStore::saveFile("a", QStringLiteral("notes/A/original"), QStringLiteral("0-a")));
        QVERIFY(QFile::link(m_outside, m_base + QStringLiteral("/notes/A/original/escape")));
        QVERIFY(QFile::link(m_outside, m_base + QStringLiteral("/notes/B")));

        AttachmentFileStore::removeItem(QStringLiteral("notes/B/secret.txt"));
        QCOMPARE(outsideEntries(), QStringList{QStringLiteral("secret.txt")});

        AttachmentFileStore::removeItem(QStringLiteral("notes/B"));
        QVERIFY(!QFileInfo(m_base + QStringLiteral("/notes/B")).isSymLink());
        AttachmentFileStore::removeItem(QStringLiteral("notes"));
        QVERIFY(!QFileInfo::exists(m_base + QStringLiteral("/notes")));
        QCOMPARE(fileBytes(m_outside + QStringLiteral("/secret.txt")), QByteArray("keep me"));
    }

    void savesFromSeveralThreadsAtOnce()
    {
        std::vector<std::thread> threads;
        std::atomic<int> failures = 0;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([t, &failures] {
                for (int i = 0; i < 20; ++i) {
                    const QByteArray data = QByteArray::number(t * 100 + i);
                    const auto saved = AttachmentFileStore::saveFile(data, QStringLiteral("notes/shared/original"),
                                                                     QStringLiteral("%1-%2").arg(t).arg(i));
                    if (!saved || AttachmentFileStore::readFile(saved->relativePath) != data)
                        ++failures;
                }
            });
        }
        for (auto &thread : threads)
            thread.join();
        QCOMPARE(failures.load(), 0);
        QCOMPARE(QDir(m_base + QStringLiteral("/notes/shared/original")).entryList(QDir::Files).size(), 160);
    }
};

QTEST_GUILESS_MAIN(TestAttachmentFileStore)
#include "TestAttachmentFileStore.moc"
