// The decoded pictures of the bubbles: kept across changes that do not touch the
// pictures (a comment, an edit, a category), decoded again when they do.

#include "AppFixture.h"

#include "model/AttachmentFileStore.h"
#include "ui/timeline/BubbleImageCache.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

const QDateTime at = QDateTime(QDate(2026, 3, 10), QTime(9, 0));
const QSize target(64, 64);

enum class Kind { attachment, inlinePicture, linkThumbnail };

// A note whose picture is an image attachment, its file written, the note not
// stored yet.
Note attachedPictureNote(const QByteArray &picture)
{
    Note note(QString(), at, std::nullopt, std::nullopt, std::nullopt, Note::NoteType::image);
    const auto saved = AttachmentFileStore::saveFile(picture, note.attachmentFolder() + QStringLiteral("/original"),
                                                     QStringLiteral("photo.png"));
    if (!saved)
        qFatal("cannot write a test picture");
    note.attachments.append(NoteAttachment(NoteAttachment::Kind::image, QStringLiteral("photo.png"),
                                           QStringLiteral("image/png"), saved->byteCount, saved->relativePath,
                                           std::nullopt, note.id));
    return note;
}

Note addPictureNote(AppFixture &f, Kind kind, const QColor &color)
{
    const QByteArray picture = AppFixture::png(QSize(40, 30), color);
    switch (kind) {
    case Kind::attachment:
        return f.send(attachedPictureNote(picture));
    case Kind::inlinePicture:
        return f.send(Note(QString(), at, QList<QByteArray>{picture}));
    case Kind::linkThumbnail: {
        Note note = f.sendLink(QStringLiteral("https://example.org/page"), at, QStringLiteral("Page"));
        if (!f.content().patchNote(note.id, [&](Note &n) { n.linkImageData = picture; }))
            qFatal("cannot store a link picture");
        return note;
    }
    }
    return {};
}

int indexOf(Kind kind)
{
    return kind == Kind::linkThumbnail ? BubbleImageCache::linkThumbnail : 0;
}

// The picture once its decode has landed (a quick one may land before image()
// returns).
QImage decoded(BubbleImageCache &cache, const Note &note, int index)
{
    QSignalSpy ready(&cache, &BubbleImageCache::imageReady);
    QImage image = cache.image(note, index, target);
    if (image.isNull()) {
        if (ready.isEmpty() && !ready.wait(10000))
            return {};
        image = cache.image(note, index, target);
    }
    return image;
}

