# Sanitized and fuzzing configurations of the host build, chosen by cache variables so that no
# component has to know about them:
#   FENNOR_SANITIZE  a -fsanitize= list for every target: "address,undefined" or "thread"
#   FENNOR_FUZZ      also build the fuzz targets (<component>/fuzz); the fuzz preset sets both
# Windows and macOS builds ignore both. The flags reach each target where it is declared
# (cmake/FennorComponent.cmake), through the two lists set here.

set(FENNOR_SANITIZE "" CACHE STRING "Sanitizers for the whole host build (address,undefined | thread)")
option(FENNOR_FUZZ "Build the libFuzzer targets of every component (clang only)" OFF)

set(FENNOR_SANITIZER_COMPILE_OPTIONS "")
set(FENNOR_SANITIZER_LINK_OPTIONS "")
if(WIN32 OR APPLE)
  set(FENNOR_SANITIZE "")
  set(FENNOR_FUZZ OFF)
  return()
endif()

if(FENNOR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "FENNOR_FUZZ needs clang (libFuzzer); use the fuzz preset")
  endif()
  if(NOT FENNOR_SANITIZE)
    set(FENNOR_SANITIZE "address,undefined")
  endif()
  # Coverage instrumentation everywhere; only the fuzz targets link libFuzzer's main.
  list(APPEND FENNOR_SANITIZER_COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
endif()

if(FENNOR_SANITIZE)
  list(APPEND FENNOR_SANITIZER_COMPILE_OPTIONS -fsanitize=${FENNOR_SANITIZE} -fno-omit-frame-pointer -g)
  list(APPEND FENNOR_SANITIZER_LINK_OPTIONS -fsanitize=${FENNOR_SANITIZE})
  if(NOT FENNOR_SANITIZE MATCHES "thread")
    # A finding must fail the run, not scroll past in the log. The one exception stays recoverable
    # only so that cmake/ubsan.supp can name third-party code; UBSAN_OPTIONS=halt_on_error=1 (the
    # test presets, the fuzz runner) still stops at every report that is not suppressed.
    set(recover -fno-sanitize-recover=all -fsanitize-recover=pointer-overflow)
    list(APPEND FENNOR_SANITIZER_COMPILE_OPTIONS ${recover})
    list(APPEND FENNOR_SANITIZER_LINK_OPTIONS ${recover})
  endif()
endif()
