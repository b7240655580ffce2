#include "ui/main/LogTextView.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

const char *const copyText = "Copy";
const char *const selectAllText = "Select All";
// Between the text and the view's edges, as a plain-text editor keeps it.
constexpr int margin = 4;
// How often a drag past the top or bottom edge scrolls on by a line.
constexpr int dragScrollMs = 50;
// Layouts kept of lines no longer painted: enough for a few screens.
constexpr std::size_t keptLayouts = 512;

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

struct LogTextView::LaidLine {
    QTextLayout layout;
    int height = 0;
};

LogTextView::LogTextView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar narrows the lines, which only makes them taller: once it is
    // needed it stays needed, so it cannot come and go.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setCursor(Qt::IBeamCursor);
    verticalScrollBar()->setSingleStep(1);
}

LogTextView::~LogTextView() = default;

QList<qsizetype> LogTextView::lineStarts(QStringView text)
{
    QList<qsizetype> starts;
    starts.reserve(text.size() / 48 + 1);
    qsizetype lineBreak = -1;
    for (qsizetype start = 0; start < text.size();) {
        starts.append(start);
        if (lineBreak < start) {
            lineBreak = text.indexOf(QLatin1Char('\n'), start);
            if (lineBreak < 0)
                lineBreak = text.size();
        }
        qsizetype next = lineBreak + 1;
        if (next - start > maxLineChars) {
            next = start + maxLineChars;
            if (text.at(next - 1).isHighSurrogate())
                --next;
        }
        start = next;
    }
    return starts;
}

void LogTextView::setText(const QString &text, const QList<qsizetype> &starts)
{
    m_text = text;
    m_starts = starts;
    m_anchor = 0;
    m_position = 0;
    forgetLayouts();
    updateScrollRange();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

qsizetype LogTextView::lineEnd(int line) const
{
    qsizetype end = line + 1 < m_starts.size() ? m_starts.at(line + 1) : m_text.size();
    if (end > lineStart(line) && m_text.at(end - 1) == QLatin1Char('\n'))
        --end;
    return end;
}

int LogTextView::lineAt(qsizetype offset) const
{
    const auto after = std::upper_bound(m_starts.cbegin(), m_starts.cend(), offset);
    return std::max(0, int(after - m_starts.cbegin()) - 1);
}

int LogTextView::textWidth() const
{
    return std::max(1, viewport()->width() - 2 * margin);
}

const QTextLayout &LogTextView::layout(int line)
{
    if (m_laidWidth != textWidth()) {
        m_layouts.clear();
        m_laidWidth = textWidth();
    }
    if (const auto found = m_layouts.find(line); found != m_layouts.end())
        return found->second->layout;
    if (m_layouts.size() >= keptLayouts)
        m_layouts.clear();
    auto laid = std::make_unique<LaidLine>();
    QTextLayout &layout = laid->layout;
    layout.setText(m_text.mid(lineStart(line), lineEnd(line) - lineStart(line)));
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(textWidth());
        row.setPosition(QPointF(0, y));
        y += row.height();
    }
    layout.endLayout();
    laid->height = std::max(int(std::ceil(y)), fontMetrics().lineSpacing());
    return m_layouts.emplace(line, std::move(laid)).first->second->layout;
}

int LogTextView::lineHeight(int line)
{
    layout(line);
    return m_layouts.at(line)->height;
}

void LogTextView::forgetLayouts()
{
    m_layouts.clear();
}

int LogTextView::topLineEndingWith(int line)
{
    const int room = viewport()->height() - 2 * margin;
    int top = line;
    int used = lineHeight(line);
    while (top > 0) {
        const int above = lineHeight(top - 1);
        if (used + above > room)
            break;
        used += above;
        --top;
    }
    return top;
}

void LogTextView::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    const int last = int(m_starts.size()) - 1;
    bar->setRange(0, last < 0 ? 0 : topLineEndingWith(last));
    bar->setPageStep(std::max(1, (viewport()->height() - 2 * margin) / fontMetrics().lineSpacing()));
}

int LogTextView::firstVisibleLine() const
{
    return verticalScrollBar()->value();
}

int LogTextView::lastWholeLine()
{
    const int first = firstVisibleLine();
    int last = first;
    int y = margin + (m_starts.isEmpty() ? 0 : lineHeight(first));
    while (last + 1 < m_starts.size()) {
        const int next = lineHeight(last + 1);
        if (y + next > viewport()->height() - margin)
            break;
        y += next;
        ++last;
    }
    return last;
}

