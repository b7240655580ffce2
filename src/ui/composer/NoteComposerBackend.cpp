#include "ui/composer/NoteComposerBackend.h"

#include "notes/ChattingInputViewModel.h"
#include "notes/ContentViewModel.h"
#include "notes/SelectedMediaItem.h"

namespace {

const QString notePlaceholder = QStringLiteral("/ for AI prompts or Type a note...");
const QString eventPlaceholder = QStringLiteral("Create an event...");
const QString promptPicked = QStringLiteral("Note view - prompt title ");

} // namespace

NoteComposerBackend::NoteComposerBackend(ContentViewModel &contentViewModel, ChattingInputViewModel &inputViewModel,
                                         QObject *parent)
    : ComposerBackend(parent)
    , m_contentViewModel(contentViewModel)
    , m_inputViewModel(inputViewModel)
{
    connect(&m_inputViewModel, &ChattingInputViewModel::messageTextChanged, this, [this] {
        emit textChanged();
        emit canSendChanged();
    });
    connect(&m_inputViewModel, &ChattingInputViewModel::selectedMediaItemsChanged, this,
            &ComposerBackend::canSendChanged);
    connect(&m_inputViewModel, &ChattingInputViewModel::selectedInputModeChanged, this,
            &ComposerBackend::inputModeChanged);
    connect(&m_contentViewModel, &ContentViewModel::selectedCategoryChanged, this,
            [this] { m_inputViewModel.loadInputMode(); });
}

QString NoteComposerBackend::text() const
{
    return m_inputViewModel.messageText();
}

void NoteComposerBackend::setText(const QString &text)
{
    m_inputViewModel.setMessageText(text);
}

bool NoteComposerBackend::canSend() const
{
    // Blanks count: an editor holding only spaces can be "sent" (and is then refused).
    return !m_inputViewModel.messageText().isEmpty() || !m_inputViewModel.selectedMediaItems().isEmpty();
}

void NoteComposerBackend::send()
{
    m_inputViewModel.sendMessage(m_contentViewModel.selectedCategory(), false);
}

QString NoteComposerBackend::placeholder() const
{
    return inputMode() == InputMode::event ? eventPlaceholder : notePlaceholder;
}

QString NoteComposerBackend::promptPickedLine() const
{
    return promptPicked;
}

InputMode NoteComposerBackend::inputMode() const
{
    return m_inputViewModel.selectedInputMode();
}

// Only the person's choice is stored: the mode also changes when a category is
// opened or a screen forces its own, and neither goes through here.
void NoteComposerBackend::setInputMode(InputMode mode)
{
    m_inputViewModel.setSelectedInputMode(mode);
    m_inputViewModel.saveInputMode(mode);
}

void NoteComposerBackend::aboutToAttach()
{
    m_inputViewModel.setMediaSourceType(ChattingInputViewModel::MediaSourceType::photoLibrary);
    m_inputViewModel.setShowMediaOptions(false);
}

void NoteComposerBackend::sendFiles(const QStringList &paths, FilesLeftOut leftOut)
{
    m_inputViewModel.sendFiles(paths, m_contentViewModel.selectedCategory(), false, std::move(leftOut));
}
