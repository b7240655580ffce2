#include "NotesFixture.h"

#include "notes/ContentViewModel.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <functional>
#include <map>
#include <optional>

using NoteType = Note::NoteType;

namespace {

constexpr int storedNotes = 40;
constexpr int firstNotes = 6;

// What a list fetch gives of a note, in a form QCOMPARE can show.
QStringList described(const QList<Note> &notes)
{
    QStringList out;
    for (const Note &note : notes) {
        out.append(QStringLiteral("%1|%2|%3|%4|%5")
                       .arg(note.content, QString::number(note.timestamp.toMSecsSinceEpoch()),
                            note.categoryId ? uuidText(*note.categoryId) : QString(),
                            QString::number(int(note.noteType())), QString::number(note.comments.size())));
    }
    return out;
}

// Notes spread over two categories and none, every third a checklist, each
// minute apart: the newest ones are the first stage.
struct StagedStore {
    NotesFixture f;
    Category work{QStringLiteral("Work"), QStringLiteral("blue")};
    Category home{QStringLiteral("Home"), QStringLiteral("green")};
    QList<Note> notes; // oldest first

    StagedStore()
    {
        if (!f.store().insert(work) || !f.store().insert(home))
            qFatal("cannot store the categories");
        for (int i = 0; i < storedNotes; ++i) {
            const std::optional<QUuid> category = i % 3 == 0 ? std::nullopt
                : i % 3 == 1                                 ? std::optional<QUuid>(work.id)
                                                             : std::optional<QUuid>(home.id);
            notes.append(f.addNote(QStringLiteral("note %1").arg(i), i, i % 4 == 0 ? NoteType::event : NoteType::text,
                                   category));
        }
    }
};

void waitUntilLoaded(ContentViewModel &model)
{
    QTRY_VERIFY_WITH_TIMEOUT(!model.isLoadingNotes(), 10000);
    // Whatever others wrote meanwhile is compared once the list is whole.
    QCoreApplication::processEvents();
}

} // namespace

class TestContentViewModelStages : public QObject
{
    Q_OBJECT

private slots:
    // Counting a large store's notes takes longer than reading the first
    // screen of them: the counts come from the loader's thread, and until they
    // do there are none, never the first notes' own.
    void firstNotesAtOnceAndTheStoresCountsLater()
    {
        StagedStore s;
        ContentViewModel model(s.f.store(), ContentViewModel::InStages{firstNotes});
        QVERIFY(model.isLoadingNotes());
        QCOMPARE(model.allNotes().size(), firstNotes);
        QCOMPARE(model.allNotes().first().id, s.notes.last().id);
        QVERIFY(!model.countsKnown());
        QCOMPARE(model.noteCount(std::nullopt), -1);
        QCOMPARE(model.noteCount(s.work.id), -1);
        QCOMPARE(model.eventCount(), -1);

        QSignalSpy appended(&model, &ContentViewModel::filteredNotesAppended);
        const ContentViewModel whole(s.f.store());
        QTRY_VERIFY(model.countsKnown());
        QCOMPARE(model.noteCount(std::nullopt), storedNotes);
        QCOMPARE(model.noteCount(s.work.id), whole.noteCount(s.work.id));
        QCOMPARE(model.noteCount(s.home.id), whole.noteCount(s.home.id));
        QCOMPARE(model.eventCount(), whole.eventCount());

        waitUntilLoaded(model);
        QCOMPARE(described(model.allNotes()), described(whole.allNotes()));
        int total = 0;
        for (const QList<QVariant> &args : appended)
            total += args.first().toInt();
        QCOMPARE(total, storedNotes - firstNotes);
    }

