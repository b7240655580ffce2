cmake_minimum_required(VERSION 3.25)

# Fails where a source says "later, on this thread" any other way than Later
# (model/Later.h): a zero-interval single shot, a zero-interval timer, or a
# call queued to the object itself through invokeMethod. A call to the object
# itself through invokeMethod from another thread is a post, and says so in
# the comment on the line above it ("from another thread").
#
# cmake -DROOT=<project> "-DFOLDERS=src" [-DEXCLUDE=<folders>] -P LaterOnThisThread.cmake

include("${CMAKE_CURRENT_LIST_DIR}/SourceChecks.cmake")
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
checked_sources(sources)

set(gap "[ \t\r\n]*")
set(zero "(0|0ms|std::chrono::milliseconds${gap}[({]${gap}0${gap}[)}])")
set(singleShot "singleShot${gap}\\(${gap}${zero}${gap},")
set(zeroInterval "(setInterval|start)${gap}\\(${gap}${zero}${gap}\\)")
set(toItself "invokeMethod${gap}\\(${gap}(this|self|self\\.data${gap}\\(${gap}\\))${gap},")

# The named type itself is made of a zero-interval timer.
list(FILTER sources EXCLUDE REGEX "/src/model/Later\\.h$")
set(found "")
foreach(source IN LISTS sources)
  matching_lines("${source}" "${singleShot}" found)
  matching_lines("${source}" "${zeroInterval}" found)
  set(posts "")
  matching_lines("${source}" "${toItself}" posts)
  if(posts)
    file(READ "${source}" text)
    string(REPLACE ";" "," text "${text}")
    string(REPLACE "[" "(" text "${text}")
    string(REPLACE "]" ")" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    foreach(post IN LISTS posts)
      string(REGEX MATCH ":([0-9]+): " at "${post}")
      math(EXPR above "${CMAKE_MATCH_1} - 2")
      set(told FALSE)
      if(above GREATER_EQUAL 0)
        list(GET lines ${above} line)
        if(line MATCHES "//.*from another thread")
          set(told TRUE)
        endif()
      endif()
      if(NOT told)
        list(APPEND found "${post}")
      endif()
    endforeach()
  endif()
endforeach()

report_lines("${found}"
  "Later, on this thread, said another way; use Later (model/Later.h)"
  "Later, on this thread, said one way")
