#pragma once

#include <QDialog>
#include <QString>

class LogTextView;
class QLabel;
class QPushButton;
class QToolButton;

// The in-app log, read once when the viewer is shown and never followed: "Copy"
// puts the text on the clipboard, "Export" writes it to a file the user picks
// ("app.log" proposed). The file is read, decoded and indexed by line off the
// GUI thread; the view lays out only the lines on screen, so a log of many
// megabytes costs the window no more than a short one.
// Of a long log only its last maxReadBytes are read, from the first line that
// starts in them, and the viewer says so: that much is what is shown, copied
// and exported.
class AppLogView : public QDialog
{
    Q_OBJECT

public:
    explicit AppLogView(const QString &logFilePath, QWidget *parent = nullptr);

    QString logText() const { return m_logText; }
    // The log as read is shown.
    bool isLoaded() const { return m_loaded; }

    // The most read of the log file, from its end.
    static constexpr qint64 maxReadBytes = 4 * 1024 * 1024;

    struct Read {
        QString text;
        // The file was longer than maxReadBytes.
        bool endOnly = false;
    };
    // The file's text as UTF-8, of a longer file its last maxReadBytes from the
    // first line that starts in them; empty when it cannot be read or is not UTF-8.
    static Read readLog(const QString &path);

signals:
    void loaded();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    void bindViewModel();
    void refreshLog();
    void copyLog();
    void exportLog();

    QString m_logFilePath;
    QString m_logText;
    bool m_loaded = false;
    bool m_loading = false;
    bool m_endOnly = false;
    QLabel *const m_titleLabel;
    QLabel *const m_endOnlyLabel;
    QToolButton *const m_closeButton;
    LogTextView *const m_logView;
    QPushButton *const m_copyButton;
    QPushButton *const m_exportButton;
};
