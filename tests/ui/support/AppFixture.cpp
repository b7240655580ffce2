#include "AppFixture.h"

#include "StoreFaults.h"

#include "model/AttachmentFileStore.h"
#include "model/ProductFolder.h"

#include <QBuffer>
#include <QDir>
#include <QImage>

namespace {

QByteArray encoded(const QSize &size, const QColor &color, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

AppFixture::AppFixture()
{
    // The application's own user defaults (model choices the speech side keeps)
    // go to a folder of the test process, never to the user's.
    static QTemporaryDir config;
    if (!m_dir.isValid() || !config.isValid())
        return;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toLocal8Bit());
    const QString folder = m_dir.filePath(QStringLiteral("data/") + QString::fromLatin1(ProductFolder::name));
    if (!QDir().mkpath(folder))
        return;
    auto store = Store::open(storePath(), &m_secrets);
    if (!store)
        return;
    m_userDefaults = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    m_app = std::make_unique<QuillovaneApp>(std::move(*store), m_userDefaults.get());
    m_window.resize(600, 400);
}

AppFixture::~AppFixture() = default;

Store &AppFixture::store() const
{
    return m_app->store();
}
ContentViewModel &AppFixture::content() const
{
    return m_app->contentViewModel();
}
NotePictures &AppFixture::pictures() const
{
    return m_app->notePictures();
}
CategoryViewModel &AppFixture::categories() const
{
    return m_app->categoryViewModel();
}
CalendarViewModel &AppFixture::calendar() const
{
    return m_app->calendarViewModel();
}
SystemSettingViewModel &AppFixture::settings() const
{
    return m_app->systemSettingViewModel();
}
AIServiceViewModel &AppFixture::services() const
{
    return m_app->aiServiceViewModel();
}
AIPromptViewModel &AppFixture::prompts() const
{
    return m_app->aiPromptViewModel();
}
PromptMenuViewModel &AppFixture::promptMenu() const
{
    return m_app->promptMenuViewModel();
}
ChattingInputViewModel &AppFixture::chattingInput() const
{
    return m_app->chattingInputViewModel();
}
AIChattingInputViewModel &AppFixture::aiChattingInput() const
{
    return m_app->aiChattingInputViewModel();
}
SettingsNavigationState &AppFixture::navigation() const
{
    return m_app->settingsNavigationState();
}

QString AppFixture::storePath() const
{
    return m_dir.filePath(QStringLiteral("data/") + QString::fromLatin1(ProductFolder::name)
                          + QStringLiteral("/default.store"));
}

Note AppFixture::add(Note note)
{
    if (!store().insert(note))
        qFatal("cannot store a test note");
    content().fetchNotes();
    return note;
}

Note AppFixture::addNote(const QString &content, const QDateTime &at, std::optional<Note::NoteType> type,
                         std::optional<QUuid> category)
{
    return add(Note(content, at, std::nullopt, std::nullopt, category, type));
}

Note AppFixture::send(Note note)
{
    if (!content().insertNewNote(note))
        qFatal("cannot store a test note");
    return note;
}

Note AppFixture::sendText(const QString &content, const QDateTime &at, bool reply)
{
    Note note(content, at);
    if (reply)
        note.isResponse = true;
    return send(note);
}

Note AppFixture::sendChecklist(const QString &content, const QDateTime &at, const QString &title)
{
    Note note(content, at, std::nullopt, std::nullopt, std::nullopt, Note::NoteType::event);
    if (!title.isEmpty())
        note.eventTitle = title;
    return send(note);
}

Note AppFixture::sendImages(int count, const QDateTime &at, const QString &content)
{
    QList<QByteArray> images;
    for (int i = 0; i < count; ++i)
        images.append(png(QSize(40 + i, 30), QColor::fromHsv((i * 47) % 360, 200, 220)));
    return send(Note(content, at, images));
}

Note AppFixture::sendLink(const QString &url, const QDateTime &at, const QString &title, const QString &description)
{
    Note note(url, at, std::nullopt, std::nullopt, std::nullopt, Note::NoteType::link);
    note.linkURL = url;
    if (!title.isEmpty())
        note.linkTitle = title;
    if (!description.isEmpty())
        note.linkDescription = description;
    return send(note);
}

Note AppFixture::addFileNote(const QDateTime &at, const QStringList &fileNames, const QString &imageName)
{
    Note note(QString(), at, std::nullopt, std::nullopt, std::nullopt, Note::NoteType::file);
    const QString folder = note.attachmentFolder() + QStringLiteral("/original");
    auto attach = [&](const QString &name, NoteAttachment::Kind kind) {
        const auto saved = AttachmentFileStore::saveFile(QByteArray("bytes of ") + name.toUtf8(), folder, name);
        if (!saved)
            qFatal("cannot write a test attachment");
        note.attachments.append(
            NoteAttachment(kind, name, std::nullopt, saved->byteCount, saved->relativePath, std::nullopt, note.id));
    };
    for (const QString &name : fileNames)
        attach(name, NoteAttachment::Kind::file);
    if (!imageName.isEmpty())
        attach(imageName, NoteAttachment::Kind::image);
    return add(note);
}

Comment AppFixture::addComment(const Note &note, const QString &text)
{
    const Comment comment(text, QDateTime::currentDateTime(), note.id);
    if (!store().insert(comment))
        qFatal("cannot store a test comment");
    content().fetchNotes();
    return comment;
}

Category AppFixture::addCategory(const QString &name, const QString &color, bool pinned)
{
    Category category(name, color);
    category.createdAt = QDateTime(QDate(2026, 1, 1), QTime(8, 0)).addSecs(60 * m_categoriesMade++);
    category.stickToTop = pinned;
    if (!store().insert(category))
        qFatal("cannot store a test category");
    categories().fetchCategories();
    return category;
}

Note AppFixture::stored(const QUuid &id)
{
    const auto note = store().fetchNote(id);
    if (!note || !*note)
        return Note(StoreRowTag{});
    return **note;
}

SystemSetting AppFixture::storedSetting()
{
    auto settings = store().fetchSettings();
    return settings && !settings->isEmpty() ? settings->first() : SystemSetting();
}

QList<AIServiceInstance> AppFixture::storedServices()
{
    return store().fetchServices().value_or(QList<AIServiceInstance>());
}

QString AppFixture::absolutePath(const QString &relativePath) const
{
    return *AttachmentFileStore::absolutePath(relativePath);
}

bool AppFixture::breakWrites(const QString &table)
{
    return ::breakWrites(storePath(), table);
}

bool AppFixture::healWrites(const QString &table)
{
    return ::healWrites(storePath(), table);
}

QByteArray AppFixture::png(const QSize &size, const QColor &color)
{
    return encoded(size, color, "PNG");
}

QByteArray AppFixture::jpeg(const QSize &size, const QColor &color)
{
    return encoded(size, color, "JPEG");
}