// A note as a search answered from the store holds it, before the timeline's
// list has it: written through a connection of its own.
Note storedUnlisted(AppFixture &f, Kind kind)
{
    const QByteArray picture = AppFixture::png(QSize(40, 30), Qt::red);
    Note note;
    if (kind == Kind::attachment) {
        note = attachedPictureNote(picture);
    } else {
        note = Note(QStringLiteral("https://example.org/page"), at, std::nullopt, std::nullopt, std::nullopt,
                    Note::NoteType::link);
        note.linkURL = note.content;
        note.linkImageData = picture;
    }
    auto elsewhere = Store::open(f.storePath());
    if (!elsewhere || !(*elsewhere)->insert(note))
        qFatal("cannot store a test note");
    note.linkImageData.reset();
    return note;
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestBubbleImageCache : public QObject
{
    Q_OBJECT

private slots:
    void changesBesideThePicturesKeepItDecoded_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("change");
        for (const auto &[kindName, kind] :
             {std::pair{"attachment", Kind::attachment}, std::pair{"inline picture", Kind::inlinePicture},
              std::pair{"link thumbnail", Kind::linkThumbnail}}) {
            for (const char *change : {"comment", "category", "edit"})
                QTest::addRow("%s, %s", kindName, change) << kind << QString::fromLatin1(change);
        }
    }

    void changesBesideThePicturesKeepItDecoded()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, change);
        AppFixture f;
        QVERIFY(f.isValid());
        const Note note = addPictureNote(f, kind, Qt::red);
        BubbleImageCache cache(f.pictures());
        QVERIFY(!decoded(cache, note, indexOf(kind)).isNull());
        const int decodes = cache.decodeCount();
        const quint64 revision = f.content().noteRevision(note.id);

        if (change == QLatin1String("comment")) {
            f.content().addComment(note.id, QStringLiteral("nice"));
        } else if (change == QLatin1String("category")) {
            const Category work(QStringLiteral("Work"), QStringLiteral("#FF9500"));
            QVERIFY(f.store().insert(work).has_value());
            f.content().setNoteCategory(note.id, work.id);
        } else {
            QVERIFY(f.content().patchNote(note.id, [](Note &n) { n.content = QStringLiteral("edited"); }));
        }
        QVERIFY(f.content().noteRevision(note.id) != revision);

        QVERIFY(!cache.image(*f.content().note(note.id), indexOf(kind), target).isNull());
        QCOMPARE(cache.decodeCount(), decodes);
        QCOMPARE(cache.pendingCount(), 0);
    }

    // A new link picture replaces the old one on screen.
    void aNewLinkPictureIsDecodedAgain()
    {
        AppFixture f;
        QVERIFY(f.isValid());
        const Note note = addPictureNote(f, Kind::linkThumbnail, Qt::red);
        BubbleImageCache cache(f.pictures());
        QCOMPARE(decoded(cache, note, BubbleImageCache::linkThumbnail).pixelColor(0, 0), QColor(Qt::red));

        const QByteArray blue = AppFixture::png(QSize(40, 30), Qt::blue);
        QVERIFY(f.content().patchNote(note.id, [&](Note &n) { n.linkImageData = blue; }));
        QCOMPARE(decoded(cache, *f.content().note(note.id), BubbleImageCache::linkThumbnail).pixelColor(0, 0),
                 QColor(Qt::blue));
    }

    // A picture that cannot be decoded is not tried at every paint, but is tried
    // again once its bytes changed.
    void anUndecodablePictureWaitsForNewBytes()
    {
        AppFixture f;
        QVERIFY(f.isValid());
        const Note note = addPictureNote(f, Kind::linkThumbnail, Qt::red);
        QVERIFY(f.content().patchNote(note.id, [](Note &n) { n.linkImageData = QByteArray("not a picture"); }));
        BubbleImageCache cache(f.pictures());
        QSignalSpy undecodable(&cache, &BubbleImageCache::imageUndecodable);
        QVERIFY(cache.image(note, BubbleImageCache::linkThumbnail, target).isNull());
        QTRY_COMPARE_WITH_TIMEOUT(undecodable.size(), 1, 10000);
        QVERIFY(cache.isUndecodable(note, BubbleImageCache::linkThumbnail));
        const int decodes = cache.decodeCount();
        f.content().addComment(note.id, QStringLiteral("broken?"));
        QVERIFY(cache.image(*f.content().note(note.id), BubbleImageCache::linkThumbnail, target).isNull());
        QCOMPARE(cache.decodeCount(), decodes);

        QVERIFY(f.content().patchNote(note.id,
                                      [](Note &n) { n.linkImageData = AppFixture::png(QSize(40, 30), Qt::green); }));
        const Note &changed = *f.content().note(note.id);
        QVERIFY(!cache.isUndecodable(changed, BubbleImageCache::linkThumbnail));
        QCOMPARE(decoded(cache, changed, BubbleImageCache::linkThumbnail).pixelColor(0, 0), QColor(Qt::green));
    }

    // The cell's note names its pictures: one the timeline's list does not
    // hold yet (a search answered from the store while the list still loads)
    // shows them as well, and is not marked undecodable for want of a row.
    void theCellsNoteIsEnough_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("attachment") << Kind::attachment;
        QTest::newRow("link thumbnail") << Kind::linkThumbnail;
    }

    void theCellsNoteIsEnough()
    {
        QFETCH(Kind, kind);
        AppFixture f;
        QVERIFY(f.isValid());
        const Note note = storedUnlisted(f, kind);
        QVERIFY(!f.content().note(note.id));
        BubbleImageCache cache(f.pictures());
        QSignalSpy undecodable(&cache, &BubbleImageCache::imageUndecodable);
        QCOMPARE(decoded(cache, note, indexOf(kind)).pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(undecodable.size(), 0);
    }

    // The decodes a paint asks for start once its turn is over, so that the
    // paint neither starts threads nor shares the processors with decodes; a
    // screen closed within that turn starts none of its own.
    void decodesStartOnceTheAskingTurnIsOver()
    {
        AppFixture f;
        QVERIFY(f.isValid());
        const Note link = addPictureNote(f, Kind::linkThumbnail, Qt::red);
        const Note inlined = addPictureNote(f, Kind::inlinePicture, Qt::blue);
        const QSize closedTarget(32, 32);
        BubbleImageCache cache(f.pictures());
        QSignalSpy ready(&cache, &BubbleImageCache::imageReady);
        QVERIFY(cache.image(link, BubbleImageCache::linkThumbnail, target).isNull());
        QVERIFY(cache.image(inlined, 0, target).isNull());
        QVERIFY(cache.image(inlined, 0, closedTarget).isNull());
        QCOMPARE(cache.queuedCount(), 3);
        cache.forgetTarget(closedTarget);
        QCOMPARE(cache.queuedCount(), 2);
        QCOMPARE(cache.pendingCount(), 2);

        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 2, 10000);
        QCOMPARE(cache.queuedCount(), 0);
        QCOMPARE(cache.pendingCount(), 0);
        QCOMPARE(cache.image(link, BubbleImageCache::linkThumbnail, target).pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(cache.image(inlined, 0, target).pixelColor(0, 0), QColor(Qt::blue));
        QVERIFY(cache.image(inlined, 0, closedTarget).isNull());
        QCOMPARE(cache.queuedCount(), 1);
    }
};

QTEST_MAIN(TestBubbleImageCache)
#include "TestBubbleImageCache.moc"
