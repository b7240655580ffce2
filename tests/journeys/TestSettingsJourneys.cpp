#include "DesktopSession.h"
#include "Journey.h"

#include "ai/LocalRequestTimeout.h"
#include "model/Store.h"
#include "ProviderReplies.h"
#include "TestHttpServer.h"
#include "TinyModelGenerator.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

// On failure the accessibility tree and the screen are kept beside the screenshots.
#define VERIFY_ON_SCREEN(statement)                                                                                    \
    do {                                                                                                               \
        if (!(statement))                                                                                              \
            QVERIFY2(false, qPrintable(QStringLiteral(#statement) + QStringLiteral(" failed, ") + dumped()));          \
    } while (false)

// More of the real application on a desktop of the test's own: the settings
// window, prompt commands in a category, and an AI server that never answers.
// Each journey starts on a fresh home, ends with a screenshot, and leaves its
// screenshots and the application's console in the output folder.
class TestSettingsJourneys : public QObject
{
    Q_OBJECT

    DesktopSession m_desktop;
    Journey m_journey{m_desktop};
    AppRun *m_app = nullptr; // the running application, for a failure's report

    bool waitFor(const std::function<bool()> &condition, int timeoutMs) const
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            QTest::qWait(100);
        }
        return true;
    }

    // What the accessibility bus shows, kept beside the screenshots (too long for a message).
    QString dumped() const
    {
        const QString path = m_journey.outputFile(QStringLiteral("accessibles"), QStringLiteral(".txt"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(m_desktop.dumpAccessibles().toUtf8());
        m_journey.shoot(QStringLiteral("failure"));
        if (m_app)
            m_journey.keepLog(*m_app, QStringLiteral("failure"));
        return QStringLiteral("see ") + path;
    }

    bool waitForWindow(const QString &title, bool shown = true, int timeoutMs = 10000) const
    {
        return waitFor([&] { return m_desktop.visibleWindows(title).isEmpty() != shown; }, timeoutMs);
    }

    // Closes the application's message box with this text by its OK button.
    bool confirmAlert(const QString &text, const QString &title)
    {
        if (!m_desktop.waitUntilShown(text, 30000))
            return false;
        m_desktop.focusWindow(QLatin1Char('^') + title + QLatin1Char('$'));
        return m_desktop.click(QStringLiteral("OK"), QStringLiteral("push button"))
            && waitForWindow(QLatin1Char('^') + title + QLatin1Char('$'), false);
    }

    // The mean brightness (0-255) of a patch of the screen.
    int brightness(const QRect &area) const
    {
        const QImage image = m_desktop.grab(area);
        if (image.isNull())
            return -1;
        qint64 sum = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                sum += qGray(image.pixel(x, y));
        }
        return int(sum / (qint64(image.width()) * image.height()));
    }

    // The brightest pixel (0-255) of a patch: a light symbol on a dark button.
    int brightest(const QRect &area) const
    {
        const QImage image = m_desktop.grab(area);
        int most = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                most = std::max(most, qGray(image.pixel(x, y)));
        }
        return most;
    }

    static int changedPixels(const QImage &before, const QImage &after)
    {
        if (before.size() != after.size())
            return std::numeric_limits<int>::max();
        int changed = 0;
        for (int y = 0; y < before.height(); ++y) {
            for (int x = 0; x < before.width(); ++x) {
                const QRgb a = before.pixel(x, y);
                const QRgb b = after.pixel(x, y);
                if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 90)
                    ++changed;
            }
        }
        return changed;
    }

    // How long typed text takes to show in `area`; -1 when it did not show in 10 s.
    // More pixels must change than a blinking caret changes.
    qint64 msUntilTypedTextShows(const QRect &area, const QString &text) const
    {
        const QImage before = m_desktop.grab(area);
        QElapsedTimer timer;
        timer.start();
        m_desktop.type(text);
        while (timer.elapsed() < 10000) {
            if (changedPixels(before, m_desktop.grab(area)) > 150)
                return timer.elapsed();
        }
        return -1;
    }

    // A category saved in an earlier session, and the AI service at `baseUrl`.
    QUuid seedCategoryAndService(const QString &name, const QString &baseUrl) const
    {
        if (!m_journey.seedOllamaService(baseUrl))
            return {};
        auto store = m_journey.openStore();
        const Category category(name, QStringLiteral("#3b82f6"));
        if (!store || !store->insert(category))
            return {};
        return category.id;
    }

    QList<Note> notesOf(const QUuid &categoryId) const
    {
        auto store = m_journey.openStore();
        if (!store)
            return {};
        const auto notes = store->fetchNotes();
        QList<Note> kept;
        for (const Note &note : notes.value_or(QList<Note>())) {
            if (note.categoryId == categoryId)
                kept << note;
        }
        std::sort(kept.begin(), kept.end(), [](const Note &a, const Note &b) { return a.timestamp < b.timestamp; });
        return kept;
    }

    // The download button of the model's row: the row's buttons all have the same
    // name, and the row's button sits a little under the model's name.
    std::optional<QRect> downloadButtonOf(const QString &modelName, const QString &buttonName) const
    {
        const auto label = m_desktop.find(modelName, QStringLiteral("label"));
        if (!label)
            return std::nullopt;
        for (const QRect &button : m_desktop.findAll(buttonName, QStringLiteral("push button"))) {
            if (button.top() >= label->top() && button.top() - label->top() < 70)
                return button;
        }
        return std::nullopt;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_journey.prepareOutput(QStringLiteral("TestSettingsJourneys")));
        const QString skipReason = m_desktop.start();
        if (!skipReason.isEmpty())
            QSKIP(qPrintable(skipReason));
    }

    void cleanupTestCase() { m_desktop.stop(); }

    void init() { QVERIFY(m_journey.freshHome()); }

    void promptCommandRepliesInTheCategory()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        server.setReply(
            "/api/generate",
            CannedReply::json(ProviderReplies::ollamaGenerateReply(QStringLiteral("Quills are cut feathers."))));
        const QUuid categoryId = seedCategoryAndService(QStringLiteral("Reading"), server.baseUrl());
        QVERIFY(!categoryId.isNull());

        AppRun app(m_desktop, m_journey.home(), m_journey.outputFile(QStringLiteral("app"), QStringLiteral(".log")));
        m_app = &app;
        const auto forget = qScopeGuard([this] { m_app = nullptr; });
        QVERIFY2(m_journey.launch(app), app.output().constData());
        VERIFY_ON_SCREEN(m_desktop.click(QStringLiteral("Reading")));
        QVERIFY(m_desktop.click(QStringLiteral("Message")));
        m_desktop.type(QStringLiteral("/"));
        VERIFY_ON_SCREEN(waitFor([&] { return m_desktop.find(QStringLiteral("Prompts")).has_value(); }, 10000));
        m_journey.shoot(QStringLiteral("menu"));
        // The highlight starts on the first prompt: down twice and back up once is the second.
        m_desktop.key(QStringLiteral("Down"));
        m_desktop.key(QStringLiteral("Down"));
        m_desktop.key(QStringLiteral("Up"));
        m_desktop.key(QStringLiteral("Return"));
        QVERIFY(waitFor([&] { return !m_desktop.find(QStringLiteral("Prompts")).has_value(); }, 10000));
        m_desktop.type(QStringLiteral("a quill is a pen made from a feather"));
        m_journey.shoot(QStringLiteral("command"));
        m_desktop.key(QStringLiteral("Return"));

        QVERIFY(server.waitForRequests(1, 20000));
        VERIFY_ON_SCREEN(m_desktop.waitUntilShown(QStringLiteral("Quills are cut feathers.")));
        const auto command = m_desktop.findContaining(QStringLiteral("a quill is a pen made from a feather"));
        const auto reply = m_desktop.findContaining(QStringLiteral("Quills are cut feathers."));
        QVERIFY(command && reply);
        QVERIFY2(reply->top() > command->top(), "the reply shows under the command");
        m_journey.shoot(QStringLiteral("reply"));

        // Nothing more goes out once the reply is in.
        QTest::qWait(1000);
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest request = server.lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/api/generate"));
        QJsonParseError parseError;
        const QJsonDocument body = QJsonDocument::fromJson(request.body, &parseError);
        QVERIFY2(parseError.error == QJsonParseError::NoError && body.isObject(), request.body.constData());
        QStringList keys = body.object().keys();
        keys.sort();
        QCOMPARE(keys, (QStringList{"model", "prompt", "stream"}));
        QCOMPARE(body[QStringLiteral("model")].toString(), QStringLiteral("llama3"));
        QVERIFY(body[QStringLiteral("stream")] == QJsonValue(false));
        const QString prompt = body[QStringLiteral("prompt")].toString();
        // The second prompt of the menu is the bullet-point summary.
        QVERIFY2(prompt.contains(QStringLiteral("key points")), qPrintable(prompt));
        QVERIFY2(prompt.contains(QStringLiteral("a quill is a pen made from a feather")), qPrintable(prompt));

        QVERIFY(app.terminate());

        const QList<Note> notes = notesOf(categoryId);
        QCOMPARE(notes.size(), 2);
        QCOMPARE(notes.at(0).content, QStringLiteral("/[Bullet Points Summary] a quill is a pen made from a feather"));
        QVERIFY(!notes.at(0).isResponse.value_or(false));
        QCOMPARE(notes.at(1).content, QStringLiteral("Quills are cut feathers."));
        QCOMPARE(notes.at(1).isResponse, std::optional<bool>(true));
        QVERIFY(notes.at(0).promptId.has_value());
        QCOMPARE(notes.at(1).promptId, notes.at(0).promptId);
    }

    void settingsChangeThemeDictionaryAndModels()
    {
        // The model hub is the local server, and the user once chose Whisper tiny.
        TestHttpServer hub;
        QVERIFY(hub.start());
        {
            QSettings settings(m_journey.settingsPath(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("modelHubBaseURL"), hub.baseUrl());
            settings.setValue(QStringLiteral("defaultTranscribeModelID"), QStringLiteral("whisper-tiny"));
        }
        // Whisper files are checked against pinned digests: a file made up here is refused.
        CannedReply madeUp = CannedReply::text(QByteArray(2 * 1024 * 1024, 'w'), "application/octet-stream");
        madeUp.pieces = 40;
        madeUp.pieceIntervalMs = 100;
        hub.setReply("/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin", madeUp);
        // The Parakeet file's digest is what the hub lists for it.
        QTemporaryDir scratch;
        const QString parakeetPath = scratch.filePath(QStringLiteral("parakeet.bin"));
        QVERIFY(TinyModelGenerator::writeParakeet(parakeetPath));
        QFile parakeetFile(parakeetPath);
        QVERIFY(parakeetFile.open(QIODevice::ReadOnly));
        const QByteArray parakeet = parakeetFile.readAll();
        const QJsonArray listing{QJsonObject{
            {QStringLiteral("path"), QStringLiteral("parakeet-tdt-0.6b-v3-f16.bin")},
            {QStringLiteral("lfs"),
             QJsonObject{{QStringLiteral("oid"),
                          QString::fromLatin1(QCryptographicHash::hash(parakeet, QCryptographicHash::Sha256).toHex())},
                         {QStringLiteral("size"), parakeet.size()}}}}};
        hub.setReply("/api/models/ggml-org/parakeet-GGUF/tree/main", CannedReply::json(QJsonDocument(listing).toJson()));
        CannedReply parakeetReply = CannedReply::text(parakeet, "application/octet-stream");
        parakeetReply.pieces = 40;
        parakeetReply.pieceIntervalMs = 100;
        hub.setReply("/ggml-org/parakeet-GGUF/resolve/main/parakeet-tdt-0.6b-v3-f16.bin", parakeetReply);

        AppRun app(m_desktop, m_journey.home(), m_journey.outputFile(QStringLiteral("app"), QStringLiteral(".log")));
        m_app = &app;
        const auto forget = qScopeGuard([this] { m_app = nullptr; });
        QVERIFY2(m_journey.launch(app), app.output().constData());

        // Theme: the main window turns dark.
        const auto window = m_desktop.windowGeometry(QStringLiteral("Quillovane$"));
        QVERIFY(window);
        const QRect patch(window->right() - 40, window->bottom() - 40, 20, 20);
        // The window shows before it is painted the first time.
        QVERIFY2(waitFor([&] { return brightness(patch) > 160; }, 10000), qPrintable(QString::number(brightness(patch))));
        VERIFY_ON_SCREEN(m_desktop.click(QStringLiteral("Settings"), QStringLiteral("push button")));
        QVERIFY(m_desktop.focusWindow(QStringLiteral("^Settings$")));
        // Qt's combo box names itself by its current text on the accessibility bus.
        VERIFY_ON_SCREEN(m_desktop.click(QStringLiteral("System"), QStringLiteral("combo box")));
        QTest::qWait(500);
        // The list opens on the current "System": "Dark" is two below.
        m_desktop.key(QStringLiteral("Down"));
        m_desktop.key(QStringLiteral("Down"));
        m_desktop.key(QStringLiteral("Return"));
        const bool darkened = waitFor([&] { return brightness(patch) < 90; }, 10000);
        m_journey.shoot(QStringLiteral("dark"));
        QVERIFY2(darkened, qPrintable(QString::number(brightness(patch))));
        // The voice button's symbol is redrawn light.
        const auto voiceButton = m_desktop.find(QStringLiteral("Start voice recording"), QStringLiteral("push button"));
        QVERIFY(voiceButton);
        QVERIFY2(brightest(*voiceButton) > 150, qPrintable(QString::number(brightest(*voiceButton))));
        // So does the settings window, its page list too.
        const auto settingsWindow = m_desktop.windowGeometry(QStringLiteral("^Settings$"));
        QVERIFY(settingsWindow);
        const QRect listPatch(settingsWindow->left() + 20, settingsWindow->bottom() - 60, 20, 20);
        QVERIFY2(brightness(listPatch) < 90, qPrintable(QString::number(brightness(listPatch))));

        // Dictionary: a file in a loose form comes in, the export is the canonical form.
        const QString imported = scratch.filePath(QStringLiteral("words.csv"));
        const QString exported = scratch.filePath(QStringLiteral("exported.csv"));
        {
            QFile file(imported);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("\xEF\xBB\xBFSource,Target,Case Sensitive,Enabled\r\n"
                       "quilvane, Quillovane ,true,TRUE\r\n"
                       "\"pen, quill\",\"a \"\"quill\"\"\",0,1\r\n"
                       "\r\n"
                       " teh ,the,false,0\r\n");
        }
        const QByteArray canonical = "Source,Target,Case Sensitive,Enabled\n"
                                     "quilvane,Quillovane,1,1\n"
                                     "\"pen, quill\",\"a \"\"quill\"\"\",0,1\n"
                                     "teh,the,0,0\n";
        VERIFY_ON_SCREEN(m_desktop.click(QStringLiteral("Dictionary")));
        VERIFY_ON_SCREEN(m_desktop.click(QStringLiteral("Import"), QStringLiteral("push button")));
        QVERIFY(m_desktop.focusWindow(QStringLiteral("^Select a dictionary CSV file to import$")));
        QTest::qWait(500);
        m_desktop.type(imported);
        m_desktop.key(QStringLiteral("Return"));
        VERIFY_ON_SCREEN(confirmAlert(QStringLiteral("Successfully imported 3 entries"), QStringLiteral("Dictionary")));
        QVERIFY(m_desktop.waitUntilShown(QStringLiteral("quilvane")));
        m_journey.shoot(QStringLiteral("dictionary"));
        QVERIFY(m_desktop.focusWindow(QStringLiteral("^Settings$")));
        QVERIFY(m_desktop.click(QStringLiteral("Export"), QStringLiteral("push button")));
        QVERIFY(m_desktop.focusWindow(QStringLiteral("^Export dictionary to CSV file$")));
        QTest::qWait(500);
        m_desktop.key(QStringLiteral("ctrl+a"));
        m_desktop.type(exported);
        m_desktop.key(QStringLiteral("Return"));
        VERIFY_ON_SCREEN(confirmAlert(QStringLiteral("Successfully exported 3 entries"), QStringLiteral("Dictionary")));
        QFile written(exported);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), canonical);

        // Transcribe models: the made-up Whisper file is refused, Parakeet comes down whole.
        QVERIFY(m_desktop.focusWindow(QStringLiteral("^Settings$")));
        VERIFY_ON_SCREEN(m_desktop.click(QStringLiteral("Transcribe Models")));
        QTest::qWait(1000);
        m_journey.shoot(QStringLiteral("models"));
        VERIFY_ON_SCREEN(m_desktop.click(QStringLiteral("Whisper"), QStringLiteral("check box")));
        auto tinyDownload = std::optional<QRect>();
        VERIFY_ON_SCREEN(waitFor(
            [&] {
                return (tinyDownload = downloadButtonOf(QStringLiteral("Whisper Tiny"), QStringLiteral("Download model")))
                    .has_value();
            },
            10000));
        m_desktop.clickAt(tinyDownload->center());
        QVERIFY(waitFor([&] { return !hub.requests().isEmpty(); }, 10000));
        QTest::qWait(1500);
        m_journey.shoot(QStringLiteral("whisper-progress"));
        VERIFY_ON_SCREEN(confirmAlert(QStringLiteral("Downloaded assets could not be validated. Try again."),
                                      QStringLiteral("Model Manager")));
        m_journey.shoot(QStringLiteral("whisper-refused"));
        QVERIFY(downloadButtonOf(QStringLiteral("Whisper Tiny"), QStringLiteral("Download model")).has_value());

        QVERIFY(m_desktop.focusWindow(QStringLiteral("^Settings$")));
        QVERIFY(m_desktop.click(QStringLiteral("Parakeet"), QStringLiteral("check box")));
        auto parakeetDownload = std::optional<QRect>();
        VERIFY_ON_SCREEN(waitFor(
            [&] {
                return (parakeetDownload = downloadButtonOf(QStringLiteral("Parakeet v3"),
                                                            QStringLiteral("Download model")))
                    .has_value();
            },
            10000));
        m_desktop.clickAt(parakeetDownload->center());
        QTest::qWait(1500);
        m_journey.shoot(QStringLiteral("parakeet-progress"));
        if (!waitFor(
                [&] {
                    return downloadButtonOf(QStringLiteral("Parakeet v3"), QStringLiteral("Remove download")).has_value();
                },
                30000)) {
            QStringList seen;
            for (const RecordedRequest &request : hub.requests())
                seen << QString::fromLatin1(request.method + ' ' + request.path);
            for (QDirIterator it(m_journey.home() + QStringLiteral("/data"), QDir::Files, QDirIterator::Subdirectories);
                 it.hasNext();) {
                const QString file = it.next();
                seen << file + QLatin1Char(' ') + QString::number(QFileInfo(file).size());
            }
            seen << QString::number(parakeet.size());
            QVERIFY2(false, qPrintable(seen.join(QLatin1Char('\n')) + dumped()));
        }
        VERIFY_ON_SCREEN(m_desktop.click(QStringLiteral("Set Default Parakeet v3")));
        QVERIFY(waitFor([&] { return !m_desktop.find(QStringLiteral("Set Default Parakeet v3")).has_value(); }, 10000));
        m_journey.shoot(QStringLiteral("parakeet-default"));

        QVERIFY(app.terminate());

        auto store = m_journey.openStore();
        QVERIFY(store);
        const auto settings = store->fetchSettings();
        QVERIFY(settings && settings->size() == 1);
        QCOMPARE(settings->first().themeRawValue, QStringLiteral("dark"));
        const QString models = m_journey.home() + QStringLiteral("/data/Quillovane/models");
        // Nothing of the refused file is left: only the Parakeet model and its digest record.
        QStringList files;
        for (QDirIterator it(models, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            files << QDir(models).relativeFilePath(it.next());
        files.sort();
        QCOMPARE(files,
                 (QStringList{"parakeet/v3/parakeet-tdt-0.6b-v3-f16.bin",
                              "parakeet/v3/parakeet-tdt-0.6b-v3-f16.bin.sha256"}));
        QFile downloaded(models + QStringLiteral("/parakeet/v3/parakeet-tdt-0.6b-v3-f16.bin"));
        QVERIFY(downloaded.open(QIODevice::ReadOnly));
        QVERIFY(downloaded.readAll() == parakeet);
        QSettings after(m_journey.settingsPath(), QSettings::IniFormat);
        QCOMPARE(after.value(QStringLiteral("defaultTranscribeModelID")).toString(), QStringLiteral("parakeet-v3"));
    }

    // A local AI service has minutes to answer; this run shortens the time-out to
    // seconds through the value made for tests, and the whole wait is spent typing
    // into the composer.
    void stalledAIServerTimesOutWhileTheWindowResponds()
    {
        constexpr int timeoutSeconds = 8;
        TestHttpServer server;
        QVERIFY(server.start());
        server.setReply("/api/generate", CannedReply::misbehave(CannedReply::Behaviour::stall));
        const QUuid categoryId = seedCategoryAndService(QStringLiteral("Drafts"), server.baseUrl());
        QVERIFY(!categoryId.isNull());

        AppRun app(m_desktop, m_journey.home(), m_journey.outputFile(QStringLiteral("app"), QStringLiteral(".log")));
        QProcessEnvironment env = app.process().processEnvironment();
        env.insert(QLatin1String(localRequestTimeoutVariable), QString::number(timeoutSeconds));
        app.process().setProcessEnvironment(env);
        m_app = &app;
        const auto forget = qScopeGuard([this] { m_app = nullptr; });
        QVERIFY2(m_journey.launch(app), app.output().constData());
        VERIFY_ON_SCREEN(m_desktop.click(QStringLiteral("Drafts")));
        QVERIFY(m_desktop.click(QStringLiteral("Message")));
        m_desktop.type(QStringLiteral("/"));
        QVERIFY(waitFor([&] { return m_desktop.find(QStringLiteral("Prompts")).has_value(); }, 10000));
        m_desktop.key(QStringLiteral("Return"));
        QVERIFY(waitFor([&] { return !m_desktop.find(QStringLiteral("Prompts")).has_value(); }, 10000));
        m_desktop.type(QStringLiteral("the server will not answer this"));
        m_desktop.key(QStringLiteral("Return"));
        QVERIFY(server.waitForRequests(1, 20000));
        QElapsedTimer waited;
        waited.start();

        const auto composer = m_desktop.find(QStringLiteral("Message"), QStringLiteral("text"));
        VERIFY_ON_SCREEN(composer);
        QList<qint64> delays;
        while (!m_desktop.findContaining(QStringLiteral("The request timed out.")).has_value()) {
            QVERIFY2(waited.elapsed() < (timeoutSeconds + 7) * 1000, "no time-out shown");
            const qint64 delay = msUntilTypedTextShows(*composer, QStringLiteral("MMMMMMMM"));
            delays << delay;
            QVERIFY2(delay >= 0 && delay < 2000, qPrintable(QStringLiteral("typing showed after %1 ms").arg(delay)));
            if (delays.size() == 1)
                m_journey.shoot(QStringLiteral("waiting"));
            m_desktop.key(QStringLiteral("ctrl+a"));
            m_desktop.key(QStringLiteral("BackSpace"));
        }
        const qint64 timedOutAfter = waited.elapsed();
        qInfo() << "typing showed after (ms):" << delays << "time-out after" << timedOutAfter << "ms";
        // The request was waited for, not given up early.
        QVERIFY2(timedOutAfter >= (timeoutSeconds - 1) * 1000, qPrintable(QString::number(timedOutAfter)));
        QVERIFY(delays.size() >= 3);
        m_journey.shoot(QStringLiteral("timed-out"));
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(app.terminate());

        const QList<Note> notes = notesOf(categoryId);
        QCOMPARE(notes.size(), 2);
        QCOMPARE(notes.at(1).content, QStringLiteral("Error: Network Error: The request timed out."));
        QCOMPARE(notes.at(1).isResponse, std::optional<bool>(true));
    }
};

QTEST_GUILESS_MAIN(TestSettingsJourneys)
#include "TestSettingsJourneys.moc"
