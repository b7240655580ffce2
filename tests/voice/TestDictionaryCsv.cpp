#include "voice/DictionaryCsv.h"
#include "voice/DictionaryCsvReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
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

QString describeFields(const QStringList &fields)
{
    QStringList shown;
    for (const QString &field : fields)
        shown << QLatin1Char('[') + field + QLatin1Char(']');
    return shown.join(QLatin1Char(' '));
}

QString describe(const QList<Row> &list)
{
    QStringList lines;
    for (const Row &r : list)
        lines << QStringLiteral("[%1][%2]%3%4").arg(r.sourceWord, r.targetWord).arg(r.isCaseSensitive).arg(r.isEnabled);
    return lines.join(QLatin1Char(' '));
}

// Python's csv module over a file: every record it reads, with the line it
// began on, as JSON [[line, [fields...]], ...]. Spaces after a comma are
// skipped, so that a quote behind them opens a quoted field, as here.
const char *pythonReader = R"(
import csv, io, json, sys
text = open(sys.argv[1], encoding='utf-8', newline='').read()
reader = csv.reader(io.StringIO(text, newline=''), skipinitialspace=True)
records = []
line = 0
for fields in reader:
    records.append([line + 1, fields])
    line = reader.line_num
json.dump(records, sys.stdout)
)";

// How a random file is made: which kinds of records and fields it holds.
struct FileShape {
    QString ending; // "\n", "\r\n" or empty for both at random
    bool edgeBlanks = false; // blanks around unquoted fields
    bool quotedBreaks = false; // line breaks and the rarer line ends inside quoted fields
    bool shortRows = false; // records of one to three fields, lines of blanks only
    bool emptyLines = false;
    bool oddFlags = false; // flag fields other than "0" and "1"
};

// One record as written: its fields' texts as Python reads them, and which were quoted.
struct WrittenRecord {
    QStringList fields;
    QList<bool> quoted;
};

