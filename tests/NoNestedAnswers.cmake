cmake_minimum_required(VERSION 3.25)

# Fails when answerWhenFinished answers another answerWhenFinished: a chain of
# steps that hops back to the caller's thread between them. The steps of one
# service are one task on its executor, which comes home once through
# whenFinished (model/WhenFinished.h); answerWhenFinished is for a result that
# must go on to a second executor, once.
#
# cmake -DROOT=<project> "-DFOLDERS=src" [-DEXCLUDE=<folders>] -P NoNestedAnswers.cmake

include("${CMAKE_CURRENT_LIST_DIR}/SourceChecks.cmake")
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
checked_sources(sources)

# The answered future is itself an answer, however it is spaced or broken over
# lines, with or without template arguments or a move around it.
set(gap "[ \t\r\n]*")
set(answer "answerWhenFinished${gap}(<[^;{}()]*>)?${gap}\\(")
set(nested "${answer}${gap}(std::move${gap}\\(${gap})?${answer}")
set(found "")
foreach(source IN LISTS sources)
  matching_lines("${source}" "${nested}" found)
endforeach()

report_lines("${found}"
  "An answer of an answer; make the steps one task and come home once through whenFinished"
  "No nested answerWhenFinished")
