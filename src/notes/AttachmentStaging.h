#pragma once

#include "model/AttachmentFileStore.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The attachment files of one send, written before the send's notes are
// saved: into a folder of the send's own below the attachment base's staging
// folder, and moved to their places only once the transaction that records
// them has committed. So a note never names a file that is not there, and a
// file never lies in a note's folder without its record. A send that never
// reached its end (the process ended first) leaves only its staging folder,
// which the next start sweeps: files whose records were committed are moved to
// their places, the others removed. Copyable; any thread may write files.
class AttachmentStaging
{
public:
    // The staging folder below the attachment base; no note folder is named so.
    static QString stagingFolder();

    AttachmentStaging();

    // Writes the bytes as relativeFolder/fileName would be written, into the
    // send's staging folder; the result names the place the file takes once
    // committed.
    AttachmentFileStore::Result<AttachmentFileStore::SavedFile>
    saveFile(const QByteArray &data, const QString &relativeFolder, const QString &fileName);
    bool isEmpty() const { return m_paths.isEmpty(); }

    // After the commit: every file to its place, and the send's folder goes.
    void commit() const;
    // After a failed save: the files go with the send's folder.
    void discard() const;

    // At start, before any send: finishes what sends cut short. `recorded`
    // gives the paths that attachment records name, or nothing when they cannot
    // be read (then all is left for a later start); it is asked only when
    // there is something to sweep.
    static void sweep(const std::function<std::optional<QSet<QString>>()> &recorded);

private:
    QString m_folder; // relative to the base
    QStringList m_paths; // where the files go, relative to the base
    // A write was tried, so the send's folder may exist (a failed write may leave
    // it behind). A send of text alone never makes it, and never looks for it.
    bool m_written = false;
};
