#pragma once

#include "model/Note.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <expected>

// Gives the attachments of notes that are merged into another note to that note:
// their files are copied into its folder under fresh names ("<index>-<name>", as
// new attachments are named) and the records are pointed at the copies. The
// originals stay until the caller removes the merged notes' folders, so a merge
// that fails to commit only has to drop the copies.
class NoteFileMover
{
public:
    explicit NoteFileMover(const Note &target);

    // Copies the files of these attachments (of one merged note) and records them
    // re-parented to the target. A file that is already missing is not an error:
    // its record moves all the same.
    std::expected<void, QString> take(const QList<NoteAttachment> &attachments);

    const QList<NoteAttachment> &movedAttachments() const { return m_moved; }

    // Removes every copy made so far, and the folders made for them.
    void dropCopies();

    // Whether one of the attachment's files (preview, else original) can be read.
    static bool hasReadableFile(const NoteAttachment &attachment);

private:
    QString freeName(const NoteAttachment &attachment);
    std::expected<QString, QString> copy(const QString &sourceRelativePath, const QString &folder, const QString &name);

    Note m_target;
    qsizetype m_nextIndex;
    QStringList m_copies; // absolute paths
    QStringList m_createdFolders;
    QList<NoteAttachment> m_moved;
};
