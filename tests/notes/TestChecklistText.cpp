#include "model/EventLine.h"
#include "notes/ChecklistText.h"

#include <QtTest>

class TestChecklistText : public QObject
{
    Q_OBJECT

private slots:
    void toChecklist_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blank lines dropped") << "milk\n\n   \nbread"
                                             << "[ ] milk\n[ ] bread";
        QTest::newRow("indentation kept") << "  milk"
                                          << "  [ ] milk";
        QTest::newRow("marked lines kept exactly") << "  [x] done  \n[ ]open\t"
                                                   << "  [x] done  \n[ ]open\t";
        QTest::newRow("upper-case X is no marker") << "[X] milk"
                                                   << "[ ] [X] milk";
        QTest::newRow("trailing blanks trimmed") << "milk  \t"
                                                 << "[ ] milk";
        QTest::newRow("empty text") << ""
                                    << "";
        QTest::newRow("CR LF gives no blank line") << "milk\r\nbread"
                                                   << "[ ] milk\n[ ] bread";
        QTest::newRow("every line break")
            << QStringLiteral("a\u000bb\u000cc\u0085d\u2028e\u2029f") << "[ ] a\n[ ] b\n[ ] c\n[ ] d\n[ ] e\n[ ] f";
    }

    void toChecklist()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(ChecklistText::toChecklist(text), expected);
    }

    void stripMarkers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("done and indented open") << "[x] milk\n  [ ] bread"
                                                << "milk\nbread";
        QTest::newRow("unmarked indented line untouched") << "  milk "
                                                          << "  milk ";
        QTest::newRow("marker alone") << "[x]"
                                      << "";
        QTest::newRow("no space after marker") << "[x]milk"
                                               << "milk";
        QTest::newRow("upper-case X untouched") << "[X] milk"
                                                << "[X] milk";
        QTest::newRow("CR LF kept") << "[x] milk\r\n[ ] bread"
                                    << "milk\r\nbread";
    }

    void stripMarkers()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(ChecklistText::stripMarkers(text), expected);
    }

    void toggleLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("expected");
        QTest::newRow("done to open") << "[x] milk" << 0 << "[ ] milk";
        QTest::newRow("open to done") << "[ ] milk" << 0 << "[x] milk";
        QTest::newRow("unmarked ticked at once") << "  milk  " << 0 << "  [x] milk";
        QTest::newRow("space added after marker") << "[ ]milk" << 0 << "[x] milk";
        QTest::newRow("spaces shrink to one") << "[x]    milk" << 0 << "[ ] milk";
        QTest::newRow("indentation stays") << "\t  [ ] milk" << 0 << "\t  [x] milk";
        QTest::newRow("only the given line") << "[ ] a\n[ ] b\n[ ] c" << 1 << "[ ] a\n[x] b\n[ ] c";
        QTest::newRow("blank lines counted") << "[ ] a\n\n[ ] b" << 2 << "[ ] a\n\n[x] b";
        QTest::newRow("blank line unchanged") << "[ ] a\n\n[ ] b" << 1 << "[ ] a\n\n[ ] b";
        QTest::newRow("CR LF kept") << "[ ] a\r\n[ ] b\r\n" << 2 << "[ ] a\r\n[x] b\r\n";
        QTest::newRow("CR LF blank line unchanged") << "[ ] a\r\n[ ] b" << 1 << "[ ] a\r\n[ ] b";
        QTest::newRow("line separator kept")
            << QStringLiteral("[ ] a\u2028[ ] b") << 1 << QStringLiteral("[ ] a\u2028[x] b");
    }

    void toggleLine()
    {
        QFETCH(QString, text);
        QFETCH(int, index);
        QFETCH(QString, expected);
        QCOMPARE(ChecklistText::toggleLine(text, index), std::optional<QString>(expected));
    }

    void toggleLineOutOfRange_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::newRow("negative") << "[ ] a" << -1;
        QTest::newRow("equal to the line count") << "[ ] a\n[ ] b" << 2;
        QTest::newRow("past a CR LF text") << "[ ] a\r\n[ ] b" << 3;
    }

    void toggleLineOutOfRange()
    {
        QFETCH(QString, text);
        QFETCH(int, index);
        QCOMPARE(ChecklistText::toggleLine(text, index), std::nullopt);
    }

    // The bubble hands back the parser's line numbers: toggling the line a parsed
    // item names must flip exactly that item.
    void toggleFollowsParsedLineNumbers()
    {
        // The last line's "]" carries a combining mark: no marker for either.
        const QString text = QStringLiteral("[ ] a\r\n\n  [x] b\u0085c\u2029\t[ ]d\n[x]\u0301 e");
        const QList<EventLine> before = EventLine::parse(text);
        QCOMPARE(before.size(), 5);
        for (qsizetype i = 0; i < before.size(); ++i) {
            const auto toggled = ChecklistText::toggleLine(text, before.at(i).lineIndex);
            QVERIFY(toggled);
            const QList<EventLine> after = EventLine::parse(*toggled);
            QCOMPARE(after.size(), before.size());
            for (qsizetype j = 0; j < after.size(); ++j) {
                QCOMPARE(after.at(j).content, before.at(j).content);
                QCOMPARE(after.at(j).lineIndex, before.at(j).lineIndex);
                QCOMPARE(after.at(j).isCompleted, i == j ? !before.at(j).isCompleted : before.at(j).isCompleted);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestChecklistText)
#include "TestChecklistText.moc"
