// The always-on log: the few events support staff need, as readable text,
// written as the event "QNT Support trace" of the provider "Quenta_TyrCommon".
#pragma once

#include <atomic>

#include "win32.h"

#if defined(__MINGW32__)
#define DROMEL_PRINTF(fmt, first) __attribute__((format(gnu_printf, fmt, first)))
#elif defined(__GNUC__)
#define DROMEL_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define DROMEL_PRINTF(fmt, first)
#endif

namespace dromel {

enum LogClass : int { kLogFailure = 2, kLogWarning = 3, kLogInformation = 4 };

inline constexpr const char* kTagWia = "DEVICES-WIA";
inline constexpr const char* kTagTorveWia = "DEVICES-TORVE-WIA";

inline constexpr const char* kAlwaysOnProviderName = "Quenta_TyrCommon";
inline constexpr const char* kAlwaysOnEventName = "QNT Support trace";
inline constexpr GUID kAlwaysOnProviderGuid = {0x62D60F58, 0x079D, 0x4F18, {0x90, 0xDB, 0x6F, 0x1C, 0xA7, 0x45, 0xF6, 0x22}};
inline constexpr size_t kAlwaysOnMessageBytes = 1024;

// The provider's registration, the first static object of the driver and the
// last to go.
class AlwaysOnLogProvider {
 public:
  AlwaysOnLogProvider();
  ~AlwaysOnLogProvider();
  AlwaysOnLogProvider(const AlwaysOnLogProvider&) = delete;
  AlwaysOnLogProvider& operator=(const AlwaysOnLogProvider&) = delete;

  bool Exists() const { return handle_.load(std::memory_order_acquire) != 0; }
  bool Enabled() const;
  void Write(int logClass, const char* message) const;

 private:
  std::atomic<REGHANDLE> handle_{0};
};
extern AlwaysOnLogProvider g_alwaysOnLog;

// The format's first argument is the component tag, so that every line
// starts with the tag, a colon and a blank.
void WriteAlwaysOnLog(int logClass, const char* format, ...) DROMEL_PRINTF(2, 3);

}  // namespace dromel
