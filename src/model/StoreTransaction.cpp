// Recording a write's changes: each becomes a statement with its binder, run
// later by Store::write in one transaction.
#include "model/Store.h"

#include "model/StoreTables.h"

#include <sqlite3.h>

#include <memory>

void StoreTransaction::exec(const QString &sql, Binder bind, const QString &what, bool mustChangeRow, Kinds kinds,
                            RowReader row)
{
    if (m_error)
        return;
    m_statements.append({sql, std::move(bind), what, mustChangeRow, std::move(kinds), std::move(row)});
}

// Texts per table made once: a bulk insert records one statement per row.
template <typename R>
struct TableTexts {
    QString insertSql, updateSql, updateSqlWithLazy, insertWhat, updateWhat;
    static const TableTexts &get()
    {
        static const TableTexts texts = [] {
            const auto &table = StoreTables::tableFor<R>();
            return TableTexts{table.insertSql(), table.updateSql(false), table.updateSql(true),
                              QStringLiteral("Cannot insert into %1").arg(table.name),
                              QStringLiteral("Cannot update %1").arg(table.name)};
        }();
        return texts;
    }
};

template <typename R>
void StoreTransaction::insertRow(const R &record, Kinds kinds, std::function<void(R &)> adjust)
{
    const auto &texts = TableTexts<R>::get();
    exec(
        texts.insertSql,
        [record, adjust = std::move(adjust)](sqlite3_stmt *s) {
            const auto bindAll = [s](const R &r) {
                const auto &columns = StoreTables::tableFor<R>().columns;
                int rc = SQLITE_OK;
                for (size_t i = 0; i < columns.size() && rc == SQLITE_OK; ++i)
                    rc = columns[i].bind(s, int(i) + 1, r);
                return rc;
            };
            if (!adjust)
                return bindAll(record);
            R adjusted = record;
            adjust(adjusted);
            return bindAll(adjusted);
        },
        texts.insertWhat, false, std::move(kinds));
}

template <typename R>
void StoreTransaction::updateRow(const R &record, Store::RecordKind kind, bool withLazy)
{
    const auto &texts = TableTexts<R>::get();
    exec(withLazy ? texts.updateSqlWithLazy : texts.updateSql,
         [record, withLazy](sqlite3_stmt *s) {
             const auto &columns = StoreTables::tableFor<R>().columns;
             int rc = SQLITE_OK;
             int index = 1;
             for (size_t i = 1; i < columns.size() && rc == SQLITE_OK; ++i) {
                 if (!columns[i].lazy || withLazy)
                     rc = columns[i].bind(s, index++, record);
             }
             return rc == SQLITE_OK ? columns[0].bind(s, index, record) : rc;
         },
         texts.updateWhat, true, {kind});
}

void StoreTransaction::removeRow(const QString &table, const QString &id, Store::RecordKind kind)
{
    exec(QStringLiteral("DELETE FROM \"%1\" WHERE \"id\" = ?").arg(table),
         [id](sqlite3_stmt *s) { return StoreCodec::bindSql(s, 1, id); },
         QStringLiteral("Cannot delete from %1").arg(table), false, {kind});
}

void StoreTransaction::insert(const Note &note)
{
    insertRow(note, {Store::RecordKind::note});
    insertPartsOf(note);
}

void StoreTransaction::insertPartsOf(const Note &note)
{
    for (NoteAttachment attachment : note.attachments) {
        attachment.noteId = note.id;
        insert(attachment);
    }
    for (Comment comment : note.comments) {
        comment.noteId = note.id;
        insert(comment);
    }
}

void StoreTransaction::insertInStoredCategory(const Note &note, std::function<void(bool)> categoryKept)
{
    if (!note.categoryId) {
        insert(note);
        return;
    }
    // Read and written in one transaction: the category cannot go between.
    auto kept = std::make_shared<bool>(false);
    exec(
        QStringLiteral("SELECT EXISTS (SELECT 1 FROM \"%1\" WHERE \"id\" = ?)").arg(StoreTables::categories().name),
        [id = uuidText(*note.categoryId)](sqlite3_stmt *s) { return StoreCodec::bindSql(s, 1, id); },
        QStringLiteral("Cannot read %1").arg(StoreTables::categories().name), false, {},
        [kept, categoryKept = std::move(categoryKept)](sqlite3_stmt *s) {
            *kept = sqlite3_column_int(s, 0) != 0;
            if (categoryKept)
                categoryKept(*kept);
        });
    Note withoutAttachments = note;
    withoutAttachments.attachments.clear();
    withoutAttachments.comments.clear();
    insertRow<Note>(withoutAttachments, {Store::RecordKind::note}, [kept](Note &n) {
        if (!*kept)
            n.categoryId.reset();
    });
    insertPartsOf(note);
}

void StoreTransaction::update(const Note &note)
{
    updateRow(note, Store::RecordKind::note, note.blobsLoaded);
}

