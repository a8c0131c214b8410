# GoogleTest and GoogleMock as GTest::gtest, GTest::gtest_main, GTest::gmock
# and GTest::gmock_main.
#
# Natively the distribution's prebuilt libraries are used. The MinGW build has
# no prebuilt Windows copy, so it compiles the sources that Debian's
# googletest package installs (QOR_GTEST_SOURCE_DIR), with warnings off: they
# are not our code. QOR_GTEST_FROM_SOURCE forces that path natively too, for
# example to instrument GoogleTest itself under a sanitizer.
include_guard(GLOBAL)

set(QOR_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH
  "GoogleTest source tree (Debian package googletest)")
if(WIN32)
  set(_qor_gtest_default ON)
else()
  set(_qor_gtest_default OFF)
endif()
option(QOR_GTEST_FROM_SOURCE "Build GoogleTest from QOR_GTEST_SOURCE_DIR" ${_qor_gtest_default})

if(NOT QOR_GTEST_FROM_SOURCE)
  find_package(Threads REQUIRED)
  find_package(GTest CONFIG REQUIRED)
  foreach(_t gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${_t})
      message(FATAL_ERROR "The installed GoogleTest lacks GTest::${_t} (install libgmock-dev)")
    endif()
  endforeach()
  return()
endif()

set(_gt ${QOR_GTEST_SOURCE_DIR}/googletest)
set(_gm ${QOR_GTEST_SOURCE_DIR}/googlemock)
if(NOT EXISTS ${_gt}/src/gtest-all.cc OR NOT EXISTS ${_gm}/src/gmock-all.cc)
  message(FATAL_ERROR "GoogleTest sources not found in ${QOR_GTEST_SOURCE_DIR} "
                      "(scripts/install-deps.sh installs the googletest package)")
endif()
find_package(Threads REQUIRED)

# Each library is a unity of the package's *-all.cc, which include the rest.
function(_qor_gtest_library name source)
  add_library(qor_${name} STATIC ${source})
  target_include_directories(qor_${name} PRIVATE ${_gt} ${_gm})
  # SYSTEM: the tests include these headers with our warnings as errors.
  target_include_directories(qor_${name} SYSTEM PUBLIC ${_gt}/include ${_gm}/include)
  target_compile_options(qor_${name} PRIVATE -w)
  target_compile_features(qor_${name} PUBLIC cxx_std_14)
  target_link_libraries(qor_${name} PUBLIC Threads::Threads ${ARGN})
  set_target_properties(qor_${name} PROPERTIES FOLDER third_party)
  add_library(GTest::${name} ALIAS qor_${name})
endfunction()

_qor_gtest_library(gtest ${_gt}/src/gtest-all.cc)
_qor_gtest_library(gtest_main ${_gt}/src/gtest_main.cc qor_gtest)
_qor_gtest_library(gmock ${_gm}/src/gmock-all.cc qor_gtest)
_qor_gtest_library(gmock_main ${_gm}/src/gmock_main.cc qor_gmock)
