#include "notes/ChecklistText.h"

namespace ChecklistText {

namespace {

const QString doneMarker = QStringLiteral("[x]");
const QString openMarker = QStringLiteral("[ ]");

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString indentation(const QString &line)
{
    qsizetype n = 0;
    while (n < line.size() && isBlank(line.at(n)))
        ++n;
    return line.left(n);
}

// The item of a marked line: what follows the three-character marker, trimmed.
QString itemAfterMarker(const QString &trimmed)
{
    return trimBlanks(trimmed.mid(3));
}

} // namespace

QString Lines::joined() const
{
    QString out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        out += lines.at(i);
        if (i < breaks.size())
            out += breaks.at(i);
    }
    return out;
}

Lines split(const QString &text)
{
    Lines out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text.at(i))) {
            out.lines.append(text.mid(start, i - start));
            out.breaks.append(text.at(i));
            start = i + 1;
        }
    }
    out.lines.append(text.mid(start));
    return out;
}

QString trimBlanks(const QString &line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isBlank(line.at(begin)))
        ++begin;
    while (end > begin && isBlank(line.at(end - 1)))
        --end;
    return line.mid(begin, end - begin);
}

QString stripMarkers(const QString &text)
{
    Lines parts = split(text);
    for (QString &line : parts.lines) {
        const QString trimmed = trimBlanks(line);
        if (trimmed.startsWith(doneMarker) || trimmed.startsWith(openMarker))
            line = itemAfterMarker(trimmed);
    }
    return parts.joined();
}

QString toChecklist(const QString &text)
{
    QStringList out;
    for (const QString &line : split(text).lines) {
        const QString trimmed = trimBlanks(line);
        if (trimmed.isEmpty())
            continue;
        if (trimmed.startsWith(doneMarker) || trimmed.startsWith(openMarker))
            out.append(line);
        else
            out.append(indentation(line) + QStringLiteral("[ ] ") + trimmed);
    }
    return out.join(QLatin1Char('\n'));
}

std::optional<QString> toggleLine(const QString &text, qsizetype index)
{
    Lines parts = split(text);
    if (index < 0 || index >= parts.lines.size())
        return std::nullopt;
    QString &line = parts.lines[index];
    const QString trimmed = trimBlanks(line);
    if (trimmed.startsWith(doneMarker))
        line = indentation(line) + QStringLiteral("[ ] ") + itemAfterMarker(trimmed);
    else if (trimmed.startsWith(openMarker))
        line = indentation(line) + QStringLiteral("[x] ") + itemAfterMarker(trimmed);
    else if (!trimmed.isEmpty())
        line = indentation(line) + QStringLiteral("[x] ") + trimmed;
    return parts.joined();
}

} // namespace ChecklistText
