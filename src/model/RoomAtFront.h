#pragma once

#include <QList>

#include <functional>

// Lists of up to 100,000 entries, newest first, take each new entry at their
// front. A list with no room there moves every entry into a new block the first
// time one goes first: at 100,000 notes, 150-200 ms on the GUI thread. Growth
// at the end keeps the room at the front.
constexpr qsizetype roomAtFront = 1024;

// A list that `fill` appends to, with room for `capacity` entries and more at
// its front.
template <typename T>
QList<T> withRoomAtFront(qsizetype capacity, const std::function<void(QList<T> &)> &fill)
{
    QList<T> list;
    list.reserve(roomAtFront + capacity + 1);
    list.insert(0, roomAtFront, T());
    fill(list);
    // Taken off the front, the fillers leave their room there; a list left
    // empty would be cut back from its end instead, so one more stands in.
    const bool empty = list.size() == roomAtFront;
    if (empty)
        list.append(T());
    list.remove(0, roomAtFront);
    if (empty)
        list.removeLast();
    return list;
}
