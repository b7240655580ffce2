#include "DesktopSession.h"

#include "app/AppDelegate.h"
#include "app/QuillovaneApp.h"
#include "app/TrayIcon.h"
#include "model/AttachmentFileStore.h"
#include "model/SecretStore.h"
#include "model/Store.h"
#include "notes/AttachmentStaging.h"
#include "notes/ChattingInputViewModel.h"
#include "notes/ContentViewModel.h"
#include "voice/DictionaryViewModel.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int rounds = 10;
constexpr qsizetype bigFile = 60 * 1024 * 1024;
// A quit with nothing to finish ends as fast as a person expects a window to go.
constexpr qint64 idleQuitBoundMs = 300;
const QString sentText = QStringLiteral("the plan, two sketches and the recording");

enum class Ending { sigterm, sigint, sighup, trayQuit };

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

SelectedMediaItem media(SelectedMediaItem::Kind kind, const QString &name, const QByteArray &bytes)
{
    SelectedMediaItem item;
    item.kind = kind;
    item.filename = name;
    item.contentType = kind == SelectedMediaItem::Kind::image ? QStringLiteral("image/jpeg")
                                                              : QStringLiteral("application/octet-stream");
    item.fullData = bytes;
    return item;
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

// The application as the executable runs it, without a window: the signals
// end its event loop, the tray's Quit is pressed when a line comes on standard
// input, and after the loop it shuts down as the executable does.
int runApplication(int argc, char **argv, const QString &work, const QString &importPath)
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
    QObject::connect(&input, &QSocketNotifier::activated, &input, [&tray, &input] {
        input.setEnabled(false);
        if (auto *quit = tray.popover()->findChild<QToolButton *>(QStringLiteral("quitButton")))
            quit->click();
    });

    if (work == QLatin1String("send")) {
        ChattingInputViewModel &composer = app.chattingInputViewModel();
        composer.setMessageText(sentText);
        composer.setSelectedMediaItems({media(SelectedMediaItem::Kind::image, QStringLiteral("a.jpg"), picture(0)),
                                        media(SelectedMediaItem::Kind::image, QStringLiteral("b.jpg"), picture(1)),
                                        media(SelectedMediaItem::Kind::file, QStringLiteral("talk.wav"), bigFileBytes())});
        composer.sendMessage(std::nullopt, false);
        if (!composer.messageText().isEmpty())
            return 3;
    } else if (work == QLatin1String("import")) {
        if (!app.dictionaryViewModel().importFile(importPath))
            return 3;
    }
    say("started\n");
    const int status = QApplication::exec();
    // Whether the event loop ended before the work did: the send not saved yet,
    // the import still reading.
    const bool underWay = work == QLatin1String("send") ? app.contentViewModel().allNotes().isEmpty()
                                                        : app.dictionaryViewModel().importing();
    say(underWay ? "ended during the work\n" : "ended after the work\n");
    app.shutdown();
    return status;
}

} // namespace

