#pragma once

#include "notes/ContentViewModel.h"

#include <QList>
#include <QObject>
#include <QStringList>

// What a view holding filteredNotes learns from the row-level signals alone: a
// copy of the list that only those signals change. A row-level signal that does
// not fit the copy is recorded as a problem.
class RowMirror : public QObject
{
    Q_OBJECT
public:
    explicit RowMirror(ContentViewModel &model);

    const QList<Note> &rows() const { return m_rows; }
    int resets() const { return m_resets; }
    int rowSignals() const { return m_rowSignals; }
    const QStringList &problems() const { return m_problems; }
    // Empty when the copy equals filteredNotes in order and in every field the
    // timeline shows; else what differs.
    QString differences() const;

private:
    qsizetype indexOf(const QUuid &id) const;

    ContentViewModel &m_model;
    QList<Note> m_rows;
    int m_resets = 0;
    int m_rowSignals = 0;
    QStringList m_problems;
};
