/*
 * Registers an event provider and writes formatted messages to it as self-describing events.
 * WriteAlwaysOnLog formats the text and passes it to AlwaysOnLogProvider::Write, which sends the
 * provider and event descriptions along with the class and message. The stored handle is the
 * shared state: while it is zero, because registration failed or the provider is gone, messages
 * are dropped silently.
 */
#include "common/AlwaysOnLog.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

namespace dromel {
namespace {

constexpr UCHAR kChannelTraceLogging = 11;
constexpr UCHAR kLevelError = 2;
constexpr UCHAR kInTypeAnsiString = 2;
constexpr UCHAR kInTypeInt32 = 7;
// Descriptor types; Debian's MinGW headers predate their names.
constexpr UCHAR kDescriptorEventMetadata = 1;
constexpr UCHAR kDescriptorProviderMetadata = 2;

// Self-describing event metadata, as a TraceLogging provider writes it: a
// u16 total size, then the provider name (traits) or the tag byte, event name
// and each field's name and input type (event).
std::string SizedBlock(const std::string& body) {
  // The size includes its own two bytes. The 16-character provider name with its terminator makes
  // 17, so the block says 19 and starts with the bytes 0x13 and 0x00.
  const auto size = static_cast<std::uint16_t>(body.size() + 2);
  std::string block;
  block.push_back(static_cast<char>(size & 0xFF));
  block.push_back(static_cast<char>(size >> 8));
  return block + body;
}

const std::string& ProviderTraits() {
  // Built on first use, since the provider's constructor needs it while static objects are still
  // being set up.
  static const std::string traits = SizedBlock(std::string(kAlwaysOnProviderName) + '\0');
  return traits;
}

const std::string& EventMetadata() {
  // Terminators are appended by hand because joining a literal to a string drops its own. The
  // field order, class then message, must match the descriptors in Write.
  static const std::string metadata = SizedBlock(std::string(1, '\0') + kAlwaysOnEventName + '\0' + "Class" + '\0' +
                                                 static_cast<char>(kInTypeInt32) + "Message" + '\0' +
                                                 static_cast<char>(kInTypeAnsiString));
  return metadata;
}

EVENT_DATA_DESCRIPTOR Descriptor(const void* data, size_t size, UCHAR type) {
  EVENT_DATA_DESCRIPTOR d{};
  // Only the address is stored, so the data must stay alive until the event has been written.
  d.Ptr = static_cast<ULONGLONG>(reinterpret_cast<std::uintptr_t>(data));
  d.Size = static_cast<ULONG>(size);
  d.Reserved = type;  // the descriptor type is the low byte
  return d;
}

}  // namespace

AlwaysOnLogProvider::AlwaysOnLogProvider() {
  REGHANDLE handle = 0;
  if (EventRegister(&kAlwaysOnProviderGuid, nullptr, nullptr, &handle) != ERROR_SUCCESS) return;
  const std::string& traits = ProviderTraits();
  EventSetInformation(handle, static_cast<EVENT_INFO_CLASS>(2 /* EventProviderSetTraits */),
                      const_cast<char*>(traits.data()), static_cast<ULONG>(traits.size()));
  // Published last, so that a thread which sees the handle also finds the traits already set.
  handle_.store(handle, std::memory_order_release);
}

AlwaysOnLogProvider::~AlwaysOnLogProvider() {
  // The handle is cleared before it is unregistered, so later calls see zero and do nothing.
  if (const REGHANDLE handle = handle_.exchange(0)) EventUnregister(handle);
}

bool AlwaysOnLogProvider::Enabled() const {
  const REGHANDLE handle = handle_.load(std::memory_order_acquire);
  return handle != 0 && EventProviderEnabled(handle, kLevelError, 0);
}

void AlwaysOnLogProvider::Write(int logClass, const char* message) const {
  const REGHANDLE handle = handle_.load(std::memory_order_acquire);
  if (!handle) return;
  EVENT_DESCRIPTOR event{};
  event.Channel = kChannelTraceLogging;
  // The level is the same for every class, as Enabled tests for it; the class travels only as a
  // field.
  event.Level = kLevelError;
  const std::int32_t classField = logClass;
  const std::string& traits = ProviderTraits();
  const std::string& metadata = EventMetadata();
  EVENT_DATA_DESCRIPTOR data[4] = {
      Descriptor(traits.data(), traits.size(), kDescriptorProviderMetadata),
      Descriptor(metadata.data(), metadata.size(), kDescriptorEventMetadata),
      Descriptor(&classField, sizeof(classField), 0),
      Descriptor(message, std::char_traits<char>::length(message) + 1, 0),
  };
  EventWriteTransfer(handle, &event, nullptr, nullptr, 4, data);
}

void WriteAlwaysOnLog(int logClass, const char* format, ...) {
  // Checked first to spare the allocation and formatting when there is no provider.
  if (!g_alwaysOnLog.Exists()) return;
  // A failed allocation loses the message instead of throwing into the code that logs.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kAlwaysOnMessageBytes]);
  if (!buffer) return;
  va_list args;
  va_start(args, format);
  // Longer text is cut to 1023 characters and a terminator; only a formatting error drops it.
  const int n = std::vsnprintf(buffer.get(), kAlwaysOnMessageBytes, format, args);
  va_end(args);
  if (n < 0) return;
  if (g_alwaysOnLog.Enabled()) g_alwaysOnLog.Write(logClass, buffer.get());
}

}  // namespace dromel
