#pragma once

#include "model/Store.h"
#include "notes/CalendarViewModel.h"
#include "notes/ContentViewModel.h"
#include "ui/timeline/TimelineSelection.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QSize>
#include <QTemporaryDir>

#include <memory>

// A timeline of its own for one test: a temporary data folder, a fresh store
// the two view models the timeline reads and the selection its marks show. Notes added through add() go
// through the timeline store, so its row-level signals fire as in the app.
class TimelineFixture
{
public:
    TimelineFixture();
    ~TimelineFixture();

    bool isValid() const { return m_store != nullptr; }
    Store &store() { return *m_store; }
    ContentViewModel &content() { return *m_content; }
    CalendarViewModel &calendar() { return *m_calendar; }
    TimelineSelection &selection() { return *m_selection; }

    // Stores the note and puts it first in the timeline (as a sent note).
    Note add(Note note);
    Note addText(const QString &content, const QDateTime &at, bool reply = false);
    Note addChecklist(const QString &content, const QDateTime &at, const QString &title = QString());
    Note addImages(int count, const QDateTime &at, const QString &content = QString());
    Note addLink(const QString &url, const QDateTime &at, const QString &title = QString(),
                 const QString &description = QString());
    Note addFiles(const QStringList &names, const QDateTime &at);

    // A picture of the given size and colour, encoded.
    static QByteArray png(const QSize &size, const QColor &color);
    static QByteArray jpeg(const QSize &size, const QColor &color);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<ContentViewModel> m_content;
    std::unique_ptr<CalendarViewModel> m_calendar;
    std::unique_ptr<TimelineSelection> m_selection;
};
