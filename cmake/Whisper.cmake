# whisper.cpp (Whisper, Parakeet and ggml) as static libraries: only the libraries,
# no examples, tests or server, so a two-core machine builds it in minutes.
set(QUILLOVANE_WHISPER_DIR "${PROJECT_SOURCE_DIR}/third_party/whisper.cpp")
if(NOT EXISTS "${QUILLOVANE_WHISPER_DIR}/CMakeLists.txt")
  message(FATAL_ERROR
    "whisper.cpp source missing in ${QUILLOVANE_WHISPER_DIR}. "
    "Run scripts/fetch-whisper.sh (make test and make run do it for you).")
endif()

set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
set(WHISPER_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
set(WHISPER_CURL OFF CACHE BOOL "" FORCE)
set(WHISPER_SDL2 OFF CACHE BOOL "" FORCE)
set(GGML_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(GGML_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(GGML_CCACHE OFF CACHE BOOL "" FORCE)
# The code runs where it was built (CI builds on the machine it tests on), so the
# CPU's own vector units are fair game.
set(GGML_NATIVE ON CACHE BOOL "")
# ggml's worker threads are OpenMP's, whose runtime reads how its idle threads wait
# once, as it starts. Shared, it starts before any code of the application can ask
# them to sleep rather than spin (see TranscribeEngineShell.cpp); linked in, it
# starts after the application's earliest constructor.
execute_process(COMMAND "${CMAKE_C_COMPILER}" -print-file-name=libgomp.a
                OUTPUT_VARIABLE QUILLOVANE_STATIC_GOMP OUTPUT_STRIP_TRAILING_WHITESPACE)
if(IS_ABSOLUTE "${QUILLOVANE_STATIC_GOMP}" AND EXISTS "${QUILLOVANE_STATIC_GOMP}")
  set(OpenMP_gomp_LIBRARY "${QUILLOVANE_STATIC_GOMP}" CACHE FILEPATH "" FORCE)
endif()

add_subdirectory("${QUILLOVANE_WHISPER_DIR}" "${CMAKE_BINARY_DIR}/third_party/whisper.cpp" EXCLUDE_FROM_ALL SYSTEM)
