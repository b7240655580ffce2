#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <expected>

// The dictionary's CSV file: a header line "Source,Target,Case Sensitive,Enabled"
// and one entry per record of four fields. Writing and reading are pure functions
// so that a written file reads back to the same entries, whatever the words hold.
namespace DictionaryCsv {

struct Row {
    QString sourceWord;
    QString targetWord;
    bool isCaseSensitive = false;
    bool isEnabled = true;

    friend bool operator==(const Row &, const Row &) = default;
};

inline const QString header = QStringLiteral("Source,Target,Case Sensitive,Enabled");
inline const QString emptyFileError = QStringLiteral("CSV file is empty or has no data rows");

// UTF-8 without a byte-order mark, every line ending in a line feed.
QByteArray write(const QList<Row> &rows);
// A word as written: enclosed in double quotes (inner ones doubled) when it
// holds a comma, a double quote, a line break or blanks at either end, so that
// the reader gives it back unchanged; otherwise as it stands.
QString escapeField(const QString &text);

// The rows of a whole file, header skipped (see DictionaryCsvReader). A leading
// byte-order mark is ignored; LF, CR LF, CR and the other line-ending characters
// end records outside quotes; a quoted field keeps its content as it stands,
// line breaks included; unquoted blanks around a field are dropped; empty lines
// are ignored and records with fewer than four fields skipped. Failures name the line.
std::expected<QList<Row>, QString> read(const QByteArray &bytes);
// "1" or "true" in any case, blanks around allowed.
bool readFlag(const QString &field);
// One record's fields, for a record without line breaks.
QStringList parseLine(const QString &line);

bool isLineEnd(QChar c);
bool isBlank(QChar c);

} // namespace DictionaryCsv
