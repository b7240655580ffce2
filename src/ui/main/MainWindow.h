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

    // Until showContent(), the window shows only its own frame and ground:
    // what the content would show is not yet known to be sound. The content
    // is made ready meanwhile, so that it shows at once when let go.
    void holdContent();
    void showContent();
    bool isContentHeld() const { return m_held; }

signals:
    // The content appeared on screen for the first time (not a held content's
    // empty window).
    void contentShown();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void announceContent();

    bool m_shown = false;
    bool m_held = false;
};
