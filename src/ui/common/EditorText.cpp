#include "ui/common/EditorText.h"

#include <QPlainTextEdit>
#include <QTextDocument>

namespace {

constexpr QChar blockBreak = QChar::ParagraphSeparator;

// The characters the editor's document turns into a block break; frame marks
// included, as a plain-text document has no frames to keep them in.
bool breaksBlock(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator
        || c == QChar(0xfdd0) || c == QChar(0xfdd1);
}

QString withLineFeeds(QString raw)
{
    raw.replace(blockBreak, QLatin1Char('\n'));
    return raw;
}

// Where each character of the editor's raw text came from in the text given to it;
// empty when the raw text is not that text with its line ends made block breaks.
QList<qsizetype> matchPositions(const QString &text, const QString &shown)
{
    QList<qsizetype> at;
    at.reserve(shown.size() + 1);
    qsizetype i = 0;
    for (const QChar c : shown) {
        if (i >= text.size())
            return {};
        at.append(i);
        if (c == text.at(i)) {
            ++i;
        } else if (c == blockBreak && breaksBlock(text.at(i))) {
            // One break for a carriage return and the line feed after it.
            const bool crLf = text.at(i) == QLatin1Char('\r') && i + 1 < text.size()
                && text.at(i + 1) == QLatin1Char('\n');
            i += crLf ? 2 : 1;
        } else {
            return {};
        }
    }
    if (i != text.size())
        return {};
    at.append(i);
    return at;
}

} // namespace

EditorText::EditorText(QPlainTextEdit *editor)
    : m_editor(editor)
{
    remember(QString(), m_editor->document()->toRawText());
}

void EditorText::setText(const QString &text)
{
    m_editor->setPlainText(text);
    remember(text, m_editor->document()->toRawText());
}

QString EditorText::text()
{
    const QString shown = m_editor->document()->toRawText();
    if (shown == m_shown)
        return m_text;
    QString text;
    if (m_textAt.isEmpty()) {
        text = withLineFeeds(shown);
    } else {
        // Only the span between the first and the last changed character is new.
        const qsizetype common = qMin(shown.size(), m_shown.size());
        qsizetype prefix = 0;
        while (prefix < common && shown.at(prefix) == m_shown.at(prefix))
            ++prefix;
        qsizetype suffix = 0;
        while (suffix < common - prefix
               && shown.at(shown.size() - 1 - suffix) == m_shown.at(m_shown.size() - 1 - suffix))
            ++suffix;
        text = m_text.left(m_textAt.at(prefix))
            + withLineFeeds(shown.mid(prefix, shown.size() - prefix - suffix))
            + m_text.mid(m_textAt.at(m_shown.size() - suffix));
    }
    remember(text, shown);
    return text;
}

void EditorText::remember(const QString &text, const QString &shown)
{
    m_text = text;
    m_shown = shown;
    m_textAt = matchPositions(text, shown);
}
