#include "notes/previewhelper/LinkPreviewText.h"
#include "ui/timeline/MessageBubbleLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

namespace {

Note makeNote(const QString &kind, bool reply)
{
    Note note(QString(), QDateTime(QDate(2026, 3, 10), QTime(9, 41)));
    if (reply)
        note.isResponse = true;
    if (kind == "text") {
        note.content = "/[Summary] A note long enough to wrap at narrow widths, with several words in a row.";
    } else if (kind == "short") {
        note.content = "A few words";
    } else if (kind == "untitled checklist") {
        note.type = Note::NoteType::event;
        note.content = "[x] milk\n[ ] bread";
    } else if (kind == "markdown") {
        note.content = "Some **bold** and *slanted* words\n# not a heading\n- not a list\n    not code";
    } else if (kind == "checklist") {
        note.type = Note::NoteType::event;
        note.eventTitle = "Errands";
        note.content = "[x] milk\n\n[ ] bread and a great many other things that wrap\n/[Polish] [ ] third";
    } else if (kind == "images") {
        note.content = "three pictures";
    } else if (kind == "link") {
        note.type = Note::NoteType::link;
        note.linkURL = "https://example.com/a/very/long/address/that/does/not/fit/on/one/line";
        note.linkTitle = "A page title";
        note.linkDescription = "What the page says about itself, in a sentence or two.";
    } else if (kind == "files") {
        note.attachments.append(
            NoteAttachment(NoteAttachment::Kind::file, "report.pdf", std::nullopt, 120000, "a", std::nullopt, note.id));
        note.attachments.append(NoteAttachment(NoteAttachment::Kind::file, "a-very-long-file-name-of-a-spreadsheet.ods",
                                               std::nullopt, 3, "b", std::nullopt, note.id));
    }
    note.comments.append(Comment("second comment", note.timestamp.addSecs(120), note.id));
    note.comments.append(Comment("first comment", note.timestamp.addSecs(60), note.id));
    return note;
}

} // namespace