QRect LogTextView::lineRect(int line)
{
    int y = margin;
    for (int i = firstVisibleLine(); i < m_starts.size() && y < viewport()->height(); ++i) {
        const int height = lineHeight(i);
        if (i == line)
            return QRect(margin, y, textWidth(), height);
        y += height;
    }
    return {};
}

QString LogTextView::selectedText() const
{
    const qsizetype from = std::min(m_anchor, m_position);
    return m_text.mid(from, std::max(m_anchor, m_position) - from);
}

void LogTextView::selectAll()
{
    m_anchor = 0;
    m_position = m_text.size();
    viewport()->update();
}

void LogTextView::copy() const
{
    if (m_anchor != m_position)
        QGuiApplication::clipboard()->setText(selectedText());
}

void LogTextView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const qsizetype from = std::min(m_anchor, m_position);
    const qsizetype to = std::max(m_anchor, m_position);
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    const int caretLine = hasFocus() && !m_starts.isEmpty() ? lineAt(m_position) : -1;
    int y = margin;
    for (int i = firstVisibleLine(); i < m_starts.size() && y < viewport()->height(); ++i) {
        const qsizetype start = lineStart(i);
        QList<QTextLayout::FormatRange> ranges;
        const qsizetype selectedFrom = std::max(from, start);
        const qsizetype selectedTo = std::min(to, lineEnd(i));
        if (selectedFrom < selectedTo)
            ranges.append({int(selectedFrom - start), int(selectedTo - selectedFrom), selected});
        const int height = lineHeight(i);
        const QTextLayout &laid = layout(i);
        laid.draw(&painter, QPointF(margin, y), ranges);
        if (i == caretLine)
            laid.drawCursor(&painter, QPointF(margin, y), int(m_position - start));
        y += height;
    }
}

bool LogTextView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Resize)
        updateScrollRange();
    return QAbstractScrollArea::viewportEvent(event);
}

void LogTextView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        forgetLayouts();
        updateScrollRange();
    }
}

void LogTextView::scrollContentsBy(int, int)
{
    viewport()->update();
}

qsizetype LogTextView::offsetAt(QPoint point)
{
    if (m_starts.isEmpty())
        return 0;
    int line = firstVisibleLine();
    int y = margin;
    for (;;) {
        const int height = lineHeight(line);
        if (point.y() < y + height || line + 1 >= m_starts.size() || y + height >= viewport()->height())
            break;
        y += height;
        ++line;
    }
    const QTextLayout &laid = layout(line);
    const qreal inLine = point.y() - y;
    for (int row = 0; row < laid.lineCount(); ++row) {
        const QTextLine text = laid.lineAt(row);
        if (inLine < text.y() + text.height() || row + 1 == laid.lineCount())
            return lineStart(line) + text.xToCursor(point.x() - margin);
    }
    return lineStart(line);
}

void LogTextView::moveCursor(qsizetype position, bool keepAnchor)
{
    m_position = std::clamp<qsizetype>(position, 0, m_text.size());
    if (!keepAnchor)
        m_anchor = m_position;
    viewport()->update();
}

// The position `visualLines` wrapped rows up (negative) or down from
// `position`, at the same distance from the left edge.
qsizetype LogTextView::verticalStep(qsizetype position, int visualLines)
{
    if (m_starts.isEmpty())
        return position;
    int line = lineAt(position);
    const QTextLayout &start = layout(line);
    const int inLine = int(position - lineStart(line));
    const QTextLine current = start.lineForTextPosition(inLine);
    if (!current.isValid())
        return position;
    const qreal x = current.cursorToX(inLine);
    int row = current.lineNumber() + visualLines;
    while (row < 0) {
        if (line == 0)
            return 0;
        --line;
        row += layout(line).lineCount();
    }
    while (row >= layout(line).lineCount()) {
        if (line + 1 >= m_starts.size())
            return m_text.size();
        row -= layout(line).lineCount();
        ++line;
    }
    return lineStart(line) + layout(line).lineAt(row).xToCursor(x);
}

