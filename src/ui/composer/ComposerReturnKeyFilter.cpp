#include "ui/composer/ComposerReturnKeyFilter.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

ComposerReturnKeyFilter::ComposerReturnKeyFilter(QWidget *editor)
    : QObject(editor)
    , m_editor(editor)
{
    editor->installEventFilter(this);
}

bool ComposerReturnKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_editor)
        return false;
    switch (event->type()) {
    case QEvent::InputMethod: {
        // A pre-edit string means the input method is composing; its Return
        // commits the composition, not the message.
        const auto *input = static_cast<QInputMethodEvent *>(event);
        m_composing = !input->preeditString().isEmpty();
        return false;
    }
    case QEvent::FocusOut:
        m_composing = false;
        return false;
    case QEvent::KeyPress:
        return handleKey(static_cast<QKeyEvent *>(event));
    default:
        return false;
    }
}

bool ComposerReturnKeyFilter::handleKey(QKeyEvent *key)
{
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    if (!m_editor || !m_editor->hasFocus() || !m_editor->isActiveWindow())
        return false;
    if (m_promptMenuOpen || m_composing)
        return false;
    const Qt::KeyboardModifiers modifiers = key->modifiers();
    if (modifiers & Qt::MetaModifier)
        return false;
    if (modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier)) {
        // Qt's editors insert nothing for Ctrl or Alt with Return, and a line
        // separator rather than a line feed for Shift: all three become one line feed.
        insertLineBreak();
        return true;
    }
    emit returnPressed();
    return true;
}

void ComposerReturnKeyFilter::insertLineBreak()
{
    if (auto *plain = qobject_cast<QPlainTextEdit *>(m_editor.data())) {
        if (!plain->isReadOnly())
            plain->insertPlainText(QStringLiteral("\n"));
    } else if (auto *rich = qobject_cast<QTextEdit *>(m_editor.data())) {
        if (!rich->isReadOnly())
            rich->insertPlainText(QStringLiteral("\n"));
    }
}
