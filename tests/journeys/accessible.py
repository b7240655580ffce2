#!/usr/bin/python3
"""Finds widgets of the running application through the accessibility bus, the way
assistive technologies see them.

  accessible.py find NAME [ROLE]   prints "x y width height" of the first showing match
  accessible.py contains TEXT      the same for the first showing name that holds TEXT
  accessible.py findall NAME [ROLE] every showing match, one "x y width height" a line
  accessible.py containsall TEXT   the same for every showing name that holds TEXT
  accessible.py active TITLE       prints "active" or "inactive": whether the window (frame)
                                   titled TITLE is the application's active one, as it sees it
  accessible.py dump               prints every showing accessible with role, name and place
"""
import sys

import pyatspi


def showing(accessible):
    try:
        return accessible.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def extents(accessible):
    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def walk(accessible, depth=0):
    yield depth, accessible
    try:
        count = accessible.childCount
    except Exception:
        return
    for index in range(count):
        try:
            child = accessible.getChildAtIndex(index)
        except Exception:
            continue
        if child is not None:
            yield from walk(child, depth + 1)


def everything():
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None:
            yield from walk(app)


def main(argv):
    if len(argv) >= 3 and argv[1] in ("find", "contains", "findall", "containsall"):
        name, role = argv[2], (argv[3] if len(argv) > 3 else None)
        exact = argv[1] in ("find", "findall")
        every = argv[1] in ("findall", "containsall")
        found = False
        for _, accessible in everything():
            try:
                shown_name = accessible.name or ""
                if (shown_name != name if exact else name not in shown_name) or not showing(accessible):
                    continue
                if role and accessible.getRoleName() != role:
                    continue
                x, y, w, h = extents(accessible)
            except Exception:
                continue
            if w > 0 and h > 0:
                print(x, y, w, h)
                found = True
                if not every:
                    return 0
        return 0 if found else 1
    if len(argv) == 3 and argv[1] == "active":
        for _, accessible in everything():
            try:
                if accessible.getRoleName() != "frame" or accessible.name != argv[2]:
                    continue
                print("active" if accessible.getState().contains(pyatspi.STATE_ACTIVE) else "inactive")
                return 0
            except Exception:
                continue
        return 1
    if len(argv) == 2 and argv[1] == "dump":
        for depth, accessible in everything():
            try:
                if depth and not showing(accessible):
                    continue
                print("  " * depth + f"{accessible.getRoleName()} \"{accessible.name}\" {extents(accessible)}")
            except Exception:
                pass
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
