#include "DesktopSession.h"
#include "QuitTime.h"

#include "app/AppDelegate.h"
#include "app/QuillovaneApp.h"
#include "app/TrayIcon.h"
#include "model/AttachmentFileStore.h"
#include "model/SecretStore.h"
#include "model/Store.h"
#include "notes/AttachmentStaging.h"
#include "notes/ChattingInputViewModel.h"
#include "notes/ContentViewModel.h"
#include "notes/SelectedMediaItem.h"
#include "ui/common/FileDialog.h"
#include "ui/composer/ComposerBar.h"
#include "ui/composer/NoteComposerBackend.h"
#include "voice/DictionaryViewModel.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Rows of the send table are moment × way of ending × the way the send was
// made; each row runs this many rounds (more with QUIT_DURING_SEND_ROUNDS).
int roundsPerRow()
{
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("QUIT_DURING_SEND_ROUNDS", &ok);
    return ok && asked > 0 ? asked : 2;
}
constexpr qsizetype bigFile = 60 * 1024 * 1024;
// How long a send is held in the moment a row ends it in: the ending lands
// inside that step, however busy the machine.
constexpr int holdMs = 600;
// A quit with nothing to finish ends as fast as a person expects a window to go.
constexpr qint64 idleQuitBoundMs = 300;
// A quit right after the press leaves the send to its record: it takes what a
// quit with nothing in flight takes, ended the same way on the same machine at
// the same time, and at most this many times that (up to 3.5 times seen).
// Waiting for the send's files to be read and written (and flushed to disk)
// took 14 to 17 times as long. Both are the process's own time, its waiting for
// a processor left out; the idle quit counts as at least idleQuitFloorMs, since
// on a loaded machine what is left of it can be a few milliseconds.
constexpr double pressedQuitFactor = 6;
constexpr double idleQuitFloorMs = 50;
const QString sentText = QStringLiteral("the plan, two sketches and the recording");
const QStringList pickedNames{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("talk.wav")};

enum class Ending { sigterm, sigint, sighup, trayQuit, logout, sigkill };

QByteArray picture(int n)
{
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(n * 120, 200, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

QByteArray bigFileBytes()
{
    QByteArray bytes(bigFile, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 / 4096);
    return bytes;
}

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fflush(stdout);
}

bool stagingHoldsASend()
{
    const auto staging = AttachmentFileStore::absolutePath(AttachmentStaging::stagingFolder());
    return staging && !QDir(*staging).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
}

QStringList pickedPaths(const QString &folder)
{
    QStringList paths;
    for (const QString &name : pickedNames)
        paths << QDir(folder).filePath(name);
    return paths;
}

const char *stepName(NoteSender::SendStep step)
{
    switch (step) {
    case NoteSender::SendStep::recording:
        return "recording";
    case NoteSender::SendStep::reading:
        return "reading";
    case NoteSender::SendStep::staging:
        return "staging";
    case NoteSender::SendStep::committing:
        return "committing";
    case NoteSender::SendStep::shown:
        return "shown";
    }
    return "";
}

// The application as the executable runs it, without a main window: the
// signals end its event loop, the tray's Quit is pressed or a logout's save
// request made when a line says so on standard input, and after the loop it
// shuts down as the executable does. `work` is "dialog" (the composer bar's
// attach, the dialog's Open sending the picked files), "composer" (files read
// before, sent with the bar's Send), "import" or "idle"; `moment` is the step
// of the send held for a while, told on standard output as each begins.
int runApplication(int argc, char **argv, const QString &work, const QString &moment, const QString &argument)
{
    QApplication qtApp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    AppDelegate::quitOnTerminationSignals();
    MemorySecretStore secrets;
    auto store = QuillovaneApp::openStore(&secrets);
    if (!store)
        return 2;
    QSettings defaults(QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("defaults.ini")),
                       QSettings::IniFormat);
    QuillovaneApp app(std::move(*store), &defaults);
    TrayIcon &tray = app.statusBarController();
    tray.setupStatusBar(&app.categoryViewModel(), &app.contentViewModel(), &app.chattingInputViewModel());
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &input, [&tray, &input, &app] {
        input.setEnabled(false);
        char line[32] = {};
        const ssize_t got = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (got > 0 && qstrncmp(line, "logout", 6) == 0) {
            // What the session manager asks at a logout, then its end of the session.
            app.commitData();
            QCoreApplication::exit(0);
        } else if (auto *quit = tray.popover()->findChild<QToolButton *>(QStringLiteral("quitButton"))) {
            quit->click();
        }
    });

    NoteSender::setSendStepObserver([moment](NoteSender::SendStep step) {
        say(QByteArray(stepName(step)).append('\n').constData());
        if (moment == QLatin1String(stepName(step)))
            QThread::msleep(holdMs);
    });
    NoteComposerBackend backend(app.contentViewModel(), app.chattingInputViewModel());
    ComposerBar bar(backend, app.promptMenuViewModel(), ComposerBar::Parts{.attachments = true},
                    ComposerBar::Shape::pane);
    ChattingInputViewModel &composer = app.chattingInputViewModel();
    const bool sends = work == QLatin1String("dialog") || work == QLatin1String("composer");
    if (sends) {
        const QStringList paths = pickedPaths(argument);
        composer.setMessageText(sentText);
        if (work == QLatin1String("dialog")) {
            FileDialog::setNextFileNames(paths);
            bar.findChild<QToolButton *>(QStringLiteral("attachButton"))->click();
        } else {
            // Attached before, as a send that failed gives its files back.
            composer.setSelectedMediaItems(SelectedMediaItem::readFiles(paths).items);
            bar.findChild<QToolButton *>(QStringLiteral("sendButton"))->click();
        }
        if (!composer.messageText().isEmpty())
            return 3;
        say("pressed\n");
    } else if (work == QLatin1String("import")) {
        if (!app.dictionaryViewModel().importFile(argument))
            return 3;
    }
    say("started\n");
    const int status = QApplication::exec();
    // Whether the event loop ended before the work did: the send not saved yet,
    // the import still reading.
    const bool underWay = sends ? app.contentViewModel().allNotes().isEmpty() : app.dictionaryViewModel().importing();
    say(underWay ? "ended during the work\n" : "ended after the work\n");
    app.shutdown();
    return status;
}

} // namespace

