#pragma once

#include "model/Note.h"

#include <QDate>
#include <QFont>
#include <QList>
#include <QStringList>
#include <QString>
#include <QTimeZone>

#include <optional>

// What a bubble shows of a note, decided from the note alone: its display kind,
// its side, the prompt badge of a text, the image grid's shape and the texts of
// day labels, times and file sizes. Pure functions, shared by the list model, the
// layout and the tests.
class NoteDisplay
{
public:
    enum class Kind { text, event, link, image, file };

    // A typed event, link, image or file note keeps its type; a text note (or one
    // without a type) becomes a file note when it has a file attachment, an image
    // note when it has images and no text, a link note when its address is usable.
    static Kind displayKind(const Note &note, int imageCount);
    static QString kindName(Kind kind);

    static bool isReply(const Note &note) { return note.isResponse.value_or(false); }
    // The content, trimmed of white space and line breaks, is not empty.
    static bool hasText(const Note &note);
    static bool hasUsableLink(const Note &note);
    static QList<NoteAttachment> fileAttachments(const Note &note);

    // "/[Title] rest": the badge name and what is shown after it. The match is
    // anchored at the very start; blanks and line breaks after "]" are dropped.
    struct Badge {
        std::optional<QString> name;
        QString shownText;
    };
    static Badge parseBadge(const QString &text);

    // Square cells of `cellSize` with `spacing` between them, at most
    // `maxColumns` columns; two or four images make two columns.
    static int gridColumns(int imageCount, int maxColumns = 3);
    static int gridWidth(int imageCount, int cellSize = 96, int spacing = 4, int maxColumns = 3);

    // The card's heading: a title that is not blank, else the address's host,
    // else the address itself. The title as LinkPreviewText::boundedText keeps it.
    static QString linkHeading(const QString &urlString, const std::optional<QString> &title);
    static bool hasVisibleText(const std::optional<QString> &text);

    // "Today", "Yesterday", else the weekday, abbreviated month, day and year in
    // the locale's own order.
    static QString dayLabel(const QDate &day, const QDate &today);
    static QString timeText(const QDateTime &timestamp);
    // The lines `text` is drawn in at `width`: its own line breaks kept, wrapped
    // at words, at most `maxLines`, the last one ending in "…" when text is
    // left over.
    static QStringList boundedLines(const QString &text, const QFont &font, int width, int maxLines);
    // The same, in a given zone (an invalid one: the system's).
    static QString timeText(const QDateTime &timestamp, const QTimeZone &zone);
    static QString byteCountText(qint64 bytes);
};
