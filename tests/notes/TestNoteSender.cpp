#include "JpegProbe.h"
#include "NotesFixture.h"

#include "model/AttachmentFileStore.h"
#include "notes/AttachmentStaging.h"
#include "notes/ContentViewModel.h"
#include "notes/NoteSender.h"
#include "notes/NoteWorkQueue.h"
#include "notes/PromptCommandRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

namespace {

// Where in a send's life its end comes.
enum class Moment { beforeRecord, afterRecord, duringPreparation, afterCommit };
// How it ends: the sender destroyed, stop() as at quit, the process killed.
enum class Ending { destroyed, stopped, killed };

const QString sentText = QStringLiteral("the minutes");
const QStringList pickedNames{QStringLiteral("sketch.jpg"), QStringLiteral("notes.txt")};

QStringList pickedPaths(const QString &folder)
{
    QStringList paths;
    for (const QString &name : pickedNames)
        paths << QDir(folder).filePath(name);
    return paths;
}

// The step of the send at which the moment is reached.
NoteSender::SendStep stepOf(Moment moment)
{
    switch (moment) {
    case Moment::beforeRecord:
        return NoteSender::SendStep::recording;
    case Moment::afterRecord: // the work queue takes the send, before it reads anything
        return NoteSender::SendStep::reading;
    case Moment::duringPreparation:
        return NoteSender::SendStep::staging;
    case Moment::afterCommit:
        return NoteSender::SendStep::shown;
    }
    return NoteSender::SendStep::recording;
}

// What the application runs a sender over.
struct World {
    ContentViewModel timeline;
    PromptCommandRunner runner;
    std::unique_ptr<NoteSender> sender;

    explicit World(Store &store)
        : timeline(store)
        , runner(store, timeline, nullptr, nullptr)
        , sender(std::make_unique<NoteSender>(store, timeline, runner))
    {
    }
};

NoteSender::Request pickedSend(const QString &folder)
{
    NoteSender::Request request;
    request.text = sentText;
    request.paths = pickedPaths(folder);
    request.timestamp = QDateTime::currentDateTime();
    return request;
}

// As the application's start does before any send: what a send cut short left
// staged goes to its place or away.
void sweepAsAtStart(Store &store)
{
    AttachmentStaging::sweep([&]() -> std::optional<QSet<QString>> {
        auto paths = store.fetchAttachmentPaths();
        return paths ? std::optional<QSet<QString>>(*paths) : std::nullopt;
    });
}

// The killed sender: sends the picked files and kills itself at the moment.
// Ends by itself (status 3) only when the moment never came.
int sendAndDie(const QString &storePath, const QString &folder, int moment)
{
    auto store = Store::open(storePath);
    if (!store)
        return 2;
    World world(**store);
    const NoteSender::SendStep at = stepOf(Moment(moment));
    NoteSender::setSendStepObserver([at](NoteSender::SendStep step) {
        if (step == at)
            std::raise(SIGKILL);
    });
    world.sender->send(pickedSend(folder));
    QTest::qWait(30000);
    return 3;
}

} // namespace

Q_DECLARE_METATYPE(Moment)
Q_DECLARE_METATYPE(Ending)

// However a send's run ends, at whatever moment, the next start has it in the
// store once, whole, with nothing of it left recorded: a send the person made
// is never lost and never made twice. Only a send ended before its record was
// written is not there at all, and then nothing of it is left behind.
class TestNoteSender : public QObject
{
    Q_OBJECT

