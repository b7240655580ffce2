#pragma once

#include "model/Note.h"
#include "app/EditorText.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// Rewrites the text of one note and, for a checklist note, its optional title. The
// sheet edits copies and changes nothing itself: Save hands the cleaned texts to the
// callback (content trimmed, never empty; title trimmed, absent when empty) and
// closes; Cancel closes without calling it. A field the person did not edit goes
// back exactly as the sheet opened on it, so that the callback can tell it apart
// and leave it unwritten.
class EditMessageSheet : public QDialog
{
    Q_OBJECT

public:
    using OnSave = std::function<void(const QString &content, const std::optional<QString> &eventTitle)>;

    EditMessageSheet(const Note &note, OnSave onSave, QWidget *parent = nullptr);

    bool canSave() const;

public slots:
    void save();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    void bindViewModel();
    void refreshSaveButton();

    bool m_isEvent;
    OnSave m_onSave;
    QString m_openedContent;
    std::optional<QString> m_openedEventTitle;
    QString m_draftContent;
    QLabel *const m_heading;
    QLabel *m_eventTitleLabel = nullptr;
    QLineEdit *m_eventTitleField = nullptr;
    QLabel *const m_messageLabel;
    QPlainTextEdit *const m_messageEditor;
    EditorText m_editorText;
    QPushButton *const m_cancelButton;
    QPushButton *const m_saveButton;
};
