/*
 * Defines the session steps that exercise the driver's basic calls, and the default list that
 * orders them. Each step here makes its engine call, prints what came back and then lets Expect
 * judge it, so the numbers are printed even when the step fails. The steps share the engine
 * through SessionContext, and the later ones depend on the driver being loaded and the channel
 * open.
 */
#include <cstdint>
#include <cstring>
#include <string>

#include "RecordBytes.h"
#include "Session.h"

namespace session {
namespace {

// Poll passes on this answer alone; a 0, which the other steps here treat as success, fails it.
constexpr std::uint32_t kPollAnswer = 21;

// Reads a fixed-width text field, ending at the first zero byte, at width or at the buffer's end,
// whichever comes first. A field that fills its whole width therefore needs no terminator, and an
// offset past the end gives an empty string.
std::string TextAt(const std::vector<std::uint8_t>& buffer, size_t offset, size_t width) {
  std::string text;
  for (size_t i = offset; i < offset + width && i < buffer.size() && buffer[i] != 0; ++i)
    text += static_cast<char>(buffer[i]);
  return text;
}

bool LoadDriver(SessionContext& s) {
  const std::uint32_t status = s.engine.Load();
  std::fprintf(s.out, "  Load -> %u, %u procedures\n", status, s.engine.ProcedureCount());
  // The message spells out 8, so it has to change together with kProcedureCount.
  return Expect(s, status == 0 && s.engine.ProcedureCount() == testbed::abi::kProcedureCount,
                "Load answers 0 with 8 procedures");
}

bool ModuleInformation(SessionContext& s) {
  const testbed::ModuleInfoResult info = s.engine.ModuleInfo(static_cast<std::uint16_t>(testbed::abi::kModuleInfoSize));
  std::fprintf(s.out, "  module information -> %u, length %u\n", info.status, info.length);
  // Stops before the record is decoded, since its fields mean nothing after a failed call. The
  // direct indexing below reaches byte 50 and so needs at least 51 bytes; only TextAt checks
  // bounds.
  if (!Expect(s, info.status == 0, "module information answers 0")) return false;
  const auto& b = info.buffer;
  std::fprintf(s.out,
               "  record length %u, bytes 3..5 = %u %u %u, module \"%s\", protocol \"%s\", bytes 40/41 = %u %u, "
               "max data size %u, byte 50 = %u\n",
               testbed::Get<std::uint16_t>(b.data(), 0), b[3], b[4], b[5], TextAt(b, 6, 13).c_str(),
               TextAt(b, 19, 9).c_str(), b[40], b[41], testbed::Get<std::uint16_t>(b.data(), 48), b[50]);
  // The two fields are adjacent: 6 + 13 = 19, where the second starts. The other values are
  // printed but not judged.
  return Expect(s, TextAt(b, 6, 13) == "Dromel.dll" && TextAt(b, 19, 9) == "ZEP", "the record names Dromel.dll and ZEP");
}

bool OpenChannel(SessionContext& s) {
  std::uint16_t written = 0;
  const std::uint32_t status = s.engine.Open(&written);
  std::fprintf(s.out, "  open -> %u (u16 %u), channel %u, data arrival %s\n", status, written,
               s.engine.RegisteredChannel(), s.engine.HasDataArrival() ? "registered" : "not registered");
  // A zero status is not enough: without a registered data arrival the step still fails. The u16
  // written by open is only shown.
  return Expect(s, status == 0 && s.engine.HasDataArrival(), "open answers 0 and registers the data arrival");
}

bool Poll(SessionContext& s) {
  const std::uint32_t status = s.engine.Poll();
  std::fprintf(s.out, "  poll -> %u\n", status);
  return Expect(s, status == kPollAnswer, "poll answers 21");
}

bool QueryLastError(SessionContext& s) {
  // The non-zero fill makes bytes the driver leaves unwritten show up in the printed text instead
  // of passing for an empty string. The text starts after the 4-byte error code, and 4 + 288 gives
  // the 292 bytes expected.
  std::vector<std::uint8_t> record(testbed::abi::kLastErrorRecordSize, 0xCC);
  const testbed::InfoResult r = s.engine.QueryLastError(record);
  std::fprintf(s.out, "  query class 0 -> %u, returned size %u, last error %u, text \"%s\"\n", r.status,
               r.returnedSize, testbed::Get<std::uint32_t>(record.data(), 0), TextAt(record, 4, 288).c_str());
  return Expect(s, r.status == 0 && r.returnedSize == testbed::abi::kLastErrorRecordSize,
                "class 0 answers 0 with 292 bytes");
}

bool QuerySecurityAccess(SessionContext& s) {
  std::uint32_t value = 0;
  const testbed::InfoResult r = s.engine.QuerySecurityAccess(value);
  std::fprintf(s.out, "  query class 72 -> %u, device access 0x%08X\n", r.status, value);
  // Only the status decides; the access value is printed for the reader and starts at 0.
  return Expect(s, r.status == 0, "class 72 answers 0");
}

bool CloseChannel(SessionContext& s) {
  const std::uint32_t status = s.engine.Close();
  std::fprintf(s.out, "  close -> %u\n", status);
  return Expect(s, status == 0, "close answers 0");
}

}  // namespace

// Order matters: load comes before every other call, the channel opens before the queries and the
// bind, and the device manager is destroyed before the channel closes. The label is what main's
// summary names when a step fails.
std::vector<SessionStep> DefaultSteps() {
  return {
      {"load", LoadDriver},
      {"module information", ModuleInformation},
      {"open channel", OpenChannel},
      {"poll", Poll},
      {"query last error", QueryLastError},
      {"query device access", QuerySecurityAccess},
      {"bind", BindHandshake},
      {"create device manager", CreateDeviceManager},
      {"enumerate devices", EnumerateDevices},
      {"create the first device", CreateFirstDevice},
      {"destroy device manager", DestroyDeviceManager},
      {"close channel", CloseChannel},
  };
}

void PrintEngineCalls(const testbed::Engine& engine, std::FILE* out) {
  const auto calls = engine.Calls();
  std::fprintf(out, "engine calls (%zu):\n", calls.size());
  // Calls are numbered from 1, padded to three columns so that lists of up to 999 line up.
  for (size_t i = 0; i < calls.size(); ++i) std::fprintf(out, "  %3zu %s\n", i + 1, testbed::Describe(calls[i]).c_str());
}

}  // namespace session