    std::unique_ptr<NotesFixture> m_fixture;
    QString m_picked;
    QHash<QString, QByteArray> m_asStored; // each picked file's name: its bytes as stored

private slots:
    void init()
    {
        m_fixture = std::make_unique<NotesFixture>();
        QVERIFY(m_fixture->isValid());
        m_picked = m_fixture->dirPath() + QStringLiteral("/picked");
        QVERIFY(QDir().mkpath(m_picked));
        const QList<QByteArray> contents{JpegProbe::picture(64, 48, "JPEG"), "a line of notes"};
        m_asStored.clear();
        for (qsizetype i = 0; i < pickedNames.size(); ++i) {
            QFile file(QDir(m_picked).filePath(pickedNames.at(i)));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(contents.at(i)) == contents.at(i).size());
        }
        // The picture is stored re-encoded, the rest byte for byte.
        for (const QString &path : pickedPaths(m_picked)) {
            const auto item = SelectedMediaItem::fromFile(path);
            QVERIFY(item);
            m_asStored.insert(item->filename, item->fullData);
        }
    }

    void cleanup()
    {
        NoteSender::setSendStepObserver({});
        NoteWorkQueue::pool()->waitForDone();
        m_fixture.reset();
    }

    void aSendOutlivesEveryEnding_data()
    {
        QTest::addColumn<Moment>("moment");
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<int>("copies");
        const QList<std::pair<Moment, const char *>> moments{{Moment::beforeRecord, "before the record"},
                                                             {Moment::afterRecord, "after the record"},
                                                             {Moment::duringPreparation, "during preparation"},
                                                             {Moment::afterCommit, "after the commit"}};
        const QList<std::pair<Ending, const char *>> endings{
            {Ending::destroyed, "destroyed"}, {Ending::stopped, "stopped"}, {Ending::killed, "killed"}};
        for (const auto &[moment, momentName] : moments) {
            for (const auto &[ending, endingName] : endings) {
                const int copies = moment == Moment::beforeRecord && ending == Ending::killed ? 0 : 1;
                QTest::addRow("%s, %s", momentName, endingName) << moment << ending << copies;
            }
        }
    }

    void aSendOutlivesEveryEnding()
    {
        QFETCH(Moment, moment);
        QFETCH(Ending, ending);
        QFETCH(int, copies);

        if (ending == Ending::killed) {
            QProcess child;
            child.start(
                QCoreApplication::applicationFilePath(),
                {QStringLiteral("--send-and-die"), m_fixture->storePath(), m_picked, QString::number(int(moment))});
            QVERIFY(child.waitForFinished(-1));
            QVERIFY2(child.exitStatus() == QProcess::CrashExit,
                     qPrintable(QStringLiteral("the sender ended by itself: %1 %2")
                                    .arg(child.exitCode())
                                    .arg(QString::fromLocal8Bit(child.readAllStandardError()))));
        } else {
            endInThisProcess(moment, ending);
            if (QTest::currentTestFailed())
                return;
        }

        // The next start, on the same store file.
        sweepAsAtStart(m_fixture->store());
        {
            World next(m_fixture->store());
            next.sender->resume();
            QTRY_VERIFY(nothingRecorded() && NoteWorkQueue::pool()->activeThreadCount() == 0);
            QTest::qWait(10);
        }
        checkTheSend(copies);
    }

private:
    bool nothingRecorded()
    {
        const auto pending = m_fixture->store().fetchPendingSends();
        return pending && pending->isEmpty();
    }

    // The end of a send at the moment, by the sender's destruction or its stop().
    // Steps on the work queue are held there until the end has begun.
    void endInThisProcess(Moment moment, Ending ending)
    {
        World world(m_fixture->store());
        const NoteSender::SendStep at = stepOf(moment);
        const bool onTheQueue = moment == Moment::afterRecord || moment == Moment::duringPreparation;
        QSemaphore reached;
        QSemaphore release;
        std::atomic<bool> seen = false;
        NoteSender::setSendStepObserver([&](NoteSender::SendStep step) {
            if (step != at || seen.exchange(true))
                return;
            if (onTheQueue) {
                reached.release();
                release.acquire();
            } else if (ending == Ending::stopped) {
                // On the thread that sent, within the send or its completion.
                world.sender->stop();
            }
        });
        world.sender->send(pickedSend(m_picked));
        if (onTheQueue) {
            QVERIFY(reached.tryAcquire(1, 60000));
        } else {
            QTRY_VERIFY(seen.load());
        }
        // The step held is let go once the end has had time to begin; the
        // end waits for it.
        std::thread releaser([&] {
            if (onTheQueue) {
                QThread::msleep(100);
                release.release();
            }
        });
        if (ending == Ending::stopped && onTheQueue)
            world.sender->stop();
        world.sender.reset();
        releaser.join();
        NoteSender::setSendStepObserver({});
        QVERIFY(seen.load());
    }

    // The store as the next start left it, its sends made.
    void checkTheSend(int copies)
    {
        Store &store = m_fixture->store();
        QVERIFY2(nothingRecorded(), "a send is still recorded");
        const auto notes = store.fetchNotes();
        QVERIFY(notes);
        int texts = 0;
        QStringList attached;
        for (const Note &note : *notes) {
            texts += note.content == sentText;
            for (const NoteAttachment &attachment : note.attachments) {
                attached << attachment.filename;
                const auto path = AttachmentFileStore::absolutePath(attachment.originalRelativePath);
                QFile file(path.value_or(QString()));
                QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(attachment.originalRelativePath));
                QCOMPARE(file.readAll(), m_asStored.value(attachment.filename));
                QCOMPARE(file.size(), attachment.byteCount);
            }
        }
        QCOMPARE(texts, copies);
        QCOMPARE(notes->size(), copies * (1 + pickedNames.size()));
        attached.sort();
        QStringList expected;
        for (int i = 0; i < copies; ++i)
            expected << pickedNames;
        expected.sort();
        QCOMPARE(attached, expected);

        // No file without its record, none left staged.
        const auto recorded = store.fetchAttachmentPaths();
        QVERIFY(recorded);
        const QString base = m_fixture->basePath();
        QDirIterator files(base, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString relative = QDir(base).relativeFilePath(files.next());
            QVERIFY2(recorded->contains(relative), qPrintable(QStringLiteral("a file without its record: ") + relative));
        }
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 5 && arguments.at(1) == QLatin1String("--send-and-die"))
        return sendAndDie(arguments.at(2), arguments.at(3), arguments.at(4).toInt());
    TestNoteSender test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestNoteSender.moc"
