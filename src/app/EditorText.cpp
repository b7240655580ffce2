#include "app/EditorText.h"

#include <QPlainTextEdit>
#include <QTextDocument>

namespace {

constexpr QChar blockBreak = QChar::ParagraphSeparator;

// The characters the editor's document turns into a block break; frame marks
// included, as a plain-text document has no frames to keep them in.
bool breaksBlock(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator || c == QChar(0xfdd0)
        || c == QChar(0xfdd1);
}

QString withLineFeeds(QString raw)
{
    raw.replace(blockBreak, QLatin1Char('\n'));
    return raw;
}

// Walks the text given to the editor and the editor's raw text side by side: each
// character of the raw text stands for one character of the given text, or for the
// one or two characters of a line end.
class Walk
{
public:
    Walk(const QString &text, const QString &shown)
        : m_text(text)
        , m_shown(shown)
    {
    }

    // Moves on to position `to` of the raw text; false where the two texts part.
    bool advanceTo(qsizetype to)
    {
        for (; m_shownAt < to; ++m_shownAt) {
            if (m_textAt >= m_text.size())
                return false;
            const QChar c = m_shown.at(m_shownAt);
            if (c == m_text.at(m_textAt)) {
                ++m_textAt;
            } else if (c == blockBreak && breaksBlock(m_text.at(m_textAt))) {
                // One break for a carriage return and the line feed after it.
                const bool crLf = m_text.at(m_textAt) == QLatin1Char('\r') && m_textAt + 1 < m_text.size()
                    && m_text.at(m_textAt + 1) == QLatin1Char('\n');
                m_textAt += crLf ? 2 : 1;
            } else {
                return false;
            }
        }
        return true;
    }

    qsizetype textPosition() const { return m_textAt; }

private:
    const QString &m_text;
    const QString &m_shown;
    qsizetype m_textAt = 0;
    qsizetype m_shownAt = 0;
};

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
    if (!m_matched) {
        text = withLineFeeds(shown);
    } else {
        // Only the span between the first and the last changed character is new.
        const qsizetype common = qMin(shown.size(), m_shown.size());
        qsizetype prefix = 0;
        while (prefix < common && shown.at(prefix) == m_shown.at(prefix))
            ++prefix;
        qsizetype suffix = 0;
        while (suffix < common - prefix && shown.at(shown.size() - 1 - suffix) == m_shown.at(m_shown.size() - 1 - suffix))
            ++suffix;
        Walk walk(m_text, m_shown);
        walk.advanceTo(prefix);
        const qsizetype keptBefore = walk.textPosition();
        walk.advanceTo(m_shown.size() - suffix);
        text = m_text.left(keptBefore) + withLineFeeds(shown.mid(prefix, shown.size() - prefix - suffix))
            + m_text.mid(walk.textPosition());
    }
    remember(text, shown);
    return text;
}

void EditorText::remember(const QString &text, const QString &shown)
{
    m_text = text;
    m_shown = shown;
    Walk walk(m_text, m_shown);
    m_matched = walk.advanceTo(m_shown.size()) && walk.textPosition() == m_text.size();
}
