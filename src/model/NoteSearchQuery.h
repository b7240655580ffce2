#pragma once

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

// What a search of the notes asks for. The search over the notes in memory and
// the store's own search answer it alike: the same kinds, the same fields and
// the same test of text, so either may answer a query.
struct NoteSearchQuery {
    // text: text and checklist notes whose content holds the text; file: notes
    // with a file attachment whose name holds it; link: notes with an address
    // whose title holds it; image: notes with pictures. File and link searches
    // with no text find every note of their kind.
    enum class Kind { text, image, file, link };

    Kind kind = Kind::text;
    // Used as typed: blanks count.
    QString text;
    // Only the notes of this category.
    std::optional<QUuid> categoryId;

    // Whether `within` holds `text`, letters compared by their Unicode case
    // folding (not only ASCII's).
    static bool contains(QStringView within, QStringView text);
};
