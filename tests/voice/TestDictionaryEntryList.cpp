#include "voice/DictionaryEntryList.h"

#include <QtTest>

class TestDictionaryEntryList : public QObject
{
    Q_OBJECT

    static DictionaryEntry entry(const QString &id, const QString &source, const QString &target, bool caseSensitive,
                                 bool enabled, const QDateTime &created, const QDateTime &modified)
    {
        DictionaryEntry e(source, target, caseSensitive, enabled);
        e.id = id;
        e.dateCreated = created;
        e.dateModified = modified;
        return e;
    }

    static void compareEntries(const DictionaryEntry &actual, const DictionaryEntry &expected)
    {
        QCOMPARE(actual.id, expected.id);
        QCOMPARE(actual.sourceWord, expected.sourceWord);
        QCOMPARE(actual.targetWord, expected.targetWord);
        QCOMPARE(actual.isCaseSensitive, expected.isCaseSensitive);
        QCOMPARE(actual.isEnabled, expected.isEnabled);
        QCOMPARE(actual.dateCreated, expected.dateCreated);
        QCOMPARE(actual.dateModified, expected.dateModified);
        QCOMPARE(actual.dateCreated.isValid(), expected.dateCreated.isValid());
    }

    static QStringList sources(const DictionaryEntryList &list)
    {
        QStringList out;
        for (qsizetype row = 0; row < list.size(); ++row)
            out.append(list.sourceWord(row));
        return out;
    }

