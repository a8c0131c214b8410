// The developer trace: numbered records with typed arguments, written only
// while a trace controller has enabled the site's flag at the site's level.
#pragma once

#include <atomic>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "win32.h"

namespace dromel {

enum TraceFlag : ULONG {
  MZT_ERROR = 0x1,
  MZT_INFO = 0x2,
  MZT_PRIVATE = 0x4,
  MZT_ENTRYEXIT = 0x8,
  MZT_PROFILE = 0x10,
  MZT_UNITTEST = 0x20,
  MZT_WARNING = 0x40,
  MZT_FAILURE = 0x80,
  MZT_STARTEND = 0x100,
  MZT_LOADUNLOAD = 0x200,
  MZT_NOISE = 0x400,
  MZT_METRICS = 0x800,
};

inline constexpr UCHAR kTraceLevelInfo = 9;
inline constexpr UCHAR kTraceLevelEntryExit = 12;

inline constexpr const char* kTraceControlName = "ZepClient_DriversLk_WIA";
inline constexpr const char* kTraceControlDescription =
    "MZT_ERROR MZT_INFO MZT_PRIVATE MZT_ENTRYEXIT MZT_PROFILE MZT_UNITTEST MZT_WARNING MZT_FAILURE "
    "MZT_STARTEND MZT_LOADUNLOAD MZT_NOISE MZT_METRICS";
inline constexpr GUID kTraceControlGuid = {0x90A8A14B, 0x6560, 0x4C01, {0x97, 0x31, 0x58, 0xF7, 0x05, 0x2E, 0xE9, 0x46}};
inline constexpr GUID kTraceGuid = {0x758B5D66, 0x4A05, 0x4781, {0x94, 0x29, 0x4B, 0x05, 0xD6, 0xDD, 0xDD, 0x38}};

// Written by the tracing system's control callback while every thread's
// sites read it, hence atomics; a site may see a half-updated state and then
// writes or skips one record.
struct TraceControlBlock {
  std::atomic<bool> exists{false};
  std::atomic<TRACEHANDLE> logger{0};
  std::atomic<ULONG> flags{0};
  std::atomic<UCHAR> level{0};
  std::atomic<TRACEHANDLE> registration{0};
};
extern TraceControlBlock g_traceControl;

// Once per process (process attach) and at process detach.
void RegisterDeveloperTrace();
void UnregisterDeveloperTrace();
ULONG DeveloperTraceControlCallback(WMIDPREQUESTCODE requestCode, PVOID context, ULONG* bufferSize, PVOID buffer);

// The message GUID of a source file, derived from its base name so that each
// file has its own without a table to keep.
constexpr GUID TraceFileGuid(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  std::uint64_t h1 = 0xcbf29ce484222325ull, h2 = 0x84222325cbf29ce4ull;
  for (char c : path) {
    h1 = (h1 ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    h2 = (h2 ^ static_cast<unsigned char>(c)) * 0x100000001b3ull + 0x9e37;
  }
  GUID g{static_cast<std::uint32_t>(h1 >> 32), static_cast<std::uint16_t>(h1 >> 16), static_cast<std::uint16_t>(h1), {}};
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<std::uint8_t>(h2 >> (8 * i));
  g.Data3 = static_cast<std::uint16_t>((g.Data3 & 0x0FFF) | 0x8000);
  return g;
}

inline bool TraceSiteEnabled(ULONG flag, UCHAR level) {
  return g_traceControl.exists.load(std::memory_order_relaxed) &&
         g_traceControl.logger.load(std::memory_order_relaxed) != 0 &&
         (g_traceControl.flags.load(std::memory_order_relaxed) & flag) != 0 &&
         g_traceControl.level.load(std::memory_order_relaxed) >= level;
}

namespace trace_detail {

// One argument as its bytes: numbers as their native bytes, texts with their
// terminating zero.
struct Arg {
  const void* data;
  size_t size;
};
inline Arg ToArg(const char* s) { return {s ? s : "", (s ? std::strlen(s) : 0) + 1}; }
inline Arg ToArg(char* s) { return ToArg(static_cast<const char*>(s)); }
inline Arg ToArg(const std::string& s) { return {s.c_str(), s.size() + 1}; }
template <class Unit>
  requires(std::is_same_v<Unit, char16_t> || std::is_same_v<Unit, wchar_t>)
Arg ToArg(const Unit* s) {
  static constexpr Unit kEmpty[1] = {};
  if (!s) return {kEmpty, sizeof(Unit)};
  size_t n = 0;
  while (s[n]) ++n;
  return {s, (n + 1) * sizeof(Unit)};
}
inline Arg ToArg(const GUID& g) { return {&g, sizeof(GUID)}; }
template <class T>
  requires(std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>)
Arg ToArg(const T& v) {
  return {&v, sizeof(T)};
}

void WriteRecord(const GUID& messageGuid, USHORT number, const Arg* args, size_t count);

template <class... Args>
void Write(const GUID& messageGuid, USHORT number, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    WriteRecord(messageGuid, number, nullptr, 0);
  } else {
    const Arg list[] = {ToArg(args)...};
    WriteRecord(messageGuid, number, list, sizeof...(Args));
  }
}

}  // namespace trace_detail
}  // namespace dromel

// A site: the text documents the record and is not written; the record holds
// the file's message GUID, the line as its number and the arguments.
#define DROMEL_TRACE(flag, level, text, ...)                                                          \
  do {                                                                                                \
    if (::dromel::TraceSiteEnabled((flag), (level))) {                                                \
      static constexpr GUID kSiteGuid_ = ::dromel::TraceFileGuid(__FILE__);                           \
      ::dromel::trace_detail::Write(kSiteGuid_, static_cast<USHORT>(__LINE__) __VA_OPT__(, ) __VA_ARGS__); \
    }                                                                                                 \
  } while (0)

#define TRACE_INFO(text, ...) DROMEL_TRACE(::dromel::MZT_INFO, ::dromel::kTraceLevelInfo, text __VA_OPT__(, ) __VA_ARGS__)
#define TRACE_ERROR(text, ...) DROMEL_TRACE(::dromel::MZT_ERROR, ::dromel::kTraceLevelInfo, text __VA_OPT__(, ) __VA_ARGS__)
#define TRACE_ENTRY(text, ...) \
  DROMEL_TRACE(::dromel::MZT_ENTRYEXIT, ::dromel::kTraceLevelEntryExit, text __VA_OPT__(, ) __VA_ARGS__)