// However a person's session ends the application (a logout's SIGTERM, Ctrl+C,
// a closed terminal, the tray's Quit), a send the composer already shows as
// sent is in the store at the next start, whole, and so is a dictionary import
// under way; a quit with nothing to finish is quick.
class TestQuitDuringSend : public QObject
{
    Q_OBJECT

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
        }
    }

    // What the next start finds: the send's three notes, each attachment's file
    // where its record says and as it was sent, and no staged files left.
    static QString sendAsStored(const QString &home, const QByteArray &big)
    {
        qputenv("XDG_DATA_HOME", home.toLocal8Bit());
        MemorySecretStore secrets;
        auto store = QuillovaneApp::openStore(&secrets);
        if (!store)
            return store.error();
        QSettings defaults(QDir(home).filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        QuillovaneApp app(std::move(*store), &defaults);
        const auto notes = app.store().fetchNotes();
        if (!notes)
            return notes.error().description();
        QStringList problems;
        int images = 0;
        int files = 0;
        int texts = 0;
        for (const Note &note : *notes) {
            for (const NoteAttachment &attachment : note.attachments) {
                const auto path = AttachmentFileStore::absolutePath(attachment.originalRelativePath);
                QFile file(path.value_or(QString()));
                const QByteArray expected = attachment.filename == QLatin1String("a.jpg") ? picture(0)
                    : attachment.filename == QLatin1String("b.jpg")                       ? picture(1)
                                                                                          : big;
                if (!file.open(QIODevice::ReadOnly) || file.readAll() != expected)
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

    // Starts the application in `home` on `work`, ends it as `ending` does as
    // soon as the work is under way, and waits for it to end by itself.
    static void runAndEnd(const QString &home, const QStringList &work, Ending ending, QByteArray &output, qint64 &quitMs)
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
        while (!before.contains("started\n")) {
            QVERIFY2(child.waitForReadyRead(20000), child.readAllStandardError().constData());
            before += child.readAllStandardOutput();
        }
        QElapsedTimer quitting;
        quitting.start();
        end(child, ending);
        QVERIFY2(child.waitForFinished(60000), "the application did not end");
        quitMs = quitting.elapsed();
        output = child.readAllStandardOutput();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAllStandardError().constData());
    }

    static QList<std::pair<const char *, Ending>> endings()
    {
        return {{"SIGTERM", Ending::sigterm},
                {"SIGINT", Ending::sigint},
                {"SIGHUP", Ending::sighup},
                {"tray Quit", Ending::trayQuit}};
    }

private slots:
    void aSentMessageSurvivesTheEnd_data()
    {
        QTest::addColumn<Ending>("ending");
        for (const auto &[name, ending] : endings())
            QTest::addRow("%s", name) << ending;
    }
    void aSentMessageSurvivesTheEnd()
    {
        QFETCH(Ending, ending);
        int whole = 0;
        int duringTheWork = 0;
        QStringList failures;
        qint64 longestQuitMs = 0;
        for (int round = 0; round < rounds; ++round) {
            QTemporaryDir home;
            QVERIFY(home.isValid());
            QByteArray output;
            qint64 quitMs = 0;
            runAndEnd(home.path(), {QStringLiteral("send")}, ending, output, quitMs);
            if (QTest::currentTestFailed())
                return;
            longestQuitMs = std::max(longestQuitMs, quitMs);
            duringTheWork += output.contains("ended during the work");
            const QString problems = sendAsStored(home.path(), m_bigFile);
            if (problems.isEmpty())
                ++whole;
            else
                failures << QStringLiteral("round %1: %2").arg(round).arg(problems);
        }
        qInfo("longest quit %lld ms; %d of %d ended before the send was saved", longestQuitMs, duringTheWork, rounds);
        QVERIFY2(whole == rounds,
                 qPrintable(QStringLiteral("%1 of %2 sends whole; ").arg(whole).arg(rounds)
                            + failures.join(QStringLiteral("; "))));
        // Otherwise the rounds did not try what they are for.
        QVERIFY2(duringTheWork * 2 >= rounds, qPrintable(QString::number(duringTheWork)));
    }

    // A dictionary import under way is finished before the application ends:
    // all its entries are there at the next start.
    void anImportUnderWayIsFinished_data() { aSentMessageSurvivesTheEnd_data(); }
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
        qint64 quitMs = 0;
        runAndEnd(home.path(), {QStringLiteral("import"), path}, ending, output, quitMs);
        if (QTest::currentTestFailed())
            return;
        qInfo("quit %lld ms; %s", quitMs, output.trimmed().constData());
        qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
        MemorySecretStore secrets;
        auto store = QuillovaneApp::openStore(&secrets);
        QVERIFY(store);
        const auto entries = (*store)->fetchDictionaryEntries();
        QVERIFY(entries);
        QCOMPARE(entries->size(), rows);
    }

    // With nothing to finish, every way of ending is quick.
    void aQuitWithNothingInFlightIsQuick_data() { aSentMessageSurvivesTheEnd_data(); }
    void aQuitWithNothingInFlightIsQuick()
    {
        QFETCH(Ending, ending);
        for (int round = 0; round < 3; ++round) {
            QTemporaryDir home;
            QVERIFY(home.isValid());
            QByteArray output;
            qint64 quitMs = 0;
            runAndEnd(home.path(), {QStringLiteral("idle")}, ending, output, quitMs);
            if (QTest::currentTestFailed())
                return;
            qInfo("quit %lld ms", quitMs);
            QVERIFY2(quitMs < idleQuitBoundMs, qPrintable(QStringLiteral("%1 ms").arg(quitMs)));
        }
    }
};

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--run") == 0)
        return runApplication(argc, argv, QString::fromLatin1(argv[2]),
                              argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());
    QApplication app(argc, argv);
    TestQuitDuringSend test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestQuitDuringSend.moc"
