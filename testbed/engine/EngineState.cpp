/*
 * Builds the records and tables handed to the driver and appends its calls to the log. The channel
 * object starts zeroed, so RefreshChannelObject must run after the id is set and again when the
 * call table is switched on or off.
 */
#include "EngineState.h"

#include "RecordBytes.h"

namespace testbed {

namespace {
// A pattern the driver's writes stand out from.
constexpr std::uint8_t kUnwritten = 0xA5;
}  // namespace

EngineState::EngineState()
    : linkRecord(abi::kLinkEngineFunctionTable + sizeof(void*), kUnwritten),
      driverRecord(abi::kDriverRecordSize, kUnwritten),
      openRecord(abi::kOpenRecordSize, 0),
      channelObject(abi::kChannelObjectSize, 0),
      callTable(exports::MakeCallTable()),
      engineFunctions(exports::MakeEngineFunctionTable()) {
  for (const char* name : abi::kNamedTableNames)
    namedTables.emplace(name, std::string(name) == "QORMEMINI" ? exports::MakeSettingsTable()
                                                                 : exports::MakeDummyTable(name));
}

// The caller must not hold the lock, which is taken here. Waiters are notified after its release,
// so they can take it at once.
void EngineState::Record(EngineCall call) {
  {
    std::lock_guard guard(lock);
    calls.push_back(std::move(call));
  }
  changed.notify_all();
}

void EngineState::RefreshChannelObject() {
  Put<void*>(channelObject.data(), abi::kObjectCallTable, callTablePresent ? callTable.data() : nullptr);
  Put<std::uint64_t>(channelObject.data(), abi::kObjectCallContext, id);
}

}  // namespace testbed
