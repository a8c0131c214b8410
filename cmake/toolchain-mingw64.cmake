# 64-bit Windows with Debian's MinGW-w64 cross compilers.
#
# The -posix compilers: the default (win32 threads) ones lack std::thread.
# The runtime is linked statically so that the executables and DLLs need no
# libstdc++/libgcc/winpthread DLLs beside them, under Wine or on Windows.
# Test executables run through scripts/wine-run (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QOR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QOR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QOR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QOR_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QOR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(_qor_static_runtime "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_qor_static_runtime}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_qor_static_runtime}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_qor_static_runtime}")

get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR
  "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run" ABSOLUTE)
