#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Every file picker goes through here, so tests can hand in a path without a modal
// loop. An empty result means the user cancelled.
class FileDialog
{
public:
    // The folder an open dialog starts in: the user's home, or the user's
    // pictures folder (home when there is none).
    enum class StartIn { home, pictures };

    // The desktop's own dialog where the platform offers one (through the
    // desktop portal), else Qt's, with columns wide enough for sizes and dates.
    static QString openFileName(QWidget *parent, const QString &title, const QString &filter = QString(),
                                StartIn start = StartIn::home);
    static QStringList openFileNames(QWidget *parent, const QString &title, const QString &filter = QString(),
                                     StartIn start = StartIn::home);
    // `defaultName` is the file name proposed in the user's documents folder
    // unless it already holds a folder.
    static QString saveFileName(QWidget *parent, const QString &title, const QString &defaultName,
                                const QString &filter = QString());

    // Test seam: the next call returns this (empty: cancelled) without a dialog.
    static void setNextFileName(const QString &path);
    static void setNextFileNames(const QStringList &paths);
    static void resetForTest();
    static QString lastTitle();
    static QString lastDefaultName();
    // The folder the last dialog started in.
    static QString lastStartFolder();
    static int shownCount();
};
