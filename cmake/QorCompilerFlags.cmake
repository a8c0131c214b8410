# Warnings and sanitizers for every build of the tree.
#
# qor_warnings: link it PRIVATE into each of our own targets. Third-party
# sources (GoogleTest for MinGW) stay out of it.
#
# QOR_SANITIZE instruments the whole build (every target, the testbed and the
# tests included), because a sanitizer that sees only half the code reports
# false positives (TSan) or misses the faults that cross library boundaries.
include_guard(GLOBAL)

# Warnings are errors in the presets and CI (QOR_WERROR=ON there); a plain
# configure, as a user or packager builds with a compiler we never tried,
# only reports them.
option(QOR_WERROR "Treat compiler warnings as errors" OFF)

add_library(qor_warnings INTERFACE)
target_compile_options(qor_warnings INTERFACE
  $<$<BOOL:${QOR_WERROR}>:-Werror>
  -Wall
  -Wextra
  # printf-style checking, including non-literal formats and %n misuse: the
  # log texts go through printf directives on both compilers.
  -Wformat=2
  -Wimplicit-fallthrough
  -Wvla
  -Wundef
  -Wpointer-arith
  -Wmissing-include-dirs
  $<$<COMPILE_LANGUAGE:CXX>:-Wsuggest-override>
)

# Debug builds check container and string bounds inside libstdc++ (no ABI
# change, so the prebuilt GoogleTest still links).
add_compile_definitions($<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)

set(QOR_SANITIZE "" CACHE STRING
  "Sanitizers for the whole build: empty, \"address;undefined\", \"thread\" or \"fuzzer\"")
set_property(CACHE QOR_SANITIZE PROPERTY STRINGS "" "address;undefined" "thread" "fuzzer")

if(QOR_SANITIZE)
  if(WIN32)
    message(FATAL_ERROR "QOR_SANITIZE is for the native builds only")
  endif()

  set(_qor_compile_sanitizers "")
  set(_qor_link_sanitizers "")
  foreach(_s IN LISTS QOR_SANITIZE)
    if(_s STREQUAL "address" OR _s STREQUAL "undefined" OR _s STREQUAL "thread")
      list(APPEND _qor_compile_sanitizers ${_s})
      list(APPEND _qor_link_sanitizers ${_s})
    elseif(_s STREQUAL "fuzzer")
      if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "QOR_SANITIZE=fuzzer needs clang (libFuzzer)")
      endif()
      # Libraries get coverage instrumentation only; the fuzz executables
      # link libFuzzer's main themselves (qor_add_fuzzer).
      list(APPEND _qor_compile_sanitizers fuzzer-no-link address undefined)
      list(APPEND _qor_link_sanitizers address undefined)
    else()
      message(FATAL_ERROR "Unknown sanitizer '${_s}' in QOR_SANITIZE")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _qor_compile_sanitizers)
  list(REMOVE_DUPLICATES _qor_link_sanitizers)
  if("thread" IN_LIST _qor_compile_sanitizers AND "address" IN_LIST _qor_compile_sanitizers)
    message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer")
  endif()
  list(JOIN _qor_compile_sanitizers "," _qor_compile_sanitizers)
  list(JOIN _qor_link_sanitizers "," _qor_link_sanitizers)

  # Any report fails the test that caused it instead of scrolling past.
  add_compile_options(
    -fsanitize=${_qor_compile_sanitizers}
    -fno-sanitize-recover=all
    -fno-omit-frame-pointer
    -g)
  add_link_options(-fsanitize=${_qor_link_sanitizers} -fno-sanitize-recover=all)
  message(STATUS "Sanitizers: compile ${_qor_compile_sanitizers}, link ${_qor_link_sanitizers}")
endif()

# Rebuilds of the same tree (CI on the same machine, switching presets) reuse
# earlier compilations when ccache is present.
option(QOR_USE_CCACHE "Compile through ccache when it is installed" ON)
if(QOR_USE_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(QOR_CCACHE_PROGRAM ccache)
  if(QOR_CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${QOR_CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${QOR_CCACHE_PROGRAM})
  endif()
endif()
