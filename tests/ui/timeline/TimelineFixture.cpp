#include "TimelineFixture.h"

#include <QBuffer>
#include <QImage>

TimelineFixture::TimelineFixture()
{
    if (!m_dir.isValid())
        return;
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toLocal8Bit());
    auto store = Store::open(m_dir.filePath(QStringLiteral("timeline.store")));
    if (!store)
        return;
    m_store = std::move(*store);
    m_content = std::make_unique<ContentViewModel>(*m_store);
    m_calendar = std::make_unique<CalendarViewModel>(*m_store);
    m_selection = std::make_unique<TimelineSelection>(*m_content);
}

TimelineFixture::~TimelineFixture()
{
    m_selection.reset();
    m_calendar.reset();
    m_content.reset();
    m_store.reset();
}

Note TimelineFixture::add(Note note)
{
    if (!m_content->insertNewNote(note))
        qFatal("cannot store a test note");
    return note;
}

Note TimelineFixture::addText(const QString &content, const QDateTime &at, bool reply)
{
    Note note(content, at);
    if (reply)
        note.isResponse = true;
    return add(note);
}

Note TimelineFixture::addChecklist(const QString &content, const QDateTime &at, const QString &title)
{
    Note note(content, at, std::nullopt, std::nullopt, std::nullopt, Note::NoteType::event);
    if (!title.isEmpty())
        note.eventTitle = title;
    return add(note);
}

Note TimelineFixture::addImages(int count, const QDateTime &at, const QString &content)
{
    QList<QByteArray> images;
    for (int i = 0; i < count; ++i)
        images.append(png(QSize(40 + i, 30), QColor::fromHsv((i * 47) % 360, 200, 220)));
    Note note(content, at, images);
    return add(note);
}

Note TimelineFixture::addLink(const QString &url, const QDateTime &at, const QString &title,
                              const QString &description)
{
    Note note(url, at, std::nullopt, std::nullopt, std::nullopt, Note::NoteType::link);
    note.linkURL = url;
    if (!title.isEmpty())
        note.linkTitle = title;
    if (!description.isEmpty())
        note.linkDescription = description;
    return add(note);
}

Note TimelineFixture::addFiles(const QStringList &names, const QDateTime &at)
{
    Note note(QString(), at);
    qint64 size = 1234;
    for (const QString &name : names) {
        NoteAttachment file(NoteAttachment::Kind::file, name, std::nullopt, size, QStringLiteral("notes/x/") + name,
                            std::nullopt, note.id);
        note.attachments.append(file);
        size *= 1000;
    }
    return add(note);
}

QByteArray TimelineFixture::png(const QSize &size, const QColor &color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray TimelineFixture::jpeg(const QSize &size, const QColor &color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}
