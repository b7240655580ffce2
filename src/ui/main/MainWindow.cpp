#include "ui/main/MainWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>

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
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown && !event->spontaneous()) {
        m_shown = true;
        emit contentShown();
    }
}
