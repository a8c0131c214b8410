// The threads of this process, counted by the system: a proxy's sending
// thread exists exactly while the proxy does, so the count shows that no
// proxy outlived its test.
#pragma once

#include <chrono>
#include <cstddef>
#include <thread>

#ifdef _WIN32
#include "win32.h"
#include <tlhelp32.h>
#else
#include <dirent.h>
#endif

namespace callbacktest {

inline std::size_t ThreadCount() {
  std::size_t count = 0;
#ifdef _WIN32
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  CloseHandle(snapshot);
#else
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
  }
#endif
  return count;
}

// A joined thread may linger in the system's tables for a moment.
inline bool ThreadCountFallsTo(std::size_t expected, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (ThreadCount() <= expected) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace callbacktest
