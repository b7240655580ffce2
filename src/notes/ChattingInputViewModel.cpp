#include "notes/ChattingInputViewModel.h"

#include "model/ConsoleLine.h"

#include "ai/AIPromptViewModel.h"
#include "ai/PromptMenuViewModel.h"
#include "model/AttachmentFileStore.h"
#include "model/Store.h"
#include "notes/ContentViewModel.h"
#include "notes/InputModeSettings.h"
#include "notes/NoteWorkQueue.h"
#include "notes/PromptCommandRunner.h"

#include <QtConcurrent>

namespace {

std::optional<QUuid> idOf(const std::optional<Category> &category)
{
    return category ? std::optional<QUuid>(category->id) : std::nullopt;
}

// An image or file note: no text of its own, attachments follow once written.
Note attachmentNote(Note::NoteType type, const std::optional<Category> &category, const QDateTime &timestamp)
{
    return Note(QString(), timestamp, std::nullopt, std::nullopt, idOf(category), type);
}

struct WrittenImage {
    qsizetype index;
    AttachmentFileStore::SavedFile original;
    std::optional<QString> previewPath;
};

} // namespace

ChattingInputViewModel::ChattingInputViewModel(Store &store, ContentViewModel &contentViewModel,
                                               InputModeSettings *systemSettingViewModel,
                                               AIPromptViewModel *aiPromptViewModel,
                                               AIServiceViewModel *aiServiceViewModel,
                                               PromptMenuViewModel *promptMenuViewModel, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_contentViewModel(contentViewModel)
    , m_systemSettingViewModel(systemSettingViewModel)
    , m_promptMenuViewModel(promptMenuViewModel)
    , m_promptCommandRunner(new PromptCommandRunner(store, contentViewModel, aiPromptViewModel, aiServiceViewModel, this))
{
    loadInputMode();
    if (m_promptMenuViewModel) {
        QPointer<ChattingInputViewModel> self(this);
        m_promptMenuViewModel->setOnPromptSelected([self](const AIPrompt &prompt) {
            // Later, so the text changes after the menu has finished its own handling.
            QMetaObject::invokeMethod(
                self,
                [self, title = prompt.title] {
                    if (self)
                        self->handlePromptSelected(title);
                },
                Qt::QueuedConnection);
        });
    }
}

ChattingInputViewModel::~ChattingInputViewModel() = default;

void ChattingInputViewModel::setMessageText(const QString &text)
{
    if (text == m_messageText)
        return;
    m_messageText = text;
    emit messageTextChanged();
}

void ChattingInputViewModel::setSelectedMediaItems(const QList<SelectedMediaItem> &items)
{
    m_selectedMediaItems = items;
    emit selectedMediaItemsChanged();
}

void ChattingInputViewModel::setShowMediaPicker(bool show)
{
    if (show == m_showMediaPicker)
        return;
    m_showMediaPicker = show;
    emit showMediaPickerChanged();
}

void ChattingInputViewModel::setShowMediaOptions(bool show)
{
    if (show == m_showMediaOptions)
        return;
    m_showMediaOptions = show;
    emit showMediaOptionsChanged();
}

void ChattingInputViewModel::setMediaSourceType(MediaSourceType type)
{
    if (type == m_mediaSourceType)
        return;
    m_mediaSourceType = type;
    emit mediaSourceTypeChanged();
}

void ChattingInputViewModel::setSelectedInputMode(InputMode mode)
{
    if (mode == m_selectedInputMode)
        return;
    m_selectedInputMode = mode;
    emit selectedInputModeChanged();
}

void ChattingInputViewModel::saveInputMode(InputMode mode)
{
    if (const auto &selected = m_contentViewModel.selectedCategory()) {
        Category category = *selected;
        category.inputModeRawValue = toRawValue(mode);
        if (const auto saved = m_store.update(category); !saved)
            printConsoleLine(QStringLiteral("Failed to save input mode: ") + saved.error().description());
        return;
    }
    if (!m_systemSettingViewModel)
        return;
    const std::optional<InputMode> forced = m_systemSettingViewModel->forcedInputMode();
    // The screen's own mode coming back through the switch is not the user's choice.
    if (forced == mode)
        return;
    m_systemSettingViewModel->setInputMode(mode);
    // The user changed the mode on a screen that forces one: the choice stands
    // while that screen is shown.
    if (forced)
        m_systemSettingViewModel->applyForcedInputMode(mode);
}

void ChattingInputViewModel::loadInputMode()
{
    if (const auto &category = m_contentViewModel.selectedCategory())
        setSelectedInputMode(category->inputMode());
    else if (m_systemSettingViewModel)
        setSelectedInputMode(m_systemSettingViewModel->effectiveInputMode());
    else
        setSelectedInputMode(InputMode::note);
}

void ChattingInputViewModel::applyForcedInputMode(std::optional<InputMode> mode)
{
    if (m_systemSettingViewModel)
        m_systemSettingViewModel->applyForcedInputMode(mode);
    if (mode)
        setSelectedInputMode(*mode);
}

bool ChattingInputViewModel::isEventMode(bool forceNote) const
{
    return !forceNote && m_selectedInputMode == InputMode::event;
}

void ChattingInputViewModel::sendMessage(const std::optional<Category> &category, bool forceNote)
{
    const QString text = m_messageText.trimmed();
    if (text.isEmpty() && m_selectedMediaItems.isEmpty())
        return;

    const auto command = m_promptCommandRunner->parsePromptCommand(m_messageText);
    const QDateTime timestamp = QDateTime::currentDateTime();
    const bool isEvent = isEventMode(forceNote);

    QList<SelectedMediaItem> images;
    QList<SelectedMediaItem> files;
    for (const SelectedMediaItem &item : std::as_const(m_selectedMediaItems))
        (item.kind == SelectedMediaItem::Kind::image ? images : files).append(item);

    // Attachments sent with a command are kept as notes, as with any other text.
    QList<Note> saved;
    std::optional<Note> imageNote;
    if (!images.isEmpty()) {
        imageNote = saveNewNote(attachmentNote(Note::NoteType::image, category, timestamp), "Error saving image note: ");
        if (!imageNote)
            return;
        saved << *imageNote;
    }
    QList<Note> fileNotes;
    for (qsizetype i = 0; i < files.size(); ++i) {
        auto fileNote = saveNewNote(attachmentNote(Note::NoteType::file, category, timestamp),
                                    "Error saving file note: ");
        if (!fileNote) {
            rollBack(saved);
            return;
        }
        saved << *fileNote;
        fileNotes << *fileNote;
    }
    if (command) {
        if (!m_promptCommandRunner->runPromptCommand(command->prompt, command->text, category, timestamp)) {
            rollBack(saved);
            return;
        }
    } else if (!text.isEmpty()) {
        if (!createTextNote(text, category, timestamp, isEvent, std::nullopt, false)) {
            rollBack(saved);
            return;
        }
    }

    // Every note of the send is saved; only now do files go to disk.
    if (imageNote)
        writeImageAttachments(*imageNote, images);
    for (qsizetype i = 0; i < fileNotes.size(); ++i)
        writeFileAttachment(fileNotes.at(i), files.at(i), i);
    clearComposer();
}

std::optional<Note> ChattingInputViewModel::createTextNote(const QString &content,
                                                           const std::optional<Category> &category,
                                                           const QDateTime &timestamp, bool isEvent,
                                                           const std::optional<QUuid> &promptId, bool isResponse)
{
    Note::NoteType type = isEvent ? Note::NoteType::event : Note::NoteType::text;
    std::optional<QUrl> link;
    if (!promptId && !isResponse) {
        link = LinkPreviewUtil::firstURL(content);
        if (link)
            type = Note::NoteType::link;
    }
    // A checklist is stored with its markers from the start, in the same save.
    const QString text = type == Note::NoteType::event ? ContentViewModel::convertToChecklist(content) : content;
    const Note note(text, timestamp, std::nullopt, std::nullopt, idOf(category), type, isResponse, promptId,
                    std::nullopt, link ? std::optional<QString>(link->toString()) : std::nullopt);

    if (!saveNewNote(note, "Error saving text note: "))
        return std::nullopt;
    if (link)
        fetchLinkPreview(note.id, *link);
    return note;
}

namespace {
ChattingInputViewModel::FocusedTextInserter &focusedTextInserter()
{
    static ChattingInputViewModel::FocusedTextInserter inserter;
    return inserter;
}
} // namespace

bool ChattingInputViewModel::insertTextAtFirstResponder(const QString &text)
{
    const FocusedTextInserter &inserter = focusedTextInserter();
    return inserter && inserter(text);
}

void ChattingInputViewModel::setFocusedTextInserter(FocusedTextInserter inserter)
{
    focusedTextInserter() = std::move(inserter);
}

std::optional<Note> ChattingInputViewModel::saveNewNote(const Note &note, const char *failurePrefix)
{
    if (const auto saved = m_contentViewModel.insertNewNote(note); !saved) {
        printConsoleLine(QString::fromLatin1(failurePrefix) + saved.error().description());
        return std::nullopt;
    }
    return note;
}

void ChattingInputViewModel::rollBack(const QList<Note> &notes)
{
    for (auto it = notes.crbegin(); it != notes.crend(); ++it)
        m_contentViewModel.deleteNote(it->id);
}

void ChattingInputViewModel::clearComposer()
{
    setMessageText(QString());
    setSelectedMediaItems({});
    if (m_promptMenuViewModel)
        m_promptMenuViewModel->hidePromptMenu();
}

void ChattingInputViewModel::handlePromptSelected(const QString &title)
{
    printConsoleLine(QStringLiteral("prompt title ") + title);
    setMessageText(QStringLiteral("/[") + title + QStringLiteral("] "));
}

void ChattingInputViewModel::fetchLinkPreview(const QUuid &noteId, const QUrl &url)
{
    LinkPreviewUtil::fetchLPMetadata(url, m_linkPreviewLimits)
        .then(this, [this, noteId, url](const std::optional<LinkPreviewUtil::LPResult> &result) {
            LinkPreviewMetadata metadata;
            if (result) {
                metadata.title = result->title;
                metadata.imageData = result->imageData;
            }
            // Only the preview fields: the note may have been edited meanwhile, and
            // a note deleted meanwhile stays deleted.
            const auto saved = m_contentViewModel.patchNote(noteId, [&](Note &note) {
                note.linkURL = url.toString();
                note.linkTitle = metadata.title;
                note.linkDescription = std::nullopt;
                note.linkImageURL = metadata.imageURL ? std::optional<QString>(metadata.imageURL->toString())
                                                      : std::nullopt;
                note.linkImageData = metadata.imageData;
            });
            if (!saved)
                printConsoleLine(QStringLiteral("Error saving link preview metadata: ") + saved.error().description());
        });
}

QString ChattingInputViewModel::storedName(qsizetype index, const QString &filename)
{
    return QString::number(index) + QLatin1Char('-') + AttachmentFileStore::sanitizeComponent(filename);
}

void ChattingInputViewModel::writeImageAttachments(const Note &note, const QList<SelectedMediaItem> &images)
{
    const QString folder = note.attachmentFolder();
    QtConcurrent::run(NoteWorkQueue::pool(), [folder, images] {
        QList<WrittenImage> written;
        for (qsizetype i = 0; i < images.size(); ++i) {
            const SelectedMediaItem &image = images.at(i);
            const QString name = storedName(i, image.filename);
            const auto original = AttachmentFileStore::saveFile(image.fullData, folder + QStringLiteral("/original"),
                                                                name);
            if (!original) {
                printConsoleLine(QStringLiteral("Error saving attachment file: ") + original.error().description());
                continue;
            }
            std::optional<QString> previewPath;
            if (image.previewData) {
                // Without its preview the original is shown instead.
                const auto preview = AttachmentFileStore::saveFile(*image.previewData,
                                                                   folder + QStringLiteral("/preview"), name);
                if (preview)
                    previewPath = preview->relativePath;
            }
            written.append({i, *original, previewPath});
        }
        return written;
    }).then(this, [this, noteId = note.id, images](const QList<WrittenImage> &written) {
        if (written.isEmpty())
            return;
        QList<NoteAttachment> records;
        for (const WrittenImage &entry : written) {
            const SelectedMediaItem &image = images.at(entry.index);
            records.append(NoteAttachment(NoteAttachment::Kind::image, image.filename, image.contentType,
                                          entry.original.byteCount, entry.original.relativePath, entry.previewPath,
                                          noteId));
        }
        if (const auto saved = m_contentViewModel.addAttachments(noteId, records); !saved)
            printConsoleLine(QStringLiteral("Error saving attachment metadata: ") + saved.error().description());
    });
}

void ChattingInputViewModel::writeFileAttachment(const Note &note, const SelectedMediaItem &file, qsizetype index)
{
    const QString folder = note.attachmentFolder();
    const QString name = storedName(index, file.filename);
    QtConcurrent::run(NoteWorkQueue::pool(), [folder, name, data = file.fullData] {
        return AttachmentFileStore::saveFile(data, folder + QStringLiteral("/original"), name);
    }).then(this, [this, noteId = note.id, file](const AttachmentFileStore::Result<AttachmentFileStore::SavedFile> &written) {
        if (!written) {
            printConsoleLine(QStringLiteral("Error saving file attachment: ") + written.error().description());
            return;
        }
        const NoteAttachment record(NoteAttachment::Kind::file, file.filename, file.contentType, written->byteCount,
                                    written->relativePath, std::nullopt, noteId);
        if (const auto saved = m_contentViewModel.addAttachments(noteId, {record}); !saved)
            printConsoleLine(QStringLiteral("Error saving file attachment metadata: ") + saved.error().description());
    });
}
