#include "JpegProbe.h"
#include "NotesFixture.h"
#include "StdoutCapture.h"
#include "StoreFaults.h"
#include "TestHttpServer.h"
#include "Waiting.h"

#include "ai/AIPromptViewModel.h"
#include "ai/PromptMenuViewModel.h"
#include "model/AttachmentFileStore.h"
#include "model/Store.h"
#include "notes/ChattingInputViewModel.h"
#include "notes/ContentViewModel.h"
#include "notes/LinkPreviewAddress.h"
#include "notes/LinkPreviewUtil.h"
#include "notes/NotePictures.h"
#include "notes/InputModeSettings.h"
#include "notes/LinkPreviewHelpers.h"
#include "notes/NoteWorkQueue.h"
#include "notes/previewhelper/LinkPreviewText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSettings>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <QtTest>

#include <thread>

using namespace std::chrono_literals;

namespace {

// The settings as the composer sees them, without the application around them.
class FakeInputModeSettings : public InputModeSettings
{
public:
    InputMode saved = InputMode::note;
    std::optional<InputMode> forced;
    int saves = 0;

    InputMode inputMode() const override { return saved; }
    void setInputMode(InputMode mode) override
    {
        saved = mode;
        ++saves;
    }
    std::optional<InputMode> forcedInputMode() const override { return forced; }
    void applyForcedInputMode(std::optional<InputMode> mode) override { forced = mode; }
};

// Makes the store refuse new notes of one type only, so that a send can fail
// halfway through.
void refuseNotesOfType(const QString &storePath, const QString &type)
{
    QVERIFY(runOnStoreFile(storePath,
                           {QStringLiteral("CREATE TRIGGER \"refuse%1\" BEFORE INSERT ON \"Note\" "
                                           "WHEN NEW.\"type\" = '%1' "
                                           "BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                                .arg(type)}));
}

SelectedMediaItem imageItem(const QString &name, bool withPreview = true)
{
    SelectedMediaItem item;
    item.kind = SelectedMediaItem::Kind::image;
    item.filename = name;
    item.contentType = QStringLiteral("image/jpeg");
    item.fullData = JpegProbe::picture(64, 48, "JPEG");
    if (withPreview)
        item.previewData = JpegProbe::picture(32, 24, "JPEG");
    return item;
}

SelectedMediaItem fileItem(const QString &name, const QByteArray &bytes,
                           std::optional<QString> contentType = QStringLiteral("text/plain"))
{
    SelectedMediaItem item;
    item.kind = SelectedMediaItem::Kind::file;
    item.filename = name;
    item.contentType = std::move(contentType);
    item.fullData = bytes;
    return item;
}

// Far past what the deepest hostile page takes to parse on a machine whose every
// core is busy.
constexpr std::chrono::seconds hostilePageTimeout{120};

// Lets the note work queue and the replies it posts back run to the end.
void settleBackgroundWork()
{
    for (int i = 0; i < 3; ++i) {
        NoteWorkQueue::pool()->waitForDone();
        QTest::qWait(20);
    }
}

} // namespace

// A page served from a thread of its own, so that previews come back while
// this thread takes only posted events: their saves, which wait for a turn of
// the event loop, then wait.
class PageServerThread : public QThread
{
public:
    explicit PageServerThread(const QByteArray &title)
        : m_title(title)
    {
        start();
        m_ready.acquire();
    }
    ~PageServerThread() override
    {
        quit();
        wait();
    }
    QUrl url(int n) const { return QUrl(m_base + QStringLiteral("?n=%1").arg(n)); }

protected:
    void run() override
    {
        TestHttpServer server;
        if (server.start()) {
            server.setReply("/page", CannedReply::text("<title>" + m_title + "</title>", "text/html"));
            m_base = server.url(QStringLiteral("/page")).toString();
        }
        m_ready.release();
        exec();
    }

private:
    QByteArray m_title;
    QString m_base;
    QSemaphore m_ready;
};

// Takes posted events only, until `done` holds: no timer fires meanwhile.
template <typename Done>
bool postedEventsUntil(Done &&done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 20000)
            return false;
        QCoreApplication::sendPostedEvents();
        QThread::yieldCurrentThread();
    }
    return true;
}

class TestChattingInputViewModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<NotesFixture> m_fixture;
    std::unique_ptr<QSettings> m_defaults;
    std::unique_ptr<AIPromptViewModel> m_prompts;
    std::unique_ptr<PromptMenuViewModel> m_menu;
    std::unique_ptr<ContentViewModel> m_timeline;
    std::unique_ptr<FakeInputModeSettings> m_settings;
    std::unique_ptr<ChattingInputViewModel> m_composer;

    Store &store() { return m_fixture->store(); }

    QList<Note> storedNotes()
    {
        auto notes = store().fetchNotes();
        return notes ? *notes : QList<Note>{};
    }

    QList<NoteAttachment> attachmentsOf(const QUuid &noteId)
    {
        auto attachments = store().fetchAttachments(noteId);
        return attachments ? *attachments : QList<NoteAttachment>{};
    }

    Category addCategory(InputMode mode)
    {
        Category category(QStringLiteral("Work"), QStringLiteral("#FF9500"));
        category.inputModeRawValue = toRawValue(mode);
        [&] { QVERIFY(store().insert(category).has_value()); }();
        return category;
    }

    AIPrompt firstPrompt() const { return m_prompts->prompts().value(0); }

    bool folderExists(const Note &note) const
    {
        return QDir(m_fixture->basePath() + QLatin1Char('/') + note.attachmentFolder()).exists();
    }

private slots:
    void initTestCase() { LinkPreviewHelpers::setProgram(QStringLiteral(QUILLOVANE_LINK_PREVIEW_HELPER)); }

    void init()
    {
        m_fixture = std::make_unique<NotesFixture>();
        QVERIFY(m_fixture->isValid());
        m_defaults = std::make_unique<QSettings>(m_fixture->basePath() + QStringLiteral("/defaults.ini"),
                                                 QSettings::IniFormat);
        m_prompts = std::make_unique<AIPromptViewModel>(store(), m_defaults.get());
        QVERIFY(!m_prompts->prompts().isEmpty());
        m_menu = std::make_unique<PromptMenuViewModel>(m_prompts.get());
        m_timeline = std::make_unique<ContentViewModel>(store());
        m_settings = std::make_unique<FakeInputModeSettings>();
        m_composer = std::make_unique<ChattingInputViewModel>(store(), *m_timeline, m_settings.get(), m_prompts.get(),
                                                              nullptr, m_menu.get());
    }

    void cleanup()
    {
        settleBackgroundWork();
        m_composer.reset();
        m_settings.reset();
        m_timeline.reset();
        m_menu.reset();
        m_prompts.reset();
        m_fixture.reset();
    }

    void sendsTypedTextAsOneNote_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("forceNote");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("content");

        QTest::newRow("text trimmed") << " \n hello \n"
                                      << "note" << false << "text"
                                      << "hello";
        QTest::newRow("event lines become open items") << "milk\n\nbread"
                                                       << "event" << false << "event"
                                                       << "[ ] milk\n[ ] bread";
        QTest::newRow("forceNote beats event mode") << "milk\nbread"
                                                    << "event" << true << "text"
                                                    << "milk\nbread";
        QTest::newRow("link") << " https://example.com/a "
                              << "note" << false << "link"
                              << "https://example.com/a";
        QTest::newRow("link in event mode") << "https://example.com/a"
                                            << "event" << false << "link"
                                            << "https://example.com/a";
        QTest::newRow("link with forceNote") << "https://example.com/a"
                                             << "event" << true << "link"
                                             << "https://example.com/a";
        QTest::newRow("blank before a command") << " /[Summary] x"
                                                << "note" << false << "text"
                                                << "/[Summary] x";
    }

