#pragma once

#include "voice/DictionaryCsv.h"

#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <expected>

// Reads a dictionary file piece by piece, so that a large file never has to be
// held whole, as bytes or as text. Rows come out as soon as their record ends.
//
// A double quote opens a quoted field only where the field begins (after blanks
// at most); anywhere else it is a character of the word. Only a quoted field may
// run over a line break: a stray quote in "5" screen" must not swallow the lines
// after it.
class DictionaryCsvReader
{
public:
    // The next piece of the file, in order. Stops taking once the file has failed.
    void feed(QByteArrayView bytes);
    // The file has ended: the last record is complete. Fails when the file
    // cannot be imported at all (not UTF-8, a quote left open, no data row).
    std::expected<void, QString> finish();

    // The rows whose records have ended since the last call, header excluded.
    QList<DictionaryCsv::Row> takeRows() { return std::exchange(m_rows, {}); }
    bool hasFailed() const { return !m_error.isEmpty(); }
    // The records after the header that had fewer than four fields, and the
    // lines the first few of them began on. Lines are counted as a text
    // editor counts them: at each LF, CR or CR LF.
    qsizetype skippedCount() const { return m_skipped; }
    QList<qsizetype> firstSkippedLines() const { return m_skippedLines; }
    static constexpr qsizetype skippedLinesKept = 5;

    // The fields of one record that holds no line break.
    static QStringList fieldsOf(QStringView line);

private:
    // A field as read: its text, and where its quoted part begins and ends, so
    // that blanks are trimmed only outside the quotes.
    struct Field {
        QString text;
        qsizetype quotedFrom = -1;
        qsizetype quotedTo = -1;
        bool onlyBlanks = true;

        void appendPlain(QChar c);
        void appendQuoted(QChar c);
        void openQuote();
        QString trimmed() const;
    };

    void take(QStringView text);
    void endField();
    void endRecord();

    QStringDecoder m_decoder{QStringDecoder::Utf8};
    QString m_decoded;
    qsizetype m_byteLine = 1;
    bool m_lastByteWasCR = false;

    QStringList m_fields;
    Field m_field;
    bool m_inQuotes = false;
    bool m_quoteMayClose = false; // a quote inside quotes: closes them unless another follows
    bool m_recordHasText = false;
    qsizetype m_line = 1;
    bool m_lastCharWasCR = false;
    qsizetype m_quoteLine = 0;
    qsizetype m_recordLine = 1;
    qsizetype m_records = 0;
    qsizetype m_skipped = 0;
    QList<qsizetype> m_skippedLines;

    QList<DictionaryCsv::Row> m_rows;
    QString m_error;
};
