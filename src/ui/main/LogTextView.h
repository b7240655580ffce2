#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QList>
#include <QString>

#include <memory>
#include <unordered_map>

class QTextLayout;

// A read-only text of many megabytes whose lines are wrapped to the width, laid
// out and painted only where they are on screen, from an index of where each
// line starts that is built off the GUI thread (lineStarts). A text editor would
// lay out every line it takes in, a frame's time or more for each slice of a
// long log. The text can be selected with the mouse and the keyboard and copied.
//
// The scroll bar counts lines, as a plain-text editor's does: a wrapped line
// scrolls as one.
class LogTextView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit LogTextView(QWidget *parent = nullptr);
    ~LogTextView() override;

    // Where each line of `text` starts, after a line break or, within a line
    // longer than maxLineChars, after that many characters: a line is laid out
    // whole whenever any of it is shown. Cheap enough per megabyte for a worker
    // thread, not for the GUI thread.
    static QList<qsizetype> lineStarts(QStringView text);
    // The view scrolls by these lines, so none may be taller than the view at
    // its smallest: a thousand characters wrap to some thirteen rows there. A
    // longer line shows a short row where it is cut.
    static constexpr qsizetype maxLineChars = 1000;

    // Shows `text`, whose lineStarts are `starts`, from its first line, with
    // nothing selected.
    void setText(const QString &text, const QList<qsizetype> &starts);
    QString text() const { return m_text; }

    qsizetype lineCount() const { return m_starts.size(); }
    // The index of the line at the top, and of the last one that shows whole.
    int firstVisibleLine() const;
    int lastWholeLine();
    // Where line `line` is drawn, in viewport coordinates; empty when it is not
    // on screen.
    QRect lineRect(int line);

    QString selectedText() const;
    void selectAll();
    void copy() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    qsizetype lineStart(int line) const { return m_starts.at(line); }
    // The end of a line's text, before its line break.
    qsizetype lineEnd(int line) const;
    int lineAt(qsizetype offset) const;
    struct LaidLine;
    const QTextLayout &layout(int line);
    int lineHeight(int line);
    int textWidth() const;
    void forgetLayouts();
    void updateScrollRange();
    // The top line from which `line` is the last one that shows whole.
    int topLineEndingWith(int line);
    qsizetype offsetAt(QPoint point);
    void moveCursor(qsizetype position, bool keepAnchor);
    qsizetype positionAfterKey(QKeyEvent *event, bool *handled);
    qsizetype verticalStep(qsizetype position, int visualLines);
    void ensureVisible(qsizetype position);
    void dragTo(QPoint point);

    QString m_text;
    QList<qsizetype> m_starts;
    qsizetype m_anchor = 0;
    qsizetype m_position = 0;
    bool m_dragging = false;
    QPoint m_dragPoint;
    QBasicTimer m_dragScroll;
    // Layouts of the lines painted lately, at the current font and m_laidWidth.
    int m_laidWidth = 0;
    std::unordered_map<int, std::unique_ptr<LaidLine>> m_layouts;
};
