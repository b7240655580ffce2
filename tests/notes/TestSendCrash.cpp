#include "Waiting.h"
#include "JpegProbe.h"

#include "model/AttachmentFileStore.h"
#include "model/Store.h"
#include "notes/AttachmentStaging.h"
#include "notes/ChattingInputViewModel.h"
#include "notes/ContentViewModel.h"
#include "notes/SelectedMediaItem.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int imagesPerSend = 2;
constexpr int filesPerSend = 2;
// Every third send carries a file large enough to be written on the work queue.
constexpr qsizetype largeFile = 5 * 1024 * 1024;
// Kills among recorded sends, each followed by a start that is checked.
constexpr int recordedKillRounds = 40;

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

// The store in `dir`, opened as the application opens it at start: what a
// send left staged and unrecorded is swept away first.
decltype(Store::open(QString())) openAsAtStart(const QString &dir)
{
    auto store = Store::open(dir + QStringLiteral("/default.store"));
    if (store) {
        AttachmentStaging::sweep([&]() -> std::optional<QSet<QString>> {
            auto paths = (*store)->fetchAttachmentPaths();
            return paths ? std::optional<QSet<QString>>(*paths) : std::nullopt;
        });
    }
    return store;
}

// The application's first steps over the store, then sends until it is killed:
// each send two pictures, two files and a text, all with one time of their own.
// A kill lands between two commits of one send too rarely to be seen, so each
// send's commits are counted as well: more than one and the sender stops with
// sendSplitStatus, saying so.
int sendUntilKilled(const QString &dir)
{
    auto store = openAsAtStart(dir);
    if (!store)
        return 2;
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

// The file dialog's send: files read and written on the work queue, the send
// recorded in the store at the press.
const QStringList recordedNames{QStringLiteral("sketch.jpg"), QStringLiteral("notes.txt"), QStringLiteral("talk.bin")};

QStringList recordedPaths(const QString &folder)
{
    QStringList paths;
    for (const QString &name : recordedNames)
        paths << QDir(folder).filePath(name);
    return paths;
}

void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool nothingRecorded(const Store &store)
{
    const auto pending = store.fetchPendingSends();
    return pending && pending->isEmpty();
}

// A start of the application over the store: the staging folder swept, then
// the sends the last run left recorded made again. Once none is left it says
// "resumed" and waits for a line on standard input (the store is read meanwhile);
// then it sends the dialog's files with "send <n>" from `first` on, `count`
// sends or until killed, saying "pressed <n>" once the press has returned and
// "sent <n>" once its notes are in and nothing is left recorded. Each commit
// is held `holdUs` before SQLite makes it: a kill then lands between two
// commits of a send about as often as in its other steps, not once in
// thousands of runs.
int sendRecorded(const QString &dir, const QString &sources, int first, int count, int holdUs)
{
    auto store = openAsAtStart(dir);
    if (!store)
        return 2;
    ContentViewModel timeline(**store);
    ChattingInputViewModel composer(**store, timeline, nullptr, nullptr, nullptr, nullptr);
    (*store)->observeCommits([holdUs](const QSet<RecordKind> &) { QThread::usleep(holdUs); });
    composer.resumePendingSends();
    while (!nothingRecorded(**store))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    say("resumed");
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 0;
    for (int n = first; n < first + count; ++n) {
        // A time of its own for each send, as in sendUntilKilled.
        const QDateTime last = QDateTime::currentDateTime();
        while (QDateTime::currentDateTime() == last)
            QThread::usleep(100);
        const qsizetype before = timeline.allNotes().size();
        composer.setMessageText(QStringLiteral("send %1").arg(n));
        composer.sendFiles(recordedPaths(sources), std::nullopt, false);
        say("pressed " + QByteArray::number(n));
        while (timeline.allNotes().size() < before + 1 + recordedNames.size() || !nothingRecorded(**store))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        say("sent " + QByteArray::number(n));
    }
    return 0;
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

    // The file dialog's sends, killed at random moments, each from the press
    // on: after the next start every send pressed is in the store once, whole,
    // with its files as picked; a send is never made twice, nothing stays
    // recorded and no file is left without its record. The kills fall within
    // what a send took here, before, during and after its commits.
    void aKilledRecordedSendIsThereOnce()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString data = dir.filePath(QStringLiteral("data"));
        qputenv("XDG_DATA_HOME", data.toLocal8Bit());
        const QString storePath = dir.filePath(QStringLiteral("default.store"));
        QVERIFY(Store::open(storePath));
        const QString sources = dir.filePath(QStringLiteral("picked"));
        QVERIFY(QDir().mkpath(sources));
        const QList<QByteArray> contents{JpegProbe::picture(64, 48, "JPEG"), "a line of notes",
                                         QByteArray(64 * 1024, 'b')};
        for (qsizetype i = 0; i < recordedNames.size(); ++i) {
            QFile file(QDir(sources).filePath(recordedNames.at(i)));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(contents.at(i)) == contents.at(i).size());
        }
        // What each file is stored as: the picture re-encoded, the rest as it is.
        for (const QString &path : recordedPaths(sources)) {
            const auto item = SelectedMediaItem::fromFile(path);
            QVERIFY(item);
            m_asPicked.insert(item->filename, item->fullData);
        }
        m_sendsPressed.clear();
        m_sendsMaybeRecorded.clear();

        // What a start and a send take on this machine now, neither held nor killed.
        constexpr int measured = 5;
        qint64 startNs = 0;
        QList<qint64> sendNs;
        {
            Sender sender(data, storePath, sources, 0, measured, 0);
            QElapsedTimer clock;
            clock.start();
            QVERIFY(sender.waitFor("resumed"));
            startNs = clock.nsecsElapsed();
            sender.process.write("go\n");
            for (int n = 0; n < measured; ++n) {
                QVERIFY(sender.waitFor("pressed " + QByteArray::number(n)));
                clock.restart();
                QVERIFY(sender.waitFor("sent " + QByteArray::number(n)));
                sendNs << clock.nsecsElapsed();
                m_sendsPressed.insert(n);
            }
            QVERIFY(sender.process.waitForFinished(-1));
            QCOMPARE(sender.process.exitCode(), 0);
        }
        std::sort(sendNs.begin(), sendNs.end());
        // Each commit held about as long as the send's other steps took, so
        // that a send is about as long in its commits as outside them.
        const qint64 holdNs = std::max<qint64>(sendNs.at(measured / 2), 200'000);
        const qint64 sendSpanNs = sendNs.at(measured / 2) + 2 * holdNs;

        QRandomGenerator random(20261217);
        QMap<QString, int> landed;
        int kills = 0;
        for (int round = 0; round < recordedKillRounds; ++round) {
            const int first = (round + 1) * 1000;
            Sender sender(data, storePath, sources, first, 1000, int(holdNs / 1000));
            // Every fourth kill falls in the start, while it makes what the kill
            // before left recorded; the others after the press of the first or
            // second send, up to half a send again past it.
            const bool inTheStart = round % 4 == 3;
            if (inTheStart) {
                QThread::usleep(random.bounded(quint64(startNs + sendSpanNs)) / 1000);
            } else {
                QVERIFY(sender.waitFor("resumed"));
                checkRecordedSends(storePath, QStringLiteral("start %1: ").arg(round));
                if (QTest::currentTestFailed())
                    return;
                sender.process.write("go\n");
                QVERIFY(sender.waitFor("pressed " + QByteArray::number(first + int(random.bounded(2)))));
                QThread::usleep(random.bounded(quint64(sendSpanNs * 3 / 2)) / 1000);
            }
            sender.process.kill();
            QVERIFY(sender.process.waitForFinished(-1));
            QVERIFY2(sender.process.exitStatus() == QProcess::CrashExit,
                     qPrintable(QStringLiteral("the sender ended by itself: %1 %2")
                                    .arg(sender.process.exitCode())
                                    .arg(QString::fromLocal8Bit(sender.process.readAllStandardError().trimmed()))));
            ++kills;
            sender.readAll();
            int lastPressed = first - 1;
            for (const QByteArray &line : sender.said.split('\n')) {
                if (line.startsWith("pressed ")) {
                    lastPressed = line.mid(8).toInt();
                    m_sendsPressed.insert(lastPressed);
                }
            }
            // Its record may have been made before the kill, unsaid.
            m_sendsMaybeRecorded.insert(lastPressed + 1);
            landed[inTheStart ? QStringLiteral("in the start") : whereTheKillLanded(storePath, lastPressed)] += 1;
        }
        {
            Sender sender(data, storePath, sources, 0, 0, 0);
            QVERIFY(sender.waitFor("resumed"));
            checkRecordedSends(storePath, QStringLiteral("the last start: "));
            sender.process.closeWriteChannel();
            QVERIFY(sender.process.waitForFinished(-1));
        }
        QStringList told;
        for (auto it = landed.cbegin(); it != landed.cend(); ++it)
            told << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
        qInfo("%d kills, %lld sends pressed, a send %lld us, each commit held %lld us; kills: %s", kills,
              qsizetype(m_sendsPressed.size()), sendNs.at(measured / 2) / 1000, holdNs / 1000,
              qPrintable(told.join(QStringLiteral(", "))));
        // Both sides of the commit were tried: some sends were left to the next
        // start, some were in before the kill.
        QVERIFY2(landed.value(QStringLiteral("after the record, before the commit")) > 0
                     && landed.value(QStringLiteral("after the commit")) > 0,
                 qPrintable(told.join(QStringLiteral(", "))));
    }

private:
    // One start of the recorded sender (sendRecorded), its lines as they come.
    struct Sender {
        QProcess process;
        QByteArray said = "\n";

        Sender(const QString &data, const QString &store, const QString &sources, int first, int count, int holdUs)
        {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
            process.setProcessEnvironment(environment);
            process.start(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--send-recorded"), QFileInfo(store).absolutePath(), sources,
                           QString::number(first), QString::number(count), QString::number(holdUs)});
        }
        ~Sender()
        {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(-1);
            }
        }
        void readAll() { said += process.readAllStandardOutput(); }
        // False when the sender ended or went quiet for a minute before saying it.
        bool waitFor(const QByteArray &line)
        {
            const QByteArray wanted = '\n' + line + '\n';
            while (!said.contains(wanted)) {
                if (!process.waitForReadyRead(60000)) {
                    qWarning("waiting for \"%s\": %s", line.constData(), process.readAllStandardError().constData());
                    return false;
                }
                readAll();
            }
            return true;
        }
    };

    // After a kill, before the next start: where in its last send the kill fell.
    static QString whereTheKillLanded(const QString &storePath, int lastPressed)
    {
        auto store = Store::open(storePath);
        if (!store)
            return store.error().description();
        const auto pending = (*store)->fetchPendingSends();
        const auto notes = (*store)->fetchNotes();
        if (!pending || !notes)
            return QStringLiteral("unreadable");
        const auto recorded = [&](int n) {
            return std::any_of(pending->cbegin(), pending->cend(),
                               [&](const PendingSend &send) { return send.text == QStringLiteral("send %1").arg(n); });
        };
        const auto saved = [&](int n) {
            return std::any_of(notes->cbegin(), notes->cend(),
                               [&](const Note &note) { return note.content == QStringLiteral("send %1").arg(n); });
        };
        const int last = recorded(lastPressed + 1) ? lastPressed + 1 : lastPressed;
        if (recorded(last) && saved(last))
            return QStringLiteral("between the commit and the record's removal");
        if (recorded(last))
            return QStringLiteral("after the record, before the commit");
        if (saved(last))
            return QStringLiteral("after the commit");
        return QStringLiteral("before the first record");
    }

    // What a start finds once it has made what was left recorded: each send
    // pressed once, whole, with the files as picked; a send that may have been
    // recorded unsaid at most once; nothing recorded, no file without its record.
    void checkRecordedSends(const QString &storePath, const QString &at)
    {
        auto store = Store::open(storePath);
        QVERIFY2(store, qPrintable(at + (store ? QString() : store.error().description())));
        QCOMPARE((*store)->checkIntegrity().value_or(QStringLiteral("unreadable")), QStringLiteral("ok"));
        const auto pending = (*store)->fetchPendingSends();
        QVERIFY(pending);
        QVERIFY2(pending->isEmpty(), qPrintable(at + QStringLiteral("%1 sends still recorded").arg(pending->size())));
        const auto notes = (*store)->fetchNotes();
        const auto recorded = (*store)->fetchAttachmentPaths();
        QVERIFY(notes && recorded);

        QHash<QDateTime, QList<Note>> byTime;
        QHash<int, int> times;
        for (const Note &note : std::as_const(*notes)) {
            byTime[note.timestamp].append(note);
            if (note.noteType() == Note::NoteType::text)
                times[note.content.mid(5).toInt()] += 1;
        }
        for (auto it = times.cbegin(); it != times.cend(); ++it) {
            QVERIFY2(it.value() == 1,
                     qPrintable(at + QStringLiteral("send %1 saved %2 times").arg(it.key()).arg(it.value())));
            QVERIFY2(m_sendsPressed.contains(it.key()) || m_sendsMaybeRecorded.contains(it.key()),
                     qPrintable(at + QStringLiteral("send %1 was never made").arg(it.key())));
        }
        for (const int n : std::as_const(m_sendsPressed))
            QVERIFY2(times.contains(n), qPrintable(at + QStringLiteral("send %1 lost").arg(n)));
        for (auto it = byTime.cbegin(); it != byTime.cend(); ++it) {
            QStringList kinds;
            for (const Note &note : it.value()) {
                QStringList names;
                for (const NoteAttachment &attachment : note.attachments) {
                    names << attachment.filename;
                    const auto path = AttachmentFileStore::absolutePath(attachment.originalRelativePath);
                    QFile file(path.value_or(QString()));
                    QVERIFY2(file.open(QIODevice::ReadOnly) && file.readAll() == m_asPicked.value(attachment.filename),
                             qPrintable(at + QStringLiteral("%1 not as picked").arg(attachment.originalRelativePath)));
                }
                kinds << (note.noteType() == Note::NoteType::text ? QStringLiteral("text")
                                                                  : names.join(QLatin1Char('+')));
            }
            kinds.sort();
            QCOMPARE(kinds.join(QLatin1Char(' ')), QStringLiteral("notes.txt sketch.jpg talk.bin text"));
        }

        const QString base = *AttachmentFileStore::baseDirectory();
        QDirIterator files(base, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString relative = QDir(base).relativeFilePath(files.next());
            QVERIFY2(recorded->contains(relative),
                     qPrintable(at + QStringLiteral("a file without its record: ") + relative));
        }
    }

    QHash<QString, QByteArray> m_asPicked; // each picked file's name: its bytes as stored
    QSet<int> m_sendsPressed;
    QSet<int> m_sendsMaybeRecorded;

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
    if (arguments.size() == 7 && arguments.at(1) == QLatin1String("--send-recorded"))
        return sendRecorded(arguments.at(2), arguments.at(3), arguments.at(4).toInt(), arguments.at(5).toInt(),
                            arguments.at(6).toInt());
    TestSendCrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestSendCrash.moc"