class TestMessageBubbleLayout : public QObject
{
    Q_OBJECT

private slots:
    // A layout taken to another width is the one computed there, to the
    // pixel; short texts, replies' Markdown, checklists, pictures, cards and
    // files that fit at both widths are taken, and neither a text that wraps
    // at either width nor a checklist's title, which wraps as it is painted.
    void aLayoutAtAnotherWidthIsTheOneComputedThere_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("reply");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("selectionMode");
        QTest::addColumn<bool>("taken");
        const QList<std::pair<int, int>> widths{{600, 900}, {900, 600}, {900, 507}, {1100, 480}, {480, 1100}};
        for (const char *kind : {"short", "markdown", "untitled checklist", "images", "link", "files"}) {
            for (const bool reply : {false, true}) {
                for (const auto &[from, to] : widths)
                    QTest::addRow("%s %s %d to %d", kind, reply ? "reply" : "note", from, to)
                        << kind << reply << from << to << false << true;
            }
            QTest::addRow("%s in selection mode", kind) << kind << false << 900 << 600 << true << true;
        }
        for (const char *kind : {"text", "checklist"}) {
            for (const auto &[from, to] : widths)
                QTest::addRow("%s %d to %d", kind, from, to) << kind << false << from << to << false << false;
        }
        QTest::addRow("text fitting both") << "text" << false << 1100 << 1000 << false << true;
        QTest::addRow("short, narrower than it fits") << "short" << false << 600 << 200 << false << false;
    }

    void aLayoutAtAnotherWidthIsTheOneComputedThere()
    {
        QFETCH(QString, kind);
        QFETCH(bool, reply);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, selectionMode);
        QFETCH(bool, taken);
        const Note note = makeNote(kind, reply);
        MessageBubbleLayout::Input input;
        input.imageCount = kind == "images" ? 3 : 0;
        input.selectionMode = selectionMode;
        input.width = from;
        const MessageBubbleLayout before = MessageBubbleLayout::compute(note, input);
        input.width = to;
        const MessageBubbleLayout there = MessageBubbleLayout::compute(note, input);
        const std::optional<MessageBubbleLayout> moved = before.atWidth(to);
        if (!taken && kind == "text") {
            // Wrapped at one of the widths: its lines differ there.
            QVERIFY(before.texts.constFirst().rect.size() != there.texts.constFirst().rect.size()
                    || before.height != there.height);
        }
        QCOMPARE(moved.has_value(), taken);
        if (!moved)
            return;
        QCOMPARE(moved->width, to);
        QCOMPARE(moved->height, there.height);
        QCOMPARE(moved->partRects(), there.partRects());
        QCOMPARE(moved->selectionMarkRect, there.selectionMarkRect);
        if (moved->link)
            QCOMPARE(moved->link->address, there.link->address);
        // The texts as painted, each at its place in the row.
        const auto paintTexts = [&](const MessageBubbleLayout &l) {
            QImage image(to, l.height, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            for (const MessageBubbleLayout::TextBlock &block : l.texts) {
                painter.save();
                painter.translate(block.rect.topLeft());
                QAbstractTextDocumentLayout::PaintContext context;
                context.palette.setColor(QPalette::Text, Qt::black);
                block.document->documentLayout()->draw(&painter, context);
                painter.restore();
            }
            return image;
        };
        const QImage painted = paintTexts(there);
        if (!there.texts.isEmpty()) {
            QImage blank(painted.size(), painted.format());
            blank.fill(Qt::white);
            QVERIFY(painted != blank);
        }
        QCOMPARE(paintTexts(*moved), painted);
    }

    void partsStayInsideTheRowAndApart_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("reply");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("selectionMode");
        for (const char *kind : {"text", "markdown", "checklist", "images", "link", "files"}) {
            for (int width : {260, 480, 1100}) {
                for (bool reply : {false, true}) {
                    QTest::addRow("%s %s at %d", kind, reply ? "reply" : "note", width)
                        << kind << reply << width << false;
                }
            }
            QTest::addRow("%s in selection mode", kind) << kind << false << 480 << true;
        }
    }

    void partsStayInsideTheRowAndApart()
    {
        QFETCH(QString, kind);
        QFETCH(bool, reply);
        QFETCH(int, width);
        QFETCH(bool, selectionMode);
        const Note note = makeNote(kind, reply);
        MessageBubbleLayout::Input input;
        input.width = width;
        input.imageCount = kind == "images" ? 3 : 0;
        input.selectionMode = selectionMode;
        const MessageBubbleLayout l = MessageBubbleLayout::compute(note, input);

        const QRectF row(0, 0, width, l.height);
        for (const QRectF &r : l.partRects())
            QVERIFY2(
                row.contains(r),
                qPrintable(
                    QStringLiteral("%1,%2 %3x%4 leaves the row").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
        QVERIFY(!l.bubbleRect.intersects(l.timeRect));
        if (l.selectionMarkRect)
            QVERIFY(!l.selectionMarkRect->intersects(l.bubbleRect));
        // The user's bubble stands at the trailing edge, a reply at the leading one,
        // and neither comes closer than 40 to the other edge.
        if (reply) {
            QCOMPARE(l.bubbleRect.left(), MessageBubbleLayout::listMargin + 4.0);
            QVERIFY(l.timeRect.right() <= width - MessageBubbleLayout::listMargin - 40);
        } else {
            QCOMPARE(l.bubbleRect.right(), width - MessageBubbleLayout::listMargin - 4.0);
            QVERIFY(l.timeRect.left() >= MessageBubbleLayout::listMargin + 40);
        }
        QList<QRectF> inside;
        for (const auto &t : l.texts)
            inside << t.rect;
        for (const auto &c : l.checks)
            inside << c.rect;
        for (const auto &c : l.images)
            inside << c.rect;
        for (const auto &f : l.files)
            inside << f.rect;
        if (l.link)
            inside << l.link->thumbnailRect << l.link->textColumnRect;
        if (!l.titleRect.isNull())
            inside << l.titleRect;
        for (int i = 0; i < inside.size(); ++i) {
            QVERIFY(l.bubbleRect.contains(inside.at(i)));
            for (int j = i + 1; j < inside.size(); ++j)
                QVERIFY2(!inside.at(i).intersects(inside.at(j)),
                         qPrintable(QStringLiteral("parts %1 and %2 overlap").arg(i).arg(j)));
        }
        // Comments under the bubble, oldest first, on the bubble's side.
        QCOMPARE(l.comments.size(), 2);
        QCOMPARE(l.comments.at(0).text, QStringLiteral("first comment"));
        QVERIFY(l.comments.at(0).rect.top() >= l.bubbleRect.bottom());
        QVERIFY(l.comments.at(1).rect.top() >= l.comments.at(0).rect.bottom());
        if (reply)
            QCOMPARE(l.comments.at(0).rect.left(), l.bubbleRect.left());
        else
            QCOMPARE(l.comments.at(0).rect.right(), l.bubbleRect.right());
    }

    void imageGridGeometry_data()
    {
        QTest::addColumn<int>("images");
        QTest::addColumn<QList<int>>("undecodable");
        QTest::addColumn<int>("gridWidth");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("shownIndices");
        QTest::newRow("two in a row") << 2 << QList<int>() << 196 << 1 << QList<int>({0, 1});
        QTest::newRow("three in a row") << 3 << QList<int>() << 296 << 1 << QList<int>({0, 1, 2});
        QTest::newRow("four in two rows") << 4 << QList<int>() << 196 << 2 << QList<int>({0, 1, 2, 3});
        QTest::newRow("five: three then two") << 5 << QList<int>() << 296 << 2 << QList<int>({0, 1, 2, 3, 4});
        QTest::newRow("an undecodable cell leaves a gap filled")
            << 4 << QList<int>({1}) << 196 << 2 << QList<int>({0, 2, 3});
    }

    void imageGridGeometry()
    {
        QFETCH(int, images);
        QFETCH(QList<int>, undecodable);
        QFETCH(int, gridWidth);
        QFETCH(int, rows);
        QFETCH(QList<int>, shownIndices);
        Note note(QString(), QDateTime::currentDateTime());
        MessageBubbleLayout::Input input;
        input.width = 800;
        input.imageCount = images;
        input.undecodableImages = QSet<int>(undecodable.cbegin(), undecodable.cend());
        const MessageBubbleLayout l = MessageBubbleLayout::compute(note, input);
        QCOMPARE(l.kind, NoteDisplay::Kind::image);
        QVERIFY(!l.drawsBubble);
        QCOMPARE(l.bubbleRect.width(), qreal(gridWidth));
        QList<int> shown;
        qreal bottom = 0;
        for (const auto &cell : l.images) {
            shown.append(cell.index);
            QCOMPARE(cell.rect.size(), QSizeF(96, 96));
            bottom = std::max(bottom, cell.rect.bottom());
        }
        QCOMPARE(shown, shownIndices);
        QCOMPARE(bottom - l.bubbleRect.top(), qreal(rows * 96 + (rows - 1) * 4));
        // Cells are filled from the trailing side of a user's note's grid.
        QCOMPARE(l.images.first().rect.left(), l.bubbleRect.left());
    }

    void textWithImagesShowsTextThenGridInAGreenBubble()
    {
        Note note("three pictures", QDateTime::currentDateTime());
        const MessageBubbleLayout l = MessageBubbleLayout::compute(note, {600, 3, {}, false});
        QCOMPARE(l.kind, NoteDisplay::Kind::text);
        QVERIFY(l.drawsBubble);
        QCOMPARE(l.texts.size(), 1);
        QCOMPARE(l.images.size(), 3);
        QVERIFY(l.images.first().rect.top() >= l.texts.first().rect.bottom() + 6);
        QCOMPARE(l.bubbleRect.width(), 296.0 + 28);
    }

    void blankChecklistIsAnEmptyBubble()
    {
        Note note(" \n ", QDateTime::currentDateTime(), std::nullopt, std::nullopt, std::nullopt, Note::NoteType::event);
        note.eventTitle = "A title";
        const MessageBubbleLayout l = MessageBubbleLayout::compute(note, {600, 0, {}, false});
        QVERIFY(l.texts.isEmpty());
        QVERIFY(l.title.isEmpty());
        QCOMPARE(l.bubbleRect.size(), QSizeF(28, 20));
    }

    // A reply's inline Markdown shows as styled text; a user's note shows the
    // characters typed.
    void inlineMarkdownStylesTheWord_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("reply");
        QTest::addColumn<QString>("style");
        QTest::newRow("bold") << "**Summarise** the note" << true << "bold";
        QTest::newRow("bold inside a line") << "Then **Summarise** the note" << true << "bold";
        QTest::newRow("italic") << "*Summarise* the note" << true << "italic";
        QTest::newRow("link") << "[Summarise](https://example.com) the note" << true << "link";
        QTest::newRow("user's note") << "**Summarise** the note" << false << "plain";
        QTest::newRow("star list item stays text") << "* Summarise the note" << true << "plain";
    }

    void inlineMarkdownStylesTheWord()
    {
        QFETCH(QString, content);
        QFETCH(bool, reply);
        QFETCH(QString, style);
        Note note(content, QDateTime::currentDateTime());
        note.isResponse = reply;
        const MessageBubbleLayout l = MessageBubbleLayout::compute(note, {600, 0, {}, false});
        QCOMPARE(l.texts.size(), 1);
        QTextDocument &doc = *l.texts.first().document;
        const int at = doc.toPlainText().indexOf(QStringLiteral("Summarise"));
        QVERIFY(at >= 0);
        QTextCursor word(&doc);
        word.setPosition(at + 1);
        const QTextCharFormat format = word.charFormat();
        QCOMPARE(format.fontWeight() >= QFont::Bold, style == QLatin1String("bold"));
        QCOMPARE(format.fontItalic(), style == QLatin1String("italic"));
        QCOMPARE(format.isAnchor(), style == QLatin1String("link"));
        QCOMPARE(doc.toPlainText().startsWith(QLatin1Char('*')), style == QLatin1String("plain"));
        // The rest of the line keeps the body weight.
        QTextCursor after(&doc);
        after.setPosition(doc.toPlainText().indexOf(QStringLiteral("note")) + 1);
        QVERIFY(after.charFormat().fontWeight() < QFont::Bold);
    }

    void cardNeverWiderThan300()
    {
        const Note note = makeNote("link", false);
        const MessageBubbleLayout l = MessageBubbleLayout::compute(note, {2000, 0, {}, false});
        QVERIFY(l.link);
        QVERIFY(l.link->rect.width() <= 300);
        QCOMPARE(l.link->thumbnailRect.size(), QSizeF(75, 75));
        QVERIFY(l.link->heading == "A page title");
    }

    // The selection mark stands beside the note's bubble, not beside the
    // comment chips under it.
    void selectionMarkStandsBesideTheBubble_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("reply");
        for (const char *kind : {"text", "checklist", "images", "link", "files"}) {
            QTest::addRow("%s", kind) << kind << false;
            QTest::addRow("%s reply", kind) << kind << true;
        }
    }

    void selectionMarkStandsBesideTheBubble()
    {
        QFETCH(QString, kind);
        QFETCH(bool, reply);
        const Note note = makeNote(kind, reply);
        QVERIFY(!note.comments.isEmpty());
        MessageBubbleLayout::Input input;
        input.width = 600;
        input.imageCount = kind == "images" ? 3 : 0;
        input.selectionMode = true;
        const MessageBubbleLayout l = MessageBubbleLayout::compute(note, input);
        QVERIFY(l.selectionMarkRect);
        const QRectF mark = *l.selectionMarkRect;
        QVERIFY2(mark.top() >= l.bubbleRect.top() && mark.bottom() <= l.bubbleRect.bottom(),
                 qPrintable(QStringLiteral("mark %1..%2, bubble %3..%4")
                                .arg(mark.top())
                                .arg(mark.bottom())
                                .arg(l.bubbleRect.top())
                                .arg(l.bubbleRect.bottom())));
    }

    // A title longer than three lines is cut at the end of the third, which
    // ends in "…"; a short one is left whole. Every line fits the heading.
    void longLinkTitleEndsItsLastLineWithAnEllipsis_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short") << "A page title" << 1 << false;
        QTest::newRow("long") << QStringLiteral("A rather long page title ").repeated(12) << 3 << true;
        QTest::newRow("one long word") << QString(400, QLatin1Char('w')) << 3 << true;
    }

    void longLinkTitleEndsItsLastLineWithAnEllipsis()
    {
        QFETCH(QString, title);
        QFETCH(int, lines);
        QFETCH(bool, cut);
        Note note = makeNote("link", false);
        note.linkTitle = title;
        const MessageBubbleLayout l = MessageBubbleLayout::compute(note, {600, 0, {}, false});
        QVERIFY(l.link);
        const QStringList shown = l.link->heading.split(QChar::LineSeparator);
        QCOMPARE(shown.size(), lines);
        QCOMPARE(shown.last().endsWith(QStringLiteral("…")), cut);
        const QFontMetricsF metrics(MessageBubbleLayout::Fonts::standard().cardHeading);
        for (const QString &line : shown)
            QVERIFY2(metrics.horizontalAdvance(line) <= l.link->headingRect.width() + 1, qPrintable(line));
        const QString threeLines = QStringLiteral("g\ng\ng");
        QVERIFY(l.link->headingRect.height()
                <= metrics.boundingRect(QRectF(0, 0, 1000, 1000), Qt::TextWordWrap, threeLines).height() + 1);
    }

    // The address is laid out as the card shows it: whole when it fits, else
    // cut to its rectangle ending in "…", so that painting draws it as it is.
    void linkAddressIsShownWithinItsRectangle_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short") << "https://example.com/a" << false;
        QTest::newRow("long") << "https://example.com/" + QStringLiteral("a-long-path/").repeated(20) << true;
    }

    void linkAddressIsShownWithinItsRectangle()
    {
        QFETCH(QString, address);
        QFETCH(bool, cut);
        Note note = makeNote("link", false);
        note.linkURL = address;
        const MessageBubbleLayout l = MessageBubbleLayout::compute(note, {600, 0, {}, false});
        QVERIFY(l.link);
        const QFontMetricsF metrics(MessageBubbleLayout::Fonts::standard().cardAddress);
        QCOMPARE(l.link->address == address, !cut);
        QCOMPARE(l.link->address.endsWith(QStringLiteral("…")), cut);
        QVERIFY(address.startsWith(l.link->address.chopped(cut ? 1 : 0)));
        QVERIFY2(metrics.horizontalAdvance(l.link->address) <= l.link->addressRect.width(), qPrintable(l.link->address));
    }

    // Texts cut after their third line keep that line whole: its rectangle
    // holds the lines as painting lays them out, descenders (g, p, y) and
    // all, since painting clips to it.
    void cardTextsKeepTheirLastLineWhole_data()
    {
        QTest::addColumn<QString>("part");
        QTest::addColumn<int>("width");
        for (int width : {260, 600}) {
            QTest::addRow("title at %d", width) << "title" << width;
            QTest::addRow("description at %d", width) << "description" << width;
            QTest::addRow("file name at %d", width) << "file" << width;
        }
    }

    void cardTextsKeepTheirLastLineWhole()
    {
        QFETCH(QString, part);
        QFETCH(int, width);
        const QString words = QStringLiteral("jiggly puppy gyp going yearly, typography ").repeated(8);
        const MessageBubbleLayout::Fonts &fonts = MessageBubbleLayout::Fonts::standard();
        Note note = makeNote(part == "file" ? "files" : "link", false);
        QRectF rect;
        QString text;
        QFont font;
        if (part == "file") {
            note.attachments.first().filename = words.simplified().replace(QLatin1Char(' '), QLatin1Char('_'));
            const MessageBubbleLayout l = MessageBubbleLayout::compute(note, {width, 0, {}, false});
            QVERIFY(!l.files.isEmpty());
            rect = l.files.first().nameRect;
            text = l.files.first().name;
            font = fonts.fileName;
        } else {
            (part == "title" ? note.linkTitle : note.linkDescription) = words;
            const MessageBubbleLayout l = MessageBubbleLayout::compute(note, {width, 0, {}, false});
            QVERIFY(l.link);
            rect = part == "title" ? l.link->headingRect : l.link->descriptionRect;
            text = part == "title" ? l.link->heading : l.link->description;
            font = part == "title" ? fonts.cardHeading : fonts.cardDescription;
        }
        const QFontMetricsF metrics(font);
        const int flags = part == "file" ? Qt::TextWrapAnywhere : Qt::TextWordWrap;
        const qreal threeLines = metrics.boundingRect(QRectF(0, 0, 1000, 1000), flags, QStringLiteral("g\ng\ng")).height();
        QVERIFY2(metrics.boundingRect(QRectF(0, 0, rect.width(), 1e6), flags, text).height() >= threeLines,
                 qPrintable(text));
        QVERIFY2(rect.height() >= threeLines,
                 qPrintable(QStringLiteral("%1 of three lines' %2 shown").arg(rect.height()).arg(threeLines)));
        QVERIFY(rect.height() < threeLines + metrics.height() / 2);
    }

    // Texts a store kept from before they were bounded on the way in: the card
    // lays out no more than a preview keeps today.
    void cardLaysOutBoundedTexts()
    {
        Note note = makeNote("link", false);
        const QString marks(50000, QChar(0x0301));
        note.linkTitle = QLatin1Char('a') + marks;
        note.linkDescription = QString(1024 * 1024, QLatin1Char('x'));
        const MessageBubbleLayout l = MessageBubbleLayout::compute(note, {600, 0, {}, false});
        QVERIFY(l.link);
        QCOMPARE(l.link->heading, QLatin1Char('a') + marks.left(LinkPreviewText::maxCombiningRun));
        QCOMPARE(l.link->description, QString(LinkPreviewText::maxTextLength, QLatin1Char('x')));
    }
};

QTEST_MAIN(TestMessageBubbleLayout)
#include "TestMessageBubbleLayout.moc"
