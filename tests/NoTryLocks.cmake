cmake_minimum_required(VERSION 3.25)

# Fails when a source takes a lock only if it is free. What one thread takes
# that way it goes without whenever the kernel has taken the thread holding the
# lock off its processor, which a busy machine does at any moment: the stall
# meter lost the figures of whole stalls so. A thread that must not wait takes
# what another hands over through LatestValue (app/LatestValue.h), or by a
# queued signal; any other waits for the lock.
#
# cmake -DROOT=<project> "-DFOLDERS=src;bench;tests" [-DEXCLUDE=<folders>] -P NoTryLocks.cmake

include("${CMAKE_CURRENT_LIST_DIR}/SourceChecks.cmake")
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
checked_sources(sources)

# The standard library's and Qt's ways, on a lock, through a pointer to one or
# over several: spaced or broken over lines however.
set(gap "[ \t\r\n]*")
set(tryLock "try_to_lock|(\\.|->|std::)${gap}(try_lock(_for|_until|_shared(_for|_until)?)?|tryLock(ForRead|ForWrite)?)${gap}\\(")
set(found "")
foreach(source IN LISTS sources)
  matching_lines("${source}" "${tryLock}" found)
endforeach()

report_lines("${found}"
  "Locks taken only if free; hand the value over through LatestValue, or wait for the lock"
  "No lock taken only if free")
