#include "ui/timeline/EditMessageSheet.h"

#include "ui/common/SheetStyle.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString headingText = QStringLiteral("Edit Message");
const QString eventTitleLabelText = QStringLiteral("Event Title (Optional)");
const QString eventTitlePlaceholder = QStringLiteral("Enter event title");
const QString messageLabelText = QStringLiteral("Message");
const QString cancelText = QStringLiteral("Cancel");
const QString saveText = QStringLiteral("Save");

std::optional<QString> trimmedOrNone(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

EditMessageSheet::EditMessageSheet(const Note &note, OnSave onSave, QWidget *parent)
    : QDialog(parent)
    , m_isEvent(note.isEvent())
    , m_onSave(std::move(onSave))
    , m_openedContent(note.content)
    , m_openedEventTitle(note.eventTitle)
    , m_draftContent(note.content)
    , m_heading(new QLabel(headingText, this))
    , m_messageLabel(new QLabel(messageLabelText, this))
    , m_messageEditor(new QPlainTextEdit(this))
    , m_editorText(m_messageEditor)
    , m_cancelButton(new QPushButton(cancelText, this))
    , m_saveButton(new QPushButton(saveText, this))
{
    setObjectName(QStringLiteral("editMessageSheet"));
    setWindowTitle(headingText);
    setWindowModality(Qt::WindowModal);

    if (m_isEvent) {
        m_eventTitleLabel = new QLabel(eventTitleLabelText, this);
        m_eventTitleField = new QLineEdit(this);
        m_eventTitleField->setObjectName(QStringLiteral("eventTitleField"));
        m_eventTitleField->setAccessibleName(eventTitleLabelText);
        m_eventTitleField->setPlaceholderText(eventTitlePlaceholder);
        m_eventTitleField->setText(note.eventTitle.value_or(QString()));
    }
    m_messageEditor->setObjectName(QStringLiteral("messageEditor"));
    m_messageEditor->setAccessibleName(messageLabelText);
    m_editorText.setText(note.content);
    // The checklist is edited as text, markers and all.
    m_messageEditor->setTabChangesFocus(true);
    buildLayout();
    bindViewModel();
    refreshSaveButton();
}

bool EditMessageSheet::canSave() const
{
    return !m_draftContent.trimmed().isEmpty();
}

void EditMessageSheet::save()
{
    if (!canSave())
        return;
    // What the person left as it was is handed back as it was: not cleaned, so
    // not written, and a tick or a reply that landed meanwhile stays.
    const QString content = m_draftContent == m_openedContent ? m_openedContent : m_draftContent.trimmed();
    std::optional<QString> title = m_openedEventTitle;
    if (m_eventTitleField && m_eventTitleField->text() != m_openedEventTitle.value_or(QString()))
        title = trimmedOrNone(m_eventTitleField->text());
    if (m_onSave)
        m_onSave(content, title);
    accept();
}

void EditMessageSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The caret starts in the message, never in the title.
    m_messageEditor->setFocus(Qt::OtherFocusReason);
}

void EditMessageSheet::buildLayout()
{
    SheetStyle::styleField(m_messageEditor);
    m_messageEditor->setMinimumHeight(200);
    QVBoxLayout *layout = SheetStyle::sheetLayout(this, m_heading);
    if (m_eventTitleField) {
        SheetStyle::styleField(m_eventTitleField);
        SheetStyle::addField(layout, m_eventTitleLabel, m_eventTitleField);
    }
    SheetStyle::addField(layout, m_messageLabel, m_messageEditor, 1);
    SheetStyle::addButtons(layout, this, m_cancelButton, m_saveButton, [this] { save(); });

    setMinimumWidth(360 + 48);
    resize(460, m_eventTitleField ? 500 + 48 : 420 + 48);
}

void EditMessageSheet::bindViewModel()
{
    connect(m_messageEditor, &QPlainTextEdit::textChanged, this, [this] {
        m_draftContent = m_editorText.text();
        refreshSaveButton();
    });
}

void EditMessageSheet::refreshSaveButton()
{
    m_saveButton->setEnabled(canSave());
}
