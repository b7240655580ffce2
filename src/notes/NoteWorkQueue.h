#pragma once

class QThreadPool;

// The serial executor of note capture, off the GUI thread: image re-encoding,
// thumbnails and attachment writes, one at a time. Link previews are not done
// here but in helper processes of their own (LinkPreviewHelpers).
class NoteWorkQueue
{
public:
    static QThreadPool *pool();
};
