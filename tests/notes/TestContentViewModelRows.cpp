#include "ExpectedCheck.h"
#include "NotesFixture.h"
#include "RowMirror.h"
#include "Waiting.h"

#include "notes/ContentViewModel.h"
#include "notes/NoteImageDecoder.h"
#include "notes/NotePictures.h"

#include <QBuffer>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

using NoteType = Note::NoteType;

namespace {

QByteArray encoded(const QSize &size, const char *format = "png", QColor colour = Qt::red)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

// The decoded picture's size; an invalid size for a null picture or a time-out.
QSize decodedSize(QFuture<QImage> future)
{
    const std::optional<QImage> image = waitForResult(future);
    return image && !image->isNull() ? image->size() : QSize();
}

} // namespace

// How the timeline store reports changes of filteredNotes to a view that keeps
// its own rows, and what it offers views besides the list.
class TestContentViewModelRows : public QObject
{
    Q_OBJECT

private slots:
    void everyEditIsOneRowSignal_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("signal"); // inserted, changed, removed

        QTest::newRow("send") << "send"
                              << "inserted";
        QTest::newRow("tick") << "tick"
                              << "changed";
        QTest::newRow("edit") << "edit"
                              << "changed";
        QTest::newRow("switch type") << "type"
                                     << "changed";
        QTest::newRow("comment") << "comment"
                                 << "changed";
        QTest::newRow("link preview") << "preview"
                                      << "changed";
        QTest::newRow("file lands") << "file"
                                    << "changed";
        QTest::newRow("delete") << "delete"
                                << "removed";
        QTest::newRow("delete several") << "deleteMany"
                                        << "removed";
        QTest::newRow("combine") << "combine"
                                 << "removed+changed";
        QTest::newRow("written by others") << "external"
                                           << "changed";
        QTest::newRow("added by others") << "externalInsert"
                                         << "inserted";
        QTest::newRow("deleted by others") << "externalDelete"
                                           << "removed";
    }

    void everyEditIsOneRowSignal()
    {
        QFETCH(QString, operation);
        QFETCH(QString, signal);
        NotesFixture f;
        const Note list = f.addNote(QStringLiteral("[ ] milk\n[ ] eggs"), 1, NoteType::event);
        const Note text = f.addNote(QStringLiteral("hello"), 2);
        const Note other = f.addNote(QStringLiteral("world"), 3);
        ContentViewModel model(f.store());
        RowMirror mirror(model);
        QSignalSpy inserted(&model, &ContentViewModel::filteredNoteInserted);
        QSignalSpy changed(&model, &ContentViewModel::filteredNoteChanged);
        QSignalSpy removed(&model, &ContentViewModel::filteredNotesRemoved);
        const QUuid touched = operation == "tick" ? list.id : text.id;
        const quint64 revision = model.noteRevision(touched);

        if (operation == "send") {
            QVERIFY_EXPECTED(model.insertNewNote(Note(QStringLiteral("new"), QDateTime::currentDateTime())));
        } else if (operation == "tick") {
            model.toggleEventItem(1, list.id);
        } else if (operation == "edit") {
            model.updateNoteContent(text, QStringLiteral("edited"), QStringLiteral("title"));
        } else if (operation == "type") {
            model.changeNoteType(text.id, NoteType::event);
        } else if (operation == "comment") {
            model.addComment(text.id, QStringLiteral("a comment"));
        } else if (operation == "preview") {
            QVERIFY_EXPECTED(model.patchNote(text.id, [](Note &n) { n.linkTitle = QStringLiteral("Title"); }));
        } else if (operation == "file") {
            QVERIFY_EXPECTED(
                model.addAttachments(text.id,
                                     {NoteAttachment(NoteAttachment::Kind::file, QStringLiteral("a.txt"), std::nullopt,
                                                     1, QStringLiteral("notes/a.txt"), std::nullopt, std::nullopt)}));
        } else if (operation == "delete") {
            model.deleteNote(text.id);
        } else if (operation == "deleteMany") {
            model.deleteNotes({text.id, other.id});
        } else if (operation == "combine") {
            model.combineNotes({text.id, other.id});
        } else if (operation == "external") {
            Note changedByOthers = *f.store().fetchNote(text.id).value();
            changedByOthers.content = QStringLiteral("from elsewhere");
            QVERIFY_EXPECTED(f.store().update(changedByOthers));
        } else if (operation == "externalInsert") {
            f.addNote(QStringLiteral("from elsewhere"), 0);
        } else if (operation == "externalDelete") {
            QVERIFY_EXPECTED(f.store().remove(text));
        }
        const int expected = signal == "removed+changed" ? 2 : 1;
        QTRY_COMPARE(inserted.count() + changed.count() + removed.count(), expected);
        QCoreApplication::processEvents();

        QCOMPARE(mirror.resets(), 0);
        QCOMPARE(mirror.problems(), QStringList());
        QCOMPARE(mirror.differences(), QString());
        QCOMPARE(inserted.count(), int(signal.contains("inserted")));
        QCOMPARE(changed.count(), int(signal.contains("changed")));
        QCOMPARE(removed.count(), int(signal.contains("removed")));
        if (signal == "changed")
            QVERIFY(model.noteRevision(touched) > revision);
    }

    // A note that stops or starts matching the shown category leaves or joins the
    // rows; the switch itself is the only reset.
    void filtersMoveRowsInAndOut()
    {
        NotesFixture f;
        Category work(QStringLiteral("Work"), QStringLiteral("#000000"));
        QVERIFY_EXPECTED(f.store().insert(work));
        const Note a = f.addNote(QStringLiteral("a"), 1, NoteType::text, work.id);
        const Note b = f.addNote(QStringLiteral("b"), 2);
        const Note c = f.addNote(QStringLiteral("c"), 3, NoteType::text, work.id);
        ContentViewModel model(f.store());
        RowMirror mirror(model);

        model.setSelectedCategory(work);
        QCOMPARE(mirror.resets(), 1);
        QCOMPARE(model.filteredNotes().size(), 2);

        model.setNoteCategory(b.id, work.id);
        QCOMPARE(model.filteredNotes().at(1).id, b.id);
        model.setNoteCategory(c.id, std::nullopt);
        QCOMPARE(model.filteredNotes().size(), 2);
        QVERIFY_EXPECTED(model.insertNewNote(Note(QStringLiteral("elsewhere"), QDateTime::currentDateTime())));
        QCOMPARE(model.filteredNotes().size(), 2);
        model.setFilterOnlyEvents(true);
        QCOMPARE(mirror.resets(), 2);
        model.changeNoteType(a.id, NoteType::event);
        QCOMPARE(model.filteredNotes().size(), 1);

        QCOMPARE(mirror.resets(), 2);
        QCOMPARE(mirror.problems(), QStringList());
        QCOMPARE(mirror.differences(), QString());
    }

    void countsFollowChanges()
    {
        NotesFixture f;
        Category work(QStringLiteral("Work"), QStringLiteral("#000000"));
        QVERIFY_EXPECTED(f.store().insert(work));
        const Note a = f.addNote(QStringLiteral("[ ] a"), 1, NoteType::event, work.id);
        f.addNote(QStringLiteral("b"), 2);
        ContentViewModel model(f.store());
        QSignalSpy counts(&model, &ContentViewModel::countsChanged);
        QCOMPARE(model.noteCount(std::nullopt), 2);
        QCOMPARE(model.noteCount(work.id), 1);
        QCOMPARE(model.eventCount(), 1);

        QVERIFY_EXPECTED(model.insertNewNote(
            Note(QStringLiteral("c"), QDateTime::currentDateTime(), std::nullopt, std::nullopt, work.id)));
        model.changeNoteType(a.id, NoteType::text);
        QCOMPARE(model.noteCount(std::nullopt), 3);
        QCOMPARE(model.noteCount(work.id), 2);
        QCOMPARE(model.eventCount(), 0);

        model.deleteNote(a.id);
        f.addNote(QStringLiteral("[ ] by others"), 4, NoteType::event, work.id);
        QTRY_COMPARE(model.noteCount(std::nullopt), 3);
        QCOMPARE(model.noteCount(work.id), 2);
        QCOMPARE(model.eventCount(), 1);
        QCOMPARE(model.noteCount(QUuid::createUuid()), 0);
        QVERIFY(counts.count() >= 4);
    }

    // The bubble and the image viewer share one list: attachments earliest first,
    // else the inline pictures.
    void noteImagesInShownOrder()
    {
        NotesFixture f;
        Note note(QStringLiteral(""), NotesFixture::at(0), std::nullopt, std::nullopt, std::nullopt, NoteType::image);
        NoteAttachment late(NoteAttachment::Kind::image, QStringLiteral("late.png"), QStringLiteral("image/png"), 1,
                            f.writeFile(QStringLiteral("notes/x/original/late.png"), encoded(QSize(40, 20))),
                            std::nullopt, note.id);
        late.createdAt = NotesFixture::at(5);
        NoteAttachment early = late;
        early.id = QUuid::createUuid();
        early.createdAt = NotesFixture::at(1);
        early.previewRelativePath = f.writeFile(QStringLiteral("notes/x/preview/early.png"), encoded(QSize(8, 8)));
        const NoteAttachment file(NoteAttachment::Kind::file, QStringLiteral("a.pdf"), std::nullopt, 1,
                                  QStringLiteral("notes/x/a.pdf"), std::nullopt, note.id);
        note.attachments = {late, file, early};
        QVERIFY_EXPECTED(f.store().insert(note));
        Note inlineNote(QStringLiteral(""), NotesFixture::at(1),
                        QList<QByteArray>{encoded(QSize(30, 30)), encoded(QSize(60, 30))},
                        QList<QByteArray>{encoded(QSize(3, 3)), encoded(QSize(6, 3))}, std::nullopt, NoteType::image);
        QVERIFY_EXPECTED(f.store().insert(inlineNote));
        ContentViewModel model(f.store());
        NotePictures pictures(model.noteList(), f.store());

        const Note &listed = *model.note(note.id);
        const Note &listedInline = *model.note(inlineNote.id);
        const QList<NoteImageRef> refs = pictures.noteImages(listed);
        QCOMPARE(refs.size(), 2);
        QCOMPARE(refs.at(0).attachmentId, std::optional<QUuid>(early.id));
        QCOMPARE(refs.at(1).attachmentId, std::optional<QUuid>(late.id));
        QCOMPARE(pictures.noteImages(listedInline).size(), 2);
        QVERIFY(pictures.noteImages(listedInline).at(1).isInline());

        // A thumbnail is the preview when that is large enough, the viewer the original.
        QCOMPARE(decodedSize(pictures.loadNoteImage(listed, 0, QSize(8, 8))), QSize(8, 8));
        QCOMPARE(decodedSize(pictures.loadNoteImage(listed, 0, QSize())), QSize(40, 20));
        QCOMPARE(decodedSize(pictures.loadNoteImage(listed, 1, QSize(10, 10))), QSize(10, 5));
        QCOMPARE(decodedSize(pictures.loadNoteImage(listedInline, 1, QSize(4, 4))), QSize(4, 2));
        QCOMPARE(decodedSize(pictures.loadNoteImage(listedInline, 1, QSize())), QSize(60, 30));
        QCOMPARE(decodedSize(pictures.loadNoteImage(listed, 2, QSize(10, 10))), QSize());
        QCOMPARE(decodedSize(pictures.loadNoteImage(Note(), 0, QSize(10, 10))), QSize());
    }

    // The full-size read tells a picture stored without bytes from bytes that
    // are not a picture, for inline pictures and attachment files alike.
    void fullImageTellsMissingBytesFromBadOnes_data()
    {
        QTest::addColumn<bool>("attachment");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("noData");
        for (const bool attachment : {false, true}) {
            const char *where = attachment ? "attachment" : "inline";
            QTest::addRow("%s: a picture", where) << attachment << encoded(QSize(12, 6)) << QSize(12, 6) << false;
            QTest::addRow("%s: no bytes", where) << attachment << QByteArray() << QSize(0, 0) << true;
            QTest::addRow("%s: not a picture", where) << attachment << QByteArray("garbage") << QSize(0, 0) << false;
        }
    }

    void fullImageTellsMissingBytesFromBadOnes()
    {
        QFETCH(bool, attachment);
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(bool, noData);
        NotesFixture f;
        Note note(QStringLiteral(""), NotesFixture::at(0), std::nullopt, std::nullopt, std::nullopt, NoteType::image);
        if (attachment) {
            note.attachments = {
                NoteAttachment(NoteAttachment::Kind::image, QStringLiteral("p.png"), QStringLiteral("image/png"), 1,
                               f.writeFile(QStringLiteral("notes/x/original/p.png"), bytes), std::nullopt, note.id)};
        } else {
            note.imageDataArray = QList<QByteArray>{bytes};
            note.imagePreviewDataArray = QList<QByteArray>{QByteArray()};
        }
        QVERIFY_EXPECTED(f.store().insert(note));
        ContentViewModel model(f.store());
        NotePictures pictures(model.noteList(), f.store());
        const std::optional<NoteImageLoad> read = waitForResult(pictures.loadFullNoteImage(*model.note(note.id), 0));
        QVERIFY(read);
        QCOMPARE(read->image.size(), size);
        QCOMPARE(read->noData, noData);
    }

    void linkThumbnail()
    {
        NotesFixture f;
        Note link(QStringLiteral("https://example.org"), NotesFixture::at(0), std::nullopt, std::nullopt, std::nullopt,
                  NoteType::link);
        link.linkImageData = encoded(QSize(100, 50), "jpeg");
        QVERIFY_EXPECTED(f.store().insert(link));
        const Note bare = f.addNote(QStringLiteral("bare"), 1);
        ContentViewModel model(f.store());
        NotePictures pictures(model.noteList(), f.store());
        QCOMPARE(decodedSize(pictures.loadLinkThumbnail(*model.note(link.id), QSize(20, 20))), QSize(20, 10));
        QCOMPARE(decodedSize(pictures.loadLinkThumbnail(*model.note(bare.id), QSize(20, 20))), QSize());
    }

    // A photo beyond Qt's default allocation limit still shows, small and large.
    void largePhotoDecodes()
    {
        NotesFixture f;
        const QByteArray photo = encoded(QSize(8000, 6000), "jpeg");
        Note note(QStringLiteral(""), NotesFixture::at(0), std::nullopt, std::nullopt, std::nullopt, NoteType::image);
        note.attachments = {NoteAttachment(
            NoteAttachment::Kind::image, QStringLiteral("big.jpg"), QStringLiteral("image/jpeg"), photo.size(),
            f.writeFile(QStringLiteral("notes/big/original/big.jpg"), photo), std::nullopt, note.id)};
        QVERIFY_EXPECTED(f.store().insert(note));
        ContentViewModel model(f.store());
        NotePictures pictures(model.noteList(), f.store());
        QCOMPARE(decodedSize(pictures.loadNoteImage(*model.note(note.id), 0, QSize(400, 400))), QSize(400, 300));
        QCOMPARE(decodedSize(pictures.loadNoteImage(*model.note(note.id), 0, QSize())), QSize(8000, 6000));
    }

    // The picture service follows the list: a note's picture revision grows
    // whenever its picture bytes may have changed, whoever changed them, and
    // stays through edits that leave them; bytes written here are counted
    // without a read, others are read again once the bubble asks for a count,
    // and until then the last count stands.
    void picturesFollowTheList_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("newRevision");
        QTest::addColumn<int>("shownAtOnce");
        QTest::addColumn<int>("shownAtLast");
        QTest::newRow("pictures written here") << QStringLiteral("written") << true << 3 << 3;
        QTest::newRow("note with pictures sent here") << QStringLiteral("sent") << true << 2 << 2;
        QTest::newRow("text edited here") << QStringLiteral("edited") << false << 1 << 1;
        QTest::newRow("comment added here") << QStringLiteral("commented") << false << 1 << 1;
        QTest::newRow("pictures written elsewhere") << QStringLiteral("elsewhere") << true << 1 << 2;
        QTest::newRow("notes fetched again") << QStringLiteral("fetched") << true << 1 << 1;
    }

    void picturesFollowTheList()
    {
        QFETCH(QString, change);
        QFETCH(bool, newRevision);
        QFETCH(int, shownAtOnce);
        QFETCH(int, shownAtLast);
        NotesFixture f;
        const auto pictureList = [](int count) {
            QList<QByteArray> list;
            for (int i = 0; i < count; ++i)
                list << encoded(QSize(4 + i, 4));
            return list;
        };
        Note note(QStringLiteral("older"), NotesFixture::at(0), pictureList(1), pictureList(1), std::nullopt,
                  NoteType::image);
        QVERIFY_EXPECTED(f.store().insert(note));
        ContentViewModel model(f.store());
        NotePictures pictures(model.noteList(), f.store());
        pictures.countShownImages(*model.note(note.id));
        QTRY_COMPARE(pictures.shownImageCount(*model.note(note.id)), 1);

        QUuid subject = note.id;
        if (change == QLatin1String("sent")) {
            Note sent(QStringLiteral(""), NotesFixture::at(5), pictureList(2), pictureList(2), std::nullopt,
                      NoteType::image);
            subject = sent.id;
            const quint64 unknown = pictures.pictureRevision(subject);
            QVERIFY_EXPECTED(model.insertNewNote(sent));
            QCOMPARE(pictures.pictureRevision(subject) != unknown, newRevision);
        } else {
            const quint64 before = pictures.pictureRevision(subject);
            if (change == QLatin1String("written")) {
                QVERIFY_EXPECTED(model.patchNote(subject, [&](Note &n) {
                    n.imageDataArray = pictureList(3);
                    n.imagePreviewDataArray = pictureList(3);
                }));
            } else if (change == QLatin1String("edited")) {
                QVERIFY_EXPECTED(model.patchNote(subject, [](Note &n) { n.content = QStringLiteral("edited"); }));
            } else if (change == QLatin1String("commented")) {
                model.addComment(subject, QStringLiteral("a comment"));
            } else if (change == QLatin1String("elsewhere")) {
                auto elsewhere = Store::open(f.storePath());
                QVERIFY(elsewhere);
                Note changed = note;
                changed.content = QStringLiteral("changed elsewhere");
                changed.imageDataArray = pictureList(2);
                changed.imagePreviewDataArray = pictureList(2);
                QVERIFY_EXPECTED((*elsewhere)->update(changed));
                QTRY_COMPARE_WITH_TIMEOUT(model.note(subject)->content, changed.content, defaultWaitMs);
            } else {
                model.fetchNotes();
            }
            QCOMPARE(pictures.pictureRevision(subject) != before, newRevision);
        }
        QCOMPARE(pictures.shownImageCount(*model.note(subject)), shownAtOnce);
        pictures.countShownImages(*model.note(subject));
        QTRY_COMPARE(pictures.shownImageCount(*model.note(subject)), shownAtLast);
        QCOMPARE(pictures.noteImages(*model.note(subject)).size(), shownAtLast);
    }

    // Asking how many pictures a bubble shows reads nothing and starts nothing,
    // however often a paint asks; the one count of a picture revision starts
    // where the bubble is laid out, and is not started again once known.
    void countingInlinePicturesStartsOnlyWhenLaidOut()
    {
        NotesFixture f;
        Note note(QStringLiteral("older"), NotesFixture::at(0),
                  QList<QByteArray>{encoded(QSize(4, 4)), encoded(QSize(5, 4))}, std::nullopt, std::nullopt,
                  NoteType::image);
        QVERIFY_EXPECTED(f.store().insert(note));
        ContentViewModel model(f.store());
        NotePictures pictures(model.noteList(), f.store());
        QSignalSpy counted(&pictures, &NotePictures::noteImagesChanged);
        const Note &listed = *model.note(note.id);
        const auto settle = [] {
            NoteImageDecoder::pool()->waitForDone();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents();
        };

        for (int paint = 0; paint < 3; ++paint)
            QCOMPARE(pictures.shownImageCount(listed), 0);
        QVERIFY(pictures.findChildren<QFutureWatcherBase *>().isEmpty());
        settle();
        QCOMPARE(counted.size(), 0);
        QCOMPARE(pictures.shownImageCount(listed), 0);

        pictures.countShownImages(listed);
        pictures.countShownImages(listed);
        QTRY_COMPARE(counted.size(), 1);
        QCOMPARE(pictures.shownImageCount(listed), 2);
        const qsizetype watching = pictures.findChildren<QFutureWatcherBase *>().size();
        pictures.countShownImages(listed);
        QCOMPARE(pictures.findChildren<QFutureWatcherBase *>().size(), watching);
        settle();
        QCOMPARE(counted.size(), 1);
    }

    // Another process writes to the open store: its notes arrive without any
    // call, a few row by row, many as one reset, and the list ends as a whole
    // fetch would give it, with the counts to match.
    void writesOfAnotherProcessArrive_data()
    {
        QTest::addColumn<int>("added");
        QTest::addColumn<bool>("categoryShown");
        QTest::addColumn<bool>("grouped");
        QTest::newRow("a few") << 5 << false << false;
        QTest::newRow("a few, category shown") << 5 << true << false;
        QTest::newRow("many") << 500 << false << true;
        QTest::newRow("many, category shown") << 500 << true << true;
    }

    void writesOfAnotherProcessArrive()
    {
        QFETCH(int, added);
        QFETCH(bool, categoryShown);
        QFETCH(bool, grouped);
        NotesFixture f;
        Category work(QStringLiteral("Work"), QStringLiteral("#FF9500"));
        QVERIFY_EXPECTED(f.store().insert(work));
        QList<Note> listed;
        for (int i = 0; i < 20; ++i)
            listed << f.addNote(QStringLiteral("listed %1").arg(i), i * 10, NoteType::text,
                                i % 2 ? std::optional<QUuid>(work.id) : std::nullopt);
        ContentViewModel model(f.store());
        if (categoryShown)
            model.setSelectedCategory(work);
        RowMirror mirror(model);

        auto elsewhere = Store::open(f.storePath());
        QVERIFY(elsewhere);
        QVERIFY_EXPECTED((*elsewhere)->write([&](StoreTransaction &tx) {
            // Between, before and after the listed ones, some in the category.
            for (int i = 0; i < added; ++i)
                tx.insert(Note(QStringLiteral("elsewhere %1").arg(i), NotesFixture::at(-50 + (i * 7) % 300).addSecs(30),
                               std::nullopt, std::nullopt, i % 3 ? std::optional<QUuid>(work.id) : std::nullopt));
            Note changed = listed.at(3);
            changed.content = QStringLiteral("changed elsewhere");
            tx.update(changed);
            tx.removeNote(listed.at(6).id);
        }));

        QTRY_COMPARE_WITH_TIMEOUT(model.allNotes().size(), listed.size() - 1 + added, defaultWaitMs);
        ContentViewModel whole(f.store());
        if (categoryShown)
            whole.setSelectedCategory(work);
        const auto described = [](const QList<Note> &notes) {
            QStringList out;
            for (const Note &note : notes)
                out << note.content + QLatin1Char('@') + note.timestamp.toString(Qt::ISODateWithMs);
            return out;
        };
        QCOMPARE(described(model.allNotes()), described(whole.allNotes()));
        QCOMPARE(described(model.filteredNotes()), described(whole.filteredNotes()));
        QCOMPARE(model.noteCount(work.id), whole.noteCount(work.id));
        QCOMPARE(model.noteCount(std::nullopt), whole.noteCount(std::nullopt));
        QVERIFY2(mirror.problems().isEmpty(), qPrintable(mirror.problems().join(QLatin1Char('\n'))));
        QVERIFY2(mirror.differences().isEmpty(), qPrintable(mirror.differences()));
        QCOMPARE(mirror.resets() > 0, grouped);
        if (grouped)
            QCOMPARE(mirror.rowSignals(), 0);
        QCOMPARE(model.note(listed.at(3).id)->content, QStringLiteral("changed elsewhere"));
    }

    // A filter over a long list shows its newest notes at once and the older
    // ones join over the next turns; a note sent meanwhile takes its place.
    void aLongListIsFilteredNewestFirst_data()
    {
        QTest::addColumn<bool>("sendMeanwhile");
        QTest::newRow("left alone") << false;
        QTest::newRow("a note sent meanwhile") << true;
    }

    void aLongListIsFilteredNewestFirst()
    {
        QFETCH(bool, sendMeanwhile);
        constexpr int stored = 20000;
        NotesFixture f;
        Category work(QStringLiteral("Work"), QStringLiteral("#FF9500"));
        QVERIFY_EXPECTED(f.store().insert(work));
        QVERIFY_EXPECTED(f.store().write([&](StoreTransaction &tx) {
            for (int i = 0; i < stored; ++i)
                tx.insert(Note(QStringLiteral("note %1").arg(i), NotesFixture::at(i), std::nullopt, std::nullopt,
                               i % 4 ? std::nullopt : std::optional<QUuid>(work.id)));
        }));
        ContentViewModel model(f.store());
        RowMirror mirror(model);
        QSignalSpy changed(&model, &ContentViewModel::filteredNotesChanged);
        model.setSelectedCategory(work);
        const QList<Note> first = model.filteredNotes();
        QVERIFY(!first.isEmpty());
        QVERIFY2(first.size() < stored / 4, "the whole list was filtered at once");
        if (sendMeanwhile) {
            Note sent(QStringLiteral("sent"), NotesFixture::at(stored + 1));
            sent.categoryId = work.id;
            QVERIFY(model.insertNewNote(sent));
            QCOMPARE(model.filteredNotes().first().id, sent.id);
        }
        QTRY_VERIFY_WITH_TIMEOUT(changed.size() >= 2, defaultWaitMs);

        QList<QUuid> expected;
        for (const Note &note : model.allNotes()) {
            if (note.categoryId == work.id)
                expected.append(note.id);
        }
        QCOMPARE(expected.size(), stored / 4 + (sendMeanwhile ? 1 : 0));
        QCOMPARE(model.filteredNotes().size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            QCOMPARE(model.filteredNotes().at(i).id, expected.at(i));
        // The first notes were the newest of them.
        const qsizetype offset = sendMeanwhile ? 1 : 0;
        for (qsizetype i = 0; i < first.size(); ++i)
            QCOMPARE(first.at(i).id, expected.at(i + offset));
        QVERIFY2(mirror.problems().isEmpty(), qPrintable(mirror.problems().join(QLatin1Char('\n'))));
        QVERIFY2(mirror.differences().isEmpty(), qPrintable(mirror.differences()));
    }

    // Many notes another process wrote are worked out with the filter of the
    // moment; a category chosen before they arrive still decides what shows.
    void aCategoryChosenWhileManyArriveDecides()
    {
        NotesFixture f;
        Category work(QStringLiteral("Work"), QStringLiteral("#FF9500"));
        QVERIFY_EXPECTED(f.store().insert(work));
        for (int i = 0; i < 10; ++i)
            f.addNote(QStringLiteral("listed %1").arg(i), i, NoteType::text,
                      i % 2 ? std::optional<QUuid>(work.id) : std::nullopt);
        ContentViewModel model(f.store());
        // The category is chosen right after the merge set out: by a timer
        // started (again) after each start of the model's own, which sets it
        // out.
        bool chosen = false;
        QTimer choose;
        choose.setSingleShot(true);
        choose.setInterval(0);
        connect(&choose, &QTimer::timeout, &model, [&] { model.setSelectedCategory(work); });
        connect(&f.store(), &Store::changedBy, &model, [&](Store::RecordKind, const QObject *, bool elsewhere) {
            if (elsewhere && (!chosen || choose.isActive())) {
                chosen = true;
                choose.start();
            }
        });
        auto elsewhere = Store::open(f.storePath());
        QVERIFY(elsewhere);
        QVERIFY_EXPECTED((*elsewhere)->write([&](StoreTransaction &tx) {
            for (int i = 0; i < 500; ++i)
                tx.insert(Note(QStringLiteral("elsewhere %1").arg(i), NotesFixture::at(20 + i), std::nullopt,
                               std::nullopt, i % 3 ? std::optional<QUuid>(work.id) : std::nullopt));
        }));
        QTRY_COMPARE_WITH_TIMEOUT(model.allNotes().size(), 510, defaultWaitMs);
        QVERIFY(chosen);

        ContentViewModel whole(f.store());
        whole.setSelectedCategory(work);
        QCOMPARE(model.filteredNotes().size(), whole.filteredNotes().size());
        QCOMPARE(model.filteredNotes().size(), 5 + 333);
        for (const Note &note : model.filteredNotes())
            QCOMPARE(note.categoryId, std::optional<QUuid>(work.id));
    }

    // A random mix of everything the timeline and others do; after each step the
    // copy kept from the row-level signals equals filteredNotes.
    void randomReplayKeepsRowsInStep()
    {
        NotesFixture f;
        Category work(QStringLiteral("Work"), QStringLiteral("#000000"));
        Category home(QStringLiteral("Home"), QStringLiteral("#FFFFFF"));
        QVERIFY_EXPECTED(f.store().insert(work));
        QVERIFY_EXPECTED(f.store().insert(home));
        const QList<std::optional<QUuid>> categories{std::nullopt, work.id, home.id};
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        for (int i = 0; i < 20; ++i) {
            f.addNote(QStringLiteral("[ ] seed %1\n[x] done").arg(i), i,
                      random.bounded(2) ? NoteType::event : NoteType::text, categories.at(random.bounded(3)));
        }
        ContentViewModel model(f.store());
        RowMirror mirror(model);

        const auto anyNote = [&]() -> std::optional<Note> {
            const QList<Note> &notes = model.allNotes();
            if (notes.isEmpty())
                return std::nullopt;
            return notes.at(random.bounded(int(notes.size())));
        };
        int resetsExpected = 0;
        for (int step = 0; step < 1000; ++step) {
            const int operation = random.bounded(11);
            const std::optional<Note> note = anyNote();
            QString what;
            switch (operation) {
            case 0:
                what = QStringLiteral("send");
                QVERIFY_EXPECTED(model.insertNewNote(Note(
                    QStringLiteral("[ ] sent %1").arg(step), QDateTime::currentDateTime(), std::nullopt, std::nullopt,
                    categories.at(random.bounded(3)), random.bounded(2) ? NoteType::event : NoteType::text)));
                break;
            case 1:
                what = QStringLiteral("tick");
                if (note)
                    model.toggleEventItem(random.bounded(3), note->id);
                break;
            case 2:
                what = QStringLiteral("edit");
                if (note)
                    model.updateNoteContent(*note, QStringLiteral("[ ] edited %1").arg(step), std::nullopt);
                break;
            case 3:
                what = QStringLiteral("delete");
                if (note)
                    model.deleteNote(note->id);
                break;
            case 4: {
                what = QStringLiteral("combine");
                const std::optional<Note> second = anyNote();
                if (note && second)
                    model.combineNotes({note->id, second->id});
                break;
            }
            case 5:
                what = QStringLiteral("switch category");
                if (random.bounded(2)) {
                    const int pick = random.bounded(3);
                    model.setSelectedCategory(pick == 0 ? std::nullopt
                                                        : std::optional<Category>(pick == 1 ? work : home));
                } else {
                    model.setFilterOnlyEvents(!model.filterOnlyEvents());
                }
                break;
            case 6:
                what = QStringLiteral("set category");
                if (note)
                    model.setNoteCategory(note->id, categories.at(random.bounded(3)));
                break;
            case 7:
                what = QStringLiteral("switch type");
                if (note)
                    model.changeNoteType(note->id, random.bounded(2) ? NoteType::event : NoteType::text);
                break;
            case 8:
                what = QStringLiteral("comment");
                if (note)
                    model.addComment(note->id, QStringLiteral("comment %1").arg(step));
                break;
            case 9: {
                what = QStringLiteral("written by others");
                if (note) {
                    Note stored = *f.store().fetchNote(note->id).value();
                    stored.content = QStringLiteral("[x] others %1").arg(step);
                    stored.categoryId = categories.at(random.bounded(3));
                    QVERIFY_EXPECTED(f.store().update(stored));
                }
                if (random.bounded(2))
                    f.addNote(QStringLiteral("added by others %1").arg(step), random.bounded(40), NoteType::event,
                              categories.at(random.bounded(3)));
                break;
            }
            case 10:
                what = QStringLiteral("deleted by others");
                if (note)
                    QVERIFY_EXPECTED(f.store().remove(*note));
                break;
            }
            // Changes written by others arrive on the next turn of the event loop.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            const QString context = QStringLiteral("seed %1, step %2 (%3)").arg(seed).arg(step).arg(what);
            QVERIFY2(mirror.problems().isEmpty(), qPrintable(context + ": " + mirror.problems().join(u'\n')));
            const QString differences = mirror.differences();
            QVERIFY2(differences.isEmpty(), qPrintable(context + ":\n" + differences));
            if (operation == 5)
                resetsExpected = mirror.resets();
            QVERIFY2(mirror.resets() == resetsExpected, qPrintable(context + ": unexpected reset"));
        }
        QVERIFY(mirror.rowSignals() > 0);
    }
};

QTEST_GUILESS_MAIN(TestContentViewModelRows)
#include "TestContentViewModelRows.moc"
