#include "ui/main/MainWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>
#include <utility>

namespace {
const QString titleText = QStringLiteral("Quillovane");
}

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main-window"));
    setWindowTitle(titleText);
    setAccessibleName(titleText);
    auto *placeholder = new QLabel(titleText, this);
    placeholder->setObjectName(QStringLiteral("placeholder"));
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
    setMinimumSize(600, 400);
    resize(initialSize(QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry().size()
                                                        : QSize()));
}

QSize MainWindow::initialSize(const QSize &screenArea)
{
    // Most of the screen, so the timeline shows a good run of notes, with the
    // desktop still visible around it.
    if (!screenArea.isValid())
        return {1000, 700};
    return QSize(std::max(600, screenArea.width() * 3 / 4), std::max(400, screenArea.height() * 7 / 8))
        .boundedTo(screenArea.expandedTo(QSize(600, 400)));
}

void MainWindow::setContent(QWidget *content)
{
    setCentralWidget(content);
    if (m_held)
        content->hide();
}

void MainWindow::holdContent()
{
    m_held = true;
    if (QWidget *content = centralWidget())
        content->hide();
}

void MainWindow::showContent()
{
    if (!std::exchange(m_held, false))
        return;
    if (QWidget *content = centralWidget())
        content->show();
    if (isVisible())
        announceContent();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (event->spontaneous())
        return;
    if (m_held) {
        // Polished while the window waits, rather than when it is let go.
        if (QWidget *content = centralWidget())
            content->ensurePolished();
        return;
    }
    announceContent();
}

void MainWindow::announceContent()
{
    if (!std::exchange(m_shown, true))
        emit contentShown();
}
