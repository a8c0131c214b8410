/*
 * Turns the driver's event and trace records into text lines on the stream the caller passes in.
 * Off Windows the constructor enables the event provider, and the trace provider only when tracing
 * was asked for. Flush then takes what has gathered, formats each trace argument by its size and
 * prints the result; the destructor flushes once more before it disables the same providers. On
 * Windows nothing is gathered, so a short note is printed instead.
 */
#include "Diagnostics.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/AlwaysOnLog.h"
#include "common/DeveloperTrace.h"
#include "win32.h"

#if !defined(_WIN32)
#include "qor/session.h"
#endif

namespace session {
namespace {

[[maybe_unused]] std::string GuidText(const GUID& g) {
  char text[64];
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// A record keeps only each argument's bytes; show a zero-terminated
// printable run as text and anything else by its width.
[[maybe_unused]] std::string ArgText(const std::string& bytes) {
  // The text test comes before the widths, so the two bytes 41 00 show as "A" and not as 65. The
  // bytes 00 00 fail it, because the zero in front is not printable, and show as the number 0.
  const size_t n = bytes.size();
  if (n >= 2 && bytes.back() == '\0') {
    bool printable = true;
    // The cast matters: isprint is undefined for negative values, which bytes from 0x80 up would
    // be where char is signed.
    for (size_t i = 0; i + 1 < n; ++i)
      if (!std::isprint(static_cast<unsigned char>(bytes[i]))) printable = false;
    if (printable) {
      std::string quoted(1, '"');
      quoted.append(bytes, 0, n - 1);
      quoted += '"';
      return quoted;
    }
  }
  char text[64];
  if (n == 1) {
    std::snprintf(text, sizeof(text), "%u", static_cast<unsigned>(static_cast<unsigned char>(bytes[0])));
  } else if (n == 2) {
    std::uint16_t v;
    std::memcpy(&v, bytes.data(), 2);
    std::snprintf(text, sizeof(text), "%u", static_cast<unsigned>(v));
  } else if (n == 4) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data(), 4);
    std::snprintf(text, sizeof(text), "%u", static_cast<unsigned>(v));
  } else if (n == 8) {
    std::uint64_t v;
    std::memcpy(&v, bytes.data(), 8);
    std::snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(v));
  } else if (n == sizeof(GUID)) {
    GUID g;
    std::memcpy(&g, bytes.data(), sizeof(g));
    return GuidText(g);
  } else {
    // An empty argument ends up here too and shows as []; the bytes 01 02 ff show as [01 02 ff].
    std::string hex = "[";
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(text, sizeof(text), i ? " %02x" : "%02x", static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
      hex += text;
    }
    return hex + "]";
  }
  return text;
}

}  // namespace

Diagnostics::Diagnostics(bool log, bool trace, std::FILE* out) : log_(log), trace_(trace), out_(out) {
#if !defined(_WIN32)
  qorplat::QorEnableEventProvider(dromel::kAlwaysOnProviderGuid, 5, 0);
  if (trace_) qorplat::QorEnableTraceProvider(dromel::kTraceControlGuid, 255, 0xFFFFFFFF);
#else
  if (log_ || trace_)
    std::fprintf(out_, "note: the driver's diagnostics cannot be observed in process on this platform\n");
#endif
}

Diagnostics::~Diagnostics() {
#if !defined(_WIN32)
  // Runs before the providers are disabled, so that what was written after the last step is still
  // printed.
  Flush();
  qorplat::QorDisableEventProvider(dromel::kAlwaysOnProviderGuid);
  if (trace_) qorplat::QorDisableTraceProvider(dromel::kTraceControlGuid);
#endif
}

void Diagnostics::Flush(bool failed) {
#if !defined(_WIN32)
  // Taken even when nothing will be printed; otherwise a later failure would also show lines from
  // steps long past.
  const auto events = qorplat::QorTakeEvents();
  if (log_ || failed) {
    for (const auto& event : events) {
      if (!IsEqualGUID(event.provider, dromel::kAlwaysOnProviderGuid)) continue;
      const auto* cls = event.Field("Class");
      const auto* message = event.Field("Message");
      // An event without a class shows -1 and one without a message shows empty text, so
      // incomplete events still appear.
      std::fprintf(out_, "  log   class %lld: %s\n", cls ? cls->AsInt() : -1LL,
                   message ? message->bytes.c_str() : "");
    }
  }
  if (trace_) {
    for (const auto& record : qorplat::QorTakeTraceMessages()) {
      std::string line = GuidText(record.messageGuid) + " #" + std::to_string(record.messageNumber);
      for (const auto& arg : record.args) {
        line += ' ';
        line += ArgText(arg);
      }
      std::fprintf(out_, "  trace %s\n", line.c_str());
    }
  }
#else
  if (failed) std::fprintf(out_, "  (the driver's log lines of that moment cannot be observed in process here)\n");
#endif
  std::fflush(out_);
}

}  // namespace session
