#include "ui/main/MainWindow.h"

#include <QLabel>
#include <QShowEvent>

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
    resize(1000, 700);
    setMinimumSize(600, 400);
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
