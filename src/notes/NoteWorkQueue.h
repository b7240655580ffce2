#pragma once

class QThreadPool;

// The serial executors of note capture, off the GUI thread. pool(): image
// re-encoding, thumbnails and attachment writes, one at a time. linkPreviews():
// parsing pages and decoding pictures for link previews, one at a time too,
// apart from the rest: a page or picture made to be slow holds only other
// previews, never a picture just picked in the composer.
class NoteWorkQueue
{
public:
    static QThreadPool *pool();
    static QThreadPool *linkPreviews();
};
