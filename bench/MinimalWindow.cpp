// The least a Qt Widgets window of this look costs to put its first frame on
// the screen: Fusion, the light palette's window and base colours, the
// screens' style sheet, the desktop's fonts and one label of text, at the size
// the main window opens in. The launch benchmark starts it beside the
// application, so that both are timed on the same desktop at the same moment.
// It links Qt Widgets alone.

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QMainWindow>
#include <QPalette>
#include <QScreen>
#include <QStyleFactory>

#include <algorithm>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The colours the benchmark recognises as a frame drawn.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, QColor(0xf5, 0xf5, 0xf7));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::WindowText, QColor(0x1d, 0x1d, 0x1f));
    QApplication::setPalette(palette);
    QFile sheet(QStringLiteral(":/style/look.qss"));
    if (sheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(sheet.readAll()));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quillovane"));
    auto *label = new QLabel(QStringLiteral("Quillovane"), &window);
    QFont title = label->font();
    title.setPointSizeF(title.pointSizeF() * 1.25);
    title.setWeight(QFont::DemiBold);
    label->setFont(title);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    // The main window's opening size: most of the screen.
    const QSize area = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry().size()
                                                        : QSize(1333, 800);
    window.resize(std::max(600, area.width() * 3 / 4), std::max(400, area.height() * 7 / 8));
    window.show();
    return QApplication::exec();
}
