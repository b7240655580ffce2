#include "notes/ChattingInputViewModel.h"

#include "model/WhenFinished.h"
#include "model/ConsoleLine.h"

#include "ai/AIPromptViewModel.h"
#include "ai/PromptMenuViewModel.h"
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

// Up to this many bytes of attachments are written while the send waits.
constexpr qint64 writtenAtOnce = 4 * 1024 * 1024;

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

    auto send = std::make_shared<Send>();
    qint64 bytes = 0;
    for (const SelectedMediaItem &item : std::as_const(m_selectedMediaItems)) {
        (item.kind == SelectedMediaItem::Kind::image ? send->images : send->files).append(item);
        bytes += item.fullData.size() + (item.previewData ? item.previewData->size() : 0);
    }
    // Attachments sent with a command are kept as notes, as with any other text.
    if (!send->images.isEmpty())
        send->notes << attachmentNote(Note::NoteType::image, category, timestamp);
    for (qsizetype i = 0; i < send->files.size(); ++i)
        send->notes << attachmentNote(Note::NoteType::file, category, timestamp);
    if (command) {
        send->notes << m_promptCommandRunner->commandNote(command->prompt, command->text, category, timestamp);
        send->commandText = command->text;
    } else if (!text.isEmpty()) {
        const auto [note, link] = textNote(text, category, timestamp, isEvent, std::nullopt, false);
        send->notes << note;
        send->link = link;
    }

    // The files go to disk before the notes are saved, so that the one
    // transaction of the send can name them. A few small files are written at
    // once; larger ones on the work queue, and the send is saved when they are
    // written.
    if (bytes <= writtenAtOnce) {
        stageFiles(*send);
        if (finishSend(*send))
            clearComposer();
        return;
    }
    auto flight = std::make_shared<SendInFlight>(
        SendInFlight{send, QtConcurrent::run(NoteWorkQueue::pool(), [send] { stageFiles(*send); }), m_messageText,
                     m_selectedMediaItems});
    m_sendsInFlight.append(flight);
    clearComposer();
    whenFinished(flight->staged, this, [this, flight] { completeSend(flight); });
}

void ChattingInputViewModel::finishSendsInFlight()
{
    // Copied: each completion takes its send out of the list.
    const QList<std::shared_ptr<SendInFlight>> flights = m_sendsInFlight;
    for (const std::shared_ptr<SendInFlight> &flight : flights) {
        flight->staged.waitForFinished();
        completeSend(flight);
    }
}

void ChattingInputViewModel::completeSend(const std::shared_ptr<SendInFlight> &flight)
{
    if (!m_sendsInFlight.removeOne(flight))
        return;
    if (finishSend(*flight->send))
        return;
    if (m_messageText.isEmpty() && m_selectedMediaItems.isEmpty()) {
        setMessageText(flight->sentText);
        setSelectedMediaItems(flight->sentItems);
    }
}

void ChattingInputViewModel::stageFiles(Send &send)
{
    qsizetype next = 0;
    if (!send.images.isEmpty()) {
        Note &note = send.notes[next++];
        const QString folder = note.attachmentFolder();
        for (qsizetype i = 0; i < send.images.size(); ++i) {
            const SelectedMediaItem &image = send.images.at(i);
            const QString name = storedName(i, image.filename);
            const auto original = send.staging.saveFile(image.fullData, folder + QStringLiteral("/original"), name);
            if (!original) {
                printConsoleLine(QStringLiteral("Error saving attachment file: ") + original.error().description());
                continue;
            }
            std::optional<QString> previewPath;
            if (image.previewData) {
                // Without its preview the original is shown instead.
                const auto preview = send.staging.saveFile(*image.previewData, folder + QStringLiteral("/preview"), name);
                if (preview)
                    previewPath = preview->relativePath;
            }
            note.attachments.append(NoteAttachment(NoteAttachment::Kind::image, image.filename, image.contentType,
                                                   original->byteCount, original->relativePath, previewPath, note.id));
        }
    }
    for (qsizetype i = 0; i < send.files.size(); ++i) {
        Note &note = send.notes[next++];
        const SelectedMediaItem &file = send.files.at(i);
        const auto written = send.staging.saveFile(file.fullData, note.attachmentFolder() + QStringLiteral("/original"),
                                                   storedName(i, file.filename));
        if (!written) {
            printConsoleLine(QStringLiteral("Error saving file attachment: ") + written.error().description());
            continue;
        }
        note.attachments.append(NoteAttachment(NoteAttachment::Kind::file, file.filename, file.contentType,
                                               written->byteCount, written->relativePath, std::nullopt, note.id));
    }
}

bool ChattingInputViewModel::finishSend(const Send &send)
{
    if (send.notes.isEmpty()) {
        send.staging.discard();
        return true;
    }
    qsizetype failedAt = 0;
    const auto saved = m_contentViewModel.insertNewNotes(
        send.notes, [&] { send.staging.commit(); }, &failedAt);
    if (!saved) {
        send.staging.discard();
        const char *prefix = "Error saving text note: ";
        switch (send.notes.at(failedAt).noteType()) {
        case Note::NoteType::image:
            prefix = "Error saving image note: ";
            break;
        case Note::NoteType::file:
            prefix = "Error saving file note: ";
            break;
        default:
            break;
        }
        printConsoleLine(QString::fromLatin1(prefix) + saved.error().description());
        return false;
    }
    const Note &last = send.notes.constLast();
    if (send.link)
        fetchLinkPreview(last.id, *send.link);
    if (send.commandText)
        m_promptCommandRunner->startReply(last, *send.commandText);
    return true;
}

std::pair<Note, std::optional<QUrl>> ChattingInputViewModel::textNote(const QString &content,
                                                                      const std::optional<Category> &category,
                                                                      const QDateTime &timestamp, bool isEvent,
                                                                      const std::optional<QUuid> &promptId,
                                                                      bool isResponse)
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
    return {note, link};
}

std::optional<Note> ChattingInputViewModel::createTextNote(const QString &content,
                                                           const std::optional<Category> &category,
                                                           const QDateTime &timestamp, bool isEvent,
                                                           const std::optional<QUuid> &promptId, bool isResponse)
{
    const auto [note, link] = textNote(content, category, timestamp, isEvent, promptId, isResponse);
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
    whenFinished(LinkPreviewUtil::fetchLPMetadata(url, m_linkPreviewLimits), this,
                 [this, noteId, url](const std::optional<LinkPreviewUtil::LPResult> &result) {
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
                         printConsoleLine(QStringLiteral("Error saving link preview metadata: ")
                                          + saved.error().description());
                 });
}

QString ChattingInputViewModel::storedName(qsizetype index, const QString &filename)
{
    return QString::number(index) + QLatin1Char('-') + AttachmentFileStore::sanitizeComponent(filename);
}
