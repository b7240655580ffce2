#pragma once

class QThreadPool;

// The serial executor of note capture: image re-encoding, thumbnails, HTML
// parsing and attachment writes run here, one at a time, off the GUI thread.
class NoteWorkQueue
{
public:
    static QThreadPool *pool();
};
