#include "voice/DictionaryCsv.h"
#include "voice/DictionaryCsvReader.h"

#include <QRandomGenerator>
#include <QtTest>

using DictionaryCsv::Row;

Q_DECLARE_METATYPE(DictionaryCsv::Row)

namespace {

// Rows written compactly: "source|target|case|enabled" per row.
QList<Row> rows(const QStringList &compact)
{
    QList<Row> out;
    for (const QString &line : compact) {
        const QStringList parts = line.split(QLatin1Char('|'));
        out.append({parts.at(0), parts.at(1), parts.at(2) == QLatin1String("1"), parts.at(3) == QLatin1String("1")});
    }
    return out;
}

QString describe(const QList<Row> &list)
{
    QStringList lines;
    for (const Row &r : list)
        lines << QStringLiteral("[%1][%2]%3%4").arg(r.sourceWord, r.targetWord).arg(r.isCaseSensitive).arg(r.isEnabled);
    return lines.join(QLatin1Char(' '));
}

} // namespace

class TestDictionaryCsv : public QObject
{
    Q_OBJECT

private slots:
    void reading_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("expected"); // compact rows
        QTest::addColumn<QString>("error"); // empty: success

        const QByteArray h = "Source,Target,Case Sensitive,Enabled";
        QTest::newRow("plain") << h + "\nteh,the,0,1\n" << QStringList{"teh|the|0|1"} << "";
        QTest::newRow("no final line feed") << h + "\nteh,the,1,0" << QStringList{"teh|the|1|0"} << "";
        QTest::newRow("CR LF and trailing empty line") << h + "\r\nteh,the,0,1\r\nadn,and,1,1\r\n\r\n"
                                                       << QStringList{"teh|the|0|1", "adn|and|1|1"} << "";
        QTest::newRow("CR only") << h + "\rteh,the,0,1\r" << QStringList{"teh|the|0|1"} << "";
        QTest::newRow("other line ends") << h
                + "\va,b,0,1\fc,d,0,1\xC2\x85"
                  "e,f,0,1\xE2\x80\xA8g,h,0,1\xE2\x80\xA9i,j,0,1"
                                         << QStringList{"a|b|0|1", "c|d|0|1", "e|f|0|1", "g|h|0|1", "i|j|0|1"} << "";
        QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + h + "\nteh,the,0,1\n" << QStringList{"teh|the|0|1"} << "";
        QTest::newRow("empty lines anywhere") << "\n\n" + h + "\n\nteh,the,0,1\n\n\nadn,and,0,0\n"
                                              << QStringList{"teh|the|0|1", "adn|and|0|0"} << "";
        QTest::newRow("first line is skipped whatever it holds")
            << QByteArray("teh,the,0,1\nadn,and,0,1\n") << QStringList{"adn|and|0|1"} << "";
        QTest::newRow("short rows skipped, extra fields ignored") << h + "\na,b,1\nc,d,1,1,extra\n   \n"
                                                                  << QStringList{"c|d|1|1"} << "";
        QTest::newRow("flags") << h + "\na,b,TRUE, 1 \nc,d,True,yes\ne,f, true ,2\ng,h,,0\n"
                               << QStringList{"a|b|1|1", "c|d|1|0", "e|f|1|0", "g|h|0|0"} << "";
        QTest::newRow("unquoted blanks trimmed") << h + "\n  teh \t, the ,0,1\n" << QStringList{"teh|the|0|1"} << "";
        QTest::newRow("quoted content kept as it stands") << h + "\n\" teh \",\"a, b\",0,1\n"
                                                          << QStringList{" teh |a, b|0|1"} << "";
        QTest::newRow("doubled quotes") << h + "\n\"say \"\"hi\"\"\",\"\"\"\",0,1\n"
                                        << QStringList{"say \"hi\"|\"|0|1"} << "";
        QTest::newRow("quoted line break") << h + "\n\"two\nlines\",\"cr\r\nlf\",0,1\nnext,row,0,1\n"
                                           << QStringList{"two\nlines|cr\r\nlf|0|1", "next|row|0|1"} << "";
        QTest::newRow("inch marks inside words")
            << h + "\n5\" screen,five inch screen,0,1\na,b,0,1\n7\" tablet,seven inch tablet,0,1\nc,d,0,1\n"
            << QStringList{"5\" screen|five inch screen|0|1", "a|b|0|1", "7\" tablet|seven inch tablet|0|1", "c|d|0|1"}
            << "";
        QTest::newRow("quote inside a word does not span lines") << h + "\nx,say \"hi,0,1\ny,z,0,1\n"
                                                                 << QStringList{"x|say \"hi|0|1", "y|z|0|1"} << "";
        QTest::newRow("empty source") << h + "\n,the,0,1\n" << QStringList{"|the|0|1"} << "";
        QTest::newRow("header only") << h + "\n" << QStringList() << DictionaryCsv::emptyFileError;
        QTest::newRow("empty file") << QByteArray() << QStringList() << DictionaryCsv::emptyFileError;
        QTest::newRow("empty lines only") << QByteArray("\r\n\n\r\n") << QStringList() << DictionaryCsv::emptyFileError;
        QTest::newRow("no row has four fields") << h + "\na,b\n" << QStringList() << "";
        QTest::newRow("invalid UTF-8 on line 3") << h + "\nteh,the,0,1\nbad\xFF,x,0,1\n"
                                                 << QStringList() << "Line 3 is not valid UTF-8 text.";
        QTest::newRow("invalid UTF-8 after CR line ends")
            << h + "\r\rok,ok,0,1\r\xC3(,x,0,1\r" << QStringList() << "Line 4 is not valid UTF-8 text.";
        QTest::newRow("truncated sequence at end")
            << h + "\na,b,0,1\n\xE2\x82" << QStringList() << "Line 3 is not valid UTF-8 text.";
        QTest::newRow("unclosed quote") << h + "\na,\"b,0,1\nc,d,0,1\n"
                                        << QStringList() << "Line 2: a quoted field is not closed.";
    }

    void reading()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, expected);
        QFETCH(QString, error);
        const auto result = DictionaryCsv::read(file);
        if (!error.isEmpty()) {
            QVERIFY(!result);
            QCOMPARE(result.error(), error);
            return;
        }
        QVERIFY2(result, qPrintable(result ? QString() : result.error()));
        QCOMPARE(describe(*result), describe(rows(expected)));
    }

    // A file read in pieces reads as it does whole, wherever the pieces split a
    // multi-byte character, a CR LF pair or a doubled quote.
    void readingInPieces_data() { reading_data(); }

    void readingInPieces()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, expected);
        QFETCH(QString, error);
        for (const int piece : {1, 2, 3, 7}) {
            DictionaryCsvReader reader;
            QList<Row> read;
            for (qsizetype at = 0; at < file.size(); at += piece) {
                reader.feed(QByteArrayView(file).sliced(at, std::min<qsizetype>(piece, file.size() - at)));
                read += reader.takeRows();
            }
            const auto done = reader.finish();
            read += reader.takeRows();
            const QString where = QStringLiteral("pieces of %1 bytes").arg(piece);
            if (!error.isEmpty()) {
                QVERIFY2(!done, qPrintable(where));
                QCOMPARE(done.error(), error);
                continue;
            }
            QVERIFY2(done, qPrintable(where + QStringLiteral(": ") + (done ? QString() : done.error())));
            QCOMPARE(describe(read), describe(rows(expected)));
        }
    }

    void writing_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "teh"
                               << "teh";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("inner blank") << "a b"
                                     << "a b";
        QTest::newRow("comma") << "a,b"
                               << "\"a,b\"";
        QTest::newRow("quote") << "say \"hi\""
                               << "\"say \"\"hi\"\"\"";
        QTest::newRow("line feed") << "a\nb"
                                   << "\"a\nb\"";
        QTest::newRow("carriage return") << "a\rb"
                                         << "\"a\rb\"";
        QTest::newRow("leading blank") << " a"
                                       << "\" a\"";
        QTest::newRow("trailing tab") << "a\t"
                                      << "\"a\t\"";
        QTest::newRow("no-break space at end") << QString("a") + QChar(0x00A0) << QString("\"a") + QChar(0x00A0) + "\"";
    }

    void writing()
    {
        QFETCH(QString, word);
        QFETCH(QString, written);
        QCOMPARE(DictionaryCsv::escapeField(word), written);
    }

    void writtenFileLayout()
    {
        const QByteArray file = DictionaryCsv::write(rows({"teh|the|0|1", "a,b|c|1|0"}));
        QCOMPARE(file, QByteArray("Source,Target,Case Sensitive,Enabled\nteh,the,0,1\n\"a,b\",c,1,0\n"));
        QCOMPARE(DictionaryCsv::write({}), QByteArray("Source,Target,Case Sensitive,Enabled\n"));
        QVERIFY(!file.startsWith("\xEF\xBB\xBF"));
    }

    void parseLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("four") << "a,b,1,0" << QStringList{"a", "b", "1", "0"};
        QTest::newRow("quote mid-field is a character") << "ab\"c,d\"e,f" << QStringList{"ab\"c", "d\"e", "f"};
        QTest::newRow("quote after blanks opens quoting") << " \"a,b\" ,c" << QStringList{"a,b", "c"};
        QTest::newRow("quote after a closed quote is a character") << "\"a\"b\"c,d" << QStringList{"ab\"c", "d"};
        QTest::newRow("empty") << "" << QStringList{""};
        QTest::newRow("trailing comma") << "a," << QStringList{"a", ""};
    }

    void parseLine()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, fields);
        QCOMPARE(DictionaryCsv::parseLine(line), fields);
    }

    void everySpecialCharacterRoundTrips()
    {
        const QString nasty = QStringLiteral(" ,\"\"\n\r\n\t\u0085\u2028\u2029\v\f,x\" \u00a0\uFEFFé😀 ");
        const QList<Row> written = {{nasty, nasty, true, false}, {QString(), QStringLiteral("\""), false, true}};
        const auto read = DictionaryCsv::read(DictionaryCsv::write(written));
        QVERIFY2(read, qPrintable(read ? QString() : read.error()));
        QCOMPARE(*read, written);
    }

    void randomEntriesRoundTrip()
    {
        const QString alphabet = QStringLiteral("ab ,\"\n\r\t\v\f\u0085\u2028\u2029\u00a0\u3000éß中😀'\\;");
        QRandomGenerator random(20261214);
        QList<Row> written;
        for (int i = 0; i < 500; ++i) {
            auto word = [&] {
                QString w;
                const int length = random.bounded(12);
                for (int k = 0; k < length; ++k) {
                    const int at = random.bounded(alphabet.size());
                    // Keep surrogate pairs whole.
                    if (alphabet.at(at).isHighSurrogate())
                        w += alphabet.mid(at, 2);
                    else if (!alphabet.at(at).isLowSurrogate())
                        w += alphabet.at(at);
                }
                return w;
            };
            written.append({word(), word(), random.bounded(2) == 1, random.bounded(2) == 1});
        }
        const auto read = DictionaryCsv::read(DictionaryCsv::write(written));
        QVERIFY2(read, qPrintable(read ? QString() : read.error()));
        QCOMPARE(read->size(), written.size());
        for (int i = 0; i < written.size(); ++i)
            QVERIFY2(read->at(i) == written.at(i), qPrintable(QStringLiteral("row %1").arg(i)));
    }

    void tenMegabyteFile()
    {
        QList<Row> written;
        const QString source = QStringLiteral("source word, with \"quotes\" %1");
        const QString target = QStringLiteral("target\nwith a line break %1");
        for (int i = 0; i < 150000; ++i)
            written.append({source.arg(i), target.arg(i), i % 2 == 0, i % 3 == 0});
        const QByteArray file = DictionaryCsv::write(written);
        QVERIFY(file.size() >= 10 * 1024 * 1024);
        const auto read = DictionaryCsv::read(file);
        QVERIFY2(read, qPrintable(read ? QString() : read.error()));
        QCOMPARE(read->size(), written.size());
        QCOMPARE(read->first(), written.first());
        QCOMPARE(read->last(), written.last());
    }
};

QTEST_GUILESS_MAIN(TestDictionaryCsv)
#include "TestDictionaryCsv.moc"
