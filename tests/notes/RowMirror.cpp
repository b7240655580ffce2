#include "RowMirror.h"

namespace {

QString describe(const Note &note)
{
    QStringList attachmentIds;
    for (const NoteAttachment &a : note.attachments)
        attachmentIds.append(a.id.toString());
    QStringList comments;
    for (const Comment &c : note.comments)
        comments.append(c.content);
    return QStringLiteral("%1 [%2] type=%3 category=%4 title=%5 link=%6 files=%7 comments=%8")
        .arg(note.id.toString(), note.content, toRawValue(note.noteType()),
             note.categoryId ? note.categoryId->toString() : QStringLiteral("-"), note.eventTitle.value_or(QString()),
             note.linkTitle.value_or(QString()), attachmentIds.join(QLatin1Char(',')), comments.join(QLatin1Char('|')));
}

} // namespace

RowMirror::RowMirror(ContentViewModel &model)
    : m_model(model)
    , m_rows(model.filteredNotes())
{
    connect(&model, &ContentViewModel::filteredNoteInserted, this, [this](int index) {
        ++m_rowSignals;
        const QList<Note> &now = m_model.filteredNotes();
        if (index < 0 || index > m_rows.size() || index >= now.size()) {
            m_problems.append(QStringLiteral("insert at %1 of %2").arg(index).arg(m_rows.size()));
            return;
        }
        m_rows.insert(index, now.at(index));
    });
    connect(&model, &ContentViewModel::filteredNoteChanged, this, [this](const QUuid &id) {
        ++m_rowSignals;
        const qsizetype row = indexOf(id);
        const Note *now = m_model.note(id);
        if (row < 0 || !now) {
            m_problems.append(QStringLiteral("change of a note not shown: ") + id.toString());
            return;
        }
        m_rows[row] = *now;
    });
    connect(&model, &ContentViewModel::filteredNotesRemoved, this, [this](const QList<QUuid> &ids) {
        ++m_rowSignals;
        for (const QUuid &id : ids) {
            const qsizetype row = indexOf(id);
            if (row < 0)
                m_problems.append(QStringLiteral("removal of a note not shown: ") + id.toString());
            else
                m_rows.removeAt(row);
        }
    });
    connect(&model, &ContentViewModel::filteredNotesAppended, this, [this](int count) {
        ++m_rowSignals;
        const QList<Note> &now = m_model.filteredNotes();
        if (count <= 0 || m_rows.size() + count > now.size()) {
            m_problems.append(QStringLiteral("%1 appended to %2 of %3").arg(count).arg(m_rows.size()).arg(now.size()));
            return;
        }
        m_rows.append(now.mid(m_rows.size(), count));
    });
    connect(&model, &ContentViewModel::filteredNotesReset, this, [this] {
        ++m_resets;
        m_rows = m_model.filteredNotes();
    });
}

QString RowMirror::differences() const
{
    const QList<Note> &now = m_model.filteredNotes();
    QStringList out;
    for (qsizetype i = 0; i < std::max(now.size(), m_rows.size()); ++i) {
        const QString mine = i < m_rows.size() ? describe(m_rows.at(i)) : QStringLiteral("(none)");
        const QString theirs = i < now.size() ? describe(now.at(i)) : QStringLiteral("(none)");
        if (mine != theirs)
            out.append(QStringLiteral("row %1: copy %2, list %3").arg(i).arg(mine, theirs));
    }
    return out.join(QLatin1Char('\n'));
}

qsizetype RowMirror::indexOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == id)
            return i;
    }
    return -1;
}
