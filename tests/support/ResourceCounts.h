// What the process holds, as the system counts it: threads, handles and
// resident memory. Tests compare them before and after their work to show
// that nothing was left behind.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <thread>

#include "win32.h"
#ifdef _WIN32
#include <psapi.h>
#include <tlhelp32.h>
#else
#include <dirent.h>

#include <fstream>
#include <string>
#endif

namespace testsupport {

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

// A joined thread may linger in the system's tables for a moment. Under
// Wine the count also holds the system's thread-pool workers, which some of
// its own components start for work items and which end only after 5 s
// without work: there the bound outlasts them.
#ifdef _WIN32
inline constexpr std::chrono::milliseconds kThreadsFallWithin = std::chrono::seconds(10);
#else
inline constexpr std::chrono::milliseconds kThreadsFallWithin = std::chrono::seconds(5);
#endif
inline bool ThreadCountFallsTo(std::size_t expected, std::chrono::milliseconds bound = kThreadsFallWithin) {
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (ThreadCount() <= expected) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Every handle the process holds open (natively: the platform layer's),
// where the system counts them: Wine answers 0 whatever is open.
inline std::optional<std::size_t> HandleCount() {
  const HANDLE probe = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!probe) return std::nullopt;
  DWORD count = 0;
  const BOOL counted = GetProcessHandleCount(GetCurrentProcess(), &count);
  CloseHandle(probe);
  // The probe itself was open.
  if (!counted || count == 0) return std::nullopt;
  return count - 1;
}

// The process's resident memory in bytes, where the system reports it.
inline std::optional<std::size_t> ResidentBytes() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return std::nullopt;
  return counters.WorkingSetSize;
#else
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return static_cast<std::size_t>(std::stoull(line.substr(6))) * 1024;
  return std::nullopt;
#endif
}

}  // namespace testsupport
