#pragma once

#include "model/Category.h"
#include "model/Comment.h"
#include "model/Note.h"
#include "model/Store.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

// The store the timeline and window benchmarks measure against: `noteCount`
// notes, one in five a checklist, five minutes apart over the last year or so,
// spread over `categoryCount` categories (and a comment on every hundredth note
// when asked). Set-up failures end the run: figures over a half-made store lie.
namespace BenchStores {

inline std::unique_ptr<Store> openIn(const QTemporaryDir &dir)
{
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    auto opened = Store::open(dir.filePath(QStringLiteral("bench.store")));
    if (!opened)
        std::abort();
    return std::move(*opened);
}

inline QList<Category> fill(Store &store, int noteCount, int categoryCount, bool withComments)
{
    QList<Category> categories;
    for (int i = 0; i < categoryCount; ++i)
        categories.append(Category(QStringLiteral("Category %1").arg(i), QStringLiteral("#007AFF")));
    const QDateTime start = QDateTime::currentDateTime().addDays(-400);
    auto written = store.write([&](StoreTransaction &tx) {
        for (const Category &c : categories)
            tx.insert(c);
        for (int i = 0; i < noteCount; ++i) {
            const bool event = i % 5 == 0;
            Note note(event ? QStringLiteral("[ ] buy milk\n[x] call back\n[ ] item %1").arg(i)
                            : QStringLiteral("A note of a few words, number %1, as typed or dictated.").arg(i),
                      start.addSecs(i * 300), std::nullopt, std::nullopt, categories.at(i % categoryCount).id,
                      event ? Note::NoteType::event : Note::NoteType::text);
            if (withComments && i % 100 == 0)
                note.comments.append(Comment(QStringLiteral("a comment"), note.timestamp, note.id));
            tx.insert(note);
        }
    });
    if (!written)
        std::abort();
    return categories;
}

} // namespace BenchStores
