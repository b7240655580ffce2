#include "notes/NoteIndex.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>

// A list of notes and its index changed side by side; every lookup is checked
// against a walk of the list.
class IndexedList
{
public:
    explicit IndexedList(qsizetype size)
    {
        for (qsizetype i = 0; i < size; ++i)
            notes.append(newNote());
        index.build(notes);
    }

    void prepend()
    {
        notes.prepend(newNote());
        index.prepended(notes.constFirst().id);
    }

    void append(qsizetype count)
    {
        const qsizetype from = notes.size();
        for (qsizetype i = 0; i < count; ++i)
            notes.append(newNote());
        index.appended(notes, from);
    }

    void insert(qsizetype at)
    {
        notes.insert(at, newNote());
        index.inserted(notes, at);
    }

    // `positions` ascending.
    void remove(const QList<qsizetype> &positions)
    {
        QList<QUuid> ids;
        for (const qsizetype position : positions)
            ids.append(notes.at(position).id);
        for (qsizetype i = positions.size() - 1; i >= 0; --i)
            notes.removeAt(positions.at(i));
        index.removed(ids, positions);
        gone.append(ids);
    }

    // Where the index puts every note, and notes it never held or that left,
    // as against the list itself; empty when all agree.
    QString disagreement()
    {
        for (qsizetype i = 0; i < notes.size(); ++i) {
            const qsizetype found = index.find(notes, notes.at(i).id);
            if (found != i)
                return QStringLiteral("note at %1 found at %2").arg(i).arg(found);
        }
        for (const QUuid &id : std::as_const(gone)) {
            if (const qsizetype found = index.find(notes, id); found != -1)
                return QStringLiteral("a note that left found at %1").arg(found);
        }
        if (const qsizetype found = index.find(notes, QUuid::createUuid()); found != -1)
            return QStringLiteral("an unknown note found at %1").arg(found);
        return {};
    }

    QList<Note> notes;
    NoteIndex index;
    QList<QUuid> gone;

private:
    static Note newNote() { return Note(QString(), QDateTime()); }
};

