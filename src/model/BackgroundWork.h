#pragma once

class QThreadPool;

// Where the application's own one-off work runs off the GUI thread, when no
// service has a pool of its own for it: a blocking call on the session bus, a
// log read, a file removed.
//
// Never Qt's global pool. Qt's raster engine splits a large fill or a picture's
// conversion among that pool's threads and the painting thread waits until
// every part has run, so a task of ours holding one of those threads would
// hold a paint of the window behind it.
class BackgroundWork
{
public:
    static QThreadPool *pool();
};