    // Held, the rest is read only once asked for (after a window's first
    // frame); the counts come meanwhile, and a note sent in between is kept.
    void heldRestComesWhenAskedAndTheCountsBefore()
    {
        StagedStore s;
        ContentViewModel model(s.f.store(), ContentViewModel::InStages{firstNotes, true});
        QSignalSpy appended(&model, &ContentViewModel::filteredNotesAppended);
        QTRY_VERIFY(model.countsKnown());
        QCOMPARE(model.noteCount(std::nullopt), storedNotes);
        QTest::qWait(300);
        QVERIFY(model.isLoadingNotes());
        QCOMPARE(model.allNotes().size(), firstNotes);
        QCOMPARE(appended.size(), 0);
        QVERIFY(model.insertNewNote(Note(QStringLiteral("sent while held"), QDateTime::currentDateTime())));

        model.loadRestOfNotes();
        waitUntilLoaded(model);
        const ContentViewModel whole(s.f.store());
        QCOMPARE(described(model.allNotes()), described(whole.allNotes()));
        QCOMPARE(model.noteCount(std::nullopt), storedNotes + 1);
    }

    // A sent note goes first without moving the notes listed: moving a list of
    // 100,000 into a new block held the window 150-200 ms.
    void aSentNoteLeavesTheListedNotesInPlace_data()
    {
        QTest::addColumn<bool>("inStages");
        QTest::addColumn<bool>("oneCategory");
        QTest::newRow("fetched whole") << false << false;
        QTest::newRow("fetched in stages") << true << false;
        QTest::newRow("one category shown") << false << true;
    }

    void aSentNoteLeavesTheListedNotesInPlace()
    {
        QFETCH(bool, inStages);
        QFETCH(bool, oneCategory);
        StagedStore s;
        std::optional<ContentViewModel> model;
        if (inStages)
            model.emplace(s.f.store(), ContentViewModel::InStages{firstNotes});
        else
            model.emplace(s.f.store());
        waitUntilLoaded(*model);
        if (oneCategory)
            model->setSelectedCategory(s.work);
        const Note *firstBefore = &model->filteredNotes().first();
        Note sent(QStringLiteral("sent"), NotesFixture::at(storedNotes + 1));
        if (oneCategory)
            sent.categoryId = s.work.id;
        QVERIFY(model->insertNewNote(sent));
        QCOMPARE(model->filteredNotes().first().id, sent.id);
        QCOMPARE(&model->filteredNotes().at(1), firstBefore);
    }

