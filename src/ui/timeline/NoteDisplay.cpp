#include "ui/timeline/NoteDisplay.h"

#include "notes/previewhelper/LinkPreviewText.h"

#include <QFontMetrics>
#include <QLocale>
#include <QRegularExpression>
#include <QTextLayout>
#include <QUrl>

namespace {

const QString todayText = QStringLiteral("Today");
const QString yesterdayText = QStringLiteral("Yesterday");

} // namespace

NoteDisplay::Kind NoteDisplay::displayKind(const Note &note, int imageCount)
{
    switch (note.noteType()) {
    case Note::NoteType::event:
        return Kind::event;
    case Note::NoteType::link:
        return Kind::link;
    case Note::NoteType::image:
        return Kind::image;
    case Note::NoteType::file:
        return Kind::file;
    case Note::NoteType::text:
        break;
    }
    if (!fileAttachments(note).isEmpty())
        return Kind::file;
    if (imageCount > 0 && !hasText(note))
        return Kind::image;
    if (hasUsableLink(note))
        return Kind::link;
    return Kind::text;
}

QString NoteDisplay::kindName(Kind kind)
{
    switch (kind) {
    case Kind::text:
        return QStringLiteral("text");
    case Kind::event:
        return QStringLiteral("checklist");
    case Kind::link:
        return QStringLiteral("link");
    case Kind::image:
        return QStringLiteral("images");
    case Kind::file:
        return QStringLiteral("files");
    }
    return {};
}

bool NoteDisplay::hasText(const Note &note)
{
    return !note.content.trimmed().isEmpty();
}

bool NoteDisplay::hasUsableLink(const Note &note)
{
    return note.linkURL && !note.linkURL->trimmed().isEmpty();
}

QList<NoteAttachment> NoteDisplay::fileAttachments(const Note &note)
{
    QList<NoteAttachment> files;
    for (const NoteAttachment &attachment : note.attachments) {
        if (attachment.kind == NoteAttachment::Kind::file)
            files.append(attachment);
    }
    return files;
}

NoteDisplay::Badge NoteDisplay::parseBadge(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^/\\[([^\\]]+)\\]\\s*"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return {std::nullopt, text};
    return {match.captured(1), text.mid(match.capturedEnd(0))};
}

int NoteDisplay::gridColumns(int imageCount, int maxColumns)
{
    if (imageCount == 2 || imageCount == 4)
        return 2;
    return std::max(0, std::min(maxColumns, imageCount));
}

int NoteDisplay::gridWidth(int imageCount, int cellSize, int spacing, int maxColumns)
{
    const int columns = gridColumns(imageCount, maxColumns);
    if (columns == 0)
        return 0;
    return columns * cellSize + (columns - 1) * spacing;
}

QString NoteDisplay::linkHeading(const QString &urlString, const std::optional<QString> &title)
{
    // Titles stored before they were bounded are bounded here, as the card lays
    // out its heading on every paint.
    if (title) {
        const std::optional<QString> bounded = LinkPreviewText::boundedText(*title);
        if (hasVisibleText(bounded))
            return *bounded;
    }
    const QUrl url(urlString, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty())
        return url.host();
    return urlString;
}

bool NoteDisplay::hasVisibleText(const std::optional<QString> &text)
{
    return text && !text->trimmed().isEmpty();
}

QString NoteDisplay::dayLabel(const QDate &day, const QDate &today)
{
    if (day == today)
        return todayText;
    if (day == today.addDays(-1))
        return yesterdayText;
    // The locale's long date with the month abbreviated: weekday, month, day and
    // year in the locale's own order and punctuation.
    static const QString format = [] {
        QString f = QLocale().dateFormat(QLocale::LongFormat);
        f.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
        if (!f.contains(QStringLiteral("dddd")))
            f.prepend(QStringLiteral("dddd, "));
        return f;
    }();
    return QLocale().toString(day, format);
}

QString NoteDisplay::timeText(const QDateTime &timestamp)
{
    return timeText(timestamp, QTimeZone());
}

QString NoteDisplay::timeText(const QDateTime &timestamp, const QTimeZone &zone)
{
    // Hours and minutes in the locale's short style; some locales' short
    // style (the C locale's among them) carries seconds, which are cut out.
    // Worked out once per locale, since bubbles ask for it on every paint.
    const QLocale locale;
    static QString formatLocale;
    static QString format;
    if (format.isEmpty() || formatLocale != locale.name()) {
        static const QRegularExpression seconds(QStringLiteral("[:.]?s+"));
        format = locale.timeFormat(QLocale::ShortFormat).remove(seconds).trimmed();
        formatLocale = locale.name();
    }
    const QDateTime shown = zone.isValid() ? timestamp.toTimeZone(zone) : timestamp.toLocalTime();
    return locale.toString(shown.time(), format);
}

QStringList NoteDisplay::boundedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    // QTextLayout breaks a line only at a line separator; a plain line break
    // would be laid out inside a line and drawn over the next one.
    QString flat = text;
    flat.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    flat.replace(QLatin1Char('\r'), QChar::LineSeparator);
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    bool more = false;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == maxLines) {
            more = true;
            break;
        }
        QString lineText = flat.mid(line.textStart(), line.textLength());
        lineText.remove(QChar::LineSeparator);
        lines.append(lineText);
    }
    layout.endLayout();
    if (lines.isEmpty())
        lines.append(QString());
    if (more) {
        const QFontMetrics metrics(font);
        lines.last() = metrics.elidedText(lines.last() + QStringLiteral("…"), Qt::ElideRight, width);
    }
    return lines;
}

QString NoteDisplay::byteCountText(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    if (bytes < 1000)
        return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
    // Qt writes the decimal kilo "kB"; the counter this follows writes "KB", as the
    // zero case above does.
    return QLocale()
        .formattedDataSize(bytes, bytes < 1000 * 1000 ? 0 : 1, QLocale::DataSizeSIFormat)
        .replace(QStringLiteral("kB"), QStringLiteral("KB"));
}
