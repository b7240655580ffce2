// Stands in for a link-preview helper built from the whole notes library, as
// the helper once was: the check on the built helper must name what this one
// needs and holds. It is linked, never run.
#include "model/Store.h"
#include "notes/LinkPreviewFetch.h"
#include "notes/NoteList.h"

int main(int argc, char **)
{
    if (argc > 1000) {
        auto store = Store::openWorker(QString());
        if (store) {
            NoteList notes(**store);
            notes.fetchNotes();
        }
        LinkPreviewFetch fetch(QUrl(), LinkPreviewUtil::FetchLimits(), nullptr);
        fetch.start({});
    }
    return 0;
}
