#include "Waiting.h"
#include "JpegProbe.h"

#include "model/AttachmentFileStore.h"
#include "model/Store.h"
#include "notes/AttachmentStaging.h"
#include "notes/ChattingInputViewModel.h"
#include "notes/ContentViewModel.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>

namespace {

constexpr int imagesPerSend = 2;
constexpr int filesPerSend = 2;
// Every third send carries a file large enough to be written on the work queue.
constexpr qsizetype largeFile = 5 * 1024 * 1024;

SelectedMediaItem item(SelectedMediaItem::Kind kind, const QString &name, QByteArray bytes)
{
    SelectedMediaItem media;
    media.kind = kind;
    media.filename = name;
    media.fullData = std::move(bytes);
    if (kind == SelectedMediaItem::Kind::image) {
        media.contentType = QStringLiteral("image/jpeg");
        media.previewData = JpegProbe::picture(16, 12, "JPEG");
    }
    return media;
}

// What the sender ends with by itself: a send that took more than one commit.
constexpr int sendSplitStatus = 4;

// The application's first steps over the store, then sends until it is killed:
// each send two pictures, two files and a text, all with one time of their own.
// A kill lands between two commits of one send too rarely to be seen, so each
// send's commits are counted as well: more than one and the sender stops with
// sendSplitStatus, saying so.
int sendUntilKilled(const QString &dir)
{
    auto store = Store::open(dir + QStringLiteral("/default.store"));
    if (!store)
        return 2;
    AttachmentStaging::sweep([&]() -> std::optional<QSet<QString>> {
        auto paths = (*store)->fetchAttachmentPaths();
        return paths ? std::optional<QSet<QString>>(*paths) : std::nullopt;
    });
    ContentViewModel timeline(**store);
    ChattingInputViewModel composer(**store, timeline, nullptr, nullptr, nullptr, nullptr);
    // Commits as SQLite makes them, not the store's announcements of them.
    int noteCommits = 0;
    (*store)->observeCommits(
        [&noteCommits](const QSet<RecordKind> &kinds) { noteCommits += kinds.contains(RecordKind::note); });
    const QByteArray picture = JpegProbe::picture(64, 48, "JPEG");
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (int n = 0;; ++n) {
        // One send per millisecond at most, so its notes share a time no other send has.
        const QDateTime last = QDateTime::currentDateTime();
        while (QDateTime::currentDateTime() == last)
            QThread::usleep(100);
        QList<SelectedMediaItem> media;
        for (int i = 0; i < imagesPerSend; ++i)
            media << item(SelectedMediaItem::Kind::image, QStringLiteral("p%1.jpg").arg(i), picture);
        for (int i = 0; i < filesPerSend; ++i) {
            const bool large = n % 3 == 2 && i == 0;
            media << item(SelectedMediaItem::Kind::file, QStringLiteral("f%1.txt").arg(i),
                          large ? QByteArray(largeFile, 'x') : QByteArray::number(n));
        }
        const qsizetype before = timeline.allNotes().size();
        noteCommits = 0;
        composer.setMessageText(QStringLiteral("send %1").arg(n));
        composer.setSelectedMediaItems(media);
        composer.sendMessage(std::nullopt, false);
        QElapsedTimer waited;
        waited.start();
        while (timeline.allNotes().size() < before + 2 + filesPerSend) {
            if (waited.elapsed() > defaultWaitMs)
                return 3;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        if (noteCommits != 1) {
            std::fprintf(stderr, "send %d was saved in %d commits\n", n, noteCommits);
            return sendSplitStatus;
        }
        std::fputs("sent\n", stdout);
        std::fflush(stdout);
    }
}

} // namespace

// A send killed at any moment (a crash, a logout, a power cut) is in the store
// whole or not at all, and its files are where its records say, with nothing
// else left in the attachment folder, once the next start has swept.
class TestSendCrash : public QObject
{
    Q_OBJECT

private slots:
    void aKilledSendIsWholeOrAbsent()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString data = dir.filePath(QStringLiteral("data"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
        qputenv("XDG_DATA_HOME", data.toLocal8Bit());
        {
            auto created = Store::open(dir.filePath(QStringLiteral("default.store")));
            QVERIFY(created);
        }

        QRandomGenerator random(20261215);
        int sendsSeen = 0;
        for (int round = 0; round < 30; ++round) {
            QProcess child;
            child.setProcessEnvironment(environment);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--send-until-killed"), dir.path()});
            QVERIFY(child.waitForStarted());
            // A third die in their first milliseconds, before or while the
            // store opens; the rest somewhere in their sends.
            if (round % 3 == 0) {
                QThread::usleep(random.bounded(3000));
            } else {
                // After its first send, however slow the machine makes it: the
                // kill then falls among sends, not always before the first.
                QDeadlineTimer deadline(60000);
                QByteArray said;
                while (!(said += child.readAllStandardOutput()).contains("sent\n")) {
                    QVERIFY2(!deadline.hasExpired() && child.state() == QProcess::Running, "the sender saved no send");
                    child.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
                }
                QThread::usleep(random.bounded(100000));
            }
            child.kill();
            QVERIFY(child.waitForFinished(10000));
            QVERIFY2(child.exitStatus() == QProcess::CrashExit,
                     qPrintable(QStringLiteral("the sender ended by itself: %1 %2")
                                    .arg(child.exitCode())
                                    .arg(QString::fromLocal8Bit(child.readAllStandardError().trimmed()))));
            sendsSeen = checkStore(dir.filePath(QStringLiteral("default.store")), round);
            if (QTest::currentTestFailed())
                return;
        }
        // Sends got through between the kills, so the kills fell among them.
        QVERIFY2(sendsSeen >= 10, qPrintable(QString::number(sendsSeen)));
    }

private:
    // What the next start finds, after its sweep; answers how many sends are in.
    int checkStore(const QString &path, int round)
    {
        const QString at = QStringLiteral("after kill %1: ").arg(round);
        auto store = Store::open(path);
        if (!store) {
            QTest::qFail(qPrintable(at + store.error().description()), __FILE__, __LINE__);
            return 0;
        }
        AttachmentStaging::sweep([&]() -> std::optional<QSet<QString>> {
            auto paths = (*store)->fetchAttachmentPaths();
            return paths ? std::optional<QSet<QString>>(*paths) : std::nullopt;
        });
        const auto integrity = (*store)->checkIntegrity();
        [&] { QCOMPARE(integrity.value_or(QStringLiteral("unreadable")), QStringLiteral("ok")); }();
        auto notes = (*store)->fetchNotes();
        auto recorded = (*store)->fetchAttachmentPaths();
        [&] {
            QVERIFY(notes);
            QVERIFY(recorded);
        }();
        if (!notes || !recorded)
            return 0;

        QHash<QDateTime, QList<Note>> sends;
        for (const Note &note : std::as_const(*notes))
            sends[note.timestamp].append(note);
        for (auto it = sends.cbegin(); it != sends.cend(); ++it) {
            int images = 0;
            int files = 0;
            int texts = 0;
            for (const Note &note : it.value()) {
                images += note.noteType() == Note::NoteType::image;
                files += note.noteType() == Note::NoteType::file;
                texts += note.noteType() == Note::NoteType::text;
                const int expected = note.noteType() == Note::NoteType::image ? imagesPerSend
                    : note.noteType() == Note::NoteType::file                 ? 1
                                                                              : 0;
                if (note.attachments.size() != expected) {
                    QTest::qFail(
                        qPrintable(at + QStringLiteral("a note with %1 attachments").arg(note.attachments.size())),
                        __FILE__, __LINE__);
                    return 0;
                }
                for (const NoteAttachment &attachment : note.attachments) {
                    const auto original = AttachmentFileStore::absolutePath(attachment.originalRelativePath);
                    if (!original || QFileInfo(*original).size() != attachment.byteCount
                        || (attachment.previewRelativePath
                            && !AttachmentFileStore::readFile(*attachment.previewRelativePath))) {
                        QTest::qFail(qPrintable(at + QStringLiteral("a record without its file: ")
                                                + attachment.originalRelativePath),
                                     __FILE__, __LINE__);
                        return 0;
                    }
                }
            }
            if (images != 1 || files != filesPerSend || texts != 1) {
                QTest::qFail(qPrintable(at
                                        + QStringLiteral("part of a send: %1 picture, %2 file and %3 text notes")
                                              .arg(images)
                                              .arg(files)
                                              .arg(texts)),
                             __FILE__, __LINE__);
                return 0;
            }
        }

        const QString base = *AttachmentFileStore::baseDirectory();
        QDirIterator files(base, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString relative = QDir(base).relativeFilePath(files.next());
            if (!recorded->contains(relative)) {
                QTest::qFail(qPrintable(at + QStringLiteral("a file without its record: ") + relative), __FILE__,
                             __LINE__);
                return 0;
            }
        }
        return int(sends.size());
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("--send-until-killed"))
        return sendUntilKilled(arguments.at(2));
    TestSendCrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestSendCrash.moc"
