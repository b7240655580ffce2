// Picture bytes read away from the store's own connection, as the decoding
// threads read them.

#include "model/NoteBlobReader.h"
#include "model/Store.h"

#include "ExpectedCheck.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// The reader's answer, read on a thread of its own.
StoreResult<NoteBlobs> readOnThread(const NoteBlobReader &reader, const QUuid &id)
{
    std::optional<StoreResult<NoteBlobs>> result;
    std::unique_ptr<QThread> thread(QThread::create([&] { result = reader.fetchNoteBlobs(id); }));
    thread->start();
    thread->wait();
    return *result;
}

} // namespace

class TestNoteBlobReader : public QObject
{
    Q_OBJECT

private slots:
    void readsCommittedBytesOnAnyThread()
    {
        QTemporaryDir dir;
        auto store = Store::open(dir.filePath(QStringLiteral("blobs.store")));
        QVERIFY_EXPECTED(store);
        Note note(QStringLiteral("pictures"), QDateTime::currentDateTime(),
                  QList<QByteArray>{QByteArray("one"), QByteArray(300000, 'x')}, QList<QByteArray>{QByteArray("p")});
        note.linkImageData = QByteArray("link picture");
        QVERIFY_EXPECTED((*store)->insert(note));

        const NoteBlobReader reader((*store)->path());
        const auto blobs = readOnThread(reader, note.id);
        QVERIFY_EXPECTED(blobs);
        QCOMPARE(blobs->imageDataArray, note.imageDataArray);
        QCOMPARE(blobs->imagePreviewDataArray, note.imagePreviewDataArray);
        QCOMPARE(blobs->linkImageData, note.linkImageData);

        // A later change is seen by the same thread's connection too.
        note.linkImageData = QByteArray("another picture");
        QVERIFY_EXPECTED((*store)->update(note));
        QCOMPARE(reader.fetchNoteBlobs(note.id)->linkImageData, note.linkImageData);

        const auto unknown = readOnThread(reader, QUuid::createUuid());
        QVERIFY_EXPECTED(unknown);
        QVERIFY(!unknown->imageDataArray && !unknown->imagePreviewDataArray && !unknown->linkImageData);
    }

    // Reading never makes a store file where there was none.
    void aMissingFileIsAnError()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("none.store"));
        const NoteBlobReader reader(path);
        QVERIFY(!readOnThread(reader, QUuid::createUuid()).has_value());
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestNoteBlobReader)
#include "TestNoteBlobReader.moc"
