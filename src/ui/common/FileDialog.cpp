#include "ui/common/FileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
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

QStringList runDialog(QWidget *parent, const QString &title, const QString &folder, const QString &filter,
                      QFileDialog::AcceptMode mode, QFileDialog::FileMode files, const QString &proposedFile = QString())
{
    QFileDialog dialog(parent, title, folder, filter);
    dialog.setObjectName(QStringLiteral("fileDialog"));
    dialog.setAcceptMode(mode);
    dialog.setFileMode(files);
    if (!proposedFile.isEmpty())
        dialog.selectFile(proposedFile);
    makeColumnsReadable(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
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
