cmake_minimum_required(VERSION 3.25)

# Fails when a test or benchmark starts an X server, a window manager, a tray or a
# session bus by itself. Started one way (tests/support/XDesktop.cpp), each gets
# the same waits for a loaded machine, a scheduling group of its own and the same
# reports; a second way drifts, and fails only on a busy machine.
#
# cmake -DROOT=<checkout> -DFOLDERS=tests;bench [-DSKIP=<folder>] -P OneDesktopStarter.cmake

if(NOT IS_DIRECTORY "${ROOT}" OR NOT FOLDERS)
  message(FATAL_ERROR "Give ROOT (the checkout) and FOLDERS (the folders under it to look in)")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

set(allowed "tests/support/XDesktop.cpp")
# A program named as a string of its own: "Xvfb", QStringLiteral("openbox").
set(started "\"(Xvfb|Xorg|Xephyr|Xvnc|openbox|trayer|stalonetray|dbus-daemon|dbus-launch|dbus-run-session)\"")

set(sources "")
foreach(folder IN LISTS FOLDERS)
  file(GLOB_RECURSE found "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  list(APPEND sources ${found})
endforeach()
if(NOT sources)
  message(FATAL_ERROR "${ROOT} holds no sources in ${FOLDERS}")
endif()

set(found "")
foreach(source IN LISTS sources)
  file(RELATIVE_PATH shown "${ROOT}" "${source}")
  if(shown STREQUAL allowed OR (SKIP AND shown MATCHES "^${SKIP}/"))
    continue()
  endif()
  set(number 0)
  file(READ "${source}" text)
  if(NOT text MATCHES "${started}")
    continue()
  endif()
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "${started}")
      string(STRIP "${line}" line)
      string(REPLACE "<semicolon>" "\\;" line "${line}")
      string(REPLACE "<open>" "[" line "${line}")
      string(REPLACE "<close>" "]" line "${line}")
      list(APPEND found "${shown}:${number}: ${line}")
    endif()
  endforeach()
endforeach()

if(found)
  list(JOIN found "\n  " shown)
  message(FATAL_ERROR "Desktop programs started outside ${allowed}; start them through XDesktop:\n  ${shown}")
endif()
list(LENGTH sources count)
message(STATUS "No desktop program started outside ${allowed} in ${count} sources")
