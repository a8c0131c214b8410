# Helpers that declare tests, fuzz targets and benchmarks the same way
# everywhere.
#
#   qor_add_test(NAME <name> SOURCES <src>... [LIBS <lib>...]
#                [LABELS <label>...] [WORKING_DIRECTORY <dir>] [TIMEOUT <s>])
#     One GoogleTest executable (GTest::gtest_main, GTest::gmock, qor_warnings)
#     registered under its target name, so that the MinGW build runs it
#     through CMAKE_CROSSCOMPILING_EMULATOR (Wine). Labels in use: unit,
#     integration, concurrency (the TSan run executes the last). Without
#     LABELS the test is labelled unit. Tests that cannot work under Wine skip
#     themselves (GTEST_SKIP); CMake does not filter them.
#
#   qor_add_fuzzer(NAME fuzz_<name> SOURCES <src>... [LIBS <lib>...])
#     A libFuzzer executable; only when QOR_BUILD_FUZZ (a QOR_SANITIZE=fuzzer
#     build with clang). The CI smoke run finds it by its fuzz_ prefix and uses
#     tests/corpus/<name> as seed corpus when that folder exists.
#
#   qor_add_benchmark(NAME <name> SOURCES <src>... [LIBS <lib>...])
#     A Google Benchmark executable (benchmark::benchmark; the sources provide
#     main, for example with BENCHMARK_MAIN()); only when QOR_BUILD_BENCH.
include_guard(GLOBAL)

set(QOR_TEST_TIMEOUT 300 CACHE STRING "Default time limit of one test executable, in seconds")

function(qor_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "NAME;WORKING_DIRECTORY;TIMEOUT" "SOURCES;LIBS;LABELS")
  if(NOT ARG_NAME OR NOT ARG_SOURCES)
    message(FATAL_ERROR "qor_add_test needs NAME and SOURCES")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qor_add_test(${ARG_NAME}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${QOR_TEST_TIMEOUT})
  endif()

  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main qor_warnings)
  # The shared test aids (tests/support/...).
  target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # COMMAND is the target itself: CMake then prefixes the emulator when cross
  # compiling and resolves the real output path.
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME} WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
  set_tests_properties(${ARG_NAME} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
endfunction()

function(qor_add_fuzzer)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "NAME" "SOURCES;LIBS")
  if(NOT ARG_NAME OR NOT ARG_SOURCES)
    message(FATAL_ERROR "qor_add_fuzzer needs NAME and SOURCES")
  endif()
  if(NOT ARG_NAME MATCHES "^fuzz_")
    message(FATAL_ERROR "qor_add_fuzzer(${ARG_NAME}): fuzz target names start with fuzz_")
  endif()
  if(NOT QOR_BUILD_FUZZ)
    return()
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT "fuzzer" IN_LIST QOR_SANITIZE)
    message(FATAL_ERROR "Fuzz targets need clang and QOR_SANITIZE=fuzzer (use the fuzz preset)")
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} qor_warnings)
  target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
endfunction()

function(qor_add_benchmark)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "NAME" "SOURCES;LIBS")
  if(NOT ARG_NAME OR NOT ARG_SOURCES)
    message(FATAL_ERROR "qor_add_benchmark needs NAME and SOURCES")
  endif()
  if(NOT QOR_BUILD_BENCH)
    return()
  endif()
  if(NOT TARGET benchmark::benchmark)
    find_package(benchmark REQUIRED)
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} benchmark::benchmark qor_warnings)
endfunction()
