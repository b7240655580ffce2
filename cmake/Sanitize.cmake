# The sanitizer build (make test-sanitize): AddressSanitizer, with LeakSanitizer,
# and UndefinedBehaviorSanitizer, each stopping the program at its first report.
option(QUILLOVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(QUILLOVANE_SANITIZE)
  # whisper.cpp and ggml get AddressSanitizer too: the sample and model buffers we
  # hand them are read in their code, so a wrong size of ours shows only there.
  # Undefined behaviour is looked for in our code alone; a report from inside
  # ggml would stop our suite on something that is not ours to change.
  add_compile_options(-fsanitize=address -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Called once the third-party libraries are added: from here on, for our code.
macro(quillovane_sanitize_our_code)
  if(QUILLOVANE_SANITIZE)
    add_compile_options(-fsanitize=undefined -fno-sanitize-recover=all)
  endif()
endmacro()

# Every report fails the program that made it, and the programs a test starts
# (the application, the link-preview helper) inherit these through their
# environment. Leaks are looked for at exit; the suppressions name only system
# libraries.
#
# intercept_tls_get_addr=0: the ranges of dynamically loaded libraries'
# thread-local storage that the runtime records through __tls_get_addr come out
# wrong with this C library now and then, and LeakSanitizer's exit-time scan
# then reads near address zero and dies ("Tracer caught signal 11"), mostly on a
# busy machine. Unrecorded, those blocks are no roots of the scan: that can
# only add reports, never hide a leak.
set(QUILLOVANE_SANITIZER_ENVIRONMENT "")
if(QUILLOVANE_SANITIZE)
  set(sanitizer_exit 86)
  set(QUILLOVANE_SANITIZER_ENVIRONMENT
    "ASAN_OPTIONS=halt_on_error=1:exitcode=${sanitizer_exit}:detect_leaks=1:print_stacktrace=1:strict_init_order=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0"
    "UBSAN_OPTIONS=halt_on_error=1:exitcode=${sanitizer_exit}:print_stacktrace=1"
    "LSAN_OPTIONS=exitcode=${sanitizer_exit}:suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan-suppressions.txt:print_suppressions=0")
endif()