void StoreTransaction::updateLinkPreview(const NoteLinkPreview &preview, std::function<void()> written)
{
    static const QString sql = QStringLiteral("UPDATE \"%1\" SET \"linkURL\" = ?, \"linkTitle\" = ?, "
                                              "\"linkDescription\" = ?, \"linkImageURL\" = ?, \"linkImageData\" = ? "
                                              "WHERE \"id\" = ? RETURNING \"id\"")
                                   .arg(StoreTables::notes().name);
    exec(
        sql,
        [preview](sqlite3_stmt *s) {
            int rc = StoreCodec::bindSql(s, 1, preview.url);
            if (rc == SQLITE_OK)
                rc = StoreCodec::bindSql(s, 2, preview.title);
            if (rc == SQLITE_OK)
                rc = StoreCodec::bindSql(s, 3, preview.description);
            if (rc == SQLITE_OK)
                rc = StoreCodec::bindSql(s, 4, preview.imageURL);
            if (rc == SQLITE_OK)
                rc = StoreCodec::bindSql(s, 5, preview.imageData);
            return rc == SQLITE_OK ? StoreCodec::bindSql(s, 6, uuidText(preview.noteId)) : rc;
        },
        QStringLiteral("Cannot update %1").arg(StoreTables::notes().name), false, {Store::RecordKind::note},
        // RETURNING gives a row only for a note that is there.
        [written = std::move(written)](sqlite3_stmt *) {
            if (written)
                written();
        });
}

void StoreTransaction::removeNote(const QUuid &id)
{
    // The cascade takes the note's attachments and comments with it.
    removeRow(StoreTables::notes().name, uuidText(id), Store::RecordKind::note);
    if (!m_statements.isEmpty())
        m_statements.last().kinds << Store::RecordKind::attachment << Store::RecordKind::comment;
}

void StoreTransaction::insert(const NoteAttachment &a)
{
    insertRow(a, {Store::RecordKind::attachment});
}
void StoreTransaction::update(const NoteAttachment &a)
{
    updateRow(a, Store::RecordKind::attachment);
}
void StoreTransaction::removeAttachment(const QUuid &id)
{
    removeRow(StoreTables::attachments().name, uuidText(id), Store::RecordKind::attachment);
}

void StoreTransaction::insert(const Comment &c)
{
    insertRow(c, {Store::RecordKind::comment});
}
void StoreTransaction::update(const Comment &c)
{
    updateRow(c, Store::RecordKind::comment);
}
void StoreTransaction::removeComment(const QUuid &id)
{
    removeRow(StoreTables::comments().name, uuidText(id), Store::RecordKind::comment);
}

void StoreTransaction::insert(const Category &c)
{
    insertRow(c, {Store::RecordKind::category});
}
void StoreTransaction::update(const Category &c)
{
    updateRow(c, Store::RecordKind::category);
}
void StoreTransaction::removeCategory(const QUuid &id)
{
    // The notes stay, without a category.
    removeRow(StoreTables::categories().name, uuidText(id), Store::RecordKind::category);
    if (!m_statements.isEmpty())
        m_statements.last().kinds.append(Store::RecordKind::note);
}

void StoreTransaction::insert(const SystemSetting &s)
{
    insertRow(s, {Store::RecordKind::setting});
}
void StoreTransaction::update(const SystemSetting &s)
{
    updateRow(s, Store::RecordKind::setting);
}
void StoreTransaction::removeSetting(const QUuid &id)
{
    removeRow(StoreTables::settings().name, uuidText(id), Store::RecordKind::setting);
}

void StoreTransaction::insert(const AIPrompt &p)
{
    insertRow(p, {Store::RecordKind::prompt});
}
void StoreTransaction::update(const AIPrompt &p)
{
    updateRow(p, Store::RecordKind::prompt);
}
void StoreTransaction::removePrompt(const QUuid &id)
{
    removeRow(StoreTables::prompts().name, uuidText(id), Store::RecordKind::prompt);
}

// An empty key leaves nothing behind in the keyring.
static std::optional<QString> secretValue(const QString &apiKey)
{
    return apiKey.isEmpty() ? std::nullopt : std::optional<QString>(apiKey);
}

void StoreTransaction::insert(const AIServiceInstance &s)
{
    insertRow(s, {Store::RecordKind::service});
    if (!s.apiKeyUnread)
        m_secretChanges.append({Store::secretKey(s.id), secretValue(s.apiKey)});
}

void StoreTransaction::update(const AIServiceInstance &s)
{
    updateRow(s, Store::RecordKind::service);
    if (!s.apiKeyUnread)
        m_secretChanges.append({Store::secretKey(s.id), secretValue(s.apiKey)});
}

void StoreTransaction::removeService(const QUuid &id)
{
    removeRow(StoreTables::services().name, uuidText(id), Store::RecordKind::service);
    m_secretChanges.append({Store::secretKey(id), std::nullopt, true});
}

void StoreTransaction::insert(const DictionaryEntry &e)
{
    insertRow(e, {Store::RecordKind::dictionaryEntry});
}
void StoreTransaction::update(const DictionaryEntry &e)
{
    updateRow(e, Store::RecordKind::dictionaryEntry);
}
void StoreTransaction::removeDictionaryEntry(const QString &id)
{
    removeRow(StoreTables::dictionaryEntries().name, id, Store::RecordKind::dictionaryEntry);
}

void StoreTransaction::insert(const AIMessage &m)
{
    insertRow(m, {Store::RecordKind::message});
}
void StoreTransaction::update(const AIMessage &m)
{
    updateRow(m, Store::RecordKind::message);
}
void StoreTransaction::removeMessage(const QUuid &id)
{
    removeRow(StoreTables::messages().name, uuidText(id), Store::RecordKind::message);
}

void StoreTransaction::insert(const PendingSend &send)
{
    insertRow(send, {});
}

void StoreTransaction::removePendingSend(const QUuid &id)
{
    const QString table = StoreTables::pendingSends().name;
    exec(QStringLiteral("DELETE FROM \"%1\" WHERE \"id\" = ?").arg(table),
         [id = uuidText(id)](sqlite3_stmt *s) { return StoreCodec::bindSql(s, 1, id); },
         QStringLiteral("Cannot delete from %1").arg(table), false, {});
}
