cmake_minimum_required(VERSION 3.25)

# Fails when a source attaches a QFuture continuation (`.then(`, and its kin
# `.onFailed(` and `.onCanceled(`, which Qt chains the same way): Qt 6.4's
# continuations can start twice when attached just as the work finishes on
# another thread, and crash. Results come back through whenFinished
# (model/WhenFinished.h), which hears the end through a future watcher once.
# Every folder of the project's own sources is read, the benchmarks and tests
# as well as the application: code is copied from all of them.
#
# cmake -DROOT=<project> "-DFOLDERS=src;bench;tests" [-DEXCLUDE=<folders>] -P NoThenContinuations.cmake
#
# FOLDERS and EXCLUDE are relative to ROOT; EXCLUDE names folders whose
# continuations are meant (the check's own fixture).

include("${CMAKE_CURRENT_LIST_DIR}/SourceChecks.cmake")
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
checked_sources(sources)

# A continuation on a future or through a pointer to one, however it is
# spaced or broken over lines, with or without template arguments.
set(gap "[ \t\r\n]*")
set(continuation "(\\.|->)${gap}(template[ \t\r\n]+)?(then|onFailed|onCanceled)${gap}(<[^;{}()]*>)?${gap}\\(")
set(found "")
foreach(source IN LISTS sources)
  matching_lines("${source}" "${continuation}" found)
endforeach()

report_lines("${found}"
  "QFuture continuations; bring the result back through whenFinished instead"
  "No QFuture continuation")
