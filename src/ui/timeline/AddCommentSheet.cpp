#include "ui/timeline/AddCommentSheet.h"

#include "ui/common/SheetStyle.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString addHeadingText = QStringLiteral("Add Comment");
const QString editHeadingText = QStringLiteral("Edit Comment");
const QString commentLabelText = QStringLiteral("Comment");
const QString commentPlaceholder = QStringLiteral("Enter your comment");
const QString cancelText = QStringLiteral("Cancel");
const QString saveText = QStringLiteral("Save");

} // namespace

AddCommentSheet::AddCommentSheet(const std::optional<Note> &, const std::optional<Comment> &existingComment,
                                 OnSave onSave, QWidget *parent)
    : QDialog(parent)
    , m_onSave(std::move(onSave))
    , m_heading(new QLabel(existingComment ? editHeadingText : addHeadingText, this))
    , m_commentLabel(new QLabel(commentLabelText, this))
    , m_commentField(new QLineEdit(this))
    , m_cancelButton(new QPushButton(cancelText, this))
    , m_saveButton(new QPushButton(saveText, this))
{
    setObjectName(QStringLiteral("addCommentSheet"));
    setWindowTitle(m_heading->text());
    setWindowModality(Qt::WindowModal);

    m_commentField->setObjectName(QStringLiteral("commentField"));
    m_commentField->setAccessibleName(commentLabelText);
    m_commentField->setPlaceholderText(commentPlaceholder);
    m_commentField->setText(existingComment ? existingComment->content : QString());
    buildLayout();
    bindViewModel();
    refreshSaveButton();
}

bool AddCommentSheet::canSave() const
{
    return !m_commentField->text().trimmed().isEmpty();
}

void AddCommentSheet::save()
{
    const QString text = m_commentField->text().trimmed();
    if (text.isEmpty())
        return;
    if (m_onSave)
        m_onSave(text);
    accept();
}

void AddCommentSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_commentField->setFocus(Qt::OtherFocusReason);
}

void AddCommentSheet::buildLayout()
{
    SheetStyle::styleField(m_commentField);
    QVBoxLayout *layout = SheetStyle::sheetLayout(this, m_heading);
    SheetStyle::addField(layout, m_commentLabel, m_commentField);
    layout->addStretch(1);
    SheetStyle::addButtons(layout, this, m_cancelButton, m_saveButton, [this] { save(); });

    setMinimumWidth(360 + 48);
    resize(420, 250 + 48);
}

void AddCommentSheet::bindViewModel()
{
    connect(m_commentField, &QLineEdit::textChanged, this, &AddCommentSheet::refreshSaveButton);
    connect(m_commentField, &QLineEdit::returnPressed, this, &AddCommentSheet::save);
}

void AddCommentSheet::refreshSaveButton()
{
    m_saveButton->setEnabled(canSave());
}