    void sendsTypedTextAsOneNote()
    {
        QFETCH(QString, typed);
        QFETCH(QString, mode);
        QFETCH(bool, forceNote);
        QFETCH(QString, type);
        QFETCH(QString, content);
        const Category category = addCategory(InputMode::note);
        m_composer->setSelectedInputMode(*fromRawValue<InputMode>(mode));
        m_menu->handleTextChange(QStringLiteral("/"));
        QVERIFY(m_menu->showPromptMenu());

        m_composer->setMessageText(typed);
        m_composer->sendMessage(category, forceNote);

        const QList<Note> stored = storedNotes();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(toRawValue(stored.first().noteType()), type);
        QCOMPARE(stored.first().content, content);
        QCOMPARE(stored.first().categoryId, std::optional<QUuid>(category.id));
        QCOMPARE(stored.first().isResponse, std::optional<bool>(false));
        QCOMPARE(stored.first().linkURL.has_value(), type == QLatin1String("link"));
        QCOMPARE(m_timeline->allNotes().value(0).id, stored.first().id);
        QCOMPARE(m_composer->messageText(), QString());
        QCOMPARE(m_menu->showPromptMenu(), false);
    }

    void aBlankMessageStaysInTheComposer()
    {
        m_composer->setMessageText(QStringLiteral("  \n\t "));
        m_composer->sendMessage(std::nullopt, false);

        QCOMPARE(storedNotes().size(), 0);
        QCOMPARE(m_composer->messageText(), QStringLiteral("  \n\t "));
    }

