cmake_minimum_required(VERSION 3.25)

# Fails when the application's code runs an event loop of its own (QEventLoop)
# outside the quit path. Such a loop waits on the GUI thread for something slow
# (a keyring over the session bus), and when it leaves out user input, a
# person's clicks and keys wait with it; work is started and its answer comes
# through a signal or a callback instead.
#
# cmake -DROOT=<project> "-DFOLDERS=src" [-DEXCLUDE=<folders>] -P NoNestedEventLoops.cmake

include("${CMAKE_CURRENT_LIST_DIR}/SourceChecks.cmake")
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
checked_sources(sources)

# Waits that run only once the window has gone, at quit.
set(allowed "${ROOT}/src/model/StoreSecrets.cpp")
set(found "")
foreach(source IN LISTS sources)
  if(NOT source IN_LIST allowed)
    matching_lines("${source}" "QEventLoop" found)
  endif()
endforeach()

report_lines("${found}"
  "Event loops of their own; start the work and take its answer by signal or callback"
  "No event loop of its own")
