#include "StdoutCapture.h"

#include "model/AttachmentDataCache.h"
#include "model/AttachmentFileStore.h"
#include "model/Note.h"
#include "model/Store.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <memory>

using Images = QList<QByteArray>;
using OptionalImages = std::optional<Images>;

namespace {

// What the function prints on standard output. Test checks stay outside the
// function: their own messages would be captured too.
QByteArray capturedStdout(const std::function<void()> &run)
{
    StdoutCapture capture;
    run();
    return capture.text().toUtf8();
}

NoteAttachment savedImage(const Note &note, int index, const QDateTime &createdAt, const QByteArray &original,
                          const std::optional<QByteArray> &preview)
{
    const QString name = QStringLiteral("%1-image.png").arg(index);
    const auto originalFile = AttachmentFileStore::saveFile(original,
                                                            note.attachmentFolder() + QStringLiteral("/original"), name);
    std::optional<QString> previewPath;
    if (preview) {
        const auto previewFile = AttachmentFileStore::saveFile(
            *preview, note.attachmentFolder() + QStringLiteral("/preview"), name);
        previewPath = previewFile->relativePath;
    }
    NoteAttachment attachment(NoteAttachment::Kind::image, name, QStringLiteral("image/png"), original.size(),
                              originalFile->relativePath, previewPath, note.id);
    attachment.createdAt = createdAt;
    return attachment;
}

} // namespace

class TestAttachmentData : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_base;

    bool removeStored(const QString &relativePath) { return QFile::remove(m_base + QLatin1Char('/') + relativePath); }

