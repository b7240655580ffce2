# One static library per source folder: every .cpp/.h of the folder, linked to the
# libraries it names. Adding a file to a folder needs no edit here.
function(quillovane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  set(sources ${all_sources})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${all_sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    target_compile_options(${name} PRIVATE -Wall -Wextra)
    # Ninja reruns moc only for the headers it saw last time, so a header added to
    # the folder later would never be moc'ed: when the list changes, drop moc's
    # stamp so that the next build runs it again.
    set(headers ${all_sources})
    list(FILTER headers INCLUDE REGEX "\\.h$")
    set(header_list "${CMAKE_CURRENT_BINARY_DIR}/${name}_headers.txt")
    if(EXISTS "${header_list}")
      file(READ "${header_list}" previous_headers)
      if(NOT previous_headers STREQUAL "${headers}")
        file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp")
      endif()
    endif()
    file(WRITE "${header_list}" "${headers}")
  else()
    # A folder with no code yet still stands in the chain of libraries.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One test executable per Test*.cpp of a test folder, each one a CTest test run
# offscreen. Helper sources of the folder (not named Test*) are shared by its tests.
function(quillovane_tests)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/Test*.cpp")
  file(GLOB helpers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  list(REMOVE_ITEM helpers ${tests})
  if(NOT tests)
    return()
  endif()
  foreach(test ${tests})
    get_filename_component(name "${test}" NAME_WE)
    add_executable(${name} "${test}" ${helpers})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_DEPS})
    target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
    quillovane_test_waits(${name})
    # Guards against a hang, the program's and QtTest's for one function: on a
    # machine whose every core is busy the longest programs take four to five
    # minutes.
    quillovane_add_test(${name} TIMEOUT 900
                        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUILLOVANE_TEST=1;QTEST_FUNCTION_TIMEOUT=850000")
  endforeach()
endfunction()

# The waits of QTRY_VERIFY and QTRY_COMPARE without a time of their own guard
# against a hang, not a slow machine: TryWaits.h comes before each source.
function(quillovane_test_waits name)
  target_compile_options(${name} PRIVATE -include "${PROJECT_SOURCE_DIR}/tests/support/TryWaits.h")
endfunction()

# Registers a test program with CTest. A program whose functions skipped (QSKIP)
# and none failed is listed as skipped, not as passed: a machine missing a tool
# the test needs must not look green. It goes through run-test-program.sh, which
# says skipped only when the program also ended cleanly: CTest lets a matching
# skip pattern win over an error status, and a program that crashed or failed
# after printing its totals must not look skipped either.
function(quillovane_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;PROCESSORS" "ENVIRONMENT" ${ARGN})
  add_test(NAME ${name} COMMAND "${PROJECT_SOURCE_DIR}/cmake/run-test-program.sh" "$<TARGET_FILE:${name}>")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${ARG_TIMEOUT})
  if(ARG_PROCESSORS)
    set_tests_properties(${name} PROPERTIES PROCESSORS ${ARG_PROCESSORS})
  endif()
  set(environment ${ARG_ENVIRONMENT} ${QUILLOVANE_SANITIZER_ENVIRONMENT})
  if(environment)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
  endif()
endfunction()
