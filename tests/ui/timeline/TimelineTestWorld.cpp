#include "TimelineTestWorld.h"

#include "model/AttachmentFileStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TimelineTestWorld::TimelineTestWorld()
{
    if (!m_dir.isValid())
        return;
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toLocal8Bit());
    auto store = Store::open(m_dir.filePath(QStringLiteral("test.store")));
    if (!store)
        return;
    m_store = std::move(*store);
    m_content = std::make_unique<ContentViewModel>(*m_store);
    m_categories = std::make_unique<CategoryViewModel>(*m_store);
    m_window.resize(600, 400);
}

TimelineTestWorld::~TimelineTestWorld()
{
    m_categories.reset();
    m_content.reset();
    m_store.reset();
}

Note TimelineTestWorld::addNote(const QString &content, int minute, std::optional<Note::NoteType> type,
                                std::optional<QUuid> category)
{
    Note note(content, QDateTime(QDate(2026, 3, 10), QTime(9, 0)).addSecs(60 * minute), std::nullopt, std::nullopt,
              category, type);
    if (!m_store->insert(note))
        qFatal("cannot store a test note");
    m_content->fetchNotes();
    return note;
}

Note TimelineTestWorld::addPictureNote(int minute)
{
    Note note(QString(), QDateTime(QDate(2026, 3, 10), QTime(9, 0)).addSecs(60 * minute),
              QList<QByteArray>{QByteArray("picture bytes")}, std::nullopt, std::nullopt, Note::NoteType::image);
    if (!m_store->insert(note))
        qFatal("cannot store a test note");
    m_content->fetchNotes();
    return note;
}

Note TimelineTestWorld::addFileNote(int minute, const QStringList &fileNames, const QString &imageName)
{
    Note note(QString(), QDateTime(QDate(2026, 3, 10), QTime(9, 0)).addSecs(60 * minute), std::nullopt, std::nullopt,
              std::nullopt, Note::NoteType::file);
    const QString folder = note.attachmentFolder() + QStringLiteral("/original");
    auto attach = [&](const QString &name, NoteAttachment::Kind kind) {
        const auto saved = AttachmentFileStore::saveFile(QByteArray("bytes of ") + name.toUtf8(), folder, name);
        if (!saved)
            qFatal("cannot write a test attachment");
        note.attachments.append(NoteAttachment(kind, name, std::nullopt, saved->byteCount, saved->relativePath,
                                               std::nullopt, note.id));
    };
    for (const QString &name : fileNames)
        attach(name, NoteAttachment::Kind::file);
    if (!imageName.isEmpty())
        attach(imageName, NoteAttachment::Kind::image);
    if (!m_store->insert(note))
        qFatal("cannot store a test note");
    m_content->fetchNotes();
    return note;
}

Comment TimelineTestWorld::addComment(const Note &note, const QString &text)
{
    const Comment comment(text, QDateTime::currentDateTime(), note.id);
    if (!m_store->insert(comment))
        qFatal("cannot store a test comment");
    m_content->fetchNotes();
    return comment;
}

Category TimelineTestWorld::addCategory(const QString &name, const QString &color)
{
    m_categories->addCategory(name, color, false);
    for (const Category &category : m_categories->categories()) {
        if (category.name == name)
            return category;
    }
    qFatal("cannot store a test category");
}

Note TimelineTestWorld::stored(const QUuid &id)
{
    const auto note = m_store->fetchNote(id);
    if (!note || !*note)
        return Note(StoreRowTag{});
    return **note;
}

QString TimelineTestWorld::absolutePath(const QString &relativePath) const
{
    return *AttachmentFileStore::absolutePath(relativePath);
}
