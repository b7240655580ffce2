#include "ui/common/FileDialog.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QStandardPaths>
#include <QTreeView>

#include <algorithm>
#include <deque>
#include <optional>

namespace {

struct Seam {
    std::deque<QStringList> answers;
    QString title;
    QString defaultName;
    QString startFolder;
    int shown = 0;
};

Seam &seam()
{
    static Seam s;
    return s;
}

std::optional<QStringList> takeAnswer(const QString &title, const QString &defaultName, const QString &startFolder)
{
    Seam &s = seam();
    s.title = title;
    s.defaultName = defaultName;
    s.startFolder = startFolder;
    ++s.shown;
    if (s.answers.empty())
        return std::nullopt;
    QStringList answer = s.answers.front();
    s.answers.pop_front();
    return answer;
}

QString existingOrHome(QStandardPaths::StandardLocation location)
{
    const QString folder = QStandardPaths::writableLocation(location);
    return folder.isEmpty() || !QDir(folder).exists() ? QDir::homePath() : folder;
}

QString startFolder(FileDialog::StartIn start)
{
    return start == FileDialog::StartIn::pictures ? existingOrHome(QStandardPaths::PicturesLocation) : QDir::homePath();
}

// A desktop dialog ignores this; in Qt's own dialog the size, kind and date
// columns are as wide as their texts ("19.4 KiB" is not cut) and the name takes
// the rest.
void makeColumnsReadable(QFileDialog &dialog)
{
    dialog.resize(std::max(dialog.width(), 860), std::max(dialog.height(), 520));
    for (QTreeView *details : dialog.findChildren<QTreeView *>()) {
        QHeaderView *header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}

// Qt's dialog writes what it remembers (its history, last folder, column
// widths) into the desktop-wide QtProject settings as it is destroyed, and
// that write waits on this thread for the disk to confirm a lock file and the
// file itself: a third of a second and more while other programs write. So
// each kind of pick keeps its dialog for the life of the process, and closing
// one waits for nothing. Between picks it is nobody's child, or a window
// destroyed meanwhile would take it along.
QFileDialog &dialogFor(const QString &title, const QString &filter, QFileDialog::AcceptMode mode,
                       QFileDialog::FileMode files)
{
    static QHash<QString, QPointer<QFileDialog>> dialogs;
    const QString kind = title + QLatin1Char('\n') + filter + QLatin1Char('\n') + QString::number(int(mode))
        + QString::number(int(files));
    QPointer<QFileDialog> &dialog = dialogs[kind];
    if (!dialog) {
        dialog = new QFileDialog(nullptr, title, QString(), filter);
        dialog->setObjectName(QStringLiteral("fileDialog"));
        dialog->setAcceptMode(mode);
        dialog->setFileMode(files);
    }
    return *dialog;
}

QStringList runDialog(QWidget *parent, const QString &title, const QString &folder, const QString &filter,
                      QFileDialog::AcceptMode mode, QFileDialog::FileMode files, const QString &proposedFile = QString())
{
    QPointer<QFileDialog> dialog = &dialogFor(title, filter, mode, files);
    dialog->setParent(parent, dialog->windowFlags());
    dialog->setDirectory(folder);
    // Each pick starts as a new dialog would: nothing left chosen from the last one.
    for (QAbstractItemView *view : dialog->findChildren<QAbstractItemView *>()) {
        if (view->objectName() == QLatin1String("listView") || view->objectName() == QLatin1String("treeView"))
            view->clearSelection();
    }
    if (!proposedFile.isEmpty())
        dialog->selectFile(proposedFile);
    else if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->clear();
    makeColumnsReadable(*dialog);
    const int answer = dialog->exec();
    if (!dialog)
        return {};
    dialog->setParent(nullptr, dialog->windowFlags());
    return answer == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
}

} // namespace

QString FileDialog::openFileName(QWidget *parent, const QString &title, const QString &filter, StartIn start)
{
    const QString folder = startFolder(start);
    if (auto answer = takeAnswer(title, QString(), folder))
        return answer->value(0);
    return runDialog(parent, title, folder, filter, QFileDialog::AcceptOpen, QFileDialog::ExistingFile).value(0);
}

QStringList FileDialog::openFileNames(QWidget *parent, const QString &title, const QString &filter, StartIn start)
{
    const QString folder = startFolder(start);
    if (auto answer = takeAnswer(title, QString(), folder))
        return *answer;
    return runDialog(parent, title, folder, filter, QFileDialog::AcceptOpen, QFileDialog::ExistingFiles);
}

QString FileDialog::saveFileName(QWidget *parent, const QString &title, const QString &defaultName, const QString &filter)
{
    const QString folder = existingOrHome(QStandardPaths::DocumentsLocation);
    if (auto answer = takeAnswer(title, defaultName, folder))
        return answer->value(0);
    return runDialog(parent, title, folder, filter, QFileDialog::AcceptSave, QFileDialog::AnyFile,
                     QDir(folder).filePath(defaultName))
        .value(0);
}

void FileDialog::setNextFileName(const QString &path)
{
    seam().answers.push_back(QStringList{path});
}
void FileDialog::setNextFileNames(const QStringList &paths)
{
    seam().answers.push_back(paths);
}
void FileDialog::resetForTest()
{
    seam() = Seam{};
}
QString FileDialog::lastTitle()
{
    return seam().title;
}
QString FileDialog::lastDefaultName()
{
    return seam().defaultName;
}
QString FileDialog::lastStartFolder()
{
    return seam().startFolder;
}
int FileDialog::shownCount()
{
    return seam().shown;
}