    void oneSendMakesImageFileAndTextNotesWithOneTimestamp()
    {
        const Category category = addCategory(InputMode::note);
        m_composer->setMessageText(QStringLiteral("holiday"));
        m_composer->setSelectedMediaItems({imageItem(QStringLiteral("beach.jpg")),
                                           fileItem(QStringLiteral("plan.txt"), "day one"),
                                           imageItem(QStringLiteral("beach.jpg"))});

        m_composer->sendMessage(category, false);
        settleBackgroundWork();

        const QList<Note> timeline = m_timeline->allNotes();
        QCOMPARE(timeline.size(), 3);
        QCOMPARE(timeline.at(0).noteType(), Note::NoteType::text);
        QCOMPARE(timeline.at(1).noteType(), Note::NoteType::file);
        QCOMPARE(timeline.at(2).noteType(), Note::NoteType::image);
        for (const Note &note : timeline) {
            QCOMPARE(note.timestamp, timeline.first().timestamp);
            QCOMPARE(note.categoryId, std::optional<QUuid>(category.id));
        }
        const Note image = timeline.at(2);
        const Note file = timeline.at(1);
        QCOMPARE(image.content, QString());
        QCOMPARE(file.content, QString());
        QCOMPARE(m_composer->selectedMediaItems().size(), 0);

        // Two pictures of one name are told apart by their place in the send.
        const QList<NoteAttachment> pictures = attachmentsOf(image.id);
        QCOMPARE(pictures.size(), 2);
        const QString folder = QStringLiteral("notes/") + uuidText(image.id);
        QStringList originals;
        for (const NoteAttachment &a : pictures) {
            QCOMPARE(a.kind, NoteAttachment::Kind::image);
            QCOMPARE(a.filename, QStringLiteral("beach.jpg"));
            QCOMPARE(a.contentType, std::optional<QString>(QStringLiteral("image/jpeg")));
            QCOMPARE(a.byteCount, qint64(m_fixture->readFile(a.originalRelativePath).size()));
            QVERIFY(a.previewRelativePath.has_value());
            QCOMPARE(JpegProbe::size(m_fixture->readFile(*a.previewRelativePath)), QSize(32, 24));
            originals << a.originalRelativePath;
        }
        originals.sort();
        QCOMPARE(originals,
                 QStringList({folder + QStringLiteral("/original/0-beach.jpg"),
                              folder + QStringLiteral("/original/1-beach.jpg")}));

        const QList<NoteAttachment> files = attachmentsOf(file.id);
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.first().kind, NoteAttachment::Kind::file);
        QCOMPARE(files.first().originalRelativePath,
                 QStringLiteral("notes/") + uuidText(file.id) + QStringLiteral("/original/0-plan.txt"));
        QCOMPARE(files.first().contentType, std::optional<QString>(QStringLiteral("text/plain")));
        QCOMPARE(files.first().byteCount, qint64(7));
        QCOMPARE(files.first().previewRelativePath, std::nullopt);
        QCOMPARE(m_fixture->readFile(files.first().originalRelativePath), QByteArray("day one"));
    }

    void everyFileGetsANoteOfItsOwnUnderItsCleanedName()
    {
        m_composer->setSelectedMediaItems({fileItem(QStringLiteral("a/b:c\td.txt"), "1"),
                                           fileItem(QString(), "2", std::nullopt),
                                           fileItem(QStringLiteral("c.bin"), "3", std::nullopt)});
        m_composer->sendMessage(std::nullopt, false);
        settleBackgroundWork();

        const QList<Note> timeline = m_timeline->allNotes();
        QCOMPARE(timeline.size(), 3);
        const QStringList expectedNames{QStringLiteral("2-c.bin"), QStringLiteral("1-file"),
                                        QStringLiteral("0-a-b-c-d.txt")};
        const QStringList pickedNames{QStringLiteral("c.bin"), QString(), QStringLiteral("a/b:c\td.txt")};
        for (qsizetype i = 0; i < timeline.size(); ++i) {
            const QList<NoteAttachment> records = attachmentsOf(timeline.at(i).id);
            QCOMPARE(records.size(), 1);
            QCOMPARE(records.first().filename, pickedNames.at(i));
            QVERIFY(records.first().originalRelativePath.endsWith(QStringLiteral("/original/") + expectedNames.at(i)));
            const QDir original(m_fixture->basePath() + QLatin1Char('/') + timeline.at(i).attachmentFolder()
                                + QStringLiteral("/original"));
            QCOMPARE(original.entryList(QDir::Files), QStringList{expectedNames.at(i)});
            QCOMPARE(timeline.at(i).categoryId, std::nullopt);
        }
    }

    void aPictureWithoutPreviewHasOnlyItsOriginal()
    {
        m_composer->setSelectedInputMode(InputMode::event);
        m_composer->setSelectedMediaItems({imageItem(QStringLiteral("scan.jpg"), false)});
        m_composer->sendMessage(std::nullopt, false);
        settleBackgroundWork();

        const Note note = m_timeline->allNotes().value(0);
        QCOMPARE(note.noteType(), Note::NoteType::image);
        QCOMPARE(note.content, QString());
        const QList<NoteAttachment> records = attachmentsOf(note.id);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().previewRelativePath, std::nullopt);
        QVERIFY(!QDir(m_fixture->basePath() + QLatin1Char('/') + note.attachmentFolder() + QStringLiteral("/preview"))
                     .exists());
    }

    void aFailedSaveKeepsTheMessageAndLeavesNothingBehind_data()
    {
        QTest::addColumn<QString>("refusedType");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("line");

        QTest::newRow("text note") << "text"
                                   << "hello"
                                   << "Error saving text note: ";
        QTest::newRow("file note") << "file"
                                   << "hello"
                                   << "Error saving file note: ";
        QTest::newRow("image note") << "image"
                                    << "hello"
                                    << "Error saving image note: ";
        QTest::newRow("command note") << "text"
                                      << "/[%1] shorten this"
                                      << "Error saving text note: ";
    }

    void aFailedSaveKeepsTheMessageAndLeavesNothingBehind()
    {
        QFETCH(QString, refusedType);
        QFETCH(QString, typed);
        QFETCH(QString, line);
        const QString message = typed.contains(QStringLiteral("%1")) ? typed.arg(firstPrompt().title) : typed;
        const QList<SelectedMediaItem> media{imageItem(QStringLiteral("a.jpg")), fileItem(QStringLiteral("b.txt"), "b")};
        refuseNotesOfType(m_fixture->storePath(), refusedType);

        StdoutCapture output;
        m_composer->setMessageText(message);
        m_composer->setSelectedMediaItems(media);
        m_composer->sendMessage(std::nullopt, false);
        settleBackgroundWork();

        QVERIFY2(output.text().contains(line), qPrintable(output.text()));
        QCOMPARE(storedNotes().size(), 0);
        QCOMPARE(m_timeline->allNotes().size(), 0);
        QCOMPARE(m_composer->messageText(), message);
        QCOMPARE(m_composer->selectedMediaItems(), media);
        QVERIFY(!QDir(m_fixture->basePath() + QStringLiteral("/notes")).exists()
                || QDir(m_fixture->basePath() + QStringLiteral("/notes")).isEmpty());
    }

    void aPromptCommandKeepsItsAttachmentsAsNotes()
    {
        const AIPrompt prompt = firstPrompt();
        m_composer->setMessageText(QStringLiteral("/[") + prompt.title.toUpper() + QStringLiteral("]  shorten this "));
        m_composer->setSelectedMediaItems({imageItem(QStringLiteral("a.jpg")), fileItem(QStringLiteral("b.txt"), "b")});

        m_composer->sendMessage(std::nullopt, false);
        settleBackgroundWork();

        const QList<Note> timeline = m_timeline->allNotes();
        QCOMPARE(timeline.size(), 3);
        QCOMPARE(timeline.at(0).content, QStringLiteral("/[") + prompt.title + QStringLiteral("] shorten this"));
        QCOMPARE(timeline.at(0).promptId, std::optional<QUuid>(prompt.id));
        QCOMPARE(timeline.at(1).noteType(), Note::NoteType::file);
        QCOMPARE(timeline.at(2).noteType(), Note::NoteType::image);
        QCOMPARE(timeline.at(1).timestamp, timeline.at(0).timestamp);
        QCOMPARE(attachmentsOf(timeline.at(1).id).size(), 1);
        QCOMPARE(attachmentsOf(timeline.at(2).id).size(), 1);
        QCOMPARE(m_composer->messageText(), QString());
        QCOMPARE(m_composer->selectedMediaItems().size(), 0);
    }

    void attachmentsOfANoteDeletedMeanwhileAreNotKept()
    {
        m_composer->setSelectedMediaItems({imageItem(QStringLiteral("a.jpg")), fileItem(QStringLiteral("b.txt"), "b")});
        m_composer->sendMessage(std::nullopt, false);
        const QList<Note> sent = m_timeline->allNotes();
        QCOMPARE(sent.size(), 2);
        // Deleted before the written files come back to the GUI thread.
        for (const Note &note : sent)
            m_timeline->deleteNote(note.id);
        settleBackgroundWork();

        QCOMPARE(storedNotes().size(), 0);
        for (const Note &note : sent) {
            QCOMPARE(attachmentsOf(note.id).size(), 0);
            QVERIFY2(!folderExists(note), qPrintable(note.attachmentFolder()));
        }
    }

    // Files still being written when their note is combined into another land
    // with that note instead of being dropped.
    void filesOfANoteCombinedMeanwhileFollowIt()
    {
        const Note later(QStringLiteral("later text"), QDateTime::currentDateTime().addSecs(600));
        QVERIFY(store().insert(later));
        m_timeline->fetchNotes();
        QSemaphore gate;
        const QFuture<void> held = QtConcurrent::run(NoteWorkQueue::pool(), [&gate] { gate.acquire(); });
        m_composer->setMessageText(QStringLiteral("sent text"));
        m_composer->setSelectedMediaItems({imageItem(QStringLiteral("a.jpg")), fileItem(QStringLiteral("b.txt"), "b")});
        m_composer->sendMessage(std::nullopt, false);
        QCOMPARE(m_timeline->allNotes().size(), 4);

        QSet<QUuid> all;
        for (const Note &note : m_timeline->allNotes()) {
            if (note.noteType() != Note::NoteType::image)
                all.insert(note.id);
        }
        m_timeline->combineNotes(all);
        QCOMPARE(storedNotes().size(), 2);
        gate.release();
        settleBackgroundWork();

        const QList<NoteAttachment> moved = attachmentsOf(later.id);
        QCOMPARE(moved.size(), 1);
        QCOMPARE(moved.first().filename, QStringLiteral("b.txt"));
        QVERIFY(moved.first().originalRelativePath.startsWith(later.attachmentFolder()));
        QCOMPARE(AttachmentFileStore::readFile(moved.first().originalRelativePath).value_or(QByteArray()),
                 QByteArray("b"));
        QCOMPARE(m_timeline->note(later.id)->attachments.size(), 1);
    }

    // A category deleted while its timeline was shown: the note is kept without
    // one instead of failing on every send.
    void sendingIntoADeletedCategoryKeepsTheNoteWithoutOne()
    {
        const Category category = addCategory(InputMode::note);
        QVERIFY(store().remove(category));
        m_composer->setMessageText(QStringLiteral("hello"));

        m_composer->sendMessage(category, false);

        const QList<Note> stored = storedNotes();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().content, QStringLiteral("hello"));
        QCOMPARE(stored.first().categoryId, std::nullopt);
        QCOMPARE(m_timeline->allNotes().value(0).categoryId, std::nullopt);
        QCOMPARE(m_composer->messageText(), QString());
    }

    void aLinkNoteGetsItsPreview()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        server.setReply(
            "/article",
            CannedReply::text("<title>An article</title><meta property=og:image content=/p.png>", "text/html"));
        server.setReply("/p.png", CannedReply::text(JpegProbe::picture(1024, 512, "PNG"), "image/png"));

        m_composer->setMessageText(server.url(QStringLiteral("/article")).toString());
        m_composer->sendMessage(std::nullopt, false);
        const QUuid id = m_timeline->allNotes().value(0).id;

        QTRY_VERIFY_WITH_TIMEOUT(m_timeline->allNotes().value(0).linkTitle.has_value(), defaultWaitMs);
        const Note shown = m_timeline->allNotes().value(0);
        QCOMPARE(shown.linkTitle, std::optional<QString>(QStringLiteral("An article")));
        // The list keeps no image bytes; the timeline asks for the thumbnail.
        WAIT_FOR_RESULT(thumbnail, NotePictures(m_timeline->noteList(), store()).loadLinkThumbnail(shown, QSize()));
        QCOMPARE(thumbnail.size(), QSize(512, 256));
        const auto stored = store().fetchNote(id);
        QVERIFY(stored && stored->has_value());
        QCOMPARE((*stored)->linkURL, std::optional<QString>(server.url(QStringLiteral("/article")).toString()));
        QCOMPARE((*stored)->linkTitle, std::optional<QString>(QStringLiteral("An article")));
        QCOMPARE((*stored)->linkDescription, std::nullopt);
        QCOMPARE(JpegProbe::size((*stored)->linkImageData.value_or(QByteArray())), QSize(512, 256));
    }

    void aLinkThatDoesNotAnswerKeepsItsAddressOnly()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        server.setReply("/slow", CannedReply::misbehave(CannedReply::Behaviour::stall));
        const QString link = server.url(QStringLiteral("/slow")).toString();
        LinkPreviewUtil::FetchLimits limits;
        limits.timeout = 300ms;
        m_composer->setLinkPreviewLimits(limits);

        StdoutCapture output;
        m_composer->setMessageText(link);
        m_composer->sendMessage(std::nullopt, false);
        const QUuid id = m_timeline->allNotes().value(0).id;
        QTest::qWait(900); // past the shortened time-out

        const auto stored = store().fetchNote(id);
        QVERIFY(stored && stored->has_value());
        QCOMPARE((*stored)->noteType(), Note::NoteType::link);
        QCOMPARE((*stored)->linkURL, std::optional<QString>(link));
        QCOMPARE((*stored)->linkTitle, std::nullopt);
        QCOMPARE((*stored)->linkImageData, std::nullopt);
        QVERIFY(!output.text().contains(QStringLiteral("Error")));
    }

    // Pages made to hurt: the preview keeps a bounded, harmless title or none,
    // and the application lives on.
    void hostilePagesGiveABoundedPreview_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("title"); // empty: none

        const QString marks(50000, QChar(0x0301));
        QTest::newRow("280,000 nested spans after the title")
            << QByteArray("<title>Deep</title>" + QByteArray("<span>").repeated(280000)) << "Deep";
        QTest::newRow("title at the bottom of 280,000 nested spans")
            << QByteArray(QByteArray("<span>").repeated(280000) + "<title>Deep</title>") << "Deep";
        QTest::newRow("one letter and 50,000 combining marks")
            << (QStringLiteral("<title>a") + marks + QStringLiteral("</title>")).toUtf8()
            << QStringLiteral("a") + marks.left(LinkPreviewText::maxCombiningRun);
        QTest::newRow("a megabyte title") << QByteArray("<title>" + QByteArray(1024 * 1024, 'x') + "</title>")
                                          << QString(LinkPreviewText::maxTextLength, QLatin1Char('x'));
        QTest::newRow("right-to-left override")
            << QStringLiteral("<title>Invoice \u202Egpj.exe</title>").toUtf8() << "Invoice gpj.exe";
        QTest::newRow("embeddings and their pop")
            << QStringLiteral("<meta property=og:title content='\u202Aleft\u202C \u202Bright\u202C'>").toUtf8()
            << "left right";
        QTest::newRow("isolates") << QStringLiteral("<title>\u2066a\u2069 \u2067b\u2069 \u2068c\u2069</title>").toUtf8()
                                  << "a b c";
        QTest::newRow("override only") << QStringLiteral("<title>\u202D\u202E</title>").toUtf8() << "";
        QTest::newRow("override as a character reference") << QByteArray("<title>x&#x202E;y</title>") << "xy";
    }

    void hostilePagesGiveABoundedPreview()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, title);
        TestHttpServer server;
        QVERIFY(server.start());
        server.setReply("/hostile", CannedReply::text(page, "text/html; charset=utf-8"));
        // The site's icon is the preview's picture: its arrival tells that the preview is done.
        server.setReply("/favicon.ico", CannedReply::text(JpegProbe::picture(16, 16, "PNG"), "image/png"));
        // What is judged here is the preview a page leaves, not how soon it comes:
        // on a busy machine the deepest pages take their parser longer than the
        // usual deadline, and the preview would be none for the machine's sake.
        LinkPreviewUtil::FetchLimits limits;
        limits.timeout = hostilePageTimeout;
        m_composer->setLinkPreviewLimits(limits);

        m_composer->setMessageText(server.url(QStringLiteral("/hostile")).toString());
        m_composer->sendMessage(std::nullopt, false);
        const QUuid id = m_timeline->allNotes().value(0).id;
        auto stored = [&] {
            const auto note = store().fetchNote(id);
            return note && note->has_value() ? **note : Note();
        };
        QVERIFY2(waitUntil([&] { return stored().linkImageData.has_value(); },
                           int(std::chrono::milliseconds(hostilePageTimeout).count()) + defaultWaitMs),
                 "no preview came");

        QCOMPARE(stored().linkTitle.value_or(QString()), title);
        QCOMPARE(m_timeline->note(id)->linkTitle.value_or(QString()), title);
    }

    // A preview whose page takes long to read holds nothing else: a picture
    // picked meanwhile is read, and a picture note sent meanwhile gets its
    // files, while the page waits.
    void aPreviewInFlightDoesNotHoldOtherNoteWork()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        CannedReply slow = CannedReply::text("<title>Held</title>", "text/html");
        slow.delayMs = 3000;
        server.setReply("/page", slow);

        m_composer->setMessageText(server.url(QStringLiteral("/page")).toString());
        m_composer->sendMessage(std::nullopt, false);
        const QUuid linkId = m_timeline->allNotes().value(0).id;
        QVERIFY(server.waitForRequests(1));

        const QString picturePath = m_fixture->basePath() + QStringLiteral("/picked.png");
        {
            QFile file(picturePath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(JpegProbe::picture(640, 480, "PNG"));
        }
        WAIT_FOR_RESULT(picked, SelectedMediaItem::fromFiles({picturePath}));
        QCOMPARE(picked.items.size(), 1);
        m_composer->setSelectedMediaItems(picked.items);
        m_composer->sendMessage(std::nullopt, false);
        const QUuid pictureId = m_timeline->allNotes().value(0).id;
        WAIT_UNTIL(attachmentsOf(pictureId).size() == 1);
        QCOMPARE(m_timeline->note(linkId)->linkTitle, std::nullopt);

        WAIT_UNTIL(m_timeline->note(linkId)->linkTitle == std::optional<QString>(QStringLiteral("Held")));
    }

    // Previews that came back together are saved together, in one transaction
    // as long as the turn has time, not one transaction a preview.
    void previewsThatComeBackTogetherAreSavedTogether()
    {
        PageServerThread pages("Together");
        QList<QUuid> ids;
        for (int i = 0; i < 4; ++i) {
            m_composer->setMessageText(pages.url(i).toString());
            m_composer->sendMessage(std::nullopt, false);
            ids.append(m_timeline->allNotes().value(0).id);
        }
        int commits = 0;
        connect(&store(), &Store::changed, this, [&commits](RecordKind kind) {
            if (kind == RecordKind::note)
                ++commits;
        });
        QVERIFY(postedEventsUntil([&] { return m_composer->previewsWaiting() == ids.size(); }));
        QCOMPARE(commits, 0);

        WAIT_UNTIL(m_composer->previewsWaiting() == 0);

        QCOMPARE(commits, 1);
        for (const QUuid &id : std::as_const(ids))
            QCOMPARE(m_timeline->note(id)->linkTitle, std::optional<QString>(QStringLiteral("Together")));
    }

    // A preview that has come back is saved before the process ends or the
    // session saves, even when the turn that would save it never comes.
    void previewsThatCameBackAreSavedAtTheEnd_data()
    {
        QTest::addColumn<bool>("processEnds");
        QTest::newRow("the process ends") << true;
        QTest::newRow("the session saves") << false;
    }

    void previewsThatCameBackAreSavedAtTheEnd()
    {
        QFETCH(bool, processEnds);
        PageServerThread pages("Kept");
        m_composer->setMessageText(pages.url(0).toString());
        m_composer->sendMessage(std::nullopt, false);
        const QUuid id = m_timeline->allNotes().value(0).id;
        QVERIFY(postedEventsUntil([&] { return m_composer->previewsWaiting() == 1; }));

        if (processEnds)
            m_composer->stopSendsInFlight();
        else
            m_composer->finishSendsInFlight();

        QCOMPARE(m_composer->previewsWaiting(), 0);
        const auto stored = store().fetchNote(id);
        QVERIFY(stored && stored->has_value());
        QCOMPARE((*stored)->linkTitle, std::optional<QString>(QStringLiteral("Kept")));
    }

    void aLinkPreviewForADeletedNoteIsDropped()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        server.setReply("/page", CannedReply::text("<title>Gone</title>", "text/html"));

        StdoutCapture output;
        m_composer->setMessageText(server.url(QStringLiteral("/page")).toString());
        m_composer->sendMessage(std::nullopt, false);
        m_timeline->deleteNote(m_timeline->allNotes().value(0).id);
        QVERIFY(server.waitForRequests(1));
        QTest::qWait(1000); // the page's answer comes back and is dropped

        QCOMPARE(storedNotes().size(), 0);
        QVERIFY2(!output.text().contains(QStringLiteral("Error saving link preview metadata")),
                 qPrintable(output.text()));
    }

    // Each redirect is one request to its target; past the fifth the page gives nothing.
    void aLinkNoteFollowsRedirects_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("previewed");

        QTest::newRow("one redirect") << 1 << true;
        QTest::newRow("two redirects") << 2 << true;
        QTest::newRow("five redirects") << 5 << true;
        QTest::newRow("six redirects") << 6 << false;
    }

    void aLinkNoteFollowsRedirects()
    {
        QFETCH(int, hops);
        QFETCH(bool, previewed);
        TestHttpServer server;
        QVERIFY(server.start());
        const auto hop = [](int i) { return "/hop" + QByteArray::number(i); };
        // Absolute and relative targets in turn, as servers send both.
        for (int i = 0; i < hops; ++i)
            server.setReply(hop(i),
                            CannedReply::redirect(i % 2 == 0 ? server.url(QString::fromLatin1(hop(i + 1))).toEncoded()
                                                             : hop(i + 1)));
        server.setReply(hop(hops), CannedReply::text("<title>At the end</title>", "text/html"));

        m_composer->setMessageText(server.url(QString::fromLatin1(hop(0))).toString());
        m_composer->sendMessage(std::nullopt, false);

        if (previewed) {
            QTRY_COMPARE_WITH_TIMEOUT(m_timeline->allNotes().value(0).linkTitle,
                                      std::optional<QString>(QStringLiteral("At the end")), defaultWaitMs);
        } else {
            QVERIFY(server.waitForRequests(hops));
            QTest::qWait(300); // room for a request too many
            QCOMPARE(m_timeline->allNotes().value(0).linkTitle, std::nullopt);
        }
        QByteArrayList expected;
        for (int i = 0; i <= (previewed ? hops : hops - 1); ++i)
            expected.append(hop(i));
        QByteArrayList requested;
        for (const RecordedRequest &request : server.requests()) {
            if (request.path.startsWith("/hop")) // not the site icon the page falls back on
                requested.append(request.path);
        }
        QCOMPARE(requested, expected);
    }

    // The page names further addresses; from a public site none of them may lead
    // to this machine. "news.example" stands for a public site and is served from
    // the local server; the page's own address is asked for under its name.
    void aPublicPageLeadsToNoLocalAddress_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("title"); // empty: no preview
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QByteArrayList>("requested");

        const QByteArray article = "<title>Local news</title><meta property=og:image content=";
        QTest::newRow("picture on the page's own site") << article + "/p.png>"
                                                        << "Local news" << true << QByteArrayList{"/article", "/p.png"};
        QTest::newRow("picture at 127.0.0.1") << article + "http://127.0.0.1:PORT/admin?token=x>"
                                              << "Local news" << false << QByteArrayList{"/article", "/favicon.ico"};
        QTest::newRow("icon at localhost")
            << QByteArray("<title>Local news</title><link rel=icon href=http://localhost:PORT/admin?token=x>")
            << "Local news" << false << QByteArrayList{"/article"};
        QTest::newRow("picture at an IPv4 address written as IPv6")
            << article + "http://[::ffff:127.0.0.1]:PORT/admin?token=x>"
            << "Local news" << false << QByteArrayList{"/article", "/favicon.ico"};
        QTest::newRow("redirect to 127.0.0.1")
            << QByteArray("redirect http://127.0.0.1:PORT/admin?token=x") << "" << false << QByteArrayList{"/article"};
    }

    void aPublicPageLeadsToNoLocalAddress()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, title);
        QFETCH(bool, picture);
        QFETCH(QByteArrayList, requested);
        TestHttpServer server;
        QVERIFY(server.start());
        page.replace("PORT", QByteArray::number(server.port()));
        if (page.startsWith("redirect "))
            server.setReply("/article", CannedReply::redirect(page.mid(9)));
        else
            server.setReply("/article", CannedReply::text(page, "text/html"));
        server.setReply("/p.png", CannedReply::text(JpegProbe::picture(64, 32, "PNG"), "image/png"));
        server.setReply("/admin", CannedReply::text("<title>Admin console</title>", "text/html"));
        LinkPreviewUtil::FetchLimits limits;
        limits.fixedAnswers.insert(
            QStringLiteral("news.example"),
            {{QHostAddress(QHostAddress::LocalHost), LinkPreviewAddress::AddressKind::publicAddress}});
        m_composer->setLinkPreviewLimits(limits);
        const QString link = QStringLiteral("http://news.example:%1/article").arg(server.port());

        m_composer->setMessageText(link);
        m_composer->sendMessage(std::nullopt, false);
        const QUuid id = m_timeline->allNotes().value(0).id;

        if (title.isEmpty()) {
            QVERIFY(server.waitForRequests(1));
            QTest::qWait(300); // room for a request that must not come
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(m_timeline->allNotes().value(0).linkTitle.has_value(), defaultWaitMs);
        }
        const auto stored = store().fetchNote(id);
        QVERIFY(stored && stored->has_value());
        QCOMPARE((*stored)->linkURL, std::optional<QString>(link));
        QCOMPARE((*stored)->linkTitle.value_or(QString()), title);
        QCOMPARE((*stored)->linkImageData.has_value(), picture);
        QByteArrayList paths;
        for (const RecordedRequest &request : server.requests()) {
            paths.append(request.path);
            // The checked address was asked for under the page's own name.
            QCOMPARE(request.header("Host"), QStringLiteral("news.example:%1").arg(server.port()).toLatin1());
        }
        QCOMPARE(paths, requested);
    }

    void dictatedTextMakesANoteWithoutCategory()
    {
        m_timeline->setSelectedCategory(addCategory(InputMode::event));
        m_composer->loadInputMode();
        QCOMPARE(m_composer->selectedInputMode(), InputMode::event);

        m_composer->setMessageText(QStringLiteral("call the bank\ntomorrow"));
        m_composer->sendMessage(std::nullopt, true);

        const Note note = storedNotes().value(0);
        QCOMPARE(note.noteType(), Note::NoteType::text);
        QCOMPARE(note.categoryId, std::nullopt);
        QCOMPARE(note.content, QStringLiteral("call the bank\ntomorrow"));
    }

    void inputModeFollowsTheCategoryElseTheSettings()
    {
        const Category events = addCategory(InputMode::event);
        m_settings->saved = InputMode::note;

        m_timeline->setSelectedCategory(events);
        m_composer->loadInputMode();
        QCOMPARE(m_composer->selectedInputMode(), InputMode::event);

        m_composer->saveInputMode(InputMode::note);
        const auto categories = store().fetchCategories();
        QVERIFY(categories.has_value());
        QCOMPARE(categories->first().inputModeRawValue, std::optional<QString>(QStringLiteral("note")));
        QCOMPARE(m_settings->saves, 0);

        m_timeline->setSelectedCategory(std::nullopt);
        m_settings->saved = InputMode::event;
        m_composer->loadInputMode();
        QCOMPARE(m_composer->selectedInputMode(), InputMode::event);
        m_composer->saveInputMode(InputMode::note);
        QCOMPARE(m_settings->saved, InputMode::note);
        QCOMPARE(m_settings->saves, 1);
    }

    void aForcedModeIsNotSavedAsTheDefault()
    {
        m_settings->saved = InputMode::note;

        m_composer->applyForcedInputMode(InputMode::event);
        QCOMPARE(m_composer->selectedInputMode(), InputMode::event);
        // The composer bar reports every change of the mode, forced ones included.
        m_composer->saveInputMode(InputMode::event);
        QCOMPARE(m_settings->saved, InputMode::note);
        QCOMPARE(m_settings->saves, 0);
        m_composer->loadInputMode();
        QCOMPARE(m_composer->selectedInputMode(), InputMode::event);

        // The user's own switch on such a screen is a choice.
        m_composer->setSelectedInputMode(InputMode::note);
        m_composer->saveInputMode(InputMode::note);
        QCOMPARE(m_settings->saves, 1);
        QCOMPARE(m_settings->forced, std::optional<InputMode>(InputMode::note));

        m_composer->applyForcedInputMode(std::nullopt);
        m_composer->loadInputMode();
        QCOMPARE(m_composer->selectedInputMode(), InputMode::note);
    }

    // The dialog's send is in the store the moment it is sent, text and picked
    // paths in one record, with the composer emptied; the transaction that
    // saves its notes takes the record away.
    void aSendWithFilesIsRecordedAtOnce()
    {
        const QString picked = m_fixture->basePath() + QStringLiteral("/../picked.txt");
        QFile file(picked);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("plain") == 5);
        file.close();
        m_composer->setMessageText(QStringLiteral(" the minutes "));
        QList<SelectedMediaItem::ReadError> leftOut{SelectedMediaItem::ReadError{}};
        m_composer->sendFiles({picked}, std::nullopt, false,
                              [&](const QList<SelectedMediaItem::ReadError> &failures) { leftOut = failures; });
        QVERIFY(m_composer->messageText().isEmpty());
        const auto recorded = store().fetchPendingSends();
        QVERIFY(recorded);
        QCOMPARE(recorded->size(), 1);
        QCOMPARE(recorded->first().text, QStringLiteral(" the minutes "));
        QCOMPARE(recorded->first().paths, QStringList{picked});

        QTRY_COMPARE(storedNotes().size(), 2);
        QVERIFY(leftOut.isEmpty());
        QVERIFY(store().fetchPendingSends()->isEmpty());
    }

    // A send the last run recorded but never saved is made at the next start
    // from its record: its text, and every picked file still there. A file
    // gone meanwhile is reported as any file that cannot be read.
    void aRecordedSendIsMadeAtTheNextStart()
    {
        const QString kept = m_fixture->basePath() + QStringLiteral("/../kept.txt");
        QFile file(kept);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("kept") == 4);
        file.close();
        const QString gone = m_fixture->basePath() + QStringLiteral("/../gone.txt");
        PendingSend record;
        record.text = QStringLiteral("milk\nbread");
        record.isEvent = true;
        record.sentAt = QDateTime::currentDateTime().addSecs(-60);
        record.paths = {kept, gone};
        QVERIFY(store().insert(record));

        StdoutCapture output;
        m_composer->resumePendingSends();
        QTRY_COMPARE(storedNotes().size(), 2);
        QVERIFY(store().fetchPendingSends()->isEmpty());
        QList<Note::NoteType> types;
        for (const Note &note : storedNotes()) {
            types << note.noteType();
            QCOMPARE(note.timestamp, record.sentAt);
            if (note.noteType() == Note::NoteType::event)
                QCOMPARE(note.content, QStringLiteral("[ ] milk\n[ ] bread"));
            if (note.noteType() == Note::NoteType::file)
                QCOMPARE(attachmentsOf(note.id).value(0).filename, QStringLiteral("kept.txt"));
        }
        std::sort(types.begin(), types.end());
        QCOMPARE(types, (QList<Note::NoteType>{Note::NoteType::event, Note::NoteType::file}));
        QVERIFY2(output.text().contains(QStringLiteral("Failed to read file: “gone.txt” could not be read")),
                 qPrintable(output.text()));
    }

    // At the end of the process a recorded send still reading its files stops
    // there: nothing of it is saved and nothing staged is left, and its record
    // stays for the next start, which makes it whole.
    void aRecordedSendStoppedAtTheEndIsLeftToTheNextStart()
    {
        const QString picked = m_fixture->basePath() + QStringLiteral("/../picked.txt");
        QFile file(picked);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("plain") == 5);
        file.close();
        // The work queue is held, so the send is still to read its files when the end comes.
        QSemaphore held;
        auto hold = QtConcurrent::run(NoteWorkQueue::pool(), [&held] { held.acquire(); });
        m_composer->setMessageText(QStringLiteral("kept for later"));
        m_composer->sendFiles({picked}, std::nullopt, false);
        std::thread releaser([&held] {
            QThread::msleep(50);
            held.release();
        });
        m_composer->stopSendsInFlight();
        releaser.join();
        hold.waitForFinished();
        QVERIFY(storedNotes().isEmpty());
        QCOMPARE(store().fetchPendingSends()->size(), 1);
        QVERIFY(!QDir(m_fixture->basePath() + QStringLiteral("/staging")).exists()
                || QDir(m_fixture->basePath() + QStringLiteral("/staging"))
                       .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                       .isEmpty());

        ChattingInputViewModel next(store(), *m_timeline, m_settings.get(), m_prompts.get(), nullptr, m_menu.get());
        next.resumePendingSends();
        QTRY_COMPARE(storedNotes().size(), 2);
        QVERIFY(store().fetchPendingSends()->isEmpty());
    }

    // The prompt menu's pick has one owner, the composer shown last: the model
    // takes none itself, which a composer's handler would replace anyway.
    void aPickIsLeftToTheComposer()
    {
        m_composer->setMessageText(QStringLiteral("/sum"));
        m_menu->handleTextChange(QStringLiteral("/"));
        QVERIFY(!m_menu->onPromptSelected());

        StdoutCapture output;
        m_menu->selectPrompt(0);
        QTest::qWait(20);
        QCOMPARE(m_composer->messageText(), QStringLiteral("/sum"));
        QVERIFY(!output.text().contains(QStringLiteral("prompt title ")));
    }
};

QTEST_GUILESS_MAIN(TestChattingInputViewModel)
#include "TestChattingInputViewModel.moc"
