#include "notes/NoteSender.h"

#include "model/ConsoleLine.h"
#include "model/Store.h"
#include "model/TurnBudget.h"
#include "model/WhenFinished.h"
#include "notes/ContentViewModel.h"
#include "notes/LinkPreviewHelpers.h"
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

NoteSender::SendStepObserver &sendStepObserver()
{
    static NoteSender::SendStepObserver observer;
    return observer;
}

void tell(NoteSender::SendStep step)
{
    if (const auto &observer = sendStepObserver())
        observer(step);
}

} // namespace

NoteSender::NoteSender(Store &store, ContentViewModel &contentViewModel, PromptCommandRunner &promptCommandRunner,
                       QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_contentViewModel(contentViewModel)
    , m_promptCommandRunner(promptCommandRunner)
{
}

NoteSender::~NoteSender()
{
    // A send whose files are still being written would otherwise finish
    // unseen, its files left aside and, when kept only in this run, lost.
    if (!m_sendsInFlight.isEmpty() || !m_previewsToSave.isEmpty())
        stop();
}

void NoteSender::setSendStepObserver(SendStepObserver observer)
{
    sendStepObserver() = std::move(observer);
}

NoteSender::SendPlan NoteSender::planSend(const QString &messageText, const std::optional<Category> &category,
                                          bool isEvent, const QDateTime &timestamp) const
{
    SendPlan plan;
    plan.categoryId = idOf(category);
    plan.timestamp = timestamp;
    const QString text = messageText.trimmed();
    if (const auto command = m_promptCommandRunner.parsePromptCommand(messageText)) {
        plan.textNote = m_promptCommandRunner.commandNote(command->prompt, command->text, category, timestamp);
        plan.commandText = command->text;
    } else if (!text.isEmpty()) {
        const auto [note, link] = textNote(text, category, timestamp, isEvent, std::nullopt, false);
        plan.textNote = note;
        plan.link = link;
    }
    return plan;
}

NoteSender::Outcome NoteSender::send(const Request &request, Replies replies)
{
    SendPlan plan = planSend(request.text, request.category, request.isEvent, request.timestamp);
    plan.items = request.items;
    plan.paths = request.paths;
    qint64 bytes = 0;
    for (const SelectedMediaItem &item : std::as_const(request.items))
        bytes += item.fullData.size() + (item.previewData ? item.previewData->size() : 0);

    // The files go to disk before the notes are saved, so that the one
    // transaction of the send can name them. A few small files are written at
    // once; larger ones, and files still to read, on the work queue, and the
    // send is saved when they are written.
    if (request.paths.isEmpty() && bytes <= writtenAtOnce) {
        const std::atomic<bool> never = false;
        const PreparedSend prepared = prepareSend(plan, never);
        return finishSend(prepared.send) ? Outcome::saved : Outcome::notSaved;
    }
    auto flight = std::make_shared<SendInFlight>();
    flight->readsFiles = !request.paths.isEmpty();
    flight->sentText = request.text;
    flight->sentItems = request.items;
    flight->replies = std::move(replies);
    tell(SendStep::recording);
    if (const auto recordId = recordSend(request, plan)) {
        flight->kept = SendInFlight::Kept::recorded;
        flight->recordId = *recordId;
    }
    startSend(plan, flight);
    return Outcome::underway;
}

std::optional<QUuid> NoteSender::recordSend(const Request &request, const SendPlan &plan)
{
    // Recorded by the files its items were read from, so the next start can
    // read them again; an item made in memory names none, and a send holding
    // one is kept by this run only.
    PendingSend record;
    record.sentAt = plan.timestamp;
    record.text = request.text;
    record.categoryId = plan.categoryId;
    record.isEvent = request.isEvent;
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

void NoteSender::resume()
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
        flight->kept = SendInFlight::Kept::recorded;
        flight->origin = SendInFlight::Origin::resumed;
        flight->recordId = record.id;
        flight->readsFiles = !record.paths.isEmpty();
        flight->sentText = record.text;
        startSend(plan, flight);
    }
}

void NoteSender::startSend(const SendPlan &plan, const std::shared_ptr<SendInFlight> &flight)
{
    flight->prepared = QtConcurrent::run(NoteWorkQueue::pool(),
                                         [plan, stop = flight->stop] { return prepareSend(plan, *stop); });
    m_sendsInFlight.append(flight);
    whenFinished(flight->prepared, this, [this, flight](const QFuture<PreparedSend> &) { completeSend(flight); });
}

void NoteSender::finish()
{
    savePreviews(true);
    // Copied: each completion takes its send out of the list.
    const QList<std::shared_ptr<SendInFlight>> flights = m_sendsInFlight;
    for (const std::shared_ptr<SendInFlight> &flight : flights) {
        if (flight->kept == SendInFlight::Kept::recorded && !flight->prepared.isFinished())
            continue;
        flight->prepared.waitForFinished();
        completeSend(flight);
    }
}

void NoteSender::stop()
{
    m_phase = Phase::ending;
    savePreviews(true);
    // A recorded send is whole in its record; reading and writing a large
    // file again at the next start is better than holding up the end.
    for (const std::shared_ptr<SendInFlight> &flight : std::as_const(m_sendsInFlight)) {
        if (flight->kept == SendInFlight::Kept::recorded)
            *flight->stop = true;
    }
    const QList<std::shared_ptr<SendInFlight>> flights = m_sendsInFlight;
    for (const std::shared_ptr<SendInFlight> &flight : flights) {
        flight->prepared.waitForFinished();
        completeSend(flight);
    }
}

