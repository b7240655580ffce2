#include "notes/ChattingInputViewModel.h"

#include "ai/PromptMenuViewModel.h"
#include "model/ConsoleLine.h"
#include "model/Store.h"
#include "notes/ContentViewModel.h"
#include "notes/InputModeSettings.h"
#include "notes/PromptCommandRunner.h"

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
    , m_sender(std::make_unique<NoteSender>(store, contentViewModel, *m_promptCommandRunner))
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

void ChattingInputViewModel::sendMessage(const std::optional<Category> &category, bool forceNote)
{
    const QString text = m_messageText.trimmed();
    if (text.isEmpty() && m_selectedMediaItems.isEmpty())
        return;
    const NoteSender::Request request{.text = m_messageText,
                                      .items = m_selectedMediaItems,
                                      .paths = {},
                                      .category = category,
                                      .isEvent = isEventMode(forceNote),
                                      .timestamp = noteTimeNow()};
    if (m_sender->send(request, {giveBack(), {}}) != NoteSender::Outcome::notSaved)
        clearComposer();
}

void ChattingInputViewModel::sendFiles(const QStringList &paths, const std::optional<Category> &category,
                                       bool forceNote, FilesLeftOut leftOut)
{
    const NoteSender::Request request{.text = m_messageText,
                                      .items = m_selectedMediaItems,
                                      .paths = paths,
                                      .category = category,
                                      .isEvent = isEventMode(forceNote),
                                      .timestamp = noteTimeNow()};
    m_sender->send(request, {giveBack(), std::move(leftOut)});
    clearComposer();
}

NoteSender::GiveBack ChattingInputViewModel::giveBack()
{
    // Only into an empty composer: what was typed since is not overwritten.
    return [this](const QString &text, const QList<SelectedMediaItem> &items) {
        if (!m_messageText.isEmpty() || !m_selectedMediaItems.isEmpty())
            return false;
        setMessageText(text);
        setSelectedMediaItems(items);
        return true;
    };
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

void ChattingInputViewModel::clearComposer()
{
    setMessageText(QString());
    setSelectedMediaItems({});
    if (m_promptMenuViewModel)
        m_promptMenuViewModel->hidePromptMenu();
}
