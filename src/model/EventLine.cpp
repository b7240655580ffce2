#include "model/EventLine.h"

#include <QTextBoundaryFinder>

namespace {

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// The marker must be three whole characters: a "]" carrying a combining mark
// is not the end of a marker.
bool startsWithMarker(const QString &line, QLatin1StringView marker)
{
    if (!line.startsWith(marker))
        return false;
    if (line.size() == marker.size())
        return true;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
    graphemes.setPosition(marker.size());
    return graphemes.isAtBoundary();
}

} // namespace

QString EventLine::trimBlanks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start).toString();
}

QStringList EventLine::splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text[i])) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    lines.append(text.mid(start));
    return lines;
}

QList<EventLine> EventLine::parse(const QString &text)
{
    static constexpr QLatin1StringView done("[x]");
    static constexpr QLatin1StringView open("[ ]");

    QList<EventLine> items;
    const QStringList lines = splitLines(text);
    for (int lineIndex = 0; lineIndex < lines.size(); ++lineIndex) {
        const QString line = trimBlanks(lines[lineIndex]);
        if (line.isEmpty())
            continue;
        if (startsWithMarker(line, done))
            items.append({trimBlanks(QStringView(line).mid(done.size())), true, lineIndex});
        else if (startsWithMarker(line, open))
            items.append({trimBlanks(QStringView(line).mid(open.size())), false, lineIndex});
        else
            items.append({line, false, lineIndex});
    }
    return items;
}
