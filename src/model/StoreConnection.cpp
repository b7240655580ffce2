#include "model/StoreConnection.h"

#include "model/StoreTables.h"

#include <QFile>
#include <QVarLengthArray>

#include <sqlite3.h>

namespace {

// The few values queries select by: ids and texts as text, times and counts as numbers.
int bindValue(sqlite3_stmt *statement, int index, const QVariant &value)
{
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
        return StoreCodec::bindSql(statement, index, value.toLongLong());
    return StoreCodec::bindSql(statement, index, value.toString());
}

// A text argument as readSql decodes a column (a leading U+FEFF kept), into a
// buffer of the caller's: a test runs once per row, and most texts are short.
using TextBuffer = QVarLengthArray<QChar, 256>;
QStringView decodedText(sqlite3_value *value, TextBuffer &buffer)
{
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(value));
    const int size = sqlite3_value_bytes(value);
    if (!bytes || size == 0)
        return QStringView(u"");
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    buffer.resize(decoder.requiredSpace(size));
    const QChar *end = decoder.appendToBuffer(buffer.data(), QByteArrayView(bytes, size));
    return QStringView(buffer.constData(), end - buffer.constData());
}

void runTextTest(sqlite3_context *context, int, sqlite3_value **arguments)
{
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL || sqlite3_value_type(arguments[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto test = reinterpret_cast<StoreConnection::TextTest>(sqlite3_user_data(context));
    TextBuffer text;
    const QStringView within = decodedText(arguments[0], text);
    // The query is the same for every row of a statement: decoded once and kept
    // with the statement, for as long as SQLite keeps it.
    if (const auto *kept = static_cast<const QString *>(sqlite3_get_auxdata(context, 1))) {
        sqlite3_result_int(context, test(within, *kept) ? 1 : 0);
        return;
    }
    TextBuffer queryText;
    const QStringView query = decodedText(arguments[1], queryText);
    sqlite3_result_int(context, test(within, query) ? 1 : 0);
    sqlite3_set_auxdata(context, 1, new QString(query.toString()),
                        [](void *kept) { delete static_cast<QString *>(kept); });
}

} // namespace

StoreConnection::StoreConnection(sqlite3 *handle, bool owned)
    : m_handle(handle)
    , m_owned(owned)
{
}

StoreConnection::~StoreConnection()
{
    // The connection cannot close while a statement of its own is still prepared.
    for (sqlite3_stmt *statement : std::as_const(m_prepared))
        sqlite3_finalize(statement);
    if (m_owned)
        sqlite3_close_v2(m_handle);
}

StoreResult<std::unique_ptr<StoreConnection>> StoreConnection::open(const QString &path, Access access)
{
    const int flags = access == Access::readOnly ? SQLITE_OPEN_READONLY
        : access == Access::readWriteExisting    ? SQLITE_OPEN_READWRITE
                                                 : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    sqlite3 *handle = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString text = handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(handle);
        return std::unexpected(StoreError{QStringLiteral("Cannot open the store file: ") + text});
    }
    // A write of another connection holds the file for a moment; waiting for it
    // beats failing the read or the save.
    sqlite3_busy_timeout(handle, 5000);
    sqlite3_extended_result_codes(handle, 1);
    return std::unique_ptr<StoreConnection>(new StoreConnection(handle, true));
}

std::unique_ptr<StoreConnection> StoreConnection::over(sqlite3 *handle)
{
    return std::unique_ptr<StoreConnection>(new StoreConnection(handle, false));
}

bool StoreConnection::lastFailureIsDamage() const
{
    const int code = sqlite3_extended_errcode(m_handle) & 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

StoreError StoreConnection::failure(const QString &what) const
{
    const QString text = QString::fromUtf8(sqlite3_errmsg(m_handle));
    if (m_damageSeen && lastFailureIsDamage())
        m_damageSeen(text);
    return StoreError{what + QStringLiteral(": ") + text,
                      lastFailureIsDamage() ? StoreError::Cause::damaged : StoreError::Cause::failed};
}

StoreResult<sqlite3_stmt *> StoreConnection::prepared(const QString &sql, const QString &what)
{
    if (sqlite3_stmt *statement = m_prepared.value(sql))
        return statement;
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v3(m_handle, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(statement);
        return std::unexpected(failure(what));
    }
    m_prepared.insert(sql, statement);
    return statement;
}

StoreResult<void> StoreConnection::select(const QString &sql, const QVariantList &binds, const QString &what,
                                          const std::function<void(sqlite3_stmt *)> &row)
{
    auto statement = prepared(sql, what);
    if (!statement)
        return std::unexpected(statement.error());
    sqlite3_stmt *s = *statement;
    int rc = SQLITE_OK;
    for (int i = 0; i < binds.size() && rc == SQLITE_OK; ++i)
        rc = bindValue(s, i + 1, binds.at(i));
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(s)) == SQLITE_ROW)
            row(s);
    }
    // A damaged page may end the walk part-way rather than fail the statement
    // at once; either way it ends in an error, not in SQLITE_DONE.
    std::optional<StoreError> error;
    if (rc != SQLITE_DONE)
        error = failure(what);
    // A statement left on a row would hold its read open.
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (error)
        return std::unexpected(*error);
    return {};
}

StoreResult<void> StoreConnection::defineTextTest(const QString &name, TextTest test)
{
    if (m_textTests.contains(name))
        return {};
    // Deterministic, so SQLite may keep the query's decoding between rows;
    // direct only, so no schema object or view calls it.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    if (sqlite3_create_function_v2(m_handle, name.toUtf8().constData(), 2, flags, reinterpret_cast<void *>(test),
                                   &runTextTest, nullptr, nullptr, nullptr)
        != SQLITE_OK)
        return std::unexpected(failure(QStringLiteral("Cannot define the search")));
    m_textTests.insert(name);
    return {};
}

StoreResult<void> StoreConnection::execute(const QString &sql, const QString &what)
{
    if (sqlite3_exec(m_handle, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::unexpected(failure(what));
    return {};
}
