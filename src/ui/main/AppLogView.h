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
// text goes into the editor slices of lines at a time within each turn's time
// (TurnBudget): handing it a log of many megabytes at once would hold the window
// up for a second.
// Of a long log only its last maxReadBytes are read, and of those the editor
// shows the last lines only, and says so; Copy and Export take what was read.
// An editor holding tens of megabytes stalls the window whenever its buffers
// grow or it lays itself out anew.
class AppLogView : public QDialog
{
    Q_OBJECT

public:
    explicit AppLogView(const QString &logFilePath, QWidget *parent = nullptr);

    QString logText() const { return m_logText; }
    // Everything the editor shows is in it.
    bool isLoaded() const { return m_loaded; }
    // The most the editor shows, in characters: a longer log shows its end.
    // Past a megabyte or so, each time the editor's buffers double the copy
    // alone holds one turn longer than a frame.
    static constexpr qsizetype shownChars = 1024 * 1024;

    // The most read of the log file, from its end.
    static constexpr qint64 maxReadBytes = 4 * 1024 * 1024;

    // The file's text as UTF-8, of a longer file its last maxReadBytes from the
    // first line that starts in them; empty when it cannot be read or is not UTF-8.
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
    // How far into m_logText the editor holds it so far.
    qsizetype m_fed = 0;
    QLabel *const m_titleLabel;
    QLabel *const m_endOnlyLabel;
    QToolButton *const m_closeButton;
    QPlainTextEdit *const m_logView;
    QPushButton *const m_copyButton;
    QPushButton *const m_exportButton;
};
