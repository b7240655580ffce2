#pragma once

#include "model/Note.h"
#include "ui/timeline/NoteDisplay.h"

#include <QFont>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <limits>
#include <memory>
#include <optional>

class QTextDocument;

// Where everything of one note row lies, in row coordinates (the row's top-left
// corner is 0,0): the bubble, its time, its texts, check circles, image cells,
// link card, file rows and comment chips, and the selection mark. The delegate
// paints from it, the view hit-tests clicks against it, and sizeHint is its
// height. It depends on the note's revision and the row width only (colours are
// chosen when painting), so it is computed once per (note, revision, width).
class MessageBubbleLayout
{
public:
    // Points used as device-independent pixels.
    static constexpr int gridCell = 96;
    static constexpr int gridSpacing = 4;
    static constexpr int maxGridColumns = 3;
    static constexpr int singleImageSide = 180;
    static constexpr int cardMaxWidth = 300;
    static constexpr int cardThumbnail = 75;
    static constexpr int fileRowMaxWidth = 300;
    static constexpr int checkCircle = 20;
    static constexpr int selectionMark = 20;
    static constexpr int listMargin = 16;
    static constexpr int rowGap = 8;

    struct Fonts {
        QFont body, title, badge, time, fileName, fileSize, cardHeading, cardDescription, cardAddress, comment, dayLabel;
        static const Fonts &standard();
    };

    struct TextBlock {
        QRectF rect; // the text itself
        std::shared_ptr<QTextDocument> document;
        std::optional<QString> badge;
        QRectF badgeIconRect;
        QRectF badgeTextRect;
        bool struck = false;
        int lineIndex = -1; // the checklist line it shows
    };
    struct CheckCircle {
        QRectF rect;
        int lineIndex = 0;
        bool done = false;
    };
    struct ImageCell {
        QRectF rect;
        int index = 0; // position in the note's image list
    };
    struct LinkCard {
        QRectF rect, thumbnailRect, textColumnRect, headingRect, descriptionRect, addressRect;
        // The address as shown: elided to its rectangle once, not at every paint.
        QString heading, description, address;
    };
    struct FileRow {
        QRectF rect, iconRect, nameRect, sizeRect;
        QString name, size;
        QUuid attachmentId;
    };
    struct CommentChip {
        QRectF rect, textRect;
        QUuid commentId;
        QString text;
    };

    struct Input {
        int width = 0; // the row's width
        int imageCount = 0;
        QSet<int> undecodableImages; // cells left out of the grid
        bool selectionMode = false;
        // The zone the time reads in; invalid: the system's.
        QTimeZone zone = QTimeZone();
    };

    static MessageBubbleLayout compute(const Note &note, const Input &input, const Fonts &fonts = Fonts::standard());
    // The same layout at another row width, where nothing in it is cut or
    // wrapped at either width (only where the bubble stands moves); none
    // where it must be computed again.
    std::optional<MessageBubbleLayout> atWidth(int width) const;
    // The text of a text note as its bubble shows it (prompt badge, a reply's
    // Markdown rendered), at most `maxWidth` wide, at 0,0; for other screens
    // that show a note's text as the timeline does.
    static TextBlock noteText(const Note &note, qreal maxWidth, const Fonts &fonts = Fonts::standard());
    // The height of the block's first `lines` lines (badge included).
    static qreal linesHeight(const TextBlock &block, int lines);
    // A day-header row: its height and its label's capsule.
    static int dayHeaderHeight(const Fonts &fonts = Fonts::standard());
    static QRectF dayHeaderCapsule(const QString &label, int width, const Fonts &fonts = Fonts::standard());

    QUuid noteId;
    int width = 0; // the row's width it was laid out at
    // The narrowest row width it holds at; above its own width when only there.
    int heldFromWidth = std::numeric_limits<int>::max();
    NoteDisplay::Kind kind = NoteDisplay::Kind::text;
    bool isReply = false;
    int height = 0;
    QRectF bubbleRect; // the body; no background for images
    bool drawsBubble = true;
    QRectF timeRect;
    QString timeText;
    QRectF titleRect;
    QString title;
    std::optional<QRectF> selectionMarkRect;
    QList<TextBlock> texts;
    QList<CheckCircle> checks;
    QList<ImageCell> images;
    std::optional<LinkCard> link;
    QList<FileRow> files;
    QList<CommentChip> comments;
    bool singleImage = false;

    // Every rectangle, for checks that nothing leaves the row or overlaps.
    QList<QRectF> partRects() const;

    // What lies at a point of a row.
    struct Part {
        enum class Kind {
            none,
            dayHeader,
            bubble,
            text,
            checkCircle,
            imageCell,
            linkCard,
            fileRow,
            comment,
            selectionMark
        };
        Kind kind = Kind::none;
        int index = -1; // check line, image position, text block or file row
        QUuid commentId;
    };
    // The part of this note row at a point in row coordinates; what lies on
    // top wins (the selection mark, then the cells inside the bubble).
    Part partAt(const QPointF &p) const;
};
