cmake_minimum_required(VERSION 3.25)

# Fails when the built link-preview helper carries what a page that takes it
# over could use: a library of the store or of the network among the ones it
# needs, or code of the store, the note list or the application's fetch linked
# into it. The helper is built from a library of its own; an include or a link
# that pulls the notes library back in is caught here, on the file itself.
#
# cmake -DBINARY=<the helper> -P HelperLinksNothingElse.cmake

if(NOT EXISTS "${BINARY}")
  message(FATAL_ERROR "Give BINARY (the built helper)")
endif()
find_program(READELF readelf)
find_program(NM nm)
if(NOT READELF OR NOT NM)
  message(FATAL_ERROR "readelf and nm (binutils) are needed")
endif()

set(problems "")

execute_process(COMMAND "${READELF}" -d "${BINARY}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf could not read ${BINARY}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" needed "${dynamic}")
if(NOT needed)
  message(FATAL_ERROR "${BINARY} needs no library at all: not the helper, or not read")
endif()
foreach(entry IN LISTS needed)
  string(REGEX REPLACE "^.*\\[(.*)\\]$" "\\1" library "${entry}")
  if(library MATCHES "^lib(Qt6Sql|Qt6Network|sqlite3)\\.")
    list(APPEND problems "needs ${library}")
  endif()
endforeach()

execute_process(COMMAND "${NM}" -C --defined-only "${BINARY}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm could not read ${BINARY}")
endif()
# A demangled name may hold a semicolon, which would split a CMake list.
string(REPLACE ";" "," symbols "${symbols}")
foreach(owner IN ITEMS Store NoteList LinkPreviewFetch)
  # The owner's own members, not those of a class whose name ends in it.
  string(REGEX MATCHALL "[^\n]*[^A-Za-z0-9_]${owner}::[^\n]*" found "${symbols}")
  list(LENGTH found count)
  if(count GREATER 0)
    list(GET found 0 first)
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" first "${first}")
    list(APPEND problems "defines ${count} symbols of ${owner}:: (${first} among them)")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " shown)
  message(FATAL_ERROR "The link-preview helper ${BINARY} carries what it must not:\n  ${shown}")
endif()
list(LENGTH needed count)
message(STATUS "The link-preview helper needs ${count} libraries, none of the store or the network, and defines nothing of the store, the note list or the fetch")
