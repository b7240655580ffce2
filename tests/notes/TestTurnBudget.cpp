#include "NotesFixture.h"
#include "TurnSpender.h"

#include "model/TurnBudget.h"
#include "notes/ContentViewModel.h"

#include <QtTest>

#include <memory>

namespace {

// Enough notes that neither a filter nor a staged fetch is done in one turn.
constexpr int storedNotes = 30000;
constexpr int firstNotes = 50;

// Every third note in the category; the others in none.
struct LongStore {
    NotesFixture f;
    Category work{QStringLiteral("Work"), QStringLiteral("blue")};
    QList<QUuid> workNotes; // newest first

    LongStore()
    {
        if (!f.store().insert(work))
            qFatal("cannot store the category");
        const auto written = f.store().write([&](StoreTransaction &tx) {
            for (int i = 0; i < storedNotes; ++i) {
                Note note(QStringLiteral("note %1").arg(i), NotesFixture::at(i));
                if (i % 3 == 0) {
                    note.categoryId = work.id;
                    workNotes.prepend(note.id);
                }
                tx.insert(note);
            }
        });
        if (!written)
            qFatal("cannot store the notes");
    }
};

QList<QUuid> idsOf(const QList<Note> &notes)
{
    QList<QUuid> ids;
    for (const Note &note : notes)
        ids.append(note.id);
    return ids;
}

} // namespace

class TestTurnBudget : public QObject
{
    Q_OBJECT

private slots:
    // The time left goes down as the turn's work runs and comes back whole in
    // the next turn.
    void aTurnsTimeIsSharedAndComesBackNextTurn()
    {
        QCoreApplication::processEvents();
        const qint64 first = TurnBudget::leftNs();
        QVERIFY(first > 0 && first <= TurnBudget::perTurnNs);
        while (TurnBudget::hasTime()) {}
        QCOMPARE(TurnBudget::leftNs(), qint64(0));
        QCoreApplication::processEvents();
        QVERIFY(TurnBudget::leftNs() > 0);
    }

    // Two slices due in the same turn keep together to the turn's time: while
    // another slice takes every turn's whole time, the notes' own slices (the
    // rest of a new filter, the rest of a staged fetch) wait; once it stops,
    // they finish, and the list is what filtering or fetching at once makes.
    void slicesWaitForTheNextTurnOnceItsTimeIsSpent_data()
    {
        QTest::addColumn<bool>("staged");
        QTest::newRow("the rest of a filter") << false;
        QTest::newRow("the rest of a staged fetch") << true;
    }

    void slicesWaitForTheNextTurnOnceItsTimeIsSpent()
    {
        QFETCH(bool, staged);
        LongStore s;
        TurnSpender spender;
        std::unique_ptr<ContentViewModel> model;
        if (staged) {
            model = std::make_unique<ContentViewModel>(s.f.store(), ContentViewModel::InStages{firstNotes});
            // Its first slice comes as the rest arrives from the loader's thread.
            QTRY_VERIFY_WITH_TIMEOUT(model->allNotes().size() > firstNotes, 20000);
        } else {
            model = std::make_unique<ContentViewModel>(s.f.store());
            model->setSelectedCategory(s.work);
        }
        const auto progress = [&] { return staged ? model->allNotes().size() : model->filteredNotes().size(); };
        const qsizetype whole = staged ? storedNotes : s.workNotes.size();
        // A slice that fell due before the spender's may go ahead of it once.
        TurnSpender::turn(1);
        const qsizetype before = progress();
        QVERIFY2(before < whole, "the work was done before the turns it was to share");
        const int spent = spender.turns();
        TurnSpender::turn(5);
        QCOMPARE(spender.turns(), spent + 5);
        QCOMPARE(progress(), before);

        spender.stop();
        QTRY_COMPARE_WITH_TIMEOUT(progress(), whole, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!model->isLoadingNotes(), 20000);
        if (!staged)
            QCOMPARE(idsOf(model->filteredNotes()), s.workNotes);
        QCOMPARE(model->allNotes().size(), storedNotes);
    }
};

QTEST_GUILESS_MAIN(TestTurnBudget)
#include "TestTurnBudget.moc"
