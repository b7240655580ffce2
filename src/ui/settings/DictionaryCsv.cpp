#include "ui/settings/DictionaryCsv.h"

#include <QStringDecoder>

namespace DictionaryCsv {

namespace {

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

// A field as read: its text, and where its quoted part begins and ends, so that
// blanks are trimmed only outside the quotes.
struct Field {
    QString text;
    qsizetype quotedFrom = -1;
    qsizetype quotedTo = -1;

    void appendQuoted(QChar c)
    {
        if (quotedFrom < 0)
            quotedFrom = text.size();
        text.append(c);
        quotedTo = text.size();
    }
    void markQuoteOpened()
    {
        if (quotedFrom < 0)
            quotedFrom = text.size();
        quotedTo = std::max(quotedTo, text.size());
    }
    QString trimmed() const
    {
        qsizetype begin = 0;
        qsizetype end = text.size();
        const qsizetype keepFrom = quotedFrom < 0 ? end : quotedFrom;
        const qsizetype keepTo = quotedFrom < 0 ? 0 : quotedTo;
        while (begin < keepFrom && isBlank(text.at(begin)))
            ++begin;
        while (end > std::max(keepTo, begin) && isBlank(text.at(end - 1)))
            --end;
        return text.mid(begin, end - begin);
    }
};

struct Record {
    QStringList fields;
    qsizetype line = 0; // where the record starts, from 1
};

// Decodes strictly: a byte sequence that is not UTF-8 fails, naming its line.
std::expected<QString, QString> decode(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QString text;
    text.reserve(bytes.size());
    qsizetype line = 1;
    qsizetype start = 0;
    // Line feeds and carriage returns never occur inside a multi-byte sequence,
    // so each line decodes on its own and a fault is pinned to its line.
    while (start <= bytes.size()) {
        qsizetype end = start;
        while (end < bytes.size() && bytes.at(end) != '\n' && bytes.at(end) != '\r')
            ++end;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text += decoder.decode(QByteArrayView(bytes).sliced(start, end - start));
        if (decoder.hasError())
            return std::unexpected(QStringLiteral("Line %1 is not valid UTF-8 text.").arg(line));
        if (end >= bytes.size())
            break;
        text += QLatin1Char(bytes.at(end));
        const bool crlf = bytes.at(end) == '\r' && end + 1 < bytes.size() && bytes.at(end + 1) == '\n';
        if (!crlf)
            ++line;
        start = end + 1;
    }
    return text;
}

std::expected<QList<Record>, QString> records(const QString &text)
{
    QList<Record> out;
    Record record;
    Field field;
    bool inQuotes = false;
    bool recordHasText = false;
    qsizetype line = 1;
    qsizetype quoteLine = 0;
    record.line = 1;

    auto endField = [&] {
        record.fields.append(field.trimmed());
        field = Field();
    };
    auto endRecord = [&] {
        if (recordHasText) {
            endField();
            out.append(record);
        }
        record = Record();
        field = Field();
        recordHasText = false;
    };

    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool lineEnd = isLineEnd(c);
        // CR LF is one line end, counted once.
        if (lineEnd && !(c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')))
            ++line;
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field.appendQuoted(c);
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field.appendQuoted(c);
            }
            continue;
        }
        if (lineEnd) {
            endRecord();
            record.line = line;
            continue;
        }
        recordHasText = true;
        if (c == QLatin1Char('"')) {
            inQuotes = true;
            quoteLine = line;
            field.markQuoteOpened();
        } else if (c == QLatin1Char(',')) {
            endField();
        } else {
            field.text.append(c);
        }
    }
    if (inQuotes)
        return std::unexpected(QStringLiteral("Line %1: a quoted field is not closed.").arg(quoteLine));
    endRecord();
    return out;
}

} // namespace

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
    const QString value = Field{field}.trimmed();
    return value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QStringList parseLine(const QString &line)
{
    auto parsed = records(line);
    if (!parsed || parsed->isEmpty())
        return {QString()};
    return parsed->first().fields;
}

std::expected<QList<Row>, QString> read(const QByteArray &bytes)
{
    auto text = decode(bytes);
    if (!text)
        return std::unexpected(text.error());
    auto parsed = records(*text);
    if (!parsed)
        return std::unexpected(parsed.error());
    if (parsed->size() < 2)
        return std::unexpected(emptyFileError);
    QList<Row> rows;
    rows.reserve(parsed->size() - 1);
    for (qsizetype i = 1; i < parsed->size(); ++i) {
        const QStringList &fields = parsed->at(i).fields;
        if (fields.size() < 4)
            continue;
        rows.append({fields.at(0), fields.at(1), readFlag(fields.at(2)), readFlag(fields.at(3))});
    }
    return rows;
}

} // namespace DictionaryCsv