// However a person's session ends the application (a logout's SIGTERM or its
// save request, Ctrl+C, a closed terminal, the tray's Quit, a kill), a send is kept
// from the moment it is sent: at the next start it is in the store, whole, and
// so is a dictionary import under way; a quit with nothing to finish is quick.
class TestQuitDuringSend : public QObject
{
    Q_OBJECT

    QTemporaryDir m_picked;
    QByteArray m_bigFile = bigFileBytes();

    static void end(QProcess &child, Ending ending)
    {
        switch (ending) {
        case Ending::sigterm:
            ::kill(pid_t(child.processId()), SIGTERM);
            break;
        case Ending::sigint:
            ::kill(pid_t(child.processId()), SIGINT);
            break;
        case Ending::sighup:
            ::kill(pid_t(child.processId()), SIGHUP);
            break;
        case Ending::trayQuit:
            child.write("quit\n");
            break;
        case Ending::logout:
            child.write("logout\n");
            break;
        case Ending::sigkill:
            ::kill(pid_t(child.processId()), SIGKILL);
            break;
        }
    }

    // What the next start finds once it has finished what it found recorded:
    // the send's three notes, each attachment's file where its record says and
    // as the picked file gives it, nothing left recorded and no staged files.
    QString sendAsStored(const QString &home)
    {
        qputenv("XDG_DATA_HOME", home.toLocal8Bit());
        MemorySecretStore secrets;
        auto store = QuillovaneApp::openStore(&secrets);
        if (!store)
            return store.error();
        QSettings defaults(QDir(home).filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        QuillovaneApp app(std::move(*store), &defaults);
        const bool settled = QTest::qWaitFor(
            [&] {
                const auto pending = app.store().fetchPendingSends();
                return pending && pending->isEmpty();
            },
            60000);
        QStringList problems;
        if (!settled)
            problems << QStringLiteral("the recorded send was never finished");
        const auto notes = app.store().fetchNotes();
        if (!notes)
            return notes.error().description();
        QHash<QString, QByteArray> expected;
        for (const QString &path : pickedPaths(m_picked.path())) {
            const auto item = SelectedMediaItem::fromFile(path);
            expected.insert(QFileInfo(path).fileName(), item ? item->fullData : QByteArray());
        }
        int images = 0;
        int files = 0;
        int texts = 0;
        for (const Note &note : *notes) {
            for (const NoteAttachment &attachment : note.attachments) {
                const auto path = AttachmentFileStore::absolutePath(attachment.originalRelativePath);
                QFile file(path.value_or(QString()));
                if (!file.open(QIODevice::ReadOnly) || file.readAll() != expected.value(attachment.filename))
                    problems << QStringLiteral("%1 not as sent").arg(attachment.filename);
            }
            switch (note.noteType()) {
            case Note::NoteType::image:
                images += note.attachments.size() == 2;
                break;
            case Note::NoteType::file:
                files += note.attachments.size() == 1;
                break;
            default:
                texts += note.content == sentText;
            }
        }
        if (images != 1 || files != 1 || texts != 1 || notes->size() != 3)
            problems << QStringLiteral("%1 notes: %2 with both pictures, %3 with the file, %4 with the text")
                            .arg(notes->size())
                            .arg(images)
                            .arg(files)
                            .arg(texts);
        if (stagingHoldsASend())
            problems << QStringLiteral("staged files left");
        return problems.join(QStringLiteral("; "));
    }

    // Starts the application in `home` on `work`, ends it as `ending` does once
    // it has told `moment`, and waits for it to end by itself.
    static void runAndEnd(const QString &home, const QStringList &work, const QByteArray &moment, Ending ending,
                          QByteArray &output, QuitTime &took)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
        QProcess child;
        child.setProcessEnvironment(environment);
        // Scheduled apart from the busy work beside it, as a desktop runs each application.
        DesktopSession::startsOnItsOwn(child);
        child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--run")} + work);
        QVERIFY(child.waitForStarted());
        QByteArray before;
        const QByteArray awaited = moment + '\n';
        while (!before.contains(awaited)) {
            QVERIFY2(child.waitForReadyRead(30000), (before + child.readAllStandardError()).constData());
            before += child.readAllStandardOutput();
        }
        const QuitTime quit = QuitTime::of(
            child, [&] { end(child, ending); }, 60000);
        QVERIFY2(quit.ended, "the application did not end");
        took = quit;
        output = before + child.readAllStandardOutput();
        if (ending == Ending::sigkill)
            QVERIFY2(child.exitStatus() == QProcess::CrashExit, "the application ended before the kill");
        else
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                     child.readAllStandardError().constData());
    }

    static QList<std::pair<const char *, Ending>> endings()
    {
        return {{"SIGTERM", Ending::sigterm},
                {"SIGINT", Ending::sigint},
                {"SIGHUP", Ending::sighup},
                {"tray Quit", Ending::trayQuit},
                {"logout", Ending::logout}};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_picked.isValid());
        for (int n = 0; n < 2; ++n) {
            QFile file(m_picked.filePath(pickedNames.at(n)));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(picture(n)) > 0);
        }
        QFile big(m_picked.filePath(pickedNames.at(2)));
        QVERIFY(big.open(QIODevice::WriteOnly) && big.write(m_bigFile) == m_bigFile.size());
    }

    // From the press on, every moment of a send: just pressed, its files being
    // read (the dialog's send only: the composer's had them read before), being
    // written aside, its notes being committed, and shown. Besides the ways a
    // session ends it, a SIGKILL, which nothing in the process hears: what keeps
    // the send then is its record, made at the press.
    void aSentMessageSurvivesTheEnd_data()
    {
        QTest::addColumn<QString>("work");
        QTest::addColumn<QByteArray>("moment");
        QTest::addColumn<Ending>("ending");
        const auto endingsOrAKill = endings() << std::pair("SIGKILL", Ending::sigkill);
        for (const char *work : {"dialog", "composer"}) {
            for (const char *moment : {"pressed", "reading", "staging", "committing", "shown"}) {
                if (qstrcmp(work, "composer") == 0 && qstrcmp(moment, "reading") == 0)
                    continue;
                for (const auto &[name, ending] : endingsOrAKill)
                    QTest::addRow("%s, %s, %s", work, moment, name)
                        << QString::fromLatin1(work) << QByteArray(moment) << ending;
            }
        }
    }
    void aSentMessageSurvivesTheEnd()
    {
        QFETCH(QString, work);
        QFETCH(QByteArray, moment);
        QFETCH(Ending, ending);
        const int rounds = roundsPerRow();
        int whole = 0;
        int duringTheWork = 0;
        QStringList failures;
        qint64 longestQuitMs = 0;
        const bool boundedQuit = moment == "pressed" && ending != Ending::sigkill;
        QStringList quits;
        for (int round = 0; round < rounds; ++round) {
            // A quit after the press that takes too long is tried again, up to
            // QuitTime::tries times in all, and fails only if it does each time: a send
            // that holds up the end does so every time, a moment of a disk others
            // keep busy once.
            for (int attempt = 0; attempt < (boundedQuit ? QuitTime::tries : 1); ++attempt) {
                // What a quit with nothing in flight takes here now, ended the same
                // way: the process's own time, its waiting for a processor left out.
                double idleMs = 0;
                if (boundedQuit) {
                    QTemporaryDir idleHome;
                    QVERIFY(idleHome.isValid());
                    QByteArray idleOutput;
                    QuitTime idleQuit;
                    runAndEnd(idleHome.path(), {QStringLiteral("idle"), QString(), QString()}, "started", ending,
                              idleOutput, idleQuit);
                    if (QTest::currentTestFailed())
                        return;
                    idleMs = idleQuit.ownMs();
                }
                QTemporaryDir home;
                QVERIFY(home.isValid());
                QByteArray output;
                QuitTime quit;
                runAndEnd(home.path(), {work, QString::fromLatin1(moment), m_picked.path()}, moment, ending, output,
                          quit);
                if (QTest::currentTestFailed())
                    return;
                longestQuitMs = std::max(longestQuitMs, quit.wallMs);
                const QString problems = sendAsStored(home.path());
                if (!problems.isEmpty()) {
                    failures << QStringLiteral("round %1: %2").arg(round).arg(problems);
                    break;
                }
                if (attempt == 0) {
                    ++whole;
                    duringTheWork += output.contains("ended during the work");
                }
                if (!boundedQuit)
                    break;
                const double quitMs = quit.ownMs();
                quits << QStringLiteral("%1 ms beside %2 ms idle").arg(quitMs, 0, 'f', 0).arg(idleMs, 0, 'f', 0);
                if (quitMs <= pressedQuitFactor * std::max(idleMs, idleQuitFloorMs))
                    break;
                if (attempt == QuitTime::tries - 1)
                    failures << QStringLiteral("round %1: the quit after the press took %2 ms, with nothing in "
                                               "flight %3 ms, each of %4 times")
                                    .arg(round)
                                    .arg(quitMs, 0, 'f', 0)
                                    .arg(idleMs, 0, 'f', 0)
                                    .arg(QuitTime::tries);
            }
        }
        qInfo("longest quit %lld ms; %d of %d ended before the send was saved%s", longestQuitMs, duringTheWork, rounds,
              quits.isEmpty() ? "" : qPrintable(QStringLiteral("; quits ") + quits.join(QStringLiteral(", "))));
        QVERIFY2(whole == rounds && failures.isEmpty(),
                 qPrintable(QStringLiteral("%1 of %2 sends whole; ").arg(whole).arg(rounds)
                            + failures.join(QStringLiteral("; "))));
        // The moments before the commit end before the send is saved, else the
        // row did not try what it is for.
        if ((moment == "reading" || moment == "staging") && ending != Ending::sigkill)
            QVERIFY2(duringTheWork == rounds, qPrintable(QString::number(duringTheWork)));
    }

    void anImportUnderWayIsFinished_data()
    {
        QTest::addColumn<Ending>("ending");
        for (const auto &[name, ending] : endings())
            QTest::addRow("%s", name) << ending;
    }
    // A dictionary import under way is finished before the application ends:
    // all its entries are there at the next start.
    void anImportUnderWayIsFinished()
    {
        QFETCH(Ending, ending);
        constexpr int rows = 100000;
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString path = home.filePath(QStringLiteral("dictionary.csv"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Source,Target,Case Sensitive,Enabled\n");
            for (int i = 0; i < rows; ++i)
                file.write(QByteArray("word ") + QByteArray::number(i) + ",target,0,1\n");
        }
        QByteArray output;
        QuitTime quit;
        runAndEnd(home.path(), {QStringLiteral("import"), QString(), path}, "started", ending, output, quit);
        if (QTest::currentTestFailed())
            return;
        qInfo("quit %lld ms; %s", quit.wallMs, output.trimmed().constData());
        qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
        MemorySecretStore secrets;
        auto store = QuillovaneApp::openStore(&secrets);
        QVERIFY(store);
        const auto entries = (*store)->fetchDictionaryEntries();
        QVERIFY(entries);
        QCOMPARE(entries->size(), rows);
    }

    // With nothing to finish, every way of ending is quick.
    void aQuitWithNothingInFlightIsQuick_data() { anImportUnderWayIsFinished_data(); }
    void aQuitWithNothingInFlightIsQuick()
    {
        QFETCH(Ending, ending);
        for (int round = 0; round < 3; ++round) {
            QTemporaryDir home;
            QVERIFY(home.isValid());
            QByteArray output;
            QuitTime quit;
            runAndEnd(home.path(), {QStringLiteral("idle"), QString(), QString()}, "started", ending, output, quit);
            if (QTest::currentTestFailed())
                return;
            qInfo("quit: %s", qPrintable(quit.figures()));
            QVERIFY2(quit.ownMs() < idleQuitBoundMs, qPrintable(quit.figures()));
        }
    }
};

int main(int argc, char **argv)
{
    if (argc >= 5 && qstrcmp(argv[1], "--run") == 0)
        return runApplication(argc, argv, QString::fromLatin1(argv[2]), QString::fromLatin1(argv[3]),
                              QString::fromLocal8Bit(argv[4]));
    QApplication app(argc, argv);
    TestQuitDuringSend test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestQuitDuringSend.moc"
