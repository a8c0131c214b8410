// The engine's part: the driver loaded, its channel opened and closed, and
// the list of steps a session runs.
#include <cstdint>
#include <cstring>
#include <string>

#include "RecordBytes.h"
#include "Session.h"

namespace session {
namespace {

// The texts in OpenChannel spell this number out, so they must change together with it.
constexpr std::uint32_t kPollAnswer = 21;

// Reads a text field of fixed width. It stops at the first zero byte, after `width` bytes or at
// the buffer's end, whichever comes first, so a record shorter than expected gives shorter or
// empty text and not a read past the end.
std::string TextAt(const std::vector<std::uint8_t>& buffer, size_t offset, size_t width) {
  std::string text;
  for (size_t i = offset; i < offset + width && i < buffer.size() && buffer[i] != 0; ++i)
    text += static_cast<char>(buffer[i]);
  return text;
}

}  // namespace

SessionContext::SessionContext(const SessionOptions& o, testbed::Engine& e, testbed::ProtocolPeer& p, Output& output)
    : options(o), engine(e), peer(p), client(p, std::chrono::seconds(10)), out(output) {}

bool LoadDriver(SessionContext& s) {
  const std::uint32_t status = s.engine.Load();
  // Status 0 alone is not enough: a driver that loads with a different number of procedures fails
  // here, before a later step calls into it.
  if (status != 0 || s.engine.ProcedureCount() != testbed::abi::kProcedureCount)
    return s.out.Fail("load", "Load answered " + std::to_string(status) + " with " +
                                  std::to_string(s.engine.ProcedureCount()) + " procedures, not 0 with " +
                                  std::to_string(testbed::abi::kProcedureCount));
  const auto info = s.engine.ModuleInfo(static_cast<std::uint16_t>(testbed::abi::kModuleInfoSize));
  if (info.status != 0) return s.out.Fail("load", "module information answered " + std::to_string(info.status));
  // The two fields lie back to back: the module name takes bytes 6 to 18 and the protocol name
  // bytes 19 to 27.
  const std::string module = TextAt(info.buffer, 6, 13);
  const std::string protocol = TextAt(info.buffer, 19, 9);
  if (module != "Dromel.dll" || protocol != "ZEP")
    return s.out.Fail("load", "the module record names \"" + module + "\" and \"" + protocol +
                                  "\", not Dromel.dll and ZEP");
  s.out.Step("load", s.options.driver + " loaded: " + std::to_string(s.engine.ProcedureCount()) +
                         " procedures, module \"" + module + "\", protocol \"" + protocol + "\"");
  return true;
}

bool OpenChannel(SessionContext& s) {
  std::uint16_t written = 0;
  const std::uint32_t status = s.engine.Open(&written);
  // An open that answers 0 but registers no data arrival counts as failed, and the message then
  // names that as the cause.
  if (status != 0 || !s.engine.HasDataArrival())
    return s.out.Fail("open", "open answered " + std::to_string(status) +
                                  (s.engine.HasDataArrival() ? "" : " and registered no data arrival"));
  const std::uint32_t poll = s.engine.Poll();
  if (poll != kPollAnswer) return s.out.Fail("open", "poll answered " + std::to_string(poll) + ", not 21");
  std::vector<std::uint8_t> record(testbed::abi::kLastErrorRecordSize, 0xCC);
  // Only the status and the returned size are judged; the record's contents are not looked at.
  const auto lastError = s.engine.QueryLastError(record);
  if (lastError.status != 0 || lastError.returnedSize != testbed::abi::kLastErrorRecordSize)
    return s.out.Fail("open", "the last-error query answered " + std::to_string(lastError.status) + " with " +
                                  std::to_string(lastError.returnedSize) + " bytes");
  std::uint32_t access = 0;
  // The access value is shown in the step's line but not compared, since the engine gives its
  // decision only later, in CreateDeviceManager.
  const auto query = s.engine.QuerySecurityAccess(access);
  if (query.status != 0)
    return s.out.Fail("open", "the device-access query answered " + std::to_string(query.status));
  // CloseChannel acts only when this is set, and DestroyEverything uses it to stay silent when
  // there was no channel and nothing is held.
  s.opened = true;
  s.out.Step("open", "channel " + std::to_string(s.engine.RegisteredChannel()) +
                         " opened, data arrival registered, poll answered 21, device access " + Hex(access) +
                         " before the engine's answer");
  return true;
}

bool CloseChannel(SessionContext& s) {
  // As a clean-up step this also runs after a failed load, when there is nothing to close; that
  // counts as success.
  if (!s.opened) return true;
  // Cleared before the call, so a close that fails is not tried a second time.
  s.opened = false;
  const std::uint32_t status = s.engine.Close();
  if (status != 0) return s.out.Fail("close", "close answered " + std::to_string(status));
  s.out.Step("close", "channel closed");
  return true;
}

// Five steps are common to both modes, since each later one builds on the loaded driver, the open
// channel and the device manager. With the list option the session has 5 + 1 + 2 = 8 steps,
// otherwise 5 + 4 + 2 = 11.
std::vector<SessionStep> StepsFor(const SessionOptions& options) {
  std::vector<SessionStep> steps = {
      {"load", LoadDriver},
      {"open", OpenChannel},
      {"bind", BindHandshake},
      {"device manager", CreateDeviceManager},
      {"devices", ListDevices},
  };
  if (options.list) {
    steps.push_back({"list", ListEverything});
  } else {
    steps.push_back({"device", ChooseDevice});
    steps.push_back({"items", ShowItemTree});
    steps.push_back({"properties", SetProperties});
    steps.push_back({"images", AcquireImages});
  }
  // Objects go back before the channel closes, because the destroy requests travel over it. Both
  // steps are marked as clean-up, so they run after a failure too.
  steps.push_back({"destroy", DestroyEverything, true});
  steps.push_back({"close", CloseChannel, true});
  return steps;
}

void PrintEngineCalls(const testbed::Engine& engine, std::FILE* out) {
  const auto calls = engine.Calls();
  std::fprintf(out, "engine calls (%zu):\n", calls.size());
  for (size_t i = 0; i < calls.size(); ++i) std::fprintf(out, "  %3zu %s\n", i + 1, testbed::Describe(calls[i]).c_str());
}

}  // namespace session