    static DictionaryEntryList listOf(const QStringList &words)
    {
        DictionaryEntryList list;
        for (const QString &word : words)
            list.append(DictionaryEntry(word, word.toUpper(), word.size() % 2 == 0, true));
        return list;
    }

private slots:
    // An entry comes back as it went in, whatever its id, words and dates hold.
    void entriesComeBackWhole_data()
    {
        QTest::addColumn<DictionaryEntry>("entry");
        const QDateTime created(QDate(2025, 3, 30), QTime(1, 59, 59, 999));
        const QDateTime modified = created.addMSecs(1);
        const QString uuid = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
        QTest::newRow("plain") << entry(uuid, "teh", "the", false, true, created, modified);
        QTest::newRow("flags set the other way") << entry(uuid, "Mac OS", "macOS", true, false, created, created);
        QTest::newRow("empty words") << entry(uuid, "", "", false, true, created, modified);
        QTest::newRow("accents and emoji") << entry(uuid, QStringLiteral("café \U0001F600"),
                                                    QStringLiteral("cafe\u0301 ☕"), false, true, created, modified);
        QTest::newRow("lower-case id") << entry(uuid.toLower(), "a", "b", false, true, created, modified);
        QTest::newRow("id in braces") << entry("{" + uuid + "}", "a", "b", false, true, created, modified);
        QTest::newRow("id of no UUID") << entry("my-entry-1", "a", "b", false, true, created, modified);
        QTest::newRow("empty id") << entry("", "a", "b", false, true, created, modified);
        QTest::newRow("no dates") << entry(uuid, "a", "b", false, true, QDateTime(), QDateTime());
        QTest::newRow("huge word") << entry(uuid, QString(400'000, QLatin1Char('x')) + "end", "short", false, true,
                                            created, modified);
    }

    void entriesComeBackWhole()
    {
        QFETCH(DictionaryEntry, entry);
        DictionaryEntryList list = listOf({"before"});
        list.append(entry);
        list.append(DictionaryEntry(QStringLiteral("after"), QString(), false, true));
        compareEntries(list.at(1), entry);
        QCOMPARE(list.indexOf(entry.id), 1);
        QCOMPARE(list.sourceWord(2), QStringLiteral("after"));

        // Rewritten with other words and flags, then back again.
        DictionaryEntry changed = entry;
        changed.sourceWord += QStringLiteral(" more");
        changed.isEnabled = !changed.isEnabled;
        list.replace(1, changed);
        compareEntries(list.at(1), changed);
        list.replace(1, entry);
        compareEntries(list.at(1), entry);
        QCOMPARE(sources(list), QStringList({"before", entry.sourceWord, "after"}));
        QCOMPARE(list.enabledCount(), 2 + (entry.isEnabled ? 1 : 0));
        QCOMPARE(list.caseSensitiveCount(), 1 + (entry.isCaseSensitive ? 1 : 0));
    }

    // Lists put together, cut apart and thinned keep their order, their words
    // and their counts of flags, and a copy is not changed with the original.
    // What a cell shows of a word is its true start: whole characters, never
    // a replacement for one the cut split, and longer than the cell's length
    // whenever the word is.
    void wordStartsAreTheWordsOwn_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("length");
        const QString emoji = QStringLiteral("\U0001F600");
        QTest::newRow("short word whole") << QStringLiteral("café") << 8;
        QTest::newRow("exactly the length") << QStringLiteral("abcdefgh") << 8;
        QTest::newRow("plain letters, long") << QString(100'000, QLatin1Char('w')) << 8;
        QTest::newRow("three-byte letters, long") << QString(5'000, QChar(0x20AC)) << 8;
        QTest::newRow("emoji, long") << emoji.repeated(5'000) << 8;
        QTest::newRow("emoji after one letter, long") << QStringLiteral("a") + emoji.repeated(5'000) << 9;
        QTest::newRow("leading byte-order mark kept") << QChar(0xFEFF) + QString(1'000, QLatin1Char('x')) << 4;
    }

    void wordStartsAreTheWordsOwn()
    {
        QFETCH(QString, word);
        QFETCH(int, length);
        DictionaryEntryList list;
        list.append(entry(QString(), word, QStringLiteral("t"), false, true, QDateTime(), QDateTime()));
        list.append(entry(QString(), QStringLiteral("s"), word, false, true, QDateTime(), QDateTime()));
        for (const QString &start : {list.sourceWordStart(0, length), list.targetWordStart(1, length)}) {
            QVERIFY2(word.startsWith(start), qPrintable(start.left(20)));
            if (word.size() <= length)
                QCOMPARE(start, word);
            else
                QVERIFY2(start.size() > length, qPrintable(QString::number(start.size())));
            QVERIFY(start.size() <= qMax(word.size(), 3 * (length + 1)));
        }
    }

    void editsKeepOrderWordsAndCounts()
    {
        DictionaryEntryList list = listOf({"aa", "b", "cc", "d"});
        const DictionaryEntryList copy = list;
        list.insert(2, listOf({"x", "yy"}));
        QCOMPARE(sources(list), QStringList({"aa", "b", "x", "yy", "cc", "d"}));
        QCOMPARE(list.targetWord(3), QStringLiteral("YY"));
        QCOMPARE(list.caseSensitiveCount(), 3);
        list.insert(list.size(), list.mid(1, 2));
        QCOMPARE(sources(list), QStringList({"aa", "b", "x", "yy", "cc", "d", "b", "x"}));
        list.removeRows({0, 3, 4, 7});
        QCOMPARE(sources(list), QStringList({"b", "x", "d", "b"}));
        QCOMPARE(list.caseSensitiveCount(), 0);
        QCOMPARE(list.enabledCount(), 4);
        list.append(DictionaryEntry(QStringLiteral("new"), QStringLiteral("NEW"), true, false));
        QCOMPARE(sources(list), QStringList({"b", "x", "d", "b", "new"}));
        QCOMPARE(list.caseSensitiveCount(), 1);
        QCOMPARE(list.enabledCount(), 4);
        QCOMPARE(sources(copy), QStringList({"aa", "b", "cc", "d"}));
        QCOMPARE(copy.targetWord(2), QStringLiteral("CC"));
    }

    // Words rewritten many times leave nothing behind that changes what is read.
    void wordsRewrittenOftenStayRight()
    {
        DictionaryEntryList list = listOf({"first", "second", "third"});
        const QString id = list.id(1);
        for (int i = 0; i < 3000; ++i) {
            DictionaryEntry e = list.at(1);
            e.sourceWord = QString(1000, QLatin1Char('a' + i % 26));
            list.replace(1, e);
        }
        QCOMPARE(list.sourceWord(1), QString(1000, QLatin1Char('a' + 2999 % 26)));
        QCOMPARE(list.id(1), id);
        QCOMPARE(sources(list).first(), QStringLiteral("first"));
        QCOMPARE(sources(list).last(), QStringLiteral("third"));
    }

    // A search finds what QString::contains finds in either word, whether
    // the words are plain ASCII or not.
    void searchInWords_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<bool>("found");
        QTest::newRow("any case") << "Mac OS"
                                  << "macOS"
                                  << "c o" << false << true;
        QTest::newRow("exact case") << "Mac OS"
                                    << "macOS"
                                    << "c o" << true << false;
        QTest::newRow("in the target") << "teh"
                                       << "The"
                                       << "HE" << false << true;
        QTest::newRow("not across the two words") << "abc"
                                                  << "def"
                                                  << "cd" << false << false;
        QTest::newRow("signs and digits") << "a[b]9"
                                          << ""
                                          << "[B]9" << false << true;
        QTest::newRow("longer than the words") << "ab"
                                               << "c"
                                               << "abc" << false << false;
        QTest::newRow("accented word") << QStringLiteral("Café") << "" << QStringLiteral("CAFÉ") << false << true;
        QTest::newRow("plain text in an accented word") << QStringLiteral("Café au lait") << ""
                                                        << "AU" << false << true;
        QTest::newRow("Kelvin sign folds to k") << QStringLiteral("5 \u212A") << ""
                                                << "k" << false << true;
        QTest::newRow("sharp s stays itself") << QStringLiteral("Straße") << ""
                                              << "STRASSE" << false << false;
    }

    void searchInWords()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, text);
        QFETCH(bool, caseSensitive);
        QFETCH(bool, found);
        const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
        QCOMPARE(source.contains(text, cs) || target.contains(text, cs), found);
        DictionaryEntryList list = listOf({"first"});
        list.append(DictionaryEntry(source, target, false, true));
        list.append(DictionaryEntry(QStringLiteral("last"), QString(), false, true));
        QCOMPARE(list.wordsContain(1, text, cs), found);
        QCOMPARE(list.rowsContaining(text, cs, 0, 3), found ? QList<qsizetype>{1} : QList<qsizetype>());
        QCOMPARE(list.rowsContaining(text, cs, {1, 2}), found ? QList<qsizetype>{1} : QList<qsizetype>());
    }

    void placesAndIds()
    {
        DictionaryEntryList list;
        const QDateTime start(QDate(2025, 1, 1), QTime(9, 0));
        for (int i = 0; i < 3; ++i) {
            DictionaryEntry e(QStringLiteral("Word%1").arg(i), QStringLiteral("Ziel%1").arg(i), false, true);
            e.dateCreated = start.addSecs(60 * i);
            list.append(e);
        }
        QCOMPARE(list.placeFor(DictionaryEntryList::msecs(start.addSecs(90))), 2);
        QCOMPARE(list.placeFor(DictionaryEntryList::msecs(start.addSecs(3600))), 3);
        QCOMPARE(list.indexOf(QStringLiteral("no such id")), -1);
        QCOMPARE(list.indexOf(list.id(2), 0), 2);
    }
};

QTEST_GUILESS_MAIN(TestDictionaryEntryList)
#include "TestDictionaryEntryList.moc"