qsizetype LogTextView::positionAfterKey(QKeyEvent *event, bool *handled)
{
    *handled = true;
    const qsizetype at = m_position;
    const int page = verticalScrollBar()->pageStep();
    if (event->matches(QKeySequence::MoveToNextChar) || event->matches(QKeySequence::SelectNextChar))
        return at < m_text.size() && m_text.at(at).isHighSurrogate() ? at + 2 : at + 1;
    if (event->matches(QKeySequence::MoveToPreviousChar) || event->matches(QKeySequence::SelectPreviousChar))
        return at > 1 && m_text.at(at - 1).isLowSurrogate() ? at - 2 : at - 1;
    if (event->matches(QKeySequence::MoveToNextLine) || event->matches(QKeySequence::SelectNextLine))
        return verticalStep(at, 1);
    if (event->matches(QKeySequence::MoveToPreviousLine) || event->matches(QKeySequence::SelectPreviousLine))
        return verticalStep(at, -1);
    if (event->matches(QKeySequence::MoveToNextPage) || event->matches(QKeySequence::SelectNextPage))
        return verticalStep(at, page);
    if (event->matches(QKeySequence::MoveToPreviousPage) || event->matches(QKeySequence::SelectPreviousPage))
        return verticalStep(at, -page);
    if (event->matches(QKeySequence::MoveToStartOfDocument) || event->matches(QKeySequence::SelectStartOfDocument))
        return 0;
    if (event->matches(QKeySequence::MoveToEndOfDocument) || event->matches(QKeySequence::SelectEndOfDocument))
        return m_text.size();
    const bool toStart = event->matches(QKeySequence::MoveToStartOfLine)
        || event->matches(QKeySequence::SelectStartOfLine);
    const bool toEnd = event->matches(QKeySequence::MoveToEndOfLine) || event->matches(QKeySequence::SelectEndOfLine);
    if ((toStart || toEnd) && !m_starts.isEmpty()) {
        const int line = lineAt(at);
        const QTextLayout &laid = layout(line);
        const QTextLine row = laid.lineForTextPosition(int(at - lineStart(line)));
        if (!row.isValid())
            return at;
        if (toStart)
            return lineStart(line) + row.textStart();
        // Before the blank a wrapped row ends in, which starts the next row.
        const bool lastRow = row.lineNumber() + 1 == laid.lineCount();
        return lineStart(line) + row.textStart() + row.textLength() - (lastRow ? 0 : 1);
    }
    *handled = false;
    return at;
}

void LogTextView::ensureVisible(qsizetype position)
{
    if (m_starts.isEmpty())
        return;
    const int line = lineAt(position);
    QScrollBar *bar = verticalScrollBar();
    if (line < firstVisibleLine())
        bar->setValue(line);
    else if (line > lastWholeLine())
        bar->setValue(topLineEndingWith(line));
}

void LogTextView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    bool handled = false;
    const qsizetype position = positionAfterKey(event, &handled);
    if (!handled) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    moveCursor(position, event->modifiers().testFlag(Qt::ShiftModifier));
    ensureVisible(m_position);
}

void LogTextView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    moveCursor(offsetAt(event->position().toPoint()), event->modifiers().testFlag(Qt::ShiftModifier));
    m_dragging = true;
    m_dragPoint = event->position().toPoint();
}

void LogTextView::dragTo(QPoint point)
{
    moveCursor(offsetAt(point), true);
}

void LogTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    m_dragPoint = event->position().toPoint();
    dragTo(m_dragPoint);
    const bool outside = m_dragPoint.y() < 0 || m_dragPoint.y() >= viewport()->height();
    if (outside && !m_dragScroll.isActive())
        m_dragScroll.start(dragScrollMs, this);
    else if (!outside)
        m_dragScroll.stop();
}

void LogTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_dragging)
        return;
    m_dragging = false;
    m_dragScroll.stop();
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (m_anchor != m_position && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void LogTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_text.isEmpty())
        return;
    const qsizetype at = std::min(offsetAt(event->position().toPoint()), m_text.size() - 1);
    qsizetype from = at;
    qsizetype to = at + 1;
    if (isWordChar(m_text.at(at))) {
        while (from > 0 && isWordChar(m_text.at(from - 1)))
            --from;
        while (to < m_text.size() && isWordChar(m_text.at(to)))
            ++to;
    }
    m_anchor = from;
    moveCursor(to, true);
}

void LogTextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copyAction = menu.addAction(QString::fromUtf8(copyText), this, &LogTextView::copy);
    copyAction->setObjectName(QStringLiteral("copyAction"));
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(m_anchor != m_position);
    QAction *selectAllAction = menu.addAction(QString::fromUtf8(selectAllText), this, &LogTextView::selectAll);
    selectAllAction->setObjectName(QStringLiteral("selectAllAction"));
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    selectAllAction->setEnabled(!m_text.isEmpty());
    menu.exec(event->globalPos());
}

void LogTextView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_dragScroll.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->value() + (m_dragPoint.y() < 0 ? -1 : 1));
    dragTo(m_dragPoint);
}

void LogTextView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void LogTextView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}
