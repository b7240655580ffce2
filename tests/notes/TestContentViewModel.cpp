#include "NotesFixture.h"

#include "notes/ContentViewModel.h"
#include "notes/NotePictures.h"

#include <QSignalSpy>
#include <QtTest>

using NoteType = Note::NoteType;

namespace {

QStringList contents(const QList<Note> &notes)
{
    QStringList out;
    for (const Note &note : notes)
        out.append(note.content);
    return out;
}

Note storedNote(Store &store, const QUuid &id)
{
    auto note = store.fetchNote(id);
    if (!note || !*note)
        return Note();
    return **note;
}

int countKind(const QSignalSpy &spy, Store::RecordKind kind)
{
    int n = 0;
    for (const QList<QVariant> &args : spy)
        n += args.first().value<Store::RecordKind>() == kind;
    return n;
}

const Note &find(const ContentViewModel &model, const QUuid &id)
{
    static const Note none;
    for (const Note &note : model.allNotes()) {
        if (note.id == id)
            return note;
    }
    return none;
}

} // namespace

class TestContentViewModel : public QObject
{
    Q_OBJECT

private slots:
    void fetchesEveryNoteNewestFirst()
    {
        NotesFixture f;
        QVERIFY(f.isValid());
        QVERIFY(ContentViewModel(f.store()).allNotes().isEmpty());

        f.addNote(QStringLiteral("middle"), 2);
        f.addNote(QStringLiteral("newest"), 3);
        f.addNote(QStringLiteral("oldest"), 1);
        ContentViewModel model(f.store());
        QCOMPARE(contents(model.allNotes()), QStringList({"newest", "middle", "oldest"}));
        QCOMPARE(contents(model.filteredNotes()), contents(model.allNotes()));
    }

    void filters_data()
    {
        QTest::addColumn<bool>("onlyEvents");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("everything") << false << "" << QStringList({"untyped", "event B", "event A", "text A", "loose"});
        QTest::newRow("only events") << true << "" << QStringList({"event B", "event A"});
        QTest::newRow("category A") << false << "A" << QStringList({"event A", "text A"});
        QTest::newRow("events of category A") << true << "A" << QStringList({"event A"});
        QTest::newRow("empty category") << false << "C" << QStringList();
    }

    void filters()
    {
        QFETCH(bool, onlyEvents);
        QFETCH(QString, category);
        QFETCH(QStringList, expected);
        NotesFixture f;
        QMap<QString, Category> categories;
        for (const char *name : {"A", "B", "C"}) {
            Category c(QString::fromLatin1(name), QStringLiteral("#FF0000"));
            QVERIFY(f.store().insert(c));
            categories.insert(c.name, c);
        }
        f.addNote(QStringLiteral("loose"), 1);
        f.addNote(QStringLiteral("text A"), 2, NoteType::text, categories["A"].id);
        f.addNote(QStringLiteral("event A"), 3, NoteType::event, categories["A"].id);
        f.addNote(QStringLiteral("event B"), 4, NoteType::event, categories["B"].id);
        Note untyped(QStringLiteral("untyped"), NotesFixture::at(5));
        untyped.type.reset();
        QVERIFY(f.store().insert(untyped));

        ContentViewModel model(f.store());
        QSignalSpy spy(&model, &ContentViewModel::filteredNotesChanged);
        model.setFilterOnlyEvents(onlyEvents);
        if (!category.isEmpty())
            model.setSelectedCategory(categories[category]);
        QCOMPARE(contents(model.filteredNotes()), expected);
        QCOMPARE(spy.count(), int(onlyEvents) + int(!category.isEmpty()));
        QCOMPARE(model.allNotes().size(), 5);
    }

    // A screen sets its whole filter at once: the notes are filtered once, and
    // whoever hears of a change finds the whole new filter and its notes.
    void wholeFilterAtOnce_data()
    {
        QTest::addColumn<QString>("fromCategory");
        QTest::addColumn<bool>("fromEvents");
        QTest::addColumn<QString>("toCategory");
        QTest::addColumn<bool>("toEvents");
        QTest::addColumn<int>("refilters");
        QTest::addColumn<int>("categoryChanges");
        QTest::addColumn<int>("eventsChanges");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("both parts") << "" << true << "A" << false << 1 << 1 << 1 << QStringList({"event A", "text A"});
        QTest::newRow("both parts back") << "A" << false << "" << true << 1 << 1 << 1
                                         << QStringList({"event B", "event A"});
        QTest::newRow("category only") << "A" << true << "B" << true << 1 << 1 << 0 << QStringList({"event B"});
        QTest::newRow("checklists only") << "A" << false << "A" << true << 1 << 0 << 1 << QStringList({"event A"});
        QTest::newRow("same filter") << "A" << false << "A" << false << 0 << 0 << 0 << QStringList({"event A", "text A"});
        // The same notes pass; the composer still hears of the new name.
        QTest::newRow("category renamed")
            << "A" << false << "A renamed" << false << 0 << 1 << 0 << QStringList({"event A", "text A"});
    }