void NoteSender::completeSend(const std::shared_ptr<SendInFlight> &flight)
{
    if (!m_sendsInFlight.removeOne(flight))
        return;
    if (flight->prepared.resultCount() == 0)
        return;
    PreparedSend prepared = flight->prepared.result();
    const Completion completion = complete(*flight, prepared);
    // Told also when nothing could be saved: the composer waits for the files' end.
    if (completion != Completion::leftToNextStart && flight->replies.leftOut && m_phase == Phase::running)
        flight->replies.leftOut(prepared.failures);
}

NoteSender::Completion NoteSender::complete(SendInFlight &flight, PreparedSend &prepared)
{
    // Stopped at the end of the process: its record stays for the next start.
    if (prepared.state == PreparedSend::State::stopped) {
        prepared.send.staging.discard();
        return Completion::leftToNextStart;
    }
    const std::optional<QUuid> recordId = flight.kept == SendInFlight::Kept::recorded
        ? std::optional<QUuid>(flight.recordId)
        : std::nullopt;
    const bool canGiveBack = flight.origin == SendInFlight::Origin::sent && m_phase == Phase::running
        && flight.replies.giveBack;
    const auto givenBack = [&] {
        if (!canGiveBack || !flight.replies.giveBack(flight.sentText, flight.sentItems))
            return false;
        if (recordId)
            forgetRecord(*recordId);
        return true;
    };
    // The picked files could not be read, none of them: the text goes back
    // into the composer, as when nothing was picked; when something else was
    // typed there meanwhile, it is saved as a note of its own.
    if (flight.readsFiles && prepared.itemCount == 0 && givenBack()) {
        prepared.send.staging.discard();
        return Completion::givenBack;
    }
    if (finishSend(prepared.send, recordId))
        return Completion::saved;
    // Nothing was saved. The composer takes the message back when it is free;
    // otherwise the record keeps it for the next start.
    return givenBack() ? Completion::givenBack : Completion::notSaved;
}

void NoteSender::forgetRecord(const QUuid &recordId)
{
    if (const auto removed = m_store.write([&](StoreTransaction &tx) { tx.removePendingSend(recordId); }); !removed)
        printConsoleLine(QStringLiteral("Error recording the send: ") + removed.error().description());
}

NoteSender::PreparedSend NoteSender::prepareSend(const SendPlan &plan, const std::atomic<bool> &stop)
{
    PreparedSend prepared;
    QList<SelectedMediaItem> items = plan.items;
    if (!plan.paths.isEmpty()) {
        tell(SendStep::reading);
        const SelectedMediaItem::ReadResult read = SelectedMediaItem::readFiles(plan.paths,
                                                                                [&stop] { return stop.load(); });
        if (stop) {
            prepared.state = PreparedSend::State::stopped;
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
    if (!stageFiles(send, stop))
        prepared.state = PreparedSend::State::stopped;
    return prepared;
}
bool NoteSender::stageFiles(Send &send, const std::atomic<bool> &stop)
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

bool NoteSender::finishSend(const Send &send, const std::optional<QUuid> &recordId)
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
        m_promptCommandRunner.startReply(last, *send.commandText);
    return true;
}

std::pair<Note, std::optional<QUrl>> NoteSender::textNote(const QString &content, const std::optional<Category> &category,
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
    return {note, link};
}

std::optional<Note> NoteSender::createTextNote(const QString &content, const std::optional<Category> &category,
                                               const QDateTime &timestamp, bool isEvent,
                                               const std::optional<QUuid> &promptId, bool isResponse)
{
    const auto [note, link] = textNote(content, category, timestamp, isEvent, promptId, isResponse);
    if (const auto saved = m_contentViewModel.insertNewNote(note); !saved) {
        printConsoleLine(QStringLiteral("Error saving text note: ") + saved.error().description());
        return std::nullopt;
    }
    if (link)
        fetchLinkPreview(note.id, *link);
    return note;
}

void NoteSender::fetchLinkPreview(const QUuid &noteId, const QUrl &url)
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

void NoteSender::savePreviews(bool all)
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
    QList<NoteLinkPreview> previews;
    previews.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const ArrivedPreview &arrived = m_previewsToSave.at(i);
        NoteLinkPreview preview;
        preview.noteId = arrived.noteId;
        preview.url = arrived.url.toString();
        if (arrived.result) {
            preview.title = arrived.result->title;
            preview.imageData = arrived.result->imageData;
        }
        previews.append(preview);
    }
    m_previewsToSave.remove(0, count);
    if (!m_previewsToSave.isEmpty())
        m_previewSaver.ask();
    if (const auto saved = m_contentViewModel.saveLinkPreviews(previews); !saved)
        printConsoleLine(QStringLiteral("Error saving link preview metadata: ") + saved.error().description());
    m_previewSaveNs = std::max<qint64>(clock.nsecsElapsed() / count, 1);
}

QString NoteSender::storedName(qsizetype index, const QString &filename)
{
    return QString::number(index) + QLatin1Char('-') + AttachmentFileStore::sanitizeComponent(filename);
}
