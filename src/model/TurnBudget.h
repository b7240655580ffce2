#pragma once

#include <QtGlobal>

// The time that long work done a slice at a time may take in one turn of the
// thread's event loop, shared by all of it. Filtering the notes, taking in the
// rest of a staged fetch, measuring the timeline and laying out ahead each run
// from a zero timer, and the timers that are due fire back to back in one turn:
// each with a limit of its own, several of them added up to more than a frame
// before the window could paint. Each one asks here instead, step by step, and
// once the turn's time is spent leaves the rest to the next turn.
//
// A turn's clock starts with the first question asked in it, so that what the
// first slice hands on in the same turn (the rows shown taking in new notes)
// counts against the slices after it. A turn ends whenever the thread's event
// dispatcher wakes or is about to wait. On a thread with no event loop the
// first question starts a turn that never ends: slices there wait for a loop.
class TurnBudget
{
public:
    // What every slice of a turn may take together: with the paint that comes in
    // the next turn and a step past the limit, well inside a 16 ms frame.
    static constexpr qint64 perTurnNs = 5'000'000;
    // What work ahead of need (laying out notes before they come on screen)
    // may take of a turn, counted from the turn's start like every slice: the
    // rest is left to what the turn must do. A turn that brought a page of
    // notes in and painted them no longer lays out the whole next page too.
    static constexpr qint64 aheadNs = 2'000'000;

    // The time left in this turn, starting its clock if it has not started; 0
    // once it is spent.
    static qint64 leftNs();
    static bool hasTime() { return leftNs() > 0; }
    static bool hasTimeAhead() { return leftNs() > perTurnNs - aheadNs; }
};
