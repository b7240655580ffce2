#pragma once

#include "model/Store.h"
#include "notes/CategoryViewModel.h"
#include "notes/ContentViewModel.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

// A world of its own for one timeline test: a temporary data folder (attachment
// files live below it), a fresh store, the timeline store and the categories over
// it, and a window for dialogs to belong to.
class TimelineTestWorld
{
public:
    TimelineTestWorld();
    ~TimelineTestWorld();

    bool isValid() const { return m_store != nullptr; }
    Store &store() { return *m_store; }
    ContentViewModel &content() { return *m_content; }
    CategoryViewModel &categories() { return *m_categories; }
    QWidget &window() { return m_window; }

    // Stored, then fetched into the timeline store (minutes after a fixed moment).
    Note addNote(const QString &content, int minute, std::optional<Note::NoteType> type = Note::NoteType::text,
                 std::optional<QUuid> category = std::nullopt);
    // A note with one inline picture: its bubble shows an image.
    Note addPictureNote(int minute);
    // A file note whose files lie in the attachment store; `imageName` adds an
    // image attachment beside them.
    Note addFileNote(int minute, const QStringList &fileNames, const QString &imageName = QString());
    Comment addComment(const Note &note, const QString &text);
    Category addCategory(const QString &name, const QString &color = QStringLiteral("#FF9500"));

    // The note as the store now holds it.
    Note stored(const QUuid &id);
    QString absolutePath(const QString &relativePath) const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<ContentViewModel> m_content;
    std::unique_ptr<CategoryViewModel> m_categories;
    QWidget m_window;
};