private slots:
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root->path()));
        m_base = m_root->filePath(QStringLiteral("Quillovane/files"));
        NoteAttachment::dataCache().clear();
        NoteAttachment::dataCache().setMaxBytes(AttachmentDataCache::defaultMaxBytes);
    }

    void cacheIsBoundedByBytes()
    {
        AttachmentDataCache cache(100);
        cache.insert(QStringLiteral("a"), QByteArray(60, 'a'));
        cache.insert(QStringLiteral("b"), QByteArray(30, 'b'));
        QCOMPARE(cache.totalBytes(), 90);
        QCOMPARE(cache.object(QStringLiteral("a")), QByteArray(60, 'a')); // a is now the most recent

        cache.insert(QStringLiteral("c"), QByteArray(30, 'c'));
        QVERIFY(cache.totalBytes() <= 100);
        QVERIFY(!cache.contains(QStringLiteral("b")));
        QVERIFY(cache.contains(QStringLiteral("a")));
        QVERIFY(cache.contains(QStringLiteral("c")));

        cache.insert(QStringLiteral("huge"), QByteArray(101, 'h'));
        QVERIFY(!cache.contains(QStringLiteral("huge")));
        QVERIFY(cache.totalBytes() <= 100);

        cache.setMaxBytes(40);
        QVERIFY(cache.totalBytes() <= 40);
    }

    void readsOnceThenServesFromMemory()
    {
        Note note;
        const auto attachment = savedImage(note, 0, QDateTime::currentDateTime(), "original", QByteArray("preview"));
        QCOMPARE(attachment.previewData(), QByteArray("preview"));
        QCOMPARE(attachment.originalData(), QByteArray("original"));
        QVERIFY(NoteAttachment::dataCache().contains(QStringLiteral("preview_") + *attachment.previewRelativePath));
        QVERIFY(NoteAttachment::dataCache().contains(QStringLiteral("original_") + attachment.originalRelativePath));

        QVERIFY(removeStored(*attachment.previewRelativePath));
        QVERIFY(removeStored(attachment.originalRelativePath));
        QCOMPARE(attachment.previewData(), QByteArray("preview"));
        QCOMPARE(attachment.originalData(), QByteArray("original"));
    }

    void failedReadIsPrintedAndNotCached()
    {
        const QString path = QStringLiteral("notes/X/original/0-late.png");
        NoteAttachment attachment(NoteAttachment::Kind::image, QStringLiteral("late.png"), std::nullopt, 4, path,
                                  std::nullopt, std::nullopt);
        std::optional<QByteArray> data;
        const QByteArray printed = capturedStdout([&] { data = attachment.originalData(); });
        QVERIFY(!data);
        QVERIFY2(printed.startsWith("[ICloudFileStore] Failed to read item at notes/X/original/0-late.png: "),
                 printed.constData());
        QVERIFY(!NoteAttachment::dataCache().contains(QStringLiteral("original_") + path));

        QVERIFY(AttachmentFileStore::saveFile("late", QStringLiteral("notes/X/original"), QStringLiteral("0-late.png")));
        QCOMPARE(attachment.originalData(), QByteArray("late"));
    }

    void absentPreviewIsSilent()
    {
        NoteAttachment attachment(NoteAttachment::Kind::image, QStringLiteral("a.png"), std::nullopt, 0,
                                  QStringLiteral("notes/Y/original/0-a.png"), std::nullopt, std::nullopt);
        std::optional<QByteArray> data = QByteArray("sentinel");
        QCOMPARE(capturedStdout([&] { data = attachment.previewData(); }), QByteArray());
        QVERIFY(!data);
    }

    void pathOutsideTheBaseIsNeverRead()
    {
        QVERIFY(QFile(m_root->filePath(QStringLiteral("secret"))).open(QIODevice::WriteOnly));
        NoteAttachment attachment(NoteAttachment::Kind::image, QStringLiteral("x"), std::nullopt, 0,
                                  QStringLiteral("../../secret"), std::nullopt, std::nullopt);
        std::optional<QByteArray> data;
        capturedStdout([&] { data = attachment.originalData(); });
        QVERIFY(!data);
    }

    void blockLargerThanTheBoundIsReadEachTime()
    {
        NoteAttachment::dataCache().setMaxBytes(4);
        Note note;
        const auto attachment = savedImage(note, 0, QDateTime::currentDateTime(), "too big", std::nullopt);
        QCOMPARE(attachment.originalData(), QByteArray("too big"));
        QCOMPARE(NoteAttachment::dataCache().totalBytes(), 0);
        QVERIFY(removeStored(attachment.originalRelativePath));
        std::optional<QByteArray> again;
        capturedStdout([&] { again = attachment.originalData(); });
        QVERIFY(!again);
    }

    void imageLists_data()
    {
        QTest::addColumn<bool>("withAttachments");
        QTest::addColumn<OptionalImages>("inlineOriginals");
        QTest::addColumn<OptionalImages>("inlinePreviews");
        QTest::addColumn<Images>("display");
        QTest::addColumn<Images>("originals");
        QTest::newRow("nothing") << false << OptionalImages() << OptionalImages() << Images{} << Images{};
        QTest::newRow("attachments win") << true << OptionalImages(Images{"io"}) << OptionalImages(Images{"ip"})
                                         << Images{"p-early", "o-middle", "p-late"}
                                         << Images{"o-early", "o-middle", "o-late"};
        QTest::newRow("inline lists") << false << OptionalImages(Images{"io"}) << OptionalImages(Images{"ip"})
                                      << Images{"ip"} << Images{"io"};
        QTest::newRow("empty inline previews fall to originals")
            << false << OptionalImages(Images{"io"}) << OptionalImages(Images{}) << Images{"io"} << Images{"io"};
        QTest::newRow("empty inline originals stay empty")
            << false << OptionalImages(Images{}) << OptionalImages(Images{"ip"}) << Images{"ip"} << Images{};
        QTest::newRow("only previews") << false << OptionalImages() << OptionalImages(Images{"ip"}) << Images{"ip"}
                                       << Images{"ip"};
    }
    void imageLists()
    {
        QFETCH(bool, withAttachments);
        QFETCH(OptionalImages, inlineOriginals);
        QFETCH(OptionalImages, inlinePreviews);
        QFETCH(Images, display);
        QFETCH(Images, originals);

        Note note(QStringLiteral("pictures"), QDateTime::currentDateTime(), inlineOriginals, inlinePreviews);
        // A file attachment never counts as an image.
        note.attachments.append(NoteAttachment(NoteAttachment::Kind::file, QStringLiteral("doc.pdf"), std::nullopt, 3,
                                               QStringLiteral("notes/doc.pdf"), std::nullopt, note.id));
        if (withAttachments) {
            const QDateTime t = QDateTime::currentDateTime();
            // Listed out of time order; "middle" has no preview file.
            note.attachments.append(savedImage(note, 2, t.addSecs(20), "o-late", QByteArray("p-late")));
            note.attachments.append(savedImage(note, 0, t, "o-early", QByteArray("p-early")));
            note.attachments.append(savedImage(note, 1, t.addSecs(10), "o-middle", std::nullopt));
        }
        QCOMPARE(note.displayImageData(), display);
        QCOMPARE(note.originalImageData(), originals);
    }

    void equalTimesKeepListOrder()
    {
        Note note;
        const QDateTime t = QDateTime::currentDateTime();
        note.attachments = {savedImage(note, 0, t, "b", std::nullopt), savedImage(note, 1, t, "a", std::nullopt)};
        QCOMPARE(note.originalImageData(), (Images{"b", "a"}));
    }

    void unreadableAttachmentsAreSkipped()
    {
        Note note(QStringLiteral("x"), QDateTime::currentDateTime(), Images{"io"}, Images{"ip"});
        const QDateTime t = QDateTime::currentDateTime();
        const auto gone = savedImage(note, 0, t, "o-gone", QByteArray("p-gone"));
        const auto previewGone = savedImage(note, 1, t.addSecs(1), "o-kept", QByteArray("p-gone2"));
        QVERIFY(removeStored(gone.originalRelativePath));
        QVERIFY(removeStored(*gone.previewRelativePath));
        QVERIFY(removeStored(*previewGone.previewRelativePath));
        note.attachments = {gone, previewGone};

        Images display;
        Images originals;
        capturedStdout([&] { display = note.displayImageData(); });
        QCOMPARE(display, Images{"o-kept"});

        QVERIFY(removeStored(previewGone.originalRelativePath));
        NoteAttachment::dataCache().clear();
        capturedStdout([&] {
            display = note.displayImageData();
            originals = note.originalImageData();
        });
        QCOMPARE(display, Images{"ip"});
        QCOMPARE(originals, Images{"io"});
    }

    void inlineListsUnreadByAListFetchComeFromTheStore()
    {
        auto store = Store::open(m_root->filePath(QStringLiteral("default.store")));
        QVERIFY(store);
        const Note stored(QStringLiteral("old style"), QDateTime::currentDateTime(), Images{"io"}, Images{"ip"});
        QVERIFY((*store)->insert(stored));

        const auto listed = (*store)->fetchNotes();
        QVERIFY(listed);
        QCOMPARE(listed->size(), 1);
        const Note &note = listed->first();
        QVERIFY(!note.blobsLoaded);
        QCOMPARE(note.displayImageData(store->get()), Images{"ip"});
        QCOMPARE(note.originalImageData(store->get()), Images{"io"});
        QCOMPARE(note.displayImageData(), Images{});
    }
};

QTEST_GUILESS_MAIN(TestAttachmentData)
#include "TestAttachmentData.moc"
