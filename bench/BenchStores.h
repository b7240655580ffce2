#pragma once

#include "model/Category.h"
#include "model/Comment.h"
#include "model/Note.h"
#include "model/Store.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QPainter>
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

// A picture as a phone takes it, `side` pixels wide, stored as JPEG: a gradient
// with shapes, so that it neither compresses to nothing nor decodes for free.
inline QByteArray photo(int side, int seed)
{
    QImage image(side, side * 3 / 4, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, image.width(), image.height());
    sky.setColorAt(0, QColor::fromHsv((seed * 47) % 360, 120, 230));
    sky.setColorAt(1, QColor::fromHsv((seed * 47 + 140) % 360, 200, 90));
    painter.fillRect(image.rect(), sky);
    for (int i = 0; i < 40; ++i) {
        painter.setBrush(QColor::fromHsv((seed * 31 + i * 17) % 360, 180, 200, 160));
        painter.drawEllipse(QPoint((i * 97 + seed * 13) % image.width(), (i * 61 + seed * 7) % image.height()),
                            side / 12 + i % 9 * 4, side / 16 + i % 7 * 5);
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

// A person's store after a year: `noteCount` notes spread evenly over the last
// 365 days in ten categories. Most are a line or a few of text; one in five a
// checklist, one in a hundred a link with its page's title, one in 250 a photo
// (original and preview), and one in a hundred has a comment.
inline QList<Category> fillYear(Store &store, int noteCount)
{
    constexpr int categoryCount = 10;
    QList<Category> categories;
    for (int i = 0; i < categoryCount; ++i)
        categories.append(Category(QStringLiteral("Category %1").arg(i), QStringLiteral("#007AFF")));
    QList<QByteArray> originals;
    QList<QByteArray> previews;
    for (int i = 0; i < 8; ++i) {
        originals.append(photo(1600, i));
        previews.append(photo(400, i));
    }
    const QStringList words{QStringLiteral("meeting"), QStringLiteral("groceries"), QStringLiteral("idea"),
                            QStringLiteral("call"),    QStringLiteral("remember"),  QStringLiteral("project"),
                            QStringLiteral("weekend"), QStringLiteral("number"),    QStringLiteral("train")};
    const QDateTime start = QDateTime::currentDateTime().addDays(-365);
    const qint64 spacing = qint64(365) * 24 * 3600 / std::max(1, noteCount);
    auto written = store.write([&](StoreTransaction &tx) {
        for (const Category &c : categories)
            tx.insert(c);
        for (int i = 0; i < noteCount; ++i) {
            const QDateTime when = start.addSecs(i * spacing);
            const QUuid category = categories.at(i % categoryCount).id;
            const QString word = words.at(i % words.size());
            Note note;
            if (i % 250 == 7) {
                note = Note(QString(), when, QList<QByteArray>{originals.at(i % 8)},
                            QList<QByteArray>{previews.at(i % 8)}, category, Note::NoteType::image);
            } else if (i % 100 == 3) {
                const QString url = QStringLiteral("https://example.org/%1/page-%2").arg(word).arg(i);
                note = Note(url, when, std::nullopt, std::nullopt, category, Note::NoteType::link, std::nullopt,
                            std::nullopt, std::nullopt, url, QStringLiteral("A page about %1, %2").arg(word).arg(i),
                            QStringLiteral("What the page says of itself, in a sentence or two."));
            } else if (i % 5 == 0) {
                note = Note(QStringLiteral("[ ] %1\n[x] call back\n[ ] item %2").arg(word).arg(i), when, std::nullopt,
                            std::nullopt, category, Note::NoteType::event);
            } else {
                note = Note(
                    QStringLiteral("A note about the %1, number %2, as typed or dictated on the way home.").arg(word).arg(i),
                    when, std::nullopt, std::nullopt, category);
            }
            if (i % 100 == 0)
                note.comments.append(Comment(QStringLiteral("a comment"), note.timestamp, note.id));
            tx.insert(note);
        }
    });
    if (!written)
        std::abort();
    return categories;
}

} // namespace BenchStores
