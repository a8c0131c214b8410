// The C-shaped functions the engine hands the driver: its function table,
// the named tables, the channel object's call table, the write function and
// the request function. Each records the call and answers from the script.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "EngineRegistry.h"
#include "EngineState.h"
#include "OwnCpu.h"
#include "RecordBytes.h"

namespace testbed {
namespace {

// Answers when no engine is alive any more (a driver thread late at exit).
constexpr std::uint32_t kNoEngine = 0xE0000001;
// A copy of the class data is capped: the driver's records are small, and a
// wild size must not make the engine read far.
constexpr std::int32_t kMaxRecordedData = 4096;

// Table slots are plain void pointers, so functions of different signatures can share one table.
// The caller must cast each slot back to its exact signature.
template <class Fn>
void* AsEntry(Fn fn) {
  return reinterpret_cast<void*>(fn);
}

// The context is a registry id, not an address, so one left over from a dead engine finds nothing
// instead of being dereferenced. The shared pointer keeps the state alive until the calling entry
// returns.
std::shared_ptr<EngineState> StateFromContext(void* context) {
  return EngineRegistry::Instance().Find(reinterpret_cast<std::uintptr_t>(context));
}

// Must run before the entry writes its answer, because the log has to show the class data as the
// driver passed it. A null request still gives a record, with class 0 and no data.
EngineCall InfoCallRecord(CallKind kind, void* context, void* infoRequest, void* requestSize) {
  EngineCall call;
  call.kind = kind;
  call.context = reinterpret_cast<std::uintptr_t>(context);
  if (requestSize) call.requestSize = Get<std::uint16_t>(requestSize, 0);
  if (!infoRequest) return call;
  call.infoClass = Get<std::uint32_t>(infoRequest, abi::kInfoClass);
  call.dataSize = Get<std::int32_t>(infoRequest, abi::kInfoDataSize);
  const auto* data = Get<const std::uint8_t*>(infoRequest, abi::kInfoData);
  call.dataPointerNull = data == nullptr;
  if (data && call.dataSize > 0) {
    // Only the copy is clamped. A declared size of 5000 records 4096 bytes, while dataSize keeps
    // 5000 for assertions.
    const auto n = static_cast<std::size_t>(std::min(call.dataSize, kMaxRecordedData));
    call.data.assign(data, data + n);
  }
  // This class starts with a pointer to the name, hence the 8-byte minimum. The text is copied now
  // because the driver's string may be gone when the log is read.
  if (call.infoClass == abi::kClassChannelNumber && data && call.dataSize >= 8) {
    if (const char* name = Get<const char*>(data, 0)) call.name = name;
  }
  return call;
}

// A scripted failure comes first and leaves the driver's data untouched. A class without an answer
// here, or a record too short for one, gets status 0 with nothing written, so success alone does
// not prove that an answer was filled in.
std::uint32_t QueryEntry(void* context, void* infoRequest, void* requestSize) {
  EngineCall call = InfoCallRecord(CallKind::QueryInfo, context, infoRequest, requestSize);
  auto state = StateFromContext(context);
  if (!state) return kNoEngine;
  void* data = infoRequest ? Get<void*>(infoRequest, abi::kInfoData) : nullptr;
  std::uint32_t status = 0;
  {
    std::lock_guard guard(state->lock);
    if (auto it = state->failQuery.find(call.infoClass); it != state->failQuery.end()) {
      status = it->second;
    } else if (data && call.infoClass == abi::kClassChannelNumber && call.dataSize >= 10) {
      Put<std::uint16_t>(data, abi::kChannelNumberAnswer, state->channelNumber);
    } else if (data && call.infoClass == abi::kClassWriteFunction && call.dataSize >= 16) {
      Put<abi::WriteFn>(data, abi::kWriteFunctionAnswer, &exports::Write);
    }
  }
  call.result = status;
  // Record takes the same non-recursive mutex, so the guarded block above must have ended or this
  // call would deadlock.
  state->Record(std::move(call));
  return status;
}

std::uint32_t SetEntry(void* context, void* infoRequest, void* requestSize) {
  EngineCall call = InfoCallRecord(CallKind::SetInfo, context, infoRequest, requestSize);
  auto state = StateFromContext(context);
  if (!state) return kNoEngine;
  void* data = infoRequest ? Get<void*>(infoRequest, abi::kInfoData) : nullptr;
  std::uint32_t status = 0;
  {
    std::lock_guard guard(state->lock);
    if (auto it = state->failSet.find(call.infoClass); it != state->failSet.end()) {
      status = it->second;
    } else if (data && call.infoClass == abi::kClassDataArrival &&
               call.dataSize >= static_cast<std::int32_t>(abi::kArrivalRecordSize)) {
      // Keeps the driver's callback, with its channel and record, for later deliveries; a second
      // registration replaces the first. A scripted failure skips this branch and so registers
      // nothing.
      state->arrivalChannel = Get<std::uint16_t>(data, abi::kArrivalChannel);
      state->arrivalDriverRecord = Get<void*>(data, abi::kArrivalDriverRecord);
      state->arrival = Get<abi::DataArrivalFn>(data, abi::kArrivalCallback);
      // The answers go back into the record the driver passed in. With the default script the
      // handle is 0xE5E50001C0DE0042, whose low half, the part Write takes, is 0xC0DE0042.
      Put<std::uint64_t>(data, abi::kArrivalEngineHandle, state->engineHandle);
      Put<std::uint16_t>(data, abi::kArrivalMaxWriteSize, state->maxWriteSize);
    }
  }
  call.result = status;
  state->Record(std::move(call));
  return status;
}

// A bare function pointer cannot carry its slot number, so each index gets its own instantiation
// and the log can tell which slot was called.
template <std::size_t Index>
std::uint32_t OtherEntry(void* context, void*, void*) {
  auto state = StateFromContext(context);
  if (!state) return kNoEngine;
  EngineCall call;
  call.kind = CallKind::OtherEntry;
  call.value = Index;
  call.context = reinterpret_cast<std::uintptr_t>(context);
  state->Record(std::move(call));
  return 0;
}

// Fills every slot with its numbered recorder first, then replaces the two that have real
// behaviour. In the opposite order the fill would overwrite them.
template <std::size_t... I>
FunctionTable CallTableOf(std::index_sequence<I...>) {
  FunctionTable table{AsEntry(&OtherEntry<I>)...};
  table[abi::kCallTableQuery] = AsEntry(&QueryEntry);
  table[abi::kCallTableSet] = AsEntry(&SetEntry);
  return table;
}

// Entries of tables the driver only fetches; calling one is harmless.
std::uint32_t UnusedEntry() { return 0; }

}  // namespace

namespace exports {

// An unknown name still returns 0 and is told apart only by the null table pointer. A table that
// is found lives inside the engine state, so the pointer is valid only as long as that state.
std::uint32_t GetNamedTable(const char* name, std::uintptr_t reserved, void** table) {
  auto state = EngineRegistry::Instance().Current();
  if (!state) return kNoEngine;
  EngineCall call;
  call.kind = CallKind::NamedTable;
  call.name = name ? name : "";
  call.value = reserved;
  void* answer = nullptr;
  {
    std::lock_guard guard(state->lock);
    if (auto it = state->namedTables.find(call.name); it != state->namedTables.end()) answer = it->second.data();
  }
  if (table) *table = answer;
  call.pointer = answer;
  call.result = 0;
  state->Record(std::move(call));
  return 0;
}

int ReadIntSetting(const char* section, const char* key, int defaultValue) {
  auto state = EngineRegistry::Instance().Current();
  if (!state) return defaultValue;
  EngineCall call;
  call.kind = CallKind::ReadSetting;
  call.name = section ? section : "";
  call.key = key ? key : "";
  // Widening through the signed type keeps negative defaults recoverable: -1 is stored as
  // 0xFFFFFFFFFFFFFFFF and reads back as -1 from a signed 64-bit value.
  call.value = static_cast<std::uint64_t>(static_cast<std::int64_t>(defaultValue));
  int answer = defaultValue;
  {
    std::lock_guard guard(state->lock);
    if (auto it = state->settings.find({call.name, call.key}); it != state->settings.end()) answer = it->second;
  }
  call.result = answer;
  state->Record(std::move(call));
  return answer;
}

// The packet is copied, so the driver may reuse its buffer once this returns. The handle is
// recorded as given and not compared with the engine's. With keepWrites off nothing is logged, but
// scripted failures still count down and the observer still gets accepted packets.
std::uint32_t Write(std::uint32_t handleLow, std::uint16_t channel, const void* data, std::uint16_t length,
                    void* reserved, std::uint32_t flags) {
  const OwnCpu::Ours ours;  // the copy and the host peer's queue are the engine's work
  auto state = EngineRegistry::Instance().Current();
  if (!state) return kNoEngine;
  SentPacket packet;
  packet.handleLow = handleLow;
  packet.channel = channel;
  if (data && length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    packet.bytes.assign(bytes, bytes + length);
  }
  packet.reserved = reserved;
  packet.flags = flags;

  std::uint32_t status = 0;
  // Sharing ownership keeps the function alive through the call below, even if another thread
  // replaces the state's observer meanwhile.
  std::shared_ptr<PacketObserver> observer;
  bool keep = true;
  {
    std::lock_guard guard(state->lock);
    keep = state->keepWrites;
    if (state->writeFailForever) {
      status = state->writeFailStatus;
    } else if (state->writeFailuresLeft > 0) {
      // With writeFailuresLeft at 2, the next two writes answer writeFailStatus and the third goes
      // through. The permanent failure mode is tested first and leaves this count alone.
      --state->writeFailuresLeft;
      status = state->writeFailStatus;
    }
    if (status == 0) {
      // The packet enters sent before Record wakes the waiters, so a thread that sees the write in
      // the log also finds the packet.
      if (keep) state->sent.push_back(packet);
      observer = state->observer;
    }
  }
  if (keep) {
    EngineCall call;
    call.kind = CallKind::Write;
    call.value = handleLow;
    call.channel = channel;
    call.data = packet.bytes;
    call.result = status;
    state->Record(std::move(call));
  }
  // Runs without the lock, so the observer may call back into the engine. This is the packet's
  // last use, which allows the move.
  if (observer && *observer) (*observer)(std::move(packet));
  return status;
}

// The context is only logged; the engine is found through the registry. Device-access requests are
// either answered before the return or counted as pending, while other codes are only recorded.
std::uint32_t Request(std::uint64_t context, std::uint32_t code) {
  auto state = EngineRegistry::Instance().Current();
  if (!state) return kNoEngine;
  EngineCall call;
  call.kind = CallKind::Request;
  call.context = context;
  call.value = code;
  bool answerNow = false;
  std::uint32_t value = 0;
  std::int32_t size = 4;
  abi::InfoFn setInfo = nullptr;
  void* driverRecord = nullptr;
  {
    std::lock_guard guard(state->lock);
    ++state->requestsTotal;
    if (code == abi::kDeviceAccessRequest && state->answerMode == RequestAnswer::Inside) {
      answerNow = true;
      value = state->answerValue;
      size = state->answerSize;
      setInfo = reinterpret_cast<abi::InfoFn>(state->procedures[7]);
      driverRecord = state->driverRecord.data();
    } else if (code == abi::kDeviceAccessRequest) {
      ++state->requestsPending;
    }
  }
  // Recorded before the nested answer, so the log shows the request ahead of whatever the driver
  // does while handling it.
  state->Record(std::move(call));
  if (answerNow && setInfo) {
    // The engine answers through the driver's set-information procedure
    // before the request returns, as a real engine may.
    std::uint32_t data = value;
    // The request block and the value it points to live only until the procedure returns, so the
    // driver has to copy what it wants to keep.
    std::vector<std::uint8_t> request(abi::kInfoRequestSize, 0);
    Put<std::uint32_t>(request.data(), abi::kInfoClass, abi::kClassDeviceAccess);
    Put<void*>(request.data(), abi::kInfoData, &data);
    Put<std::int32_t>(request.data(), abi::kInfoDataSize, size);
    std::uint16_t written = 0;
    setInfo(driverRecord, request.data(), &written);
  }
  return 0;
}

FunctionTable MakeCallTable() { return CallTableOf(std::make_index_sequence<kTableEntries>{}); }

// Every slot is filled, so a driver that calls an unexpected entry gets 0 rather than jumping
// through a null pointer.
FunctionTable MakeEngineFunctionTable() {
  FunctionTable table;
  table.fill(AsEntry(&UnusedEntry));
  table[abi::kGetNamedTableEntry] = AsEntry(&GetNamedTable);
  return table;
}

FunctionTable MakeDummyTable(const char*) {
  FunctionTable table;
  table.fill(AsEntry(&UnusedEntry));
  return table;
}

FunctionTable MakeSettingsTable() {
  FunctionTable table = MakeDummyTable("QORMEMINI");
  table[abi::kReadIntSettingEntry] = AsEntry(&ReadIntSetting);
  return table;
}

}  // namespace exports
}  // namespace testbed