class TestNoteIndex : public QObject
{
    Q_OBJECT

private slots:
    // Steps, separated by spaces: "p" puts a note at the front, "aN" N notes
    // at the end, "iN" one at position N, "rN,M-K" takes out the notes at N
    // and M to K, "fN" folds N positions, "F" folds until no shift is left.
    void followsChanges_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("steps");
        QTest::newRow("notes put at the front") << 20 << "p p p";
        QTest::newRow("notes put at the end") << 20 << "a1 a5";
        QTest::newRow("notes put in the middle") << 20 << "i7 i7 i1 i21";
        QTest::newRow("a note put at the very end") << 20 << "i20";
        QTest::newRow("notes taken from the middle") << 20 << "r3,9-10 r5";
        QTest::newRow("notes taken from the front") << 20 << "r0-2 r0";
        QTest::newRow("notes taken from the end") << 20 << "r17-19 r16";
        QTest::newRow("every note taken out, then new ones") << 20 << "r0-19 a3 p i1 r1";
        QTest::newRow("front, middle and end mixed") << 20 << "r5 p p i10 r0,12 a2 i3 r1-4,20";
        QTest::newRow("fold in steps") << 30 << "i5 r8 f7 f7 f7 f7 f7 F";
        QTest::newRow("changes before and after the fold's place")
            << 40 << "i5 r8-9 f10 i2 r4 f5 i30 r25-26 p f3 r0,1 a2 f4 i12 F";
        QTest::newRow("the fold's own place taken out") << 30 << "i3 f10 r10 f5 r14-15 F";
        QTest::newRow("a note taken out before the fold's place") << 30 << "i3 f10 r5 f100";
        QTest::newRow("shifts after a finished fold") << 20 << "r3 F i4 F r0,5 p r2 i6 F";
        QTest::newRow("fold of an emptied list") << 10 << "i4 f3 r0-10 F a2";
    }

    void followsChanges()
    {
        QFETCH(int, size);
        QFETCH(QString, steps);
        IndexedList list(size);
        for (const QString &step : steps.split(QLatin1Char(' '))) {
            const QString argument = step.mid(1);
            switch (step.at(0).toLatin1()) {
            case 'p':
                list.prepend();
                break;
            case 'a':
                list.append(argument.toInt());
                break;
            case 'i':
                list.insert(argument.toInt());
                break;
            case 'r': {
                QList<qsizetype> positions;
                for (const QString &part : argument.split(QLatin1Char(','))) {
                    const QStringList ends = part.split(QLatin1Char('-'));
                    for (int p = ends.first().toInt(); p <= ends.last().toInt(); ++p)
                        positions.append(p);
                }
                list.remove(positions);
                break;
            }
            case 'f':
                list.index.fold(list.notes, argument.toInt());
                break;
            case 'F':
                // Each pass is short: a fold that never ends is a fault too.
                for (int slice = 0; slice < 1000 && !list.index.fold(list.notes, 3); ++slice) {}
                QVERIFY2(!list.index.hasShifts(), qPrintable(step));
                break;
            default:
                QFAIL(qPrintable(step));
            }
            QCOMPARE(list.disagreement(), QString());
            // Followed, never indexed whole again.
            QCOMPARE(list.index.wholeBuilds(), 1);
        }
    }

    // Many changes of every kind, with folds of every length between them.
    void followsALongRunOfChanges()
    {
        QRandomGenerator random(20240611);
        IndexedList list(300);
        for (int step = 0; step < 2000; ++step) {
            const qsizetype size = list.notes.size();
            switch (random.bounded(6)) {
            case 0:
                list.prepend();
                break;
            case 1:
                list.append(random.bounded(3));
                break;
            case 2:
                list.insert(random.bounded(size + 1));
                break;
            case 3: {
                if (size == 0)
                    break;
                QList<qsizetype> positions;
                const int count = 1 + random.bounded(std::min<qsizetype>(size, 4));
                for (int i = 0; i < count; ++i)
                    positions.append(random.bounded(size));
                std::sort(positions.begin(), positions.end());
                positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
                list.remove(positions);
                break;
            }
            default:
                list.index.fold(list.notes, random.bounded(1, 120));
                break;
            }
            if (step % 10 == 0)
                QCOMPARE(list.disagreement(), QString());
        }
        QCOMPARE(list.disagreement(), QString());
        for (int slice = 0; slice < 1000 && !list.index.fold(list.notes, 50); ++slice) {}
        QVERIFY(!list.index.hasShifts());
        QCOMPARE(list.disagreement(), QString());
        QCOMPARE(list.index.wholeBuilds(), 1);
    }

    // A change the index was not told of never gives a wrong place: the index
    // finds itself out of step and indexes the list afresh.
    void changeNotToldOf_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("two notes swapped") << "swap";
        QTest::newRow("a note taken out") << "remove";
        QTest::newRow("a note put in the middle") << "insert";
        QTest::newRow("the list replaced") << "replace";
    }

    void changeNotToldOf()
    {
        QFETCH(QString, change);
        IndexedList list(20);
        list.remove({4});
        if (change == QLatin1String("swap")) {
            list.notes.swapItemsAt(2, 15);
        } else if (change == QLatin1String("remove")) {
            list.gone.append(list.notes.takeAt(7).id);
        } else if (change == QLatin1String("insert")) {
            list.notes.insert(9, Note(QString(), QDateTime()));
        } else {
            list.notes = IndexedList(25).notes;
        }
        QCOMPARE(list.disagreement(), QString());
        QCOMPARE(list.index.wholeBuilds(), 2);
    }
};

QTEST_GUILESS_MAIN(TestNoteIndex)
#include "TestNoteIndex.moc"