QString trimmedBlanks(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && DictionaryCsv::isBlank(text.at(from)))
        ++from;
    while (to > from && DictionaryCsv::isBlank(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

class RandomFile
{
public:
    RandomFile(const FileShape &shape, quint32 seed)
        : m_shape(shape)
        , m_random(seed)
    {
    }

    QByteArray write(int records)
    {
        QString text = DictionaryCsv::header + ending();
        for (int i = 0; i < records; ++i) {
            const int kind = m_random.bounded(100);
            if (m_shape.emptyLines && kind < 4) {
                m_records.append(WrittenRecord());
                text += ending();
                continue;
            }
            if (m_shape.shortRows && kind < 7) {
                const QString blanks = QStringLiteral(" \t ").left(1 + m_random.bounded(3));
                m_records.append(WrittenRecord{{asPythonReads(blanks)}, {false}});
                text += blanks + ending();
                continue;
            }
            int fieldCount = 4 + (m_random.bounded(20) == 0 ? 1 + m_random.bounded(2) : 0);
            if (m_shape.shortRows && kind < 15)
                fieldCount = 1 + m_random.bounded(3);
            WrittenRecord record;
            QStringList written;
            for (int f = 0; f < fieldCount; ++f) {
                const QString value = f == 2 || f == 3 ? flag() : word();
                written << field(value, record);
            }
            const QString line = written.join(QLatin1Char(','));
            // A lone empty field is an empty line.
            m_records.append(line.isEmpty() ? WrittenRecord() : record);
            text += line + ending();
        }
        return text.toUtf8();
    }

    // The header first, as the file has them.
    QList<WrittenRecord> records() const
    {
        return QList<WrittenRecord>{{DictionaryCsv::header.split(QLatin1Char(',')), {false, false, false, false}}}
        + m_records;
    }

private:
    QString ending()
    {
        if (!m_shape.ending.isEmpty())
            return m_shape.ending;
        return m_random.bounded(2) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    }

    QString flag()
    {
        static const QStringList plain = {QStringLiteral("0"), QStringLiteral("1")};
        static const QStringList odd = {QStringLiteral("true"),  QStringLiteral("TRUE"), QStringLiteral("True"),
                                        QStringLiteral("yes"),   QStringLiteral("2"),    QString(),
                                        QStringLiteral("false"), QStringLiteral("01")};
        const QStringList &from = m_shape.oddFlags && m_random.bounded(3) == 0 ? odd : plain;
        return from.at(m_random.bounded(from.size()));
    }

    QString word()
    {
        QString letters = QStringLiteral("abcxyz éß中😀,\"\u00a0\t");
        if (m_shape.quotedBreaks)
            letters += QStringLiteral("\n\r\v\f\u0085\u2028\u2029");
        QString w;
        const int length = m_random.bounded(10);
        for (int k = 0; k < length; ++k) {
            const int at = m_random.bounded(letters.size());
            if (letters.at(at).isHighSurrogate())
                w += letters.mid(at, 2);
            else if (!letters.at(at).isLowSurrogate())
                w += letters.at(at);
        }
        return w;
    }

    // The field as written; its text as Python reads it goes into the record.
    QString field(const QString &value, WrittenRecord &record)
    {
        bool mustQuote = !value.isEmpty()
            && (DictionaryCsv::isBlank(value.front()) || DictionaryCsv::isBlank(value.back()));
        for (QChar c : value)
            mustQuote = mustQuote || c == QLatin1Char(',') || c == QLatin1Char('"') || DictionaryCsv::isLineEnd(c);
        const bool quote = mustQuote || m_random.bounded(5) == 0;
        const auto blanks = [this](bool spacesOnly) {
            static const QString all = QStringLiteral(" \t\u00a0\u3000");
            QString b;
            if (!m_shape.edgeBlanks)
                return b;
            for (int n = m_random.bounded(3); n > 0; --n)
                b += spacesOnly ? QChar(u' ') : all.at(m_random.bounded(all.size()));
            return b;
        };
        record.quoted << quote;
        if (quote) {
            QString escaped = value;
            escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            // Python skips only spaces before a quote that opens a field.
            record.fields << value;
            return blanks(true) + QLatin1Char('"') + escaped + QLatin1Char('"');
        }
        const QString written = blanks(false) + value + blanks(false);
        record.fields << asPythonReads(written);
        return written;
    }

    // Python skips the spaces an unquoted field begins with.
    static QString asPythonReads(const QString &unquoted)
    {
        qsizetype skipped = 0;
        while (skipped < unquoted.size() && unquoted.at(skipped) == QLatin1Char(' '))
            ++skipped;
        return unquoted.mid(skipped);
    }

    FileShape m_shape;
    QRandomGenerator m_random;
    QList<WrittenRecord> m_records;
};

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

    // Random files of 10,000 records read as Python's csv module reads them,
    // but by the dictionary file's own rules where they differ from Python's
    // (the table names the rule); every record after the header is either a
    // row or counted as skipped, with the lines the first few began on.
    void randomFilesReadAsPythonReadsThem_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("edgeBlanks");
        QTest::addColumn<bool>("quotedBreaks");
        QTest::addColumn<bool>("shortRows");
        QTest::addColumn<bool>("emptyLines");
        QTest::addColumn<bool>("oddFlags");
        QTest::addColumn<QString>("rule");
        const QString both;
        QTest::newRow("LF") << "\n" << false << false << false << false << false << "as Python reads it";
        QTest::newRow("CR LF") << "\r\n"
                               << false << false << false << false << false
                               << "as Python reads it: CR LF ends a record once";
        QTest::newRow("both endings") << both << false << false << false << false << false << "as Python reads it";
        QTest::newRow("blanks at field edges")
            << both << true << false << false << false << false
            << "blanks (tab, space separators) around an unquoted field are trimmed; Python keeps them";
        QTest::newRow("line breaks in quotes")
            << both << false << true << false << false << false
            << "quoted text kept as it stands, line ends included; VT, FF, NEL, LS and PS end a record only "
               "outside quotes, where Python keeps them (so none are written there)";
        QTest::newRow("short rows and blank lines")
            << both << false << false << true << false << false
            << "records of fewer than four fields are skipped and counted; a line of blanks is such a record";
        QTest::newRow("empty lines") << both << false << false << false << true << false
                                     << "empty lines are ignored; Python reads them as records without fields";
        QTest::newRow("flags") << both << false << false << false << false << true
                               << "a flag is true for \"1\" or \"true\" in any case, else false";
        QTest::newRow("all at once") << both << true << true << true << true << true << "all of the above";
    }

    void randomFilesReadAsPythonReadsThem()
    {
        QFETCH(QString, ending);
        QFETCH(bool, edgeBlanks);
        QFETCH(bool, quotedBreaks);
        QFETCH(bool, shortRows);
        QFETCH(bool, emptyLines);
        QFETCH(bool, oddFlags);
        QFETCH(QString, rule);
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        QVERIFY2(!python.isEmpty(), "python3 is not installed");

        RandomFile random({ending, edgeBlanks, quotedBreaks, shortRows, emptyLines, oddFlags},
                          qHash(QString::fromLatin1(QTest::currentDataTag())));
        const QByteArray bytes = random.write(10000);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("random.csv")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        QProcess reader;
        reader.start(python, {QStringLiteral("-c"), QString::fromLatin1(pythonReader), file.fileName()});
        QVERIFY(reader.waitForFinished(60000));
        QVERIFY2(reader.exitCode() == 0, reader.readAllStandardError().constData());
        const QJsonArray records = QJsonDocument::fromJson(reader.readAllStandardOutput()).array();

        // Python reads the file as it was meant to be written.
        const QList<WrittenRecord> written = random.records();
        QCOMPARE(records.size(), written.size());
        QList<Row> expected;
        QList<qsizetype> skippedLines;
        bool header = true;
        for (qsizetype i = 0; i < records.size(); ++i) {
            const QJsonArray record = records.at(i).toArray();
            QStringList fields;
            for (const QJsonValue &field : record.at(1).toArray())
                fields << field.toString();
            QVERIFY2(fields == written.at(i).fields,
                     qPrintable(QStringLiteral("record %1: Python read %2").arg(i).arg(describeFields(fields))));
            if (fields.isEmpty())
                continue;
            if (std::exchange(header, false))
                continue;
            if (fields.size() < 4) {
                skippedLines << record.at(0).toInteger();
                continue;
            }
            const auto word = [&](int k) {
                return written.at(i).quoted.at(k) ? fields.at(k) : trimmedBlanks(fields.at(k));
            };
            expected.append(
                {word(0), word(1), DictionaryCsv::readFlag(fields.at(2)), DictionaryCsv::readFlag(fields.at(3))});
        }

        DictionaryCsvReader csv;
        QList<Row> read;
        constexpr qsizetype piece = 64 * 1024;
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            csv.feed(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
            read += csv.takeRows();
        }
        const auto done = csv.finish();
        QVERIFY2(done, qPrintable(done ? QString() : done.error()));
        read += csv.takeRows();
        for (qsizetype i = 0; i < std::min(read.size(), expected.size()); ++i) {
            QVERIFY2(read.at(i) == expected.at(i),
                     qPrintable(QStringLiteral("row %1 (%2): read %3, expected %4")
                                    .arg(i)
                                    .arg(rule, describe({read.at(i)}), describe({expected.at(i)}))));
        }
        QCOMPARE(read.size(), expected.size());
        QCOMPARE(csv.skippedCount(), skippedLines.size());
        QCOMPARE(csv.firstSkippedLines(), skippedLines.mid(0, DictionaryCsvReader::skippedLinesKept));
        QVERIFY(!shortRows || csv.skippedCount() > 0);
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
