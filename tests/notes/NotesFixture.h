#pragma once

#include "StdoutCapture.h"

#include "model/Store.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A world of its own for one test: a temporary data folder (the attachment files
// live below it) and a fresh store file in it.
class NotesFixture
{
public:
    NotesFixture();

    bool isValid() const { return m_store != nullptr; }
    Store &store() { return *m_store; }
    QString storePath() const { return m_dir.filePath(QStringLiteral("test.store")); }

    // A note stored with the given text and time (minutes after a fixed moment).
    Note addNote(const QString &content, int minute, Note::NoteType type = Note::NoteType::text,
                 std::optional<QUuid> category = std::nullopt);
    static QDateTime at(int minute);

    // Writes a file below the attachment base folder; returns its relative path.
    QString writeFile(const QString &relativePath, const QByteArray &bytes);
    bool fileExists(const QString &relativePath) const;
    QByteArray readFile(const QString &relativePath) const;
    QString basePath() const;

    // Makes every insert, update and delete on a table fail from outside the
    // store, as a full disk would.
    void breakWrites(const QString &table);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Store> m_store;
};

