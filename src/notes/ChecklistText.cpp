#include "notes/ChecklistText.h"

#include "model/EventLine.h"

namespace ChecklistText {

namespace {

// The lines of a text and the break character after each line but the last.
struct Lines {
    QStringList lines;
    QList<QChar> breaks;

    explicit Lines(const QString &text)
        : lines(EventLine::splitLines(text))
    {
        qsizetype at = 0;
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            at += lines.at(i).size();
            breaks.append(text.at(at++));
        }
    }

    QString joined() const
    {
        QString out;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            out += lines.at(i);
            if (i < breaks.size())
                out += breaks.at(i);
        }
        return out;
    }
};

struct Line {
    enum class Kind { blank, unmarked, open, done };
    Kind kind = Kind::blank;
    QString item; // marked: the text after the marker; unmarked: the trimmed line
    QString indentation; // the blanks before the marker or the text
};

Line readLine(const QString &line)
{
    const QList<EventLine> parsed = EventLine::parse(line);
    if (parsed.isEmpty())
        return {};
    const QString trimmed = EventLine::trimBlanks(line);
    const QString indentation = line.left(line.indexOf(trimmed));
    const EventLine &item = parsed.first();
    if (item.isCompleted)
        return {Line::Kind::done, item.content, indentation};
    // The parser keeps an unmarked line whole and cuts the marker off a marked one.
    if (item.content != trimmed)
        return {Line::Kind::open, item.content, indentation};
    return {Line::Kind::unmarked, trimmed, indentation};
}

} // namespace

QString stripMarkers(const QString &text)
{
    Lines parts(text);
    for (QString &line : parts.lines) {
        const Line read = readLine(line);
        if (read.kind == Line::Kind::open || read.kind == Line::Kind::done)
            line = read.item;
    }
    return parts.joined();
}

QString toChecklist(const QString &text)
{
    QStringList out;
    for (const QString &line : Lines(text).lines) {
        const Line read = readLine(line);
        if (read.kind == Line::Kind::blank)
            continue;
        if (read.kind == Line::Kind::unmarked)
            out.append(read.indentation + QStringLiteral("[ ] ") + read.item);
        else
            out.append(line);
    }
    return out.join(QLatin1Char('\n'));
}

std::optional<QString> toggleLine(const QString &text, qsizetype index)
{
    Lines parts(text);
    if (index < 0 || index >= parts.lines.size())
        return std::nullopt;
    QString &line = parts.lines[index];
    const Line read = readLine(line);
    if (read.kind == Line::Kind::done)
        line = read.indentation + QStringLiteral("[ ] ") + read.item;
    else if (read.kind != Line::Kind::blank)
        line = read.indentation + QStringLiteral("[x] ") + read.item;
    return parts.joined();
}

} // namespace ChecklistText
