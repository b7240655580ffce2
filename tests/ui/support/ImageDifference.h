#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

// Where two screenshots of the same screen differ: how many pixels, and the first
// one in reading order. A missing screenshot differs everywhere.
struct ImageDifference {
    int pixels = 0;
    QPoint first;

    static ImageDifference between(const QImage &a, const QImage &b);
    // Empty when the two are the same, else what differs, for a failure message.
    QString text() const;
};
