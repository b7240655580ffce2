#include "notes/previewhelper/LinkPreviewText.h"
#include "ui/timeline/NoteDisplay.h"

#include <QLocale>
#include <QtTest>

using Kind = NoteDisplay::Kind;
using NoteType = Note::NoteType;

Q_DECLARE_METATYPE(NoteDisplay::Kind)

class TestNoteDisplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void displayKind_data()
    {
        QTest::addColumn<int>("type"); // -1: no type
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("images");
        QTest::addColumn<bool>("fileAttachment");
        QTest::addColumn<QString>("linkURL");
        QTest::addColumn<NoteDisplay::Kind>("expected");

        QTest::newRow("plain text") << int(NoteType::text) << "hello" << 0 << false << "" << Kind::text;
        QTest::newRow("no type counts as text") << -1 << "hello" << 0 << false << "" << Kind::text;
        QTest::newRow("typed event") << int(NoteType::event) << "[ ] a" << 3 << true << "http://a" << Kind::event;
        QTest::newRow("typed link") << int(NoteType::link) << "" << 0 << false << "" << Kind::link;
        QTest::newRow("typed image") << int(NoteType::image) << "words" << 0 << false << "" << Kind::image;
        QTest::newRow("typed file") << int(NoteType::file) << "words" << 0 << false << "" << Kind::file;
        QTest::newRow("file attachment wins over everything")
            << int(NoteType::text) << "words" << 2 << true << "http://a" << Kind::file;
        QTest::newRow("images without text") << int(NoteType::text) << " \n\t" << 2 << false << "http://a" << Kind::image;
        QTest::newRow("images with text stay text") << int(NoteType::text) << "look" << 3 << false << "" << Kind::text;
        QTest::newRow("images with text and link are link")
            << int(NoteType::text) << "look" << 3 << false << "http://a" << Kind::link;
        QTest::newRow("usable link") << int(NoteType::text) << "see" << 0 << false << " http://a " << Kind::link;
        QTest::newRow("blank link is not a link") << int(NoteType::text) << "see" << 0 << false << " \n " << Kind::text;
    }

    void displayKind()
    {
        QFETCH(int, type);
        QFETCH(QString, content);
        QFETCH(int, images);
        QFETCH(bool, fileAttachment);
        QFETCH(QString, linkURL);
        QFETCH(NoteDisplay::Kind, expected);

        Note note(content, QDateTime::currentDateTime());
        note.type = type < 0 ? std::nullopt : std::optional<NoteType>(NoteType(type));
        if (fileAttachment)
            note.attachments.append(
                NoteAttachment(NoteAttachment::Kind::file, "a.pdf", std::nullopt, 10, "a", std::nullopt, note.id));
        note.attachments.append(
            NoteAttachment(NoteAttachment::Kind::image, "i.png", std::nullopt, 10, "i", std::nullopt, note.id));
        if (!linkURL.isEmpty())
            note.linkURL = linkURL;
        QCOMPARE(NoteDisplay::displayKind(note, images), expected);
    }

    void badge_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("badge"); // empty: none
        QTest::addColumn<QString>("shown");

        QTest::newRow("badge and words") << "/[Summary] some words"
                                         << "Summary"
                                         << "some words";
        QTest::newRow("no blank after the bracket") << "/[Summary]some words"
                                                    << "Summary"
                                                    << "some words";
        QTest::newRow("line breaks after the badge dropped") << "/[Polish]\n\n  text"
                                                             << "Polish"
                                                             << "text";
        QTest::newRow("badge alone") << "/[To-do list]"
                                     << "To-do list"
                                     << "";
        QTest::newRow("not at the start") << "see /[Summary] words"
                                          << ""
                                          << "see /[Summary] words";
        QTest::newRow("leading blank is not the start") << " /[Summary] words"
                                                        << ""
                                                        << " /[Summary] words";
        QTest::newRow("empty name") << "/[] words"
                                    << ""
                                    << "/[] words";
        QTest::newRow("first closing bracket ends the name") << "/[a]b] c"
                                                             << "a"
                                                             << "b] c";
        QTest::newRow("plain text") << "hello"
                                    << ""
                                    << "hello";
    }

    void badge()
    {
        QFETCH(QString, text);
        QFETCH(QString, badge);
        QFETCH(QString, shown);
        const NoteDisplay::Badge parsed = NoteDisplay::parseBadge(text);
        QCOMPARE(parsed.name.value_or(QString()), badge);
        QCOMPARE(parsed.name.has_value(), !badge.isEmpty());
        QCOMPARE(parsed.shownText, shown);
    }

    void grid_data()
    {
        QTest::addColumn<int>("images");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("width");
        QTest::newRow("two") << 2 << 2 << 196;
        QTest::newRow("three") << 3 << 3 << 296;
        QTest::newRow("four") << 4 << 2 << 196;
        QTest::newRow("five") << 5 << 3 << 296;
        QTest::newRow("nine") << 9 << 3 << 296;
    }

    void grid()
    {
        QFETCH(int, images);
        QFETCH(int, columns);
        QFETCH(int, width);
        QCOMPARE(NoteDisplay::gridColumns(images), columns);
        QCOMPARE(NoteDisplay::gridWidth(images), width);
    }

    void linkHeading_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("title") << "https://example.com/a"
                               << "A page"
                               << "A page";
        QTest::newRow("blank title gives the host") << "https://example.com/a"
                                                    << "  \n"
                                                    << "example.com";
        QTest::newRow("no title gives the host") << "https://www.example.org"
                                                 << ""
                                                 << "www.example.org";
        QTest::newRow("no host gives the address") << "mailto:someone"
                                                   << ""
                                                   << "mailto:someone";
        QTest::newRow("not an address") << "just words"
                                        << ""
                                        << "just words";
        // Titles a store kept from before they were bounded on the way in.
        QTest::newRow("megabyte title is bounded") << "https://example.com/a" << QString(1024 * 1024, QLatin1Char('x'))
                                                   << QString(LinkPreviewText::maxTextLength, QLatin1Char('x'));
        QTest::newRow("override dropped")
            << "https://example.com/a" << QStringLiteral("Invoice \u202Egpj.exe") << "Invoice gpj.exe";
        QTest::newRow("title of controls only gives the host")
            << "https://example.com/a" << QStringLiteral("\u202E\u2066") << "example.com";
    }

    void linkHeading()
    {
        QFETCH(QString, url);
        QFETCH(QString, title);
        QFETCH(QString, expected);
        const std::optional<QString> t = title.isEmpty() ? std::nullopt : std::optional<QString>(title);
        QCOMPARE(NoteDisplay::linkHeading(url, t), expected);
    }

    void dayLabels_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("expected");
        QTest::newRow("today") << QDate(2026, 3, 10) << "Today";
        QTest::newRow("yesterday") << QDate(2026, 3, 9) << "Yesterday";
        QTest::newRow("two days ago") << QDate(2026, 3, 8) << "Sunday, Mar 8, 2026";
        QTest::newRow("last year") << QDate(2025, 12, 31) << "Wednesday, Dec 31, 2025";
    }

    void dayLabels()
    {
        QFETCH(QDate, day);
        QFETCH(QString, expected);
        QCOMPARE(NoteDisplay::dayLabel(day, QDate(2026, 3, 10)), expected);
    }

    void timeHasNoSeconds()
    {
        const QString text = NoteDisplay::timeText(QDateTime(QDate(2026, 3, 10), QTime(14, 5, 37)));
        QVERIFY2(text.contains("05") && !text.contains("37"), qPrintable(text));
    }

    void byteCounts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << "Zero KB";
        QTest::newRow("bytes") << qint64(512) << "512 bytes";
        QTest::newRow("kilobytes") << qint64(12345) << "12 KB";
        QTest::newRow("just under a megabyte") << qint64(999499) << "999 KB";
        QTest::newRow("megabytes") << qint64(1234567) << "1.2 MB";
    }

    void byteCounts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        QCOMPARE(NoteDisplay::byteCountText(bytes), expected);
    }
};

QTEST_MAIN(TestNoteDisplay)
#include "TestNoteDisplay.moc"
