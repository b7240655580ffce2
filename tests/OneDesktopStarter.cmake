cmake_minimum_required(VERSION 3.25)

# Fails when a test or benchmark starts an X server, a window manager, a tray or a
# session bus by itself. Started one way (tests/support/XDesktop.cpp), each gets
# the same waits for a loaded machine, a scheduling group of its own and the same
# reports; a second way drifts, and fails only on a busy machine.
#
# cmake -DROOT=<project> "-DFOLDERS=tests;bench" [-DEXCLUDE=<folders>] -P OneDesktopStarter.cmake

include("${CMAKE_CURRENT_LIST_DIR}/SourceChecks.cmake")
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
checked_sources(sources)

set(allowed "${ROOT}/tests/support/XDesktop.cpp")
# A program named as a string of its own, by its name or by a path that ends in
# it: "Xvfb", QStringLiteral("openbox"), "/usr/bin/Xvfb", "../bin/trayer".
set(started "\"([^\"\n]*/)?(Xvfb|Xorg|Xephyr|Xvnc|openbox|trayer|stalonetray|dbus-daemon|dbus-launch|dbus-run-session)\"")
set(found "")
foreach(source IN LISTS sources)
  if(NOT source STREQUAL allowed)
    matching_lines("${source}" "${started}" found)
  endif()
endforeach()

report_lines("${found}"
  "Desktop programs started outside tests/support/XDesktop.cpp; start them through XDesktop"
  "No desktop program started outside tests/support/XDesktop.cpp")
