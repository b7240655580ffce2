cmake_minimum_required(VERSION 3.25)

# Fails when work on the GUI thread stops a slice on a clock of its own: the
# slices due in one turn of the event loop fire back to back, so limits of
# their own add up to more than a frame. They ask TurnBudget (model/TurnBudget.h),
# which every slice of a turn shares. A clock compared to a limit is what such a
# slice looks like; the few that are meant are listed below with their reason.
#
# cmake -DROOT=<project> "-DFOLDERS=src/notes;src/ui" [-DEXCLUDE=<folders>] -P OwnSliceClocks.cmake

include("${CMAKE_CURRENT_LIST_DIR}/SourceChecks.cmake")
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
checked_sources(sources)

# "<file>: <line as it stands>" for each clock meant to be compared.
set(meant
  # The first slice of a new filter finds the notes the screen shows next: it
  # takes its first step and runs its own time even when the turn's is spent
  # (and counts against it).
  "src/notes/NoteListFilter.cpp: && (std::exchange(firstStep, false) || TurnBudget::hasTime() || clock.nsecsElapsed() < atLeastNs)) {")

# A clock's reading compared to something, either way round.
set(reading "(elapsed|nsecsElapsed|remainingTime|hasExpired)[ \t]*\\([^)]*\\)")
set(compared "(${reading}[ \t]*(<|>)|(<|>)=?[ \t]*[A-Za-z_.>-]*${reading})")
set(found "")
foreach(source IN LISTS sources)
  matching_lines("${source}" "${compared}" found)
endforeach()
set(unmeant "")
foreach(line IN LISTS found)
  string(REGEX REPLACE "^([^:]+):[0-9]+: " "\\1: " entry "${line}")
  if(NOT entry IN_LIST meant)
    list(APPEND unmeant "${line}")
  endif()
endforeach()

report_lines("${unmeant}"
  "Slices timed on clocks of their own; ask TurnBudget instead"
  "No slice on a clock of its own")
