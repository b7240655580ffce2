#include "ui/common/FocusedTextInput.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

bool FocusedTextInput::insertTextAtFirstResponder(const QString &text)
{
    QWidget *focused = QApplication::focusWidget();
    if (!focused || !focused->isEnabled())
        return false;
    if (auto *line = qobject_cast<QLineEdit *>(focused)) {
        if (line->isReadOnly())
            return false;
        line->insert(text);
        return true;
    }
    if (auto *rich = qobject_cast<QTextEdit *>(focused)) {
        if (rich->isReadOnly())
            return false;
        rich->insertPlainText(text);
        return true;
    }
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focused)) {
        if (plain->isReadOnly())
            return false;
        plain->insertPlainText(text);
        return true;
    }
    return false;
}
