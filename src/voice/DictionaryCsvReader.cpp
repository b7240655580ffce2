#include "voice/DictionaryCsvReader.h"

using DictionaryCsv::isBlank;
using DictionaryCsv::isLineEnd;

void DictionaryCsvReader::Field::appendPlain(QChar c)
{
    text.append(c);
    onlyBlanks = onlyBlanks && isBlank(c);
}

void DictionaryCsvReader::Field::appendQuoted(QChar c)
{
    text.append(c);
    quotedTo = text.size();
}

void DictionaryCsvReader::Field::openQuote()
{
    quotedFrom = text.size();
    quotedTo = text.size();
    onlyBlanks = false;
}

QString DictionaryCsvReader::Field::trimmed() const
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

void DictionaryCsvReader::feed(QByteArrayView bytes)
{
    if (hasFailed())
        return;
    m_decoded.resize(m_decoder.requiredSpace(bytes.size()));
    QChar *out = m_decoded.data();
    // Line feeds and carriage returns never occur inside a multi-byte sequence,
    // so decoding up to each of them pins a fault to its line.
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = start;
        while (end < bytes.size() && bytes.at(end) != '\n' && bytes.at(end) != '\r')
            ++end;
        const bool lineEnd = end < bytes.size();
        if (lineEnd)
            ++end;
        out = m_decoder.appendToBuffer(out, bytes.sliced(start, end - start));
        if (m_decoder.hasError()) {
            m_error = QStringLiteral("Line %1 is not valid UTF-8 text.").arg(m_byteLine);
            return;
        }
        if (lineEnd) {
            const char c = bytes.at(end - 1);
            const bool secondOfCRLF = c == '\n' && m_lastByteWasCR && end - start == 1;
            if (!secondOfCRLF)
                ++m_byteLine;
            m_lastByteWasCR = c == '\r';
        } else if (end > start) {
            m_lastByteWasCR = false;
        }
        start = end;
    }
    take(QStringView(m_decoded.constData(), out));
}

std::expected<void, QString> DictionaryCsvReader::finish()
{
    // A line end closes the last record, and flushes a multi-byte sequence the
    // file cut short into a decoding fault.
    feed("\n");
    if (hasFailed())
        return std::unexpected(m_error);
    if (m_inQuotes)
        return std::unexpected(QStringLiteral("Line %1: a quoted field is not closed.").arg(m_quoteLine));
    if (m_records < 2)
        return std::unexpected(DictionaryCsv::emptyFileError);
    return {};
}

QStringList DictionaryCsvReader::fieldsOf(QStringView line)
{
    DictionaryCsvReader reader;
    reader.take(line);
    if (!reader.m_recordHasText)
        return {QString()};
    reader.endField();
    return reader.m_fields;
}

void DictionaryCsvReader::take(QStringView text)
{
    for (QChar c : text) {
        const bool lineEnd = isLineEnd(c);
        // CR LF is one line end, counted once; the rarer line ends end records
        // but no line of an editor.
        if (c == QLatin1Char('\r') || (c == QLatin1Char('\n') && !m_lastCharWasCR))
            ++m_line;
        m_lastCharWasCR = c == QLatin1Char('\r');

        if (m_quoteMayClose) {
            m_quoteMayClose = false;
            if (c == QLatin1Char('"')) {
                m_field.appendQuoted(c);
                continue;
            }
            m_inQuotes = false;
        }
        if (m_inQuotes) {
            if (c == QLatin1Char('"'))
                m_quoteMayClose = true;
            else
                m_field.appendQuoted(c);
            continue;
        }
        if (lineEnd) {
            endRecord();
            continue;
        }
        if (!m_recordHasText)
            m_recordLine = m_line;
        m_recordHasText = true;
        if (c == QLatin1Char('"') && m_field.onlyBlanks) {
            m_inQuotes = true;
            m_quoteLine = m_line;
            m_field.openQuote();
        } else if (c == QLatin1Char(',')) {
            endField();
        } else {
            m_field.appendPlain(c);
        }
    }
}

void DictionaryCsvReader::endField()
{
    m_fields.append(m_field.trimmed());
    m_field = Field();
}

void DictionaryCsvReader::endRecord()
{
    if (m_recordHasText) {
        endField();
        // The first record is the header, skipped whatever it holds.
        if (++m_records > 1 && m_fields.size() >= 4) {
            m_rows.append({m_fields.at(0), m_fields.at(1), DictionaryCsv::readFlag(m_fields.at(2)),
                           DictionaryCsv::readFlag(m_fields.at(3))});
        } else if (m_records > 1) {
            ++m_skipped;
            if (m_skippedLines.size() < skippedLinesKept)
                m_skippedLines.append(m_recordLine);
        }
    }
    m_fields.clear();
    m_field = Field();
    m_recordHasText = false;
}
