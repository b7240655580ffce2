cmake_minimum_required(VERSION 3.25)

# Fails when a source attaches a QFuture continuation (`.then(`): Qt 6.4's
# continuations can start twice when attached just as the work finishes on
# another thread, and crash. Results come back through whenFinished
# (model/WhenFinished.h), which hears the end through a future watcher once.
#
# cmake -DSOURCE_DIR=<src> -P NoThenContinuations.cmake

if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "Give SOURCE_DIR (the sources)")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

file(GLOB_RECURSE sources "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
if(NOT sources)
  message(FATAL_ERROR "${SOURCE_DIR} holds no sources")
endif()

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
      file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
      string(STRIP "${line}" line)
      string(REPLACE "<semicolon>" "\\;" line "${line}")
      string(REPLACE "<open>" "[" line "${line}")
      string(REPLACE "<close>" "]" line "${line}")
      list(APPEND found "src/${shown}:${number}: ${line}")
    endif()
  endforeach()
endforeach()

if(found)
  list(JOIN found "\n  " shown)
  message(FATAL_ERROR "QFuture continuations; bring the result back through whenFinished instead:\n  ${shown}")
endif()
list(LENGTH sources count)
message(STATUS "No QFuture continuation in ${count} sources")