    void wholeFilterAtOnce()
    {
        QFETCH(QString, fromCategory);
        QFETCH(bool, fromEvents);
        QFETCH(QString, toCategory);
        QFETCH(bool, toEvents);
        QFETCH(int, refilters);
        QFETCH(int, categoryChanges);
        QFETCH(int, eventsChanges);
        QFETCH(QStringList, expected);
        NotesFixture f;
        QMap<QString, Category> categories;
        for (const char *name : {"A", "B"}) {
            Category c(QString::fromLatin1(name), QStringLiteral("#FF0000"));
            QVERIFY(f.store().insert(c));
            categories.insert(c.name, c);
        }
        Category renamed = categories["A"];
        renamed.name = QStringLiteral("A renamed");
        categories.insert(renamed.name, renamed);
        const auto category = [&](const QString &name) {
            return name.isEmpty() ? std::nullopt : std::optional<Category>(categories[name]);
        };
        f.addNote(QStringLiteral("loose"), 1);
        f.addNote(QStringLiteral("text A"), 2, NoteType::text, categories["A"].id);
        f.addNote(QStringLiteral("event A"), 3, NoteType::event, categories["A"].id);
        f.addNote(QStringLiteral("event B"), 4, NoteType::event, categories["B"].id);

        ContentViewModel model(f.store());
        model.setFilter(category(fromCategory), fromEvents);
        QSignalSpy resets(&model, &ContentViewModel::filteredNotesReset);
        QList<QStringList> heard;
        const auto hear = [&] {
            heard.append(contents(model.filteredNotes()));
            QCOMPARE(model.filterOnlyEvents(), toEvents);
            QCOMPARE(model.selectedCategory().has_value(), !toCategory.isEmpty());
        };
        connect(&model, &ContentViewModel::selectedCategoryChanged, this, hear);
        connect(&model, &ContentViewModel::filterOnlyEventsChanged, this, hear);
        QSignalSpy categoryChanged(&model, &ContentViewModel::selectedCategoryChanged);
        QSignalSpy eventsChanged(&model, &ContentViewModel::filterOnlyEventsChanged);

        model.setFilter(category(toCategory), toEvents);
        QCOMPARE(resets.count(), refilters);
        QCOMPARE(categoryChanged.count(), categoryChanges);
        QCOMPARE(eventsChanged.count(), eventsChanges);
        QCOMPARE(contents(model.filteredNotes()), expected);
        QCOMPARE(heard, QList<QStringList>(categoryChanges + eventsChanges, expected));
        if (model.selectedCategory())
            QCOMPARE(model.selectedCategory()->name, toCategory);
    }

    void newNoteStandsFirstUntilNextFetch()
    {
        NotesFixture f;
        f.addNote(QStringLiteral("later"), 10);
        ContentViewModel model(f.store());
        Note note(QStringLiteral("sent"), NotesFixture::at(1));
        QVERIFY(model.insertNewNote(note));
        QCOMPARE(contents(model.filteredNotes()), QStringList({"sent", "later"}));
        QCOMPARE(storedNote(f.store(), note.id).content, QStringLiteral("sent"));
        model.fetchNotes();
        QCOMPARE(contents(model.allNotes()), QStringList({"later", "sent"}));
    }

    void selectedNotesFollowListOrder()
    {
        NotesFixture f;
        const Note a = f.addNote(QStringLiteral("a"), 1);
        const Note b = f.addNote(QStringLiteral("b"), 2);
        const Note c = f.addNote(QStringLiteral("c"), 3);
        ContentViewModel model(f.store());
        QVERIFY(model.selectedNotes({}).isEmpty());
        QVERIFY(model.selectedNotes({QUuid::createUuid()}).isEmpty());
        QCOMPARE(contents(model.selectedNotes({a.id, c.id, QUuid::createUuid()})), QStringList({"c", "a"}));
        Q_UNUSED(b);
    }

    void newCategoryLeavesShownCategory()
    {
        NotesFixture f;
        Category work(QStringLiteral("Work"), QStringLiteral("#000000"));
        Category home(QStringLiteral("Home"), QStringLiteral("#FFFFFF"));
        QVERIFY(f.store().insert(work));
        QVERIFY(f.store().insert(home));
        const Note note = f.addNote(QStringLiteral("moved"), 1, NoteType::text, work.id);
        ContentViewModel model(f.store());
        model.setSelectedCategory(work);
        QCOMPARE(model.filteredNotes().size(), 1);

        model.setNoteCategory(note.id, home.id);
        QVERIFY(model.filteredNotes().isEmpty());
        QCOMPARE(storedNote(f.store(), note.id).categoryId, std::optional<QUuid>(home.id));
    }

    // The edit sheet may hold the note from before a comment was added: saving
    // its text must not drop the comment from the list.
    void savingAnOlderCopyKeepsListedComments()
    {
        NotesFixture f;
        const Note note = f.addNote(QStringLiteral("old"), 0);
        ContentViewModel model(f.store());
        const Note sheetCopy = find(model, note.id);
        model.addComment(sheetCopy.id, QStringLiteral("meanwhile"));
        model.updateNoteContent(sheetCopy, QStringLiteral("new"), std::nullopt);
        QCOMPARE(find(model, note.id).content, QStringLiteral("new"));
        QCOMPARE(find(model, note.id).comments.size(), 1);
    }

