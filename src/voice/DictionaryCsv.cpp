#include "voice/DictionaryCsv.h"

#include "voice/DictionaryCsvReader.h"

namespace DictionaryCsv {

bool isLineEnd(QChar c)
{
    switch (c.unicode()) {
    case 0x000A: // line feed
    case 0x000B: // vertical tab
    case 0x000C: // form feed
    case 0x000D: // carriage return
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return true;
    default:
        return false;
    }
}

bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString escapeField(const QString &text)
{
    bool quote = !text.isEmpty() && (isBlank(text.front()) || isBlank(text.back()));
    for (QChar c : text) {
        if (quote)
            break;
        quote = c == QLatin1Char(',') || c == QLatin1Char('"') || isLineEnd(c);
    }
    if (!quote)
        return text;
    QString escaped = text;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QByteArray write(const QList<Row> &rows)
{
    QString text = header + QLatin1Char('\n');
    for (const Row &row : rows) {
        text += escapeField(row.sourceWord) + QLatin1Char(',') + escapeField(row.targetWord) + QLatin1Char(',')
            + (row.isCaseSensitive ? QLatin1Char('1') : QLatin1Char('0')) + QLatin1Char(',')
            + (row.isEnabled ? QLatin1Char('1') : QLatin1Char('0')) + QLatin1Char('\n');
    }
    return text.toUtf8();
}

bool readFlag(const QString &field)
{
    QStringView value(field);
    while (!value.isEmpty() && isBlank(value.front()))
        value = value.sliced(1);
    while (!value.isEmpty() && isBlank(value.back()))
        value.chop(1);
    return value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QStringList parseLine(const QString &line)
{
    return DictionaryCsvReader::fieldsOf(line);
}

std::expected<QList<Row>, QString> read(const QByteArray &bytes)
{
    DictionaryCsvReader reader;
    reader.feed(bytes);
    if (auto done = reader.finish(); !done)
        return std::unexpected(done.error());
    return reader.takeRows();
}

} // namespace DictionaryCsv
