#pragma once

#include "StdoutCapture.h"
#include "StoreFixture.h"

#include "model/Store.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The store fixture with a data folder of its own (the attachment files live
// below it) and ways to put notes and files there.
class NotesFixture : public StoreFixture
{
public:
    NotesFixture();

    QString storePath() const { return path(); }

    // A note stored with the given text and time (minutes after a fixed moment).
    Note addNote(const QString &content, int minute, Note::NoteType type = Note::NoteType::text,
                 std::optional<QUuid> category = std::nullopt);
    static QDateTime at(int minute);

    // Writes a file below the attachment base folder; returns its relative path.
    QString writeFile(const QString &relativePath, const QByteArray &bytes);
    bool fileExists(const QString &relativePath) const;
    QByteArray readFile(const QString &relativePath) const;
    QString basePath() const;
};
