#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// The in-app log, read once when the viewer is shown and never followed: "Copy"
// puts the text on the clipboard, "Export" writes it to a file the user picks
// ("app.log" proposed). The file is read and decoded off the GUI thread, and the
// text goes into the editor a slice of lines per turn of the event loop: handing
// it a log of many megabytes at once would hold the window up for a second.
class AppLogView : public QDialog
{
    Q_OBJECT

public:
    explicit AppLogView(const QString &logFilePath, QWidget *parent = nullptr);

    QString logText() const { return m_logText; }
    // The whole text is in the editor.
    bool isLoaded() const { return m_loaded; }

    // The file's text as UTF-8; empty when it cannot be read or is not UTF-8.
    static QString readLog(const QString &path);

signals:
    void loaded();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    void bindViewModel();
    void refreshLog();
    void feedSlice();
    void copyLog();
    void exportLog();

    QString m_logFilePath;
    QString m_logText;
    bool m_loaded = false;
    bool m_loading = false;
    // How much of m_logText the editor holds so far.
    qsizetype m_fed = 0;
    QLabel *m_titleLabel;
    QToolButton *m_closeButton;
    QPlainTextEdit *m_logView;
    QPushButton *m_copyButton;
    QPushButton *m_exportButton;
};
