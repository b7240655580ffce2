#pragma once

#include "model/Comment.h"
#include "model/Note.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// Writes a new comment on a note, or rewrites an existing one. The sheet changes
// nothing itself: Save (the button, Ctrl+Return or Return in the field) hands the
// trimmed text to the callback and closes; a blank text is refused and the sheet
// stays open; Cancel closes without calling it.
class AddCommentSheet : public QDialog
{
    Q_OBJECT

public:
    using OnSave = std::function<void(const QString &text)>;

    AddCommentSheet(const std::optional<Note> &note, const std::optional<Comment> &existingComment, OnSave onSave,
                    QWidget *parent = nullptr);

    bool canSave() const;

public slots:
    void save();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    void bindViewModel();
    void refreshSaveButton();

    OnSave m_onSave;
    QLabel *const m_heading;
    QLabel *const m_commentLabel;
    QLineEdit *const m_commentField;
    QPushButton *const m_cancelButton;
    QPushButton *const m_saveButton;
};
