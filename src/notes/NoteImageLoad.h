#pragma once

#include <QImage>

// A note's picture as read for the full-size viewer: the decoded image (null
// when it could not be read), and whether there were any bytes to decode at
// all, which the viewer reports apart from bytes that are not a picture.
struct NoteImageLoad {
    QImage image;
    bool noData = false;
};
