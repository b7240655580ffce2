#include "model/Store.h"

#include "model/StoreConnection.h"

namespace {

// The SQL name of NoteSearchQuery::contains on a connection.
const QString holds = QStringLiteral("noteTextHolds");

} // namespace

StoreResult<void> Store::searchTerms(const NoteSearchQuery &query, QStringList &where, QVariantList &binds) const
{
    if (auto defined = m_sql->defineTextTest(holds, &NoteSearchQuery::contains); !defined)
        return defined;
    if (query.categoryId) {
        where << QStringLiteral("\"categoryId\" = ?");
        binds << uuidText(*query.categoryId);
    }
    switch (query.kind) {
    case NoteSearchQuery::Kind::text:
        // Text and checklist notes; a type this version does not know reads as
        // text (Note::noteType). The content's test comes first: most notes fail
        // it, and the type stands after the picture columns.
        where << QStringLiteral("%1(\"content\", ?)").arg(holds)
              << QStringLiteral("(\"type\" IS NULL OR \"type\" NOT IN (?, ?, ?))");
        binds << query.text << toRawValue(Note::NoteType::link) << toRawValue(Note::NoteType::image)
              << toRawValue(Note::NoteType::file);
        return {};
    case NoteSearchQuery::Kind::file:
        where << QStringLiteral("EXISTS (SELECT 1 FROM \"NoteAttachment\" WHERE \"noteId\" = \"Note\".\"id\" "
                                "AND \"kind\" = ?%1)")
                     .arg(query.text.isEmpty() ? QString() : QStringLiteral(" AND %1(\"filename\", ?)").arg(holds));
        binds << toRawValue(NoteAttachment::Kind::file);
        if (!query.text.isEmpty())
            binds << query.text;
        return {};
    case NoteSearchQuery::Kind::link:
        where << QStringLiteral("\"linkURL\" <> ''");
        if (!query.text.isEmpty()) {
            where << QStringLiteral("\"linkTitle\" <> ''") << QStringLiteral("%1(\"linkTitle\", ?)").arg(holds);
            binds << query.text;
        }
        return {};
    case NoteSearchQuery::Kind::image:
        break;
    }
    // Which notes show pictures is the picture service's to say.
    return std::unexpected(StoreError{QStringLiteral("The store does not search for pictures")});
}

StoreResult<void> Store::searchNotes(const NoteSearchQuery &query, int firstBatch,
                                     const std::function<bool(QList<Note> &&)> &batch) const
{
    // One read transaction: the second batch starts where the first ended even
    // when others write in between.
    if (auto began = m_sql->execute(QStringLiteral("BEGIN"), QStringLiteral("Cannot search the notes")); !began)
        return began;
    const auto done = [&]() -> StoreResult<void> {
        NoteFetch fetch;
        fetch.matching = query;
        fetch.limit = firstBatch;
        auto newest = fetchNotes(fetch);
        if (!newest)
            return std::unexpected(newest.error());
        const bool all = newest->size() < firstBatch;
        if (!batch(std::move(*newest)) || all)
            return {};
        fetch.limit.reset();
        fetch.offset = firstBatch;
        auto rest = fetchNotes(fetch);
        if (!rest)
            return std::unexpected(rest.error());
        batch(std::move(*rest));
        return {};
    }();
    // Reading only: ending the transaction cannot lose anything.
    m_sql->execute(QStringLiteral("COMMIT"), QStringLiteral("Cannot search the notes"));
    return done;
}
