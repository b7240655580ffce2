#include "ui/common/FileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include <deque>
#include <optional>

namespace {

struct Seam {
    std::deque<QStringList> answers;
    QString title;
    QString defaultName;
    int shown = 0;
};

Seam &seam()
{
    static Seam s;
    return s;
}

std::optional<QStringList> takeAnswer(const QString &title, const QString &defaultName)
{
    Seam &s = seam();
    s.title = title;
    s.defaultName = defaultName;
    ++s.shown;
    if (s.answers.empty())
        return std::nullopt;
    QStringList answer = s.answers.front();
    s.answers.pop_front();
    return answer;
}

} // namespace

QString FileDialog::openFileName(QWidget *parent, const QString &title, const QString &filter)
{
    if (auto answer = takeAnswer(title, QString()))
        return answer->value(0);
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

QStringList FileDialog::openFileNames(QWidget *parent, const QString &title, const QString &filter)
{
    if (auto answer = takeAnswer(title, QString()))
        return *answer;
    return QFileDialog::getOpenFileNames(parent, title, QString(), filter);
}

QString FileDialog::saveFileName(QWidget *parent, const QString &title, const QString &defaultName, const QString &filter)
{
    if (auto answer = takeAnswer(title, defaultName))
        return answer->value(0);
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    return QFileDialog::getSaveFileName(parent, title, QDir(folder).filePath(defaultName), filter);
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
int FileDialog::shownCount()
{
    return seam().shown;
}
