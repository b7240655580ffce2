cmake_minimum_required(VERSION 3.25)

# Fails when the application makes or derives an item view other than through
# PointerTrackingView (ui/common/PointerTrackingView.h). Qt's item views ask the
# X server where the pointer is at every step of a scroll and wait for the
# answer; a server held by another client's grab stalled the window for over a
# second in one scroll. Every kind of view Qt has is named, so a new one made
# any other way is caught whichever it is.
#
# cmake -DROOT=<project> -DFOLDERS=src -P PointerTrackingViews.cmake

include("${CMAKE_CURRENT_LIST_DIR}/SourceChecks.cmake")
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
checked_sources(sources)

set(gap "[ \t\r\n]*")
set(views "(QAbstractItemView|QListView|QListWidget|QTableView|QTableWidget|QTreeView|QTreeWidget|QColumnView|QUndoView|QHeaderView)")
# Made with new or derived from; or made as a value or a member, a name after
# the type (not a pointer or a reference to one).
set(made "(new|public|protected|private)${gap}${views}([^a-zA-Z0-9_]|$)")
set(held "[ \t]${views}[ \t]+[a-zA-Z_]")
set(found "")
foreach(source IN LISTS sources)
  matching_lines("${source}" "${made}" found)
  matching_lines("${source}" "${held}" found)
endforeach()

report_lines("${found}"
  "Item views made without PointerTrackingView; make them PointerTrackingView<QListView> and the like"
  "Every item view tracks the pointer")
