cmake_minimum_required(VERSION 3.25)

# Fails when the application hands work to Qt's global thread pool: a
# QtConcurrent::run that names no pool, or one started on the global pool by
# hand. Qt's raster engine splits a large fill or picture conversion among that
# pool's threads and the painting thread waits for every part, so our work
# there holds a paint of the window behind it.
#
# The first argument of every QtConcurrent::run must be one of our pools, in one
# of the two forms they take: a member pool (`&m_loader`, `m_pool`) or a class's
# shared one (`BackgroundWork::pool()`). Anything else is named, whatever it is.
#
# cmake -DROOT=<project> -DFOLDERS=src -P OwnPoolsOnly.cmake

include("${CMAKE_CURRENT_LIST_DIR}/SourceChecks.cmake")
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
checked_sources(sources)

set(gap "[ \t\r\n]*")
set(call "QtConcurrent::run${gap}\\(")
set(pool "(&?m_[A-Za-z0-9_]+|[A-Z][A-Za-z0-9_]*::pool${gap}\\(${gap}\\))")
set(started "QThreadPool::globalInstance${gap}\\(${gap}\\)${gap}->${gap}(start|tryStart)${gap}\\(")
set(found "")
foreach(source IN LISTS sources)
  set(calls "")
  set(pooled "")
  matching_lines("${source}" "${call}" calls)
  matching_lines("${source}" "${call}${gap}${pool}${gap}," pooled)
  if(pooled)
    list(REMOVE_ITEM calls ${pooled})
  endif()
  list(APPEND found ${calls})
  matching_lines("${source}" "${started}" found)
endforeach()

report_lines("${found}"
  "Work on Qt's global thread pool; run it on a pool of ours (BackgroundWork::pool() or the service's own)"
  "No work on Qt's global thread pool")
