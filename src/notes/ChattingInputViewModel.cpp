#include "notes/ChattingInputViewModel.h"

#include "model/WhenFinished.h"
#include "model/ConsoleLine.h"

#include "ai/AIPromptViewModel.h"
#include "ai/PromptMenuViewModel.h"
#include "model/Store.h"
#include "model/TurnBudget.h"
#include "notes/ContentViewModel.h"
#include "notes/InputModeSettings.h"
#include "notes/LinkPreviewHelpers.h"
#include "notes/LinkPreviewUtil.h"
#include "notes/NoteWorkQueue.h"
#include "notes/PromptCommandRunner.h"

#include <QElapsedTimer>
#include <QtConcurrent>

#include <algorithm>

namespace {

std::optional<QUuid> idOf(const std::optional<Category> &category)
{
    return category ? std::optional<QUuid>(category->id) : std::nullopt;
}

// An image or file note: no text of its own, attachments follow once written.
Note attachmentNote(Note::NoteType type, const std::optional<QUuid> &categoryId, const QDateTime &timestamp)
{
    return Note(QString(), timestamp, std::nullopt, std::nullopt, categoryId, type);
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

ChattingInputViewModel::SendPlan ChattingInputViewModel::planSend(const QString &messageText,
                                                                  const std::optional<Category> &category, bool isEvent,
                                                                  const QDateTime &timestamp) const
{
    SendPlan plan;
    plan.categoryId = idOf(category);
    plan.timestamp = timestamp;
    const QString text = messageText.trimmed();
    if (const auto command = m_promptCommandRunner->parsePromptCommand(messageText)) {
        plan.textNote = m_promptCommandRunner->commandNote(command->prompt, command->text, category, timestamp);
        plan.commandText = command->text;
    } else if (!text.isEmpty()) {
        const auto [note, link] = textNote(text, category, timestamp, isEvent, std::nullopt, false);
        plan.textNote = note;
        plan.link = link;
    }
    return plan;
}

void ChattingInputViewModel::sendMessage(const std::optional<Category> &category, bool forceNote)
{
    const QString text = m_messageText.trimmed();
    if (text.isEmpty() && m_selectedMediaItems.isEmpty())
        return;

    SendPlan plan = planSend(m_messageText, category, isEventMode(forceNote), noteTimeNow());
    plan.items = m_selectedMediaItems;
    qint64 bytes = 0;
    for (const SelectedMediaItem &item : std::as_const(m_selectedMediaItems))
        bytes += item.fullData.size() + (item.previewData ? item.previewData->size() : 0);

    // The files go to disk before the notes are saved, so that the one
    // transaction of the send can name them. A few small files are written at
    // once; larger ones on the work queue, and the send is saved when they are
    // written.
    if (bytes <= writtenAtOnce) {
        const std::atomic<bool> never = false;
        PreparedSend prepared = prepareSend(plan, never);
        if (finishSend(prepared.send))
            clearComposer();
        return;
    }
    auto flight = std::make_shared<SendInFlight>();
    flight->fromComposer = true;
    flight->sentText = m_messageText;
    flight->sentItems = m_selectedMediaItems;
    flight->recordId = recordSend(plan, isEventMode(forceNote));
    clearComposer();
    startSend(plan, flight);
}

std::optional<QUuid> ChattingInputViewModel::recordSend(const SendPlan &plan, bool isEvent)
{
    // Recorded by the files its items were read from, so the next start can
    // read them again; an item made in memory names none, and a send holding
    // one is kept by this run only.
    PendingSend record;
    record.sentAt = plan.timestamp;
    record.text = m_messageText;
    record.categoryId = plan.categoryId;
    record.isEvent = isEvent;
    for (const SelectedMediaItem &item : plan.items) {
        if (item.sourcePath.isEmpty())
            return std::nullopt;
        record.paths << item.sourcePath;
    }
    record.paths << plan.paths;
    // One transaction, before anything else happens: from here on the send
    // outlives the process. Should the store refuse it, the send still goes
    // ahead, kept by this run only.
    if (const auto saved = m_store.insert(record); !saved) {
        printConsoleLine(QStringLiteral("Error recording the send: ") + saved.error().description());
        return std::nullopt;
    }
    return record.id;
}

void ChattingInputViewModel::sendFiles(const QStringList &paths, const std::optional<Category> &category,
                                       bool forceNote, FilesLeftOut leftOut)
{
    SendPlan plan = planSend(m_messageText, category, isEventMode(forceNote), noteTimeNow());
    plan.items = m_selectedMediaItems;
    plan.paths = paths;
    auto flight = std::make_shared<SendInFlight>();
    flight->fromComposer = true;
    flight->withFiles = true;
    flight->sentText = m_messageText;
    flight->sentItems = m_selectedMediaItems;
    flight->leftOut = std::move(leftOut);
    flight->recordId = recordSend(plan, isEventMode(forceNote));
    clearComposer();
    startSend(plan, flight);
}

void ChattingInputViewModel::resumePendingSends()
{
    const auto records = m_store.fetchPendingSends();
    if (!records) {
        printConsoleLine(QStringLiteral("Error reading unfinished sends: ") + records.error().description());
        return;
    }
    if (records->isEmpty())
        return;
    std::optional<QList<Category>> categories;
    for (const PendingSend &record : *records) {
        std::optional<Category> category;
        if (record.categoryId) {
            if (!categories)
                categories = m_store.fetchCategories().value_or(QList<Category>());
            for (const Category &c : std::as_const(*categories)) {
                if (c.id == *record.categoryId)
                    category = c;
            }
        }
        SendPlan plan = planSend(record.text, category, record.isEvent, record.sentAt);
        plan.paths = record.paths;
        // A category deleted meanwhile: the notes are kept without one.
        plan.categoryId = idOf(category);
        auto flight = std::make_shared<SendInFlight>();
        flight->recordId = record.id;
        flight->sentText = record.text;
        startSend(plan, flight);
    }
}

void ChattingInputViewModel::startSend(const SendPlan &plan, const std::shared_ptr<SendInFlight> &flight)
{
    flight->prepared = QtConcurrent::run(NoteWorkQueue::pool(),
                                         [plan, stop = flight->stop] { return prepareSend(plan, *stop); });
    m_sendsInFlight.append(flight);
    whenFinished(flight->prepared, this, [this, flight](const QFuture<PreparedSend> &) { completeSend(flight); });
}

void ChattingInputViewModel::finishSendsInFlight()
{
    savePreviews(true);
    // Copied: each completion takes its send out of the list.
    const QList<std::shared_ptr<SendInFlight>> flights = m_sendsInFlight;
    for (const std::shared_ptr<SendInFlight> &flight : flights) {
        if (flight->recordId && !flight->prepared.isFinished())
            continue;
        flight->prepared.waitForFinished();
        completeSend(flight);
    }
}

void ChattingInputViewModel::stopSendsInFlight()
{
    m_ending = true;
    savePreviews(true);
    // A recorded send is whole in its record; reading and writing a large
    // file again at the next start is better than holding up the end.
    for (const std::shared_ptr<SendInFlight> &flight : std::as_const(m_sendsInFlight)) {
        if (flight->recordId)
            *flight->stop = true;
    }
    const QList<std::shared_ptr<SendInFlight>> flights = m_sendsInFlight;
    for (const std::shared_ptr<SendInFlight> &flight : flights) {
        flight->prepared.waitForFinished();
        completeSend(flight);
    }
}

void ChattingInputViewModel::completeSend(const std::shared_ptr<SendInFlight> &flight)
{
    if (!m_sendsInFlight.removeOne(flight))
        return;
    if (flight->prepared.resultCount() == 0)
        return;
    PreparedSend prepared = flight->prepared.result();
    // Stopped at the end of the process: its record stays for the next start.
    if (prepared.stopped) {
        prepared.send.staging.discard();
        return;
    }
    const auto reportLeftOut = [&] {
        if (flight->leftOut && !m_ending)
            flight->leftOut(prepared.failures);
    };
    // The dialog's files could not be read, none of them: the text goes back
    // into the composer, as when nothing was picked.
    const bool giveBack = flight->fromComposer && !m_ending && m_messageText.isEmpty() && m_selectedMediaItems.isEmpty();
    if (flight->withFiles && prepared.itemCount == 0 && giveBack) {
        prepared.send.staging.discard();
        if (flight->recordId)
            forgetRecord(*flight->recordId);
        setMessageText(flight->sentText);
        reportLeftOut();
        return;
    }
    if (finishSend(prepared.send, flight->recordId)) {
        reportLeftOut();
        return;
    }
    // Nothing was saved. The composer takes the message back when it is free;
    // otherwise the record keeps it for the next start.
    if (giveBack) {
        if (flight->recordId)
            forgetRecord(*flight->recordId);
        setMessageText(flight->sentText);
        setSelectedMediaItems(flight->sentItems);
    }
    reportLeftOut();
}

void ChattingInputViewModel::forgetRecord(const QUuid &recordId)
{
    if (const auto removed = m_store.write([&](StoreTransaction &tx) { tx.removePendingSend(recordId); }); !removed)
        printConsoleLine(QStringLiteral("Error recording the send: ") + removed.error().description());
}

namespace {
ChattingInputViewModel::SendStepObserver &sendStepObserver()
{
    static ChattingInputViewModel::SendStepObserver observer;
    return observer;
}

void tell(ChattingInputViewModel::SendStep step)
{
    if (const auto &observer = sendStepObserver())
        observer(step);
}
} // namespace

void ChattingInputViewModel::setSendStepObserver(SendStepObserver observer)
{
    sendStepObserver() = std::move(observer);
}

ChattingInputViewModel::PreparedSend ChattingInputViewModel::prepareSend(const SendPlan &plan,
                                                                         const std::atomic<bool> &stop)
{
    PreparedSend prepared;
    QList<SelectedMediaItem> items = plan.items;
    if (!plan.paths.isEmpty()) {
        tell(SendStep::reading);
        const SelectedMediaItem::ReadResult read = SelectedMediaItem::readFiles(plan.paths,
                                                                                [&stop] { return stop.load(); });
        if (stop) {
            prepared.stopped = true;
            return prepared;
        }
        items << read.items;
        prepared.failures = read.failures;
    }
    prepared.itemCount = items.size();

    Send &send = prepared.send;
    for (const SelectedMediaItem &item : std::as_const(items))
        (item.kind == SelectedMediaItem::Kind::image ? send.images : send.files).append(item);
    // Attachments sent with a command are kept as notes, as with any other text.
    if (!send.images.isEmpty())
        send.notes << attachmentNote(Note::NoteType::image, plan.categoryId, plan.timestamp);
    for (qsizetype i = 0; i < send.files.size(); ++i)
        send.notes << attachmentNote(Note::NoteType::file, plan.categoryId, plan.timestamp);
    if (plan.textNote)
        send.notes << *plan.textNote;
    send.link = plan.link;
    send.commandText = plan.commandText;
    if (!send.images.isEmpty() || !send.files.isEmpty())
        tell(SendStep::staging);
    prepared.stopped = !stageFiles(send, stop);
    return prepared;
}

bool ChattingInputViewModel::stageFiles(Send &send, const std::atomic<bool> &stop)
{
    qsizetype next = 0;
    if (!send.images.isEmpty()) {
        Note &note = send.notes[next++];
        const QString folder = note.attachmentFolder();
        for (qsizetype i = 0; i < send.images.size(); ++i) {
            if (stop)
                return false;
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
        if (stop)
            return false;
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
    return true;
}

bool ChattingInputViewModel::finishSend(const Send &send, const std::optional<QUuid> &recordId)
{
    if (send.notes.isEmpty()) {
        send.staging.discard();
        if (recordId)
            forgetRecord(*recordId);
        return true;
    }
    tell(SendStep::committing);
    qsizetype failedAt = 0;
    const auto saved = m_contentViewModel.insertNewNotes(
        send.notes, [&] { send.staging.commit(); }, &failedAt,
        [&recordId](StoreTransaction &tx) {
            if (recordId)
                tx.removePendingSend(*recordId);
        });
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
    tell(SendStep::shown);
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

void ChattingInputViewModel::fetchLinkPreview(const QUuid &noteId, const QUrl &url)
{
    whenFinished(LinkPreviewHelpers::fetch(url, m_linkPreviewLimits), this,
                 [this, noteId, url](const std::optional<LinkPreviewUtil::LPResult> &result) {
                     // Previews of many links tend to come back together; saved one by
                     // one, each in a transaction of its own, they held the window for as
                     // long as they took together.
                     m_previewsToSave.append({noteId, url, result});
                     m_previewSaver.ask();
                 });
}

void ChattingInputViewModel::savePreviews(bool all)
{
    if (m_previewsToSave.isEmpty())
        return;
    // As many as the turn has time for, at what a preview cost in the slice
    // before; at least one, so that every slice moves on.
    const qsizetype count = all
        ? m_previewsToSave.size()
        : std::clamp<qsizetype>(TurnBudget::leftNs() / m_previewSaveNs, 1, m_previewsToSave.size());
    QElapsedTimer clock;
    clock.start();
    QList<ContentViewModel::NotePatch> patches;
    patches.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const ArrivedPreview &arrived = m_previewsToSave.at(i);
        LinkPreviewMetadata metadata;
        if (arrived.result) {
            metadata.title = arrived.result->title;
            metadata.imageData = arrived.result->imageData;
        }
        // Only the preview fields: the note may have been edited meanwhile, and
        // a note deleted meanwhile stays deleted.
        patches.append({arrived.noteId, [url = arrived.url, metadata](Note &note) {
                            note.linkURL = url.toString();
                            note.linkTitle = metadata.title;
                            note.linkDescription = std::nullopt;
                            note.linkImageURL = metadata.imageURL ? std::optional<QString>(metadata.imageURL->toString())
                                                                  : std::nullopt;
                            note.linkImageData = metadata.imageData;
                        }});
    }
    m_previewsToSave.remove(0, count);
    if (!m_previewsToSave.isEmpty())
        m_previewSaver.ask();
    if (const auto saved = m_contentViewModel.patchNotes(patches); !saved)
        printConsoleLine(QStringLiteral("Error saving link preview metadata: ") + saved.error().description());
    m_previewSaveNs = std::max<qint64>(clock.nsecsElapsed() / count, 1);
}

QString ChattingInputViewModel::storedName(qsizetype index, const QString &filename)
{
    return QString::number(index) + QLatin1Char('-') + AttachmentFileStore::sanitizeComponent(filename);
}
