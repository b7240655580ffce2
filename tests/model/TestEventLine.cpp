#include "model/EventLine.h"

#include <QtTest>

using Lines = QList<std::tuple<QString, bool, int>>;

namespace {

Lines flatten(const QList<EventLine> &lines)
{
    Lines out;
    for (const EventLine &line : lines)
        out.append({line.content, line.isCompleted, line.lineIndex});
    return out;
}

} // namespace

class TestEventLine : public QObject
{
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Lines>("expected");
        QTest::newRow("empty") << "" << Lines{};
        QTest::newRow("only blank lines") << "\n  \n\t\n" << Lines{};
        QTest::newRow("done with blank") << "[x] milk" << Lines{{"milk", true, 0}};
        QTest::newRow("open with blank") << "[ ] milk" << Lines{{"milk", false, 0}};
        QTest::newRow("done without blank") << "[x]milk" << Lines{{"milk", true, 0}};
        QTest::newRow("blanks and tabs everywhere") << " \t[x] \t milk \t" << Lines{{"milk", true, 0}};
        QTest::newRow("no-break and ideographic spaces")
            << QStringLiteral("\u00A0[ ]\u3000milk\u2003") << Lines{{"milk", false, 0}};
        QTest::newRow("upper-case X is no marker") << "[X] milk" << Lines{{"[X] milk", false, 0}};
        QTest::newRow("hyphen before marker") << "- [x] milk" << Lines{{"- [x] milk", false, 0}};
        QTest::newRow("done marker alone") << "[x]" << Lines{{"", true, 0}};
        QTest::newRow("open marker alone") << "[ ]" << Lines{{"", false, 0}};
        QTest::newRow("unmarked keeps brackets") << "buy [x] now" << Lines{{"buy [x] now", false, 0}};
        QTest::newRow("blank line keeps its number") << "one\n\n[x] two" << Lines{{"one", false, 0}, {"two", true, 2}};
        QTest::newRow("spaces-only line keeps its number")
            << "one\n   \ntwo" << Lines{{"one", false, 0}, {"two", false, 2}};
        QTest::newRow("CR LF ends two lines") << "one\r\ntwo" << Lines{{"one", false, 0}, {"two", false, 2}};
        QTest::newRow("carriage return alone") << "one\rtwo" << Lines{{"one", false, 0}, {"two", false, 1}};
        QTest::newRow("vertical tab and form feed")
            << "a\vb\fc" << Lines{{"a", false, 0}, {"b", false, 1}, {"c", false, 2}};
        QTest::newRow("next line U+0085") << QStringLiteral("a\u0085[x] b") << Lines{{"a", false, 0}, {"b", true, 1}};
        QTest::newRow("line separator U+2028") << QStringLiteral("a\u2028b") << Lines{{"a", false, 0}, {"b", false, 1}};
        QTest::newRow("paragraph separator U+2029")
            << QStringLiteral("a\u2029\u2029b") << Lines{{"a", false, 0}, {"b", false, 2}};
        QTest::newRow("trailing newline") << "a\n" << Lines{{"a", false, 0}};
        QTest::newRow("marker with combining mark is no marker")
            << QStringLiteral("[x]\u0301 a") << Lines{{QStringLiteral("[x]\u0301 a"), false, 0}};
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(Lines, expected);
        QCOMPARE(flatten(EventLine::parse(text)), expected);
    }

    void splitLinesCountsEveryLine()
    {
        QCOMPARE(EventLine::splitLines(QStringLiteral("a\r\n\nb")),
                 (QStringList{QStringLiteral("a"), QString(), QString(), QStringLiteral("b")}));
        QCOMPARE(EventLine::splitLines(QString()), QStringList{QString()});
    }
};

QTEST_GUILESS_MAIN(TestEventLine)
#include "TestEventLine.moc"