    // A note sent before the store's counts come may or may not be in them:
    // whenever counts are told, they are the store's as it is then.
    void countsToldWhileLoadingAreNeverWrong_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::newRow("at once") << 0;
        QTest::newRow("a moment later") << 2;
        QTest::newRow("later still") << 20;
    }

    void countsToldWhileLoadingAreNeverWrong()
    {
        QFETCH(int, delayMs);
        StagedStore s;
        ContentViewModel model(s.f.store(), ContentViewModel::InStages{firstNotes});
        QStringList wrong;
        connect(&model, &ContentViewModel::countsChanged, &model, [&] {
            if (!model.countsKnown())
                return;
            const auto stored = s.f.store().countNotesByKind();
            if (!stored)
                return;
            if (model.noteCount(std::nullopt) != stored->total
                || model.noteCount(s.work.id) != stored->perCategory.value(s.work.id)
                || model.eventCount() != stored->events)
                wrong.append(QStringLiteral("%1/%2 work %3/%4 events %5/%6")
                                 .arg(model.noteCount(std::nullopt))
                                 .arg(stored->total)
                                 .arg(model.noteCount(s.work.id))
                                 .arg(stored->perCategory.value(s.work.id))
                                 .arg(model.eventCount())
                                 .arg(stored->events));
        });
        QThread::msleep(delayMs);
        QVERIFY(model.insertNewNote(Note(QStringLiteral("typed"), NotesFixture::at(500), std::nullopt, std::nullopt,
                                         s.work.id, NoteType::event)));
        waitUntilLoaded(model);
        QVERIFY(model.countsKnown());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1String("; "))));
        QCOMPARE(model.noteCount(std::nullopt), storedNotes + 1);
    }

    // A store with no more notes than the first stage is fetched whole at once.
    void aSmallStoreIsWholeAtOnce()
    {
        NotesFixture f;
        f.addNote(QStringLiteral("only"), 1);
        ContentViewModel model(f.store(), ContentViewModel::InStages{firstNotes});
        QVERIFY(!model.isLoadingNotes());
        QCOMPARE(model.allNotes().size(), 1);
        QCOMPARE(model.noteCount(std::nullopt), 1);
    }

    // Whatever happens while the older notes are on their way, the list, the
    // shown notes and the counts end as a whole fetch of the store gives them.
    // The change runs either before the loader reads the store or after it,
    // when the loader's copy of an older note is out of date.
    void endsAsAWholeFetch_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("afterTheLoaderRead");
        QTest::addColumn<bool>("categoryShown");
        for (const char *change :
             {"nothing", "new note", "older note deleted", "first note deleted", "older note moved to a category",
              "older note commented", "first notes deleted together", "older note written by others",
              "note inserted by others", "fetched again"}) {
            for (const bool after : {false, true}) {
                for (const bool shown : {false, true}) {
                    QTest::addRow("%s%s%s", change, after ? ", after the loader read" : "", shown ? ", category shown" : "")
                        << QString::fromLatin1(change) << after << shown;
                }
            }
        }
    }

    void endsAsAWholeFetch()
    {
        QFETCH(QString, change);
        QFETCH(bool, afterTheLoaderRead);
        QFETCH(bool, categoryShown);
        StagedStore s;
        const Note &older = s.notes.at(4); // a checklist without a category, not among the first
        ContentViewModel model(s.f.store(), ContentViewModel::InStages{firstNotes});
        if (categoryShown)
            model.setSelectedCategory(s.work);
        if (afterTheLoaderRead)
            QThread::msleep(300); // the loader has read its copy by then, most likely; either way must hold

        const std::map<QString, std::function<void()>> changes{
            {QStringLiteral("nothing"), [] {}},
            {QStringLiteral("new note"),
             [&] {
                 QVERIFY(model.insertNewNote(
                     Note(QStringLiteral("typed"), NotesFixture::at(500), std::nullopt, std::nullopt, s.work.id)));
             }},
            {QStringLiteral("older note deleted"), [&] { model.deleteNote(older.id); }},
            {QStringLiteral("first note deleted"), [&] { model.deleteNote(s.notes.last().id); }},
            {QStringLiteral("older note moved to a category"), [&] { model.setNoteCategory(older.id, s.work.id); }},
            {QStringLiteral("older note commented"), [&] { model.addComment(older.id, QStringLiteral("later")); }},
            {QStringLiteral("first notes deleted together"),
             [&] {
                 model.deleteNotes({s.notes.at(storedNotes - 2).id, s.notes.last().id});
             }},
            {QStringLiteral("older note written by others"),
             [&] {
                 Note moved = older;
                 moved.categoryId = s.home.id;
                 moved.content = QStringLiteral("changed elsewhere");
                 QVERIFY(s.f.store().update(moved));
             }},
            {QStringLiteral("note inserted by others"),
             [&] {
                 QVERIFY(s.f.store().insert(Note(QStringLiteral("from the tray"), NotesFixture::at(-5), std::nullopt,
                                                 std::nullopt, s.work.id)));
             }},
            {QStringLiteral("fetched again"), [&] { model.fetchNotes(); }},
        };
        changes.at(change)();
        waitUntilLoaded(model);

        ContentViewModel whole(s.f.store());
        if (categoryShown)
            whole.setSelectedCategory(s.work);
        QCOMPARE(described(model.allNotes()), described(whole.allNotes()));
        QCOMPARE(described(model.filteredNotes()), described(whole.filteredNotes()));
        QCOMPARE(model.noteCount(std::nullopt), whole.noteCount(std::nullopt));
        QCOMPARE(model.noteCount(s.work.id), whole.noteCount(s.work.id));
        QCOMPARE(model.noteCount(s.home.id), whole.noteCount(s.home.id));
        QCOMPARE(model.eventCount(), whole.eventCount());
        for (const Note &note : whole.allNotes())
            QVERIFY2(model.note(note.id), qPrintable(note.content));
    }
};

QTEST_GUILESS_MAIN(TestContentViewModelStages)
#include "TestContentViewModelStages.moc"
