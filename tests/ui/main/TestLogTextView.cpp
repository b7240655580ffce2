#include "ui/main/LogTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

namespace {

using Starts = QList<qsizetype>;

// "[10:00:00] line <n> …" lines, every seventh one long enough to wrap.
QString logLines(int count)
{
    QString text;
    for (int n = 0; n < count; ++n) {
        text += QStringLiteral("[10:00:00] line %1 of captured output").arg(n);
        if (n % 7 == 3)
            text += QStringLiteral(" that goes on and on").repeated(12);
        text += QLatin1Char('\n');
    }
    return text;
}

struct ShownLog {
    LogTextView view;
    explicit ShownLog(const QString &text, QSize size = QSize(500, 300), bool barAsNeeded = false)
    {
        view.resize(size);
        // The same width for a log of one line as for a long one.
        if (!barAsNeeded)
            view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view.setText(text, LogTextView::lineStarts(text));
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            qFatal("the view was never shown");
    }
    QImage painted() { return view.viewport()->grab().toImage(); }
    QPoint startOf(int line)
    {
        const QRect rect = view.lineRect(line);
        return QPoint(rect.left(), rect.top() + 2);
    }
};

void sendMouse(QWidget *target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void drag(QWidget *target, QPoint from, QPoint to)
{
    sendMouse(target, QEvent::MouseButtonPress, from, Qt::LeftButton);
    sendMouse(target, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    sendMouse(target, QEvent::MouseMove, to, Qt::LeftButton);
    sendMouse(target, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// The start of each line of `text` as the view counts them.
qsizetype startOfLine(const QString &text, int line)
{
    return LogTextView::lineStarts(text).at(line);
}

bool hasColour(const QImage &image, const QRect &band, QColor colour)
{
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

} // namespace

class TestLogTextView : public QObject
{
    Q_OBJECT

private slots:
    // Lines start after each break; a line too long to lay out at once is cut
    // into pieces, never between the two halves of a character.
    void indexesLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Starts>("starts");
        const qsizetype most = LogTextView::maxLineChars;
        QTest::newRow("empty") << QString() << Starts{};
        QTest::newRow("ends with a break") << QStringLiteral("ab\nc\n") << Starts{0, 3};
        QTest::newRow("ends without one") << QStringLiteral("ab\nc") << Starts{0, 3};
        QTest::newRow("empty lines") << QStringLiteral("\n\nx") << Starts{0, 1, 2};
        QTest::newRow("a long line") << QString(2 * most + 10, QLatin1Char('x')) + QStringLiteral("\ny")
                                     << Starts{0, most, 2 * most, 2 * most + 11};
        QTest::newRow("exactly the longest")
            << QString(most - 1, QLatin1Char('x')) + QStringLiteral("\ny") << Starts{0, most};
        // "x" and then pairs: the cut at `most` would part the last pair.
        QTest::newRow("a long line of pairs")
            << QStringLiteral("x") + QString::fromUtf8("\xf0\x9f\x98\x80").repeated(most)
            << Starts{0, most - 1, 2 * most - 1};
    }

    void indexesLines()
    {
        QFETCH(QString, text);
        QFETCH(Starts, starts);
        QCOMPARE(LogTextView::lineStarts(text), starts);
    }

    // The text is painted from its first line, each line where the view says it
    // is, looking as the same line alone would; a line too wide wraps.
    void paintsTheLinesOnScreenFromTheTop_data()
    {
        QTest::addColumn<int>("scrollTo");
        QTest::newRow("top") << -1;
        QTest::newRow("middle") << 40;
        QTest::newRow("end") << 1000;
    }

    void paintsTheLinesOnScreenFromTheTop()
    {
        QFETCH(int, scrollTo);
        const QString text = logLines(100);
        ShownLog log(text);
        log.view.clearFocus();
        QCOMPARE(log.view.firstVisibleLine(), 0);
        if (scrollTo >= 0)
            log.view.verticalScrollBar()->setValue(scrollTo);
        const int first = log.view.firstVisibleLine();
        QCOMPARE(first, scrollTo < 0 ? 0 : std::min(scrollTo, log.view.verticalScrollBar()->maximum()));
        const QImage painted = log.painted();
        const int last = log.view.lastWholeLine();
        QVERIFY(last > first + 3);
        for (int line = first; line <= last; ++line) {
            const qsizetype start = startOfLine(text, line);
            const QString alone = text.mid(start, text.indexOf(QLatin1Char('\n'), start) - start);
            ShownLog single(alone);
            single.view.clearFocus();
            const QRect there = log.view.lineRect(line);
            const QRect here = single.view.lineRect(0);
            QCOMPARE(there.size(), here.size());
            QVERIFY2(painted.copy(there) == single.painted().copy(here), qPrintable(alone));
            QCOMPARE(here.height() > single.view.fontMetrics().lineSpacing(), line % 7 == 3);
        }
    }

    // At the end of the scroll bar, and after Ctrl+End, the last line shows
    // whole at the bottom, however tall the lines before it.
    void theLastLineCanBeReached_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("height");
        QTest::newRow("short lines") << QStringLiteral("line\n").repeated(300) << 300;
        QTest::newRow("wrapped lines") << logLines(300) << 300;
        QTest::newRow("a wrapped last line") << logLines(300) + QStringLiteral("end ").repeated(200) << 300;
        QTest::newRow("few lines") << QStringLiteral("one\ntwo\n") << 300;
    }

    void theLastLineCanBeReached()
    {
        QFETCH(QString, text);
        QFETCH(int, height);
        ShownLog log(text, QSize(500, height));
        const int last = int(log.view.lineCount()) - 1;
        QScrollBar *bar = log.view.verticalScrollBar();
        bar->setValue(bar->maximum());
        QCOMPARE(log.view.lastWholeLine(), last);
        QVERIFY(log.view.lineRect(last).bottom() < log.view.viewport()->height());
        // One line further up, the last would not show whole.
        if (bar->maximum() > 0) {
            bar->setValue(bar->maximum() - 1);
            QVERIFY(log.view.lastWholeLine() < last);
        }
        bar->setValue(0);
        log.view.setFocus();
        QTest::keyClick(&log.view, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(log.view.lastWholeLine(), last);
    }

    // The scroll bar shows when the lines are taller than the view, counting
    // the rows they wrap to, and not before.
    void theScrollBarShowsWhenTheLinesDoNotFit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shown");
        QTest::newRow("a few lines") << logLines(3) << false;
        QTest::newRow("many lines") << logLines(100) << true;
        QTest::newRow("a few lines that wrap") << QStringLiteral("a line that wraps over and over ").repeated(60) << true;
        QTest::newRow("empty") << QString() << false;
    }

    void theScrollBarShowsWhenTheLinesDoNotFit()
    {
        QFETCH(QString, text);
        QFETCH(bool, shown);
        ShownLog log(text, QSize(500, 300), true);
        QTRY_COMPARE(log.view.verticalScrollBar()->isVisible(), shown);
        const int last = int(log.view.lineCount()) - 1;
        log.view.verticalScrollBar()->setValue(log.view.verticalScrollBar()->maximum());
        if (last >= 0) {
            QCOMPARE(log.view.lastWholeLine(), last);
            QVERIFY(log.view.lineRect(last).right() < log.view.viewport()->width());
        }
    }

    // Dragging over lines selects them, shown in the highlight; Ctrl+C copies
    // exactly that, Ctrl+A with Ctrl+C the whole text.
    void aDragSelectsWhatCopyTakes()
    {
        const QString text = logLines(40);
        ShownLog log(text);
        QWidget *viewport = log.view.viewport();
        const QColor highlight = log.view.palette().color(QPalette::Active, QPalette::Highlight);
        QVERIFY(!hasColour(log.painted(), viewport->rect(), highlight));

        drag(viewport, log.startOf(2), log.startOf(5));
        const QString lines = text.mid(startOfLine(text, 2), startOfLine(text, 5) - startOfLine(text, 2));
        QCOMPARE(log.view.selectedText(), lines);
        QTest::keyClick(&log.view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), lines);

        const QImage painted = log.painted();
        for (int line = 0; line <= 6; ++line)
            QVERIFY2(hasColour(painted, log.view.lineRect(line), highlight) == (line >= 2 && line <= 4),
                     qPrintable(QString::number(line)));

        QTest::keyClick(&log.view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&log.view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
    }

    // Shift with the arrow keys selects from where the text was clicked.
    void theKeyboardSelects()
    {
        const QString text = QStringLiteral("first line\nsecond line\nthird line\n");
        ShownLog log(text);
        QWidget *viewport = log.view.viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, log.startOf(1));
        QTest::keyClick(&log.view, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(log.view.selectedText(), QStringLiteral("second line\n"));
        QTest::keyClick(&log.view, Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(log.view.selectedText(), QStringLiteral("second line\nthird line"));
        QTest::keyClick(&log.view, Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(log.view.selectedText(), QStringLiteral("second line\nthird lin"));
        QTest::keyClick(&log.view, Qt::Key_Right);
        QCOMPARE(log.view.selectedText(), QString());
    }

    // Moving past the last line shown scrolls by just as much; Ctrl+Home goes
    // back to the top.
    void theViewFollowsTheKeyboard()
    {
        const QString text = logLines(100);
        ShownLog log(text);
        QTest::mouseClick(log.view.viewport(), Qt::LeftButton, Qt::NoModifier, log.startOf(0));
        const int lastShown = log.view.lastWholeLine();
        const qsizetype below = startOfLine(text, lastShown + 1);
        for (int row = 0; row < 100 && log.view.selectedText().size() < below; ++row)
            QTest::keyClick(&log.view, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(log.view.selectedText(), text.left(below));
        QVERIFY(log.view.firstVisibleLine() > 0);
        QCOMPARE(log.view.lastWholeLine(), lastShown + 1);
        QTest::keyClick(&log.view, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(log.view.firstVisibleLine(), 0);
        QCOMPARE(log.view.selectedText(), QString());
    }

    // Dragging past the bottom edge scrolls on and selects what comes into view.
    void aDragPastTheEdgeScrolls()
    {
        const QString text = logLines(200);
        ShownLog log(text);
        QWidget *viewport = log.view.viewport();
        sendMouse(viewport, QEvent::MouseButtonPress, log.startOf(0), Qt::LeftButton);
        sendMouse(viewport, QEvent::MouseMove, QPoint(10, viewport->height() + 20), Qt::LeftButton);
        QTRY_VERIFY(log.view.firstVisibleLine() >= 3);
        sendMouse(viewport, QEvent::MouseButtonRelease, QPoint(10, viewport->height() + 20), Qt::NoButton);
        const int stoppedAt = log.view.firstVisibleLine();
        QVERIFY(log.view.selectedText().size() >= startOfLine(text, log.view.lastWholeLine()));
        QTest::qWait(200);
        QCOMPARE(log.view.firstVisibleLine(), stoppedAt);
    }

    // Typing, pasting, cutting and deleting leave the text as it is; moving
    // about an empty log finds nothing to move to.
    void typingChangesNothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("a log") << logLines(10);
        QTest::newRow("an empty log") << QString();
    }

    void typingChangesNothing()
    {
        QFETCH(QString, text);
        ShownLog log(text);
        log.view.setFocus();
        QTest::mouseClick(log.view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        QTest::mouseDClick(log.view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        QTest::keyClick(&log.view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(&log.view, QStringLiteral("typed"));
        for (const int key : {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Return, Qt::Key_Down, Qt::Key_PageDown,
                              Qt::Key_Up, Qt::Key_End, Qt::Key_Left, Qt::Key_Right})
            QTest::keyClick(&log.view, Qt::Key(key), Qt::ShiftModifier);
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
        QTest::keyClick(&log.view, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(&log.view, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(log.view.text(), text);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("pasted"));
    }
};

QTEST_MAIN(TestLogTextView)
#include "TestLogTextView.moc"
