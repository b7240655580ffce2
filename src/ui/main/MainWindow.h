#pragma once

#include <QMainWindow>

// The one main window, "Quillovane". Its content is set by whoever builds the
// screens; until then it shows a plain placeholder.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);

    // The size the window opens at on a screen whose free area is `screenArea`.
    static QSize initialSize(const QSize &screenArea);

    // Takes ownership of `content`, replacing what was shown.
    void setContent(QWidget *content);
    QWidget *content() const { return centralWidget(); }

signals:
    // The content appeared on screen for the first time.
    void contentShown();

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_shown = false;
};
