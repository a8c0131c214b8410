// Starts a process from a command line, its standard handles as given.
// Under Wine a launch now and then fails with ERROR_INTERNAL_ERROR, a
// failure inside Wine's process start (seen about once in a thousand
// launches, in CI), and the same launch a moment later succeeds: that one
// error, which the program and its handles cannot cause, is tried again.
#pragma once

#if defined(_WIN32)
#include <cstdio>
#include <string>

#include "win32.h"

namespace testsupport {

inline BOOL StartProcess(std::string& line, STARTUPINFOA& startup, PROCESS_INFORMATION& process) {
  constexpr int kAttempts = 5;
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
      return TRUE;
    const DWORD error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR || attempt == kAttempts) {
      SetLastError(error);
      return FALSE;
    }
    std::fprintf(stderr, "launch failed with error %lu, trying again: %s\n", error, line.c_str());
    Sleep(100 * attempt);
  }
}

}  // namespace testsupport
#endif