    void updateNoteContent_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<bool>("saves");
        QTest::addColumn<QString>("expectedContent");
        QTest::addColumn<std::optional<QString>>("expectedTitle");
        const std::optional<QString> title = QStringLiteral("Title");
        QTest::newRow("only white space") << " \n\t " << std::optional<QString>() << false << "old" << title;
        QTest::newRow("nothing changed") << "old" << title << false << "old" << title;
        QTest::newRow("spaces around kept") << "  new  " << title << true << "  new  " << title;
        QTest::newRow("new title only") << "old" << std::optional<QString>(QStringLiteral("Other")) << true << "old"
                                        << std::optional<QString>(QStringLiteral("Other"));
        QTest::newRow("title cleared") << "old" << std::optional<QString>() << true << "old" << std::optional<QString>();
    }

    void updateNoteContent()
    {
        QFETCH(QString, content);
        QFETCH(std::optional<QString>, title);
        QFETCH(bool, saves);
        QFETCH(QString, expectedContent);
        QFETCH(std::optional<QString>, expectedTitle);
        NotesFixture f;
        Note note(QStringLiteral("old"), NotesFixture::at(0));
        note.eventTitle = QStringLiteral("Title");
        QVERIFY(f.store().insert(note));
        ContentViewModel model(f.store());
        QSignalSpy writes(&f.store(), &Store::changed);

        model.updateNoteContent(model.allNotes().first(), content, title);
        QCOMPARE(writes.count(), int(saves));
        const Note stored = storedNote(f.store(), note.id);
        QCOMPARE(stored.content, expectedContent);
        QCOMPARE(stored.eventTitle, expectedTitle);
        QCOMPARE(model.allNotes().first().content, expectedContent);
        QCOMPARE(model.allNotes().first().eventTitle, expectedTitle);
    }

    void switchingTypes()
    {
        NotesFixture f;
        const Note note = f.addNote(QStringLiteral("  milk\n\n[x] bread\nbutter"), 0);
        ContentViewModel model(f.store());

        model.changeNoteType(note.id, NoteType::event);
        Note stored = storedNote(f.store(), note.id);
        QCOMPARE(stored.noteType(), NoteType::event);
        QCOMPARE(stored.content, QStringLiteral("  [ ] milk\n[x] bread\n[ ] butter"));
        QCOMPARE(find(model, note.id).content, stored.content);
        QCOMPARE(model.copyText(find(model, note.id)), QStringLiteral("milk\nbread\nbutter"));

        Note completed = find(model, note.id);
        completed.isCompleted = true;
        QVERIFY(f.store().update(completed));
        model.changeNoteType(completed.id, NoteType::text);
        stored = storedNote(f.store(), note.id);
        QCOMPARE(stored.noteType(), NoteType::text);
        QCOMPARE(stored.content, QStringLiteral("milk\nbread\nbutter"));
        QCOMPARE(stored.isCompleted, std::optional<bool>(false));
        QCOMPARE(find(model, note.id).noteType(), NoteType::text);
        // A text note is copied as it stands, markers and all.
        Note text = find(model, note.id);
        text.content = QStringLiteral("[ ] as typed");
        QCOMPARE(model.copyText(text), QStringLiteral("[ ] as typed"));
    }

    void eventToEventTidiesAndSaves()
    {
        NotesFixture f;
        const Note note = f.addNote(QStringLiteral("[ ] a\n\nb"), 0, NoteType::event);
        ContentViewModel model(f.store());
        QSignalSpy writes(&f.store(), &Store::changed);
        model.changeNoteType(note.id, NoteType::event);
        QCOMPARE(writes.count(), 1);
        QCOMPARE(storedNote(f.store(), note.id).content, QStringLiteral("[ ] a\n[ ] b"));
    }

    void typeSwitchGuards_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("switches");
        QTest::newRow("image attachment") << "imageAttachment" << false;
        QTest::newRow("inline images") << "inlineImages" << false;
        QTest::newRow("empty inline list") << "emptyInline" << true;
        QTest::newRow("file attachment") << "fileAttachment" << true;
        QTest::newRow("link note") << "link" << false;
        QTest::newRow("image note") << "imageNote" << false;
    }

    void typeSwitchGuards()
    {
        QFETCH(QString, kind);
        QFETCH(bool, switches);
        NotesFixture f;
        Note note(QStringLiteral("line"), NotesFixture::at(0));
        if (kind == QLatin1String("imageAttachment") || kind == QLatin1String("fileAttachment")) {
            const bool image = kind == QLatin1String("imageAttachment");
            note.attachments.append(NoteAttachment(
                image ? NoteAttachment::Kind::image : NoteAttachment::Kind::file, QStringLiteral("a"), std::nullopt, 1,
                note.attachmentFolder() + QStringLiteral("/original/0-a"), std::nullopt, note.id));
        }
        if (kind == QLatin1String("inlineImages"))
            note.imageDataArray = QList<QByteArray>{QByteArray("jpeg")};
        if (kind == QLatin1String("emptyInline"))
            note.imageDataArray = QList<QByteArray>();
        if (kind == QLatin1String("link"))
            note.type = NoteType::link;
        if (kind == QLatin1String("imageNote"))
            note.type = NoteType::image;
        QVERIFY(f.store().insert(note));
        // The list holds the note without its image bytes.
        ContentViewModel model(f.store());
        QVERIFY(!find(model, note.id).blobsLoaded);
        QSignalSpy writes(&f.store(), &Store::changed);

        model.changeNoteType(note.id, NoteType::event);
        const NoteType expected = switches ? NoteType::event : note.noteType();
        QCOMPARE(storedNote(f.store(), note.id).noteType(), expected);
        QCOMPARE(find(model, note.id).noteType(), expected);
        QCOMPARE(writes.isEmpty(), !switches);
    }

    void switchingSeveralNotesIsOneWrite()
    {
        NotesFixture f;
        const Note text = f.addNote(QStringLiteral("a"), 1);
        const Note event = f.addNote(QStringLiteral("[x] b"), 2, NoteType::event);
        const Note link = f.addNote(QStringLiteral("https://example.org"), 3, NoteType::link);
        Note withImage(QStringLiteral("c"), NotesFixture::at(4), QList<QByteArray>{QByteArray("jpeg")});
        QVERIFY(f.store().insert(withImage));
        ContentViewModel model(f.store());
        const QSet<QUuid> all{text.id, event.id, link.id, withImage.id};

        QSignalSpy writes(&f.store(), &Store::changed);
        model.changeNoteTypes(all, NoteType::event);
        QCOMPARE(writes.count(), 1);
        QCOMPARE(storedNote(f.store(), text.id).content, QStringLiteral("[ ] a"));
        QCOMPARE(storedNote(f.store(), event.id).content, QStringLiteral("[x] b"));
        QCOMPARE(storedNote(f.store(), link.id).noteType(), NoteType::link);
        QCOMPARE(storedNote(f.store(), withImage.id).noteType(), NoteType::text);
        QCOMPARE(find(model, text.id).noteType(), NoteType::event);

        // Every selected note already is a checklist, or cannot become one.
        writes.clear();
        model.changeNoteTypes(all, NoteType::event);
        model.changeNoteTypes(all, NoteType::link);
        model.changeNoteTypes({}, NoteType::text);
        QCOMPARE(writes.count(), 0);

        model.changeNoteTypes(all, NoteType::text);
        QCOMPARE(writes.count(), 1);
        QCOMPARE(storedNote(f.store(), event.id).content, QStringLiteral("b"));
        QCOMPARE(storedNote(f.store(), text.id).noteType(), NoteType::text);
    }

    void togglingAChecklistLine()
    {
        NotesFixture f;
        const Note note = f.addNote(QStringLiteral("[ ] milk\r\n[x] bread"), 0, NoteType::event);
        const Note text = f.addNote(QStringLiteral("[ ] plain"), 1);
        ContentViewModel model(f.store());
        QSignalSpy writes(&f.store(), &Store::changed);

        model.toggleEventItem(2, note.id);
        QCOMPARE(storedNote(f.store(), note.id).content, QStringLiteral("[ ] milk\r\n[ ] bread"));
        QCOMPARE(find(model, note.id).content, QStringLiteral("[ ] milk\r\n[ ] bread"));
        QCOMPARE(writes.count(), 1);

        // Out of range, a blank line, a text note: nothing is written.
        model.toggleEventItem(-1, note.id);
        model.toggleEventItem(3, note.id);
        model.toggleEventItem(1, note.id);
        model.toggleEventItem(0, text.id);
        QCOMPARE(writes.count(), 1);
        QCOMPARE(storedNote(f.store(), text.id).content, QStringLiteral("[ ] plain"));
    }

    void deletingANoteRemovesItsFolderAfterTheCommit()
    {
        NotesFixture f;
        const Note kept = f.addNote(QStringLiteral("kept"), 1);
        const Note gone = f.addNote(QStringLiteral("gone"), 2);
        const Note bare = f.addNote(QStringLiteral("no folder"), 3);
        const QString file = f.writeFile(gone.attachmentFolder() + QStringLiteral("/original/0-a.txt"), "a");
        ContentViewModel model(f.store());

        StdoutCapture out;
        model.deleteNote(gone.id);
        model.deleteNote(bare.id);
        QCOMPARE(out.text(), QString());
        QVERIFY(!f.fileExists(gone.attachmentFolder()));
        QCOMPARE(*f.store().fetchNote(gone.id), std::nullopt);
        QCOMPARE(contents(model.allNotes()), QStringList({"kept"}));
        Q_UNUSED(kept);
        Q_UNUSED(file);
    }

    void failedDeleteKeepsRecordFilesAndList()
    {
        NotesFixture f;
        const Note a = f.addNote(QStringLiteral("a"), 1);
        const Note b = f.addNote(QStringLiteral("b"), 2);
        const QString fileA = f.writeFile(a.attachmentFolder() + QStringLiteral("/original/0-a.txt"), "a");
        const QString fileB = f.writeFile(b.attachmentFolder() + QStringLiteral("/original/0-b.txt"), "b");
        ContentViewModel model(f.store());
        QVERIFY(f.breakWrites(QStringLiteral("Note")));

        StdoutCapture out;
        model.deleteNote(a.id);
        model.deleteNotes({a.id, b.id});
        QCOMPARE(out.text(),
                 QStringLiteral("Error deleting note: Cannot delete from Note: disk I/O error\n"
                                "Error deleting notes: Cannot delete from Note: disk I/O error\n"));
        QVERIFY(f.fileExists(fileA));
        QVERIFY(f.fileExists(fileB));
        QCOMPARE(*f.store().countNotes(), 2);
        QCOMPARE(contents(model.allNotes()), QStringList({"b", "a"}));
    }

    void deletingSeveralNotes()
    {
        NotesFixture f;
        QList<Note> notes;
        for (int i = 0; i < 5; ++i)
            notes.append(f.addNote(QString::number(i), i));
        f.writeFile(notes[1].attachmentFolder() + QStringLiteral("/original/0-x"), "x");
        f.writeFile(notes[4].attachmentFolder() + QStringLiteral("/preview/0-x"), "x");
        ContentViewModel model(f.store());
        QSignalSpy writes(&f.store(), &Store::changed);

        model.deleteNotes({notes[1].id, notes[4].id, notes[2].id});
        QCOMPARE(contents(model.allNotes()), QStringList({"3", "0"}));
        QCOMPARE(*f.store().countNotes(), 2);
        QVERIFY(!f.fileExists(notes[1].attachmentFolder()));
        QVERIFY(!f.fileExists(notes[4].attachmentFolder()));
        // One transaction: the note kind is announced once.
        QCOMPARE(countKind(writes, Store::RecordKind::note), 1);

        model.deleteNotes({});
        model.deleteNotes({QUuid::createUuid()});
        QCOMPARE(model.allNotes().size(), 2);
    }

    void combiningMergesIntoTheNewest()
    {
        NotesFixture f;
        const Note one = f.addNote(QStringLiteral("  text one \n"), 1);
        const Note blank = f.addNote(QStringLiteral(" \n\t"), 2);
        const Note three = f.addNote(QStringLiteral("text three"), 3, NoteType::event);
        const Note other = f.addNote(QStringLiteral("untouched"), 4);
        ContentViewModel model(f.store());

        model.combineNotes({one.id, blank.id, three.id});
        const Note survivor = storedNote(f.store(), three.id);
        QCOMPARE(survivor.content, QStringLiteral("text one\ntext three"));
        QCOMPARE(survivor.noteType(), NoteType::event);
        QCOMPARE(*f.store().fetchNote(one.id), std::nullopt);
        QCOMPARE(*f.store().fetchNote(blank.id), std::nullopt);
        QCOMPARE(contents(model.allNotes()), QStringList({"untouched", "text one\ntext three"}));
        Q_UNUSED(other);
    }

    void combiningTiesKeepTheFirstInTheList()
    {
        NotesFixture f;
        const Note x = f.addNote(QStringLiteral("x"), 5);
        const Note y = f.addNote(QStringLiteral("y"), 5);
        const Note older = f.addNote(QStringLiteral("older"), 1);
        ContentViewModel model(f.store());
        const Note first = model.allNotes().at(0);
        const Note second = model.allNotes().at(1);
        QCOMPARE(QSet<QUuid>({first.id, second.id}), QSet<QUuid>({x.id, y.id}));

        model.combineNotes({x.id, y.id, older.id});
        QCOMPARE(model.allNotes().size(), 1);
        QCOMPARE(model.allNotes().first().id, first.id);
        QCOMPARE(model.allNotes().first().content,
                 QStringLiteral("older\n") + first.content + QLatin1Char('\n') + second.content);
    }

    void combiningRefuses_data()
    {
        QTest::addColumn<QString>("case_");
        QTest::newRow("one id") << "one";
        QTest::newRow("one of two ids listed") << "unlisted";
        QTest::newRow("an image attachment") << "imageAttachment";
        QTest::newRow("inline previews") << "inlinePreview";
        QTest::newRow("only white space") << "blank";
    }

    void combiningRefuses()
    {
        QFETCH(QString, case_);
        NotesFixture f;
        const bool blank = case_ == QLatin1String("blank");
        const Note a = f.addNote(blank ? QStringLiteral(" ") : QStringLiteral("a"), 1);
        Note b(blank ? QStringLiteral("\n") : QStringLiteral("b"), NotesFixture::at(2));
        if (case_ == QLatin1String("imageAttachment")) {
            const QString path = f.writeFile(b.attachmentFolder() + QStringLiteral("/original/0-p.png"), "png");
            b.attachments.append(NoteAttachment(NoteAttachment::Kind::image, QStringLiteral("p.png"), std::nullopt, 3,
                                                path, std::nullopt, b.id));
        }
        if (case_ == QLatin1String("inlinePreview"))
            b.imagePreviewDataArray = QList<QByteArray>{QByteArray("jpeg")};
        QVERIFY(f.store().insert(b));
        ContentViewModel model(f.store());
        QSet<QUuid> ids{a.id, b.id};
        if (case_ == QLatin1String("one"))
            ids = {a.id};
        if (case_ == QLatin1String("unlisted"))
            ids = {a.id, QUuid::createUuid()};

        QSignalSpy writes(&f.store(), &Store::changed);
        StdoutCapture out;
        model.combineNotes(ids);
        QCOMPARE(writes.count(), 0);
        QCOMPARE(out.text(), QString());
        QCOMPARE(model.allNotes().size(), 2);
        QCOMPARE(*f.store().countNotes(), 2);
    }

    // An image attachment whose files are gone shows nothing, so it does not stop
    // the merge.
    void combiningPassesMissingImageFiles()
    {
        NotesFixture f;
        const Note a = f.addNote(QStringLiteral("a"), 1);
        Note b(QStringLiteral("b"), NotesFixture::at(2));
        b.attachments.append(NoteAttachment(NoteAttachment::Kind::image, QStringLiteral("p.png"), std::nullopt, 3,
                                            b.attachmentFolder() + QStringLiteral("/original/0-p.png"),
                                            b.attachmentFolder() + QStringLiteral("/preview/0-p.png"), b.id));
        QVERIFY(f.store().insert(b));
        ContentViewModel model(f.store());
        model.combineNotes({a.id, b.id});
        QCOMPARE(contents(model.allNotes()), QStringList({"a\nb"}));
    }

    // The timeline store answers "shows images" for listed notes from memory; it
    // must give the answer the stored record gives, also after the pictures came
    // or went through the store's own changes and through others' writes.
    void showsImagesFromMemoryAgreesWithTheStore()
    {
        NotesFixture f;
        ContentViewModel model(f.store());
        NotePictures pictures(model.noteList(), f.store());
        QList<QUuid> ids;
        auto insert = [&](Note note) {
            QVERIFY(f.store().insert(note));
            ids.append(note.id);
        };
        insert(Note(QStringLiteral("text"), NotesFixture::at(1)));
        insert(Note(QString(), NotesFixture::at(2), QList<QByteArray>{QByteArray("originals")}));
        Note previews(QString(), NotesFixture::at(3));
        previews.imagePreviewDataArray = QList<QByteArray>{QByteArray("previews")};
        insert(previews);
        insert(Note(QString(), NotesFixture::at(4), QList<QByteArray>{}));
        Note withFile(QStringLiteral("picture file"), NotesFixture::at(5));
        const QString path = f.writeFile(withFile.attachmentFolder() + QStringLiteral("/original/0-p.png"), "png");
        withFile.attachments.append(NoteAttachment(NoteAttachment::Kind::image, QStringLiteral("p.png"), std::nullopt,
                                                   3, path, std::nullopt, withFile.id));
        insert(withFile);
        Note fileGone(QStringLiteral("picture file gone"), NotesFixture::at(6));
        fileGone.attachments.append(NoteAttachment(NoteAttachment::Kind::image, QStringLiteral("q.png"), std::nullopt,
                                                   3, fileGone.attachmentFolder() + QStringLiteral("/original/0-q.png"),
                                                   std::nullopt, fileGone.id));
        insert(fileGone);
        model.fetchNotes();

        const Note gainsPictures = f.addNote(QStringLiteral("gains pictures"), 7);
        model.fetchNotes();
        ids.append(gainsPictures.id);
        QVERIFY(model.patchNote(gainsPictures.id, [](Note &n) { n.imageDataArray = QList<QByteArray>{"new"}; }));
        ids.append(ids.at(1));
        QVERIFY(model.patchNote(ids.at(1), [](Note &n) { n.imageDataArray = QList<QByteArray>{}; }));
        Note sent(QString(), NotesFixture::at(8), QList<QByteArray>{QByteArray("sent")});
        QVERIFY(model.insertNewNote(sent));
        ids.append(sent.id);
        // Written by another part of the application straight to the store.
        Note elsewhere(QString(), NotesFixture::at(9), QList<QByteArray>{QByteArray("elsewhere")});
        QVERIFY(f.store().insert(elsewhere));
        QTRY_VERIFY(model.note(elsewhere.id));
        ids.append(elsewhere.id);

        const QList<bool> expected{false, false, true, false, true, false, true, false, true, true};
        QCOMPARE(ids.size(), expected.size());
        for (int i = 0; i < ids.size(); ++i) {
            const Note *listed = model.note(ids.at(i));
            QVERIFY(listed);
            QVERIFY(!listed->blobsLoaded);
            const Note stored = storedNote(f.store(), ids.at(i));
            QVERIFY(stored.blobsLoaded);
            const QString at = QStringLiteral("note %1 (%2)").arg(i).arg(listed->content);
            QVERIFY2(pictures.showsImages(*listed) == pictures.showsImages(stored), qPrintable(at));
            QVERIFY2(pictures.showsImages(*listed) == expected.at(i), qPrintable(at));
        }
    }

    void combiningMovesCommentsAndFiles()
    {
        NotesFixture f;
        Note survivor(QStringLiteral("new"), NotesFixture::at(3));
        const QString keptPath = f.writeFile(survivor.attachmentFolder() + QStringLiteral("/original/0-a.txt"), "kept");
        survivor.attachments.append(NoteAttachment(NoteAttachment::Kind::file, QStringLiteral("a.txt"), std::nullopt, 4,
                                                   keptPath, std::nullopt, survivor.id));
        survivor.comments.append(Comment(QStringLiteral("late"), NotesFixture::at(30), survivor.id));
        QVERIFY(f.store().insert(survivor));

        Note merged(QStringLiteral("old"), NotesFixture::at(1));
        const QString movedPath = f.writeFile(merged.attachmentFolder() + QStringLiteral("/original/0-a.txt"), "moved");
        const QString missingPath = merged.attachmentFolder() + QStringLiteral("/original/1-gone.pdf");
        merged.attachments.append(NoteAttachment(NoteAttachment::Kind::file, QStringLiteral("a.txt"), std::nullopt, 5,
                                                 movedPath, std::nullopt, merged.id));
        merged.attachments.append(NoteAttachment(NoteAttachment::Kind::file, QStringLiteral("gone.pdf"), std::nullopt,
                                                 9, missingPath, std::nullopt, merged.id));
        merged.comments.append(Comment(QStringLiteral("early"), NotesFixture::at(10), merged.id));
        QVERIFY(f.store().insert(merged));
        const QString stray = f.writeFile(merged.attachmentFolder() + QStringLiteral("/original/2-no-record"), "x");

        ContentViewModel model(f.store());
        model.combineNotes({survivor.id, merged.id});

        const Note stored = storedNote(f.store(), survivor.id);
        QCOMPARE(stored.content, QStringLiteral("old\nnew"));
        QStringList comments;
        for (const Comment &c : stored.comments)
            comments.append(c.content);
        QCOMPARE(comments, QStringList({"early", "late"}));
        const QString folder = survivor.attachmentFolder() + QStringLiteral("/original/");
        QStringList paths;
        for (const NoteAttachment &a : stored.attachments) {
            paths.append(a.originalRelativePath);
            QCOMPARE(a.noteId, std::optional<QUuid>(survivor.id));
        }
        paths.sort();
        QCOMPARE(paths,
                 QStringList({keptPath, folder + QStringLiteral("1-a.txt"), folder + QStringLiteral("2-gone.pdf")}));
        QCOMPARE(f.readFile(keptPath), QByteArray("kept"));
        QCOMPARE(f.readFile(folder + QStringLiteral("1-a.txt")), QByteArray("moved"));
        QVERIFY(!f.fileExists(merged.attachmentFolder()));
        QVERIFY(!f.fileExists(stray));

        // The list holds what the store holds, in the same order.
        const Note &listed = find(model, survivor.id);
        QCOMPARE(listed.attachments.size(), stored.attachments.size());
        for (qsizetype i = 0; i < listed.attachments.size(); ++i)
            QCOMPARE(listed.attachments.at(i).originalRelativePath, stored.attachments.at(i).originalRelativePath);
        QCOMPARE(listed.comments.size(), 2);
        QCOMPARE(listed.comments.first().content, QStringLiteral("early"));
    }

    void failedCombineLeavesEverything()
    {
        NotesFixture f;
        const Note survivor = f.addNote(QStringLiteral("new"), 2);
        Note merged(QStringLiteral("old"), NotesFixture::at(1));
        const QString path = f.writeFile(merged.attachmentFolder() + QStringLiteral("/original/0-a.txt"), "a");
        merged.attachments.append(NoteAttachment(NoteAttachment::Kind::file, QStringLiteral("a.txt"), std::nullopt, 1,
                                                 path, std::nullopt, merged.id));
        QVERIFY(f.store().insert(merged));
        ContentViewModel model(f.store());
        QVERIFY(f.breakWrites(QStringLiteral("NoteAttachment")));

        StdoutCapture out;
        model.combineNotes({survivor.id, merged.id});
        QVERIFY(out.text().startsWith(QStringLiteral("Error combining notes: ")));
        QCOMPARE(storedNote(f.store(), survivor.id).content, QStringLiteral("new"));
        QCOMPARE(storedNote(f.store(), merged.id).attachments.first().originalRelativePath, path);
        QCOMPARE(f.readFile(path), QByteArray("a"));
        QVERIFY(!f.fileExists(survivor.attachmentFolder()));
        QCOMPARE(contents(model.allNotes()), QStringList({"new", "old"}));
    }

    void comments()
    {
        NotesFixture f;
        const Note note = f.addNote(QStringLiteral("n"), 0);
        ContentViewModel model(f.store());

        const QDateTime before = QDateTime::currentDateTime();
        model.addComment(note.id, QStringLiteral("first"));
        const QList<Comment> added = find(model, note.id).comments;
        QCOMPARE(added.size(), 1);
        QCOMPARE(added.first().content, QStringLiteral("first"));
        QVERIFY(added.first().timestamp >= before && added.first().timestamp <= QDateTime::currentDateTime());
        QCOMPARE(storedNote(f.store(), note.id).comments.size(), 1);

        model.updateComment(added.first(), QStringLiteral("edited"));
        const Comment stored = storedNote(f.store(), note.id).comments.first();
        QCOMPARE(stored.content, QStringLiteral("edited"));
        QCOMPARE(stored.id, added.first().id);
        QCOMPARE(stored.timestamp, added.first().timestamp);
        QCOMPARE(find(model, note.id).comments.first().content, QStringLiteral("edited"));

        model.deleteComment(stored);
        QVERIFY(storedNote(f.store(), note.id).comments.isEmpty());
        QVERIFY(find(model, note.id).comments.isEmpty());
    }

    void failedWritesChangeNothing()
    {
        NotesFixture f;
        const Note note = f.addNote(QStringLiteral("[ ] a"), 0, NoteType::event);
        ContentViewModel model(f.store());
        model.addComment(note.id, QStringLiteral("kept"));
        const Comment comment = find(model, note.id).comments.first();
        QVERIFY(f.breakWrites(QStringLiteral("Note")));
        QVERIFY(f.breakWrites(QStringLiteral("Comment")));
        const QList<Note> before = model.allNotes();
        QSignalSpy listChanges(&model, &ContentViewModel::allNotesChanged);

        StdoutCapture out;
        QVERIFY(!model.insertNewNote(Note(QStringLiteral("new"), QDateTime::currentDateTime())));
        model.toggleEventItem(0, note.id);
        model.updateNoteContent(note, QStringLiteral("edited"), std::nullopt);
        model.changeNoteType(note.id, NoteType::text);
        model.addComment(note.id, QStringLiteral("second"));
        model.updateComment(comment, QStringLiteral("edited"));
        model.deleteComment(comment);
        const QStringList lines = out.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList prefixes;
        for (const QString &line : lines)
            prefixes.append(line.section(QStringLiteral(": "), 0, 0));
        QCOMPARE(prefixes,
                 QStringList({"Error saving note updates", "Error saving note updates", "Error saving note updates",
                              "Error adding comment", "Error updating comment", "Error deleting comment"}));

        QCOMPARE(listChanges.count(), 0);
        QCOMPARE(model.allNotes().size(), before.size());
        const Note &listed = find(model, note.id);
        QCOMPARE(listed.content, QStringLiteral("[ ] a"));
        QCOMPARE(listed.noteType(), NoteType::event);
        QCOMPARE(listed.comments.size(), 1);
        QCOMPARE(listed.comments.first().content, QStringLiteral("kept"));
        const Note stored = storedNote(f.store(), note.id);
        QCOMPARE(stored.content, QStringLiteral("[ ] a"));
        QCOMPARE(stored.comments.size(), 1);
        QCOMPARE(stored.comments.first().content, QStringLiteral("kept"));
        QCOMPARE(*f.store().countNotes(), 1);
    }

    // The composer's link previews and attachment records reach the store
    // without this model; the list must show them.
    void followsNotesWrittenByOthers()
    {
        NotesFixture f;
        const Note note = f.addNote(QStringLiteral("https://example.org"), 0, NoteType::link);
        ContentViewModel model(f.store());
        Note preview = find(model, note.id);
        preview.linkTitle = QStringLiteral("Example");
        QVERIFY(f.store().update(preview));
        QVERIFY(f.store().insert(NoteAttachment(NoteAttachment::Kind::file, QStringLiteral("f"), std::nullopt, 1,
                                                QStringLiteral("notes/x/original/0-f"), std::nullopt, note.id)));
        QSignalSpy fetched(&model, &ContentViewModel::allNotesChanged);
        QTRY_COMPARE(fetched.count(), 1);
        QCOMPARE(find(model, note.id).linkTitle, std::optional<QString>(QStringLiteral("Example")));
        QCOMPARE(find(model, note.id).attachments.size(), 1);
    }

    // The composer's own later steps go through the model: patched, not fetched.
    void composerStepsPatchTheList()
    {
        NotesFixture f;
        const Note older = f.addNote(QStringLiteral("older"), 5);
        ContentViewModel model(f.store());
        Note note(QStringLiteral("https://example.org"), NotesFixture::at(1), std::nullopt, std::nullopt, std::nullopt,
                  NoteType::link);
        QVERIFY(model.insertNewNote(note));
        note.linkTitle = QStringLiteral("Example");
        QVERIFY(model.patchNote(note.id, [&](Note &stored) { stored.linkTitle = note.linkTitle; }));
        const NoteAttachment file(NoteAttachment::Kind::file, QStringLiteral("f.pdf"), QStringLiteral("application/pdf"),
                                  3, note.attachmentFolder() + QStringLiteral("/original/0-f.pdf"), std::nullopt,
                                  std::nullopt);
        QVERIFY(model.addAttachments(note.id, {file}));

        QCOMPARE(model.allNotes().first().id, note.id);
        QCOMPARE(model.allNotes().first().linkTitle, note.linkTitle);
        QCOMPARE(model.allNotes().first().attachments.size(), 1);
        QCOMPARE(model.allNotes().first().attachments.first().noteId, std::optional<QUuid>(note.id));
        QCOMPARE(storedNote(f.store(), note.id).attachments.size(), 1);
        QCOMPARE(storedNote(f.store(), note.id).linkTitle, note.linkTitle);
        QCoreApplication::processEvents();
        QCOMPARE(model.allNotes().first().id, note.id);

        QVERIFY(f.breakWrites(QStringLiteral("NoteAttachment")));
        StdoutCapture out;
        QVERIFY(!model.addAttachments(note.id, {NoteAttachment()}));
        QCOMPARE(out.text(), QString());
        QCOMPARE(model.allNotes().first().attachments.size(), 1);
        Q_UNUSED(older);
    }
};

QTEST_GUILESS_MAIN(TestContentViewModel)
#include "TestContentViewModel.moc"
