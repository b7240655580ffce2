#include "model/NoteSearchQuery.h"

bool NoteSearchQuery::contains(QStringView within, QStringView text)
{
    return within.contains(text, Qt::CaseInsensitive);
}
