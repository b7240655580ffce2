cmake_minimum_required(VERSION 3.25)

# Fails when a source attaches a QFuture continuation (`.then(`): Qt 6.4's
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

if(NOT IS_DIRECTORY "${ROOT}" OR NOT FOLDERS)
  message(FATAL_ERROR "Give ROOT (the project) and FOLDERS (its source folders)")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

set(sources "")
foreach(folder IN LISTS FOLDERS)
  if(NOT IS_DIRECTORY "${ROOT}/${folder}")
    message(FATAL_ERROR "${ROOT}/${folder} is not a folder")
  endif()
  file(GLOB_RECURSE found "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  if(NOT found)
    message(FATAL_ERROR "${ROOT}/${folder} holds no sources")
  endif()
  foreach(source IN LISTS found)
    file(RELATIVE_PATH shown "${ROOT}" "${source}")
    set(meant FALSE)
    foreach(excluded IN LISTS EXCLUDE)
      string(FIND "${shown}" "${excluded}/" at)
      if(at EQUAL 0)
        set(meant TRUE)
      endif()
    endforeach()
    if(NOT meant)
      list(APPEND sources "${source}")
    endif()
  endforeach()
endforeach()

# A continuation on a future or through a pointer to one, a space or a line
# break before its parenthesis included.
set(continuation "(\\.|->)[ \t]*then[ \t]*\\(")
set(found "")
foreach(source IN LISTS sources)
  file(READ "${source}" text)
  if(NOT text MATCHES "${continuation}")
    continue()
  endif()
  # Lines as a list: the characters a list would take apart or group stand in
  # for themselves first.
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "${continuation}")
      file(RELATIVE_PATH shown "${ROOT}" "${source}")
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
  message(FATAL_ERROR "QFuture continuations; bring the result back through whenFinished instead:\n  ${shown}")
endif()
list(LENGTH sources count)
message(STATUS "No QFuture continuation in ${count} sources")
