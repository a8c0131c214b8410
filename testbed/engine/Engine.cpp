/*
 * Plays the engine to a loaded driver: it builds the records the driver's procedures take, calls
 * them, and holds the scripted answers and the log of what the driver does. Nearly everything
 * lives in one shared EngineState, which setters and getters touch under its lock. Load has to
 * succeed in handing back a procedure table before Clear, Open or any later procedure, since
 * ProcedureAs takes its entries from there. Calls into the driver are made with the lock released,
 * and the wait functions sleep on the state's condition variable until enough has been logged.
 */
#include "Engine.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "EngineRegistry.h"
#include "EngineState.h"
#include "OwnCpu.h"
#include "RecordBytes.h"

namespace testbed {

namespace {
// Fill for the module information buffer, so that bytes the driver left alone can be told from
// bytes it set to zero.
constexpr std::uint8_t kUntouchedBuffer = 0xCC;
// Indexes into the table that Load copies. Query and set share one function shape, which is why
// Info can take the index as a parameter.
constexpr std::size_t kOpenProc = 2, kCloseProc = 3, kModuleInfoProc = 4, kPollProc = 5, kQueryProc = 6,
                      kSetProc = 7;
}  // namespace

// driver_ is the first member, so a missing library or Load export throws before any state is
// created or registered.
Engine::Engine(const std::string& driverFileName) : driver_(driverFileName), state_(std::make_shared<EngineState>()) {
  state_->id = EngineRegistry::Instance().Add(state_);
  // The registry id sits in the low bits under a fixed pattern: id 3 gives 0xC0DE000000000003.
  // SetEngineContext can replace the whole value.
  state_->engineContext = 0xC0DE000000000000ull | state_->id;
  state_->RefreshChannelObject();
  Put<void*>(state_->openRecord.data(), abi::kOpenChannelObject, state_->channelObject.data());
  lynkit_.Reset();
  // The observer gets the id rather than a pointer to this object, so a call that comes in after
  // the engine is gone finds no state and is dropped.
  lynkit_.SetObserver(&Engine::OnLynkitCall, reinterpret_cast<void*>(static_cast<std::uintptr_t>(state_->id)));
}

// The observer goes first, then the registry entry. A callback that has already found the state
// holds its own shared reference, so the state outlives this object for as long as that callback
// needs it.
Engine::~Engine() {
  lynkit_.SetObserver(nullptr, nullptr);
  EngineRegistry::Instance().Remove(state_->id);
}

// The meaning of first and second depends on the call: a pointer and a value for the viewport, a
// pointer and a context for init. Any other code is logged as a deinit and both are ignored.
void Engine::OnLynkitCall(void* context, std::uint32_t call, std::uint64_t first, std::uint64_t second) {
  auto state = EngineRegistry::Instance().Find(reinterpret_cast<std::uintptr_t>(context));
  if (!state) return;
  EngineCall record;
  switch (call) {
    case LkCallViewport:
      record.kind = CallKind::Viewport;
      record.pointer = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(first));
      record.value = second;
      break;
    case LkCallInit:
      record.kind = CallKind::InitLynkit;
      record.pointer = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(first));
      record.context = second;
      break;
    default:
      record.kind = CallKind::DeinitLynkit;
      break;
  }
  state->Record(std::move(record));
}

HMODULE Engine::DriverModule() const { return driver_.Module(); }
void* Engine::LoadExport() const { return reinterpret_cast<void*>(driver_.Load()); }

// Throws std::logic_error for an entry that is still null and std::out_of_range for an index past
// the table. The lock covers only the lookup and is released on return, before the caller invokes
// the procedure.
template <class Fn>
Fn Engine::ProcedureAs(std::size_t index) const {
  std::lock_guard guard(state_->lock);
  void* entry = state_->procedures.at(index);
  if (!entry) throw std::logic_error("procedure " + std::to_string(index) + " not known: call Load first");
  return reinterpret_cast<Fn>(entry);
}

std::uint32_t Engine::Load() {
  std::uint8_t* link = nullptr;
  {
    std::lock_guard guard(state_->lock);
    // A nonzero pattern keeps a field the driver never wrote from passing for a zero it stored.
    std::fill(state_->linkRecord.begin(), state_->linkRecord.end(), 0xA5);
    Put<void*>(state_->linkRecord.data(), abi::kLinkEngineFunctionTable, state_->engineFunctions.data());
    link = state_->linkRecord.data();
  }
  // No lock is held across the driver's code, so a callback it makes from inside Load can still
  // take the lock.
  const std::uint32_t status = driver_.Load()(link);
  std::lock_guard guard(state_->lock);
  // A null table leaves the entries of an earlier Load in place.
  if (void** table = Get<void**>(link, abi::kLinkProcedureTable)) {
    // The driver's count is capped at the eight entries there is room for: 12 copies 8, while 3
    // copies 3 and leaves the other five as they were.
    const auto count = std::min<std::size_t>(Get<std::uint16_t>(link, abi::kLinkProcedureCount), abi::kProcedureCount);
    std::copy(table, table + count, state_->procedures.begin());
  }
  return status;
}

// Uses the entry copied by Load, not the table pointer in the link record, so it can still be
// called after the driver has wiped that record.
std::uint32_t Engine::Clear() {
  return ProcedureAs<abi::ClearFn>(1)(nullptr, state_->linkRecord.data());
}

std::uint32_t Engine::Open(std::uint16_t* written) {
  // Looked up before the record is touched, so an Open without Load throws and changes nothing.
  auto open = ProcedureAs<abi::OpenFn>(kOpenProc);
  {
    std::lock_guard guard(state_->lock);
    // The channel object and the open record are rebuilt on every Open, which is when values set
    // through SetOpenRecordValue and SetEngineContext reach the driver.
    state_->RefreshChannelObject();
    std::uint8_t* record = state_->openRecord.data();
    Put<void*>(record, abi::kOpenChannelObject, state_->channelObject.data());
    Put<std::uint32_t>(record, abi::kOpenValue, state_->openValue);
    Put<abi::RequestFn>(record, abi::kOpenRequestFunction, &exports::Request);
    Put<std::uint64_t>(record, abi::kOpenContext, state_->engineContext);
  }
  // The driver is given a real address even when the caller does not want the count.
  std::uint16_t scratch = 0;
  return open(state_->driverRecord.data(), state_->openRecord.data(), written ? written : &scratch);
}

std::uint32_t Engine::Close(void* first, void* second) {
  return ProcedureAs<abi::CloseFn>(kCloseProc)(state_->driverRecord.data(), first, second);
}

// The driver sees a 16-byte request holding the buffer's address and length. With a bufferLength
// of 0 the buffer is empty and its address may be null.
ModuleInfoResult Engine::ModuleInfo(std::uint16_t bufferLength) {
  ModuleInfoResult result;
  result.buffer.assign(bufferLength, kUntouchedBuffer);
  std::vector<std::uint8_t> request(abi::kModuleRequestSize, 0);
  Put<void*>(request.data(), abi::kModuleBuffer, result.buffer.data());
  Put<std::uint16_t>(request.data(), abi::kModuleLength, bufferLength);
  result.status = ModuleInfoRaw(request.data(), &result.written);
  // The length field goes in and is read back, so the result shows whatever the driver left there,
  // or bufferLength if it wrote nothing.
  result.length = Get<std::uint16_t>(request.data(), abi::kModuleLength);
  return result;
}

std::uint32_t Engine::ModuleInfoRaw(void* request, std::uint16_t* written) {
  return ProcedureAs<abi::ModuleInfoFn>(kModuleInfoProc)(state_->driverRecord.data(), request, written);
}

std::uint32_t Engine::Poll(void* first, void* second) {
  return ProcedureAs<abi::PollFn>(kPollProc)(state_->driverRecord.data(), first, second);
}

// Shared by query and set, which differ only in the table index. The request starts zeroed, so
// returnedSize reads 0 when the driver does not fill it. dataSize is passed on unchecked, which
// lets a test send a negative or mismatched size.
InfoResult Engine::Info(std::size_t procedure, std::uint32_t infoClass, void* data, std::int32_t dataSize) {
  std::vector<std::uint8_t> request(abi::kInfoRequestSize, 0);
  Put<std::uint32_t>(request.data(), abi::kInfoClass, infoClass);
  Put<void*>(request.data(), abi::kInfoData, data);
  Put<std::int32_t>(request.data(), abi::kInfoDataSize, dataSize);
  InfoResult result;
  result.status = ProcedureAs<abi::InfoFn>(procedure)(state_->driverRecord.data(), request.data(), &result.written);
  result.returnedSize = Get<std::uint32_t>(request.data(), abi::kInfoReturnedSize);
  return result;
}

InfoResult Engine::QueryInfo(std::uint32_t infoClass, void* data, std::int32_t dataSize) {
  return Info(kQueryProc, infoClass, data, dataSize);
}

InfoResult Engine::SetInfo(std::uint32_t infoClass, void* data, std::int32_t dataSize) {
  return Info(kSetProc, infoClass, data, dataSize);
}

// The caller's pointer goes through unchanged, so null and hand-built requests reach the driver as
// they are.
std::uint32_t Engine::QueryInfoRaw(void* infoRequest, std::uint16_t* written) {
  return ProcedureAs<abi::InfoFn>(kQueryProc)(state_->driverRecord.data(), infoRequest, written);
}

std::uint32_t Engine::SetInfoRaw(void* infoRequest, std::uint16_t* written) {
  return ProcedureAs<abi::InfoFn>(kSetProc)(state_->driverRecord.data(), infoRequest, written);
}

// The vector's current size is the size announced to the driver, so the caller must size it first;
// an empty one announces 0.
InfoResult Engine::QueryLastError(std::vector<std::uint8_t>& record) {
  return QueryInfo(abi::kClassLastError, record.data(), static_cast<std::int32_t>(record.size()));
}

InfoResult Engine::QuerySecurityAccess(std::uint32_t& value) {
  return QueryInfo(abi::kClassSecurityAccess, &value, sizeof(value));
}

// The driver is given the address of this call's own copy of value, which is gone once the call
// returns.
InfoResult Engine::SetDeviceAccess(std::uint32_t value, std::int32_t dataSize) {
  return SetInfo(abi::kClassDeviceAccess, &value, dataSize);
}

InfoResult Engine::SetPeerGone() { return SetInfo(abi::kClassPeerGone, nullptr, 0); }
InfoResult Engine::SetBufferLength() { return SetInfo(abi::kClassBufferLength, nullptr, 0); }

// Gives the driver's own number without the cap applied in Load: a reported 12 reads as 12 here
// although only 8 entries were copied.
std::uint16_t Engine::ProcedureCount() const {
  std::lock_guard guard(state_->lock);
  return Get<std::uint16_t>(state_->linkRecord.data(), abi::kLinkProcedureCount);
}

void* Engine::ProcedureTable() const {
  std::lock_guard guard(state_->lock);
  return Get<void*>(state_->linkRecord.data(), abi::kLinkProcedureTable);
}

// Unlike ProcedureAs, this returns null for an entry that is not filled; an index past the table
// still throws.
void* Engine::Procedure(std::size_t index) const {
  std::lock_guard guard(state_->lock);
  return state_->procedures.at(index);
}

void* Engine::DataBlock() const {
  std::lock_guard guard(state_->lock);
  return Get<void*>(state_->linkRecord.data(), abi::kLinkDataBlock);
}

void* Engine::EngineFunctionTable() const { return state_->engineFunctions.data(); }

std::array<std::uint8_t, abi::kDriverRecordSize> Engine::DriverRecordBytes() const {
  std::array<std::uint8_t, abi::kDriverRecordSize> bytes{};
  std::lock_guard guard(state_->lock);
  std::memcpy(bytes.data(), state_->driverRecord.data(), bytes.size());
  return bytes;
}

void* Engine::DriverRecord() const { return state_->driverRecord.data(); }

// Writes straight into the record the driver was given, so it takes effect at once rather than at
// the next Open.
void Engine::SetDriverLastError(std::uint32_t value) {
  std::lock_guard guard(state_->lock);
  Put<std::uint32_t>(state_->driverRecord.data(), abi::kDriverLastError, value);
}

void Engine::SetOpenRecordValue(std::uint32_t value) {
  std::lock_guard guard(state_->lock);
  state_->openValue = value;
}

void Engine::SetEngineContext(std::uint64_t value) {
  std::lock_guard guard(state_->lock);
  state_->engineContext = value;
}

std::uint64_t Engine::EngineContext() const {
  std::lock_guard guard(state_->lock);
  return state_->engineContext;
}

void* Engine::ChannelObject() const { return state_->channelObject.data(); }

void Engine::SetChannelNumber(std::uint16_t number) {
  std::lock_guard guard(state_->lock);
  state_->channelNumber = number;
}

std::uint16_t Engine::ChannelNumber() const {
  std::lock_guard guard(state_->lock);
  return state_->channelNumber;
}

void Engine::SetMaxWriteSize(std::uint16_t size) {
  std::lock_guard guard(state_->lock);
  state_->maxWriteSize = size;
}

void Engine::SetEngineHandle(std::uint64_t handle) {
  std::lock_guard guard(state_->lock);
  state_->engineHandle = handle;
}

std::uint64_t Engine::EngineHandle() const {
  std::lock_guard guard(state_->lock);
  return state_->engineHandle;
}

// The channel object is refreshed here because a driver that is already open keeps using it and no
// further Open may follow.
void Engine::SetCallTablePresent(bool present) {
  std::lock_guard guard(state_->lock);
  state_->callTablePresent = present;
  state_->RefreshChannelObject();
}

// One status is kept per class, so a second call for the same class replaces the first. Queries
// and sets are held apart: failing a class here leaves a set of that class alone.
void Engine::FailQuery(std::uint32_t infoClass, std::uint32_t status) {
  std::lock_guard guard(state_->lock);
  state_->failQuery[infoClass] = status;
}

void Engine::FailSet(std::uint32_t infoClass, std::uint32_t status) {
  std::lock_guard guard(state_->lock);
  state_->failSet[infoClass] = status;
}

void Engine::ClearFailures() {
  std::lock_guard guard(state_->lock);
  state_->failQuery.clear();
  state_->failSet.clear();
}

// Section and key together form the lookup key, so the same key name in two sections holds two
// values.
void Engine::SetSetting(const std::string& section, const std::string& key, int value) {
  std::lock_guard guard(state_->lock);
  state_->settings[{section, key}] = value;
}

void Engine::ClearSettings() {
  std::lock_guard guard(state_->lock);
  state_->settings.clear();
}

// CallsOf takes the lock itself, so none is taken here. ClearCalls empties this list too, as it is
// drawn from the same log.
std::vector<std::string> Engine::NamedTableRequests() const {
  std::vector<std::string> names;
  for (const EngineCall& call : CallsOf(CallKind::NamedTable)) names.push_back(call.name);
  return names;
}

// Searches without inserting, so asking for an unknown name does not create a table. The pointer
// refers to the engine's own storage, not to a copy.
void* Engine::NamedTable(const std::string& name) const {
  std::lock_guard guard(state_->lock);
  auto it = state_->namedTables.find(name);
  return it == state_->namedTables.end() ? nullptr : it->second.data();
}

bool Engine::HasDataArrival() const {
  std::lock_guard guard(state_->lock);
  return state_->arrival != nullptr;
}

void* Engine::RegisteredDriverRecord() const {
  std::lock_guard guard(state_->lock);
  return state_->arrivalDriverRecord;
}

std::uint16_t Engine::RegisteredChannel() const {
  std::lock_guard guard(state_->lock);
  return state_->arrivalChannel;
}

bool Engine::Deliver(std::span<const std::uint8_t> packet) { return DeliverOn(ChannelNumber(), packet); }

// The callback and its driver record are copied under one lock, so they belong to the same
// registration.
bool Engine::DeliverOn(std::uint16_t channel, std::span<const std::uint8_t> packet) {
  abi::DataArrivalFn arrival = nullptr;
  void* driverRecord = nullptr;
  {
    std::lock_guard guard(state_->lock);
    arrival = state_->arrival;
    driverRecord = state_->arrivalDriverRecord;
  }
  if (!arrival) return false;
  // The callback may block while the driver's queues are full, so no lock
  // is held across it.
  const OwnCpu::Theirs theirs;
  // The length travels as 16 bits, so packets must be no longer than 65535 bytes. The callback's
  // status is dropped: true means only that it was called.
  arrival(driverRecord, channel, packet.data(), static_cast<std::uint16_t>(packet.size()));
  return true;
}

std::size_t Engine::DeliverFromThreads(const std::vector<std::vector<std::uint8_t>>& packets, unsigned threads) {
  // Zero threads becomes one; the stride below would otherwise be zero and no packet would be
  // delivered.
  threads = std::max(1u, threads);
  // Each worker counts in its own slot, so the counters need no lock.
  std::vector<std::size_t> delivered(threads, 0);
  {
    // The inner scope joins the workers: std::jthread joins when destroyed, so the totals are
    // added up only after every thread has finished.
    std::vector<std::jthread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        // With five packets and two threads, thread 0 delivers 0, 2 and 4 and thread 1 delivers 1
        // and 3.
        for (std::size_t i = t; i < packets.size(); i += threads)
          if (Deliver(packets[i])) ++delivered[t];
      });
    }
  }
  std::size_t total = 0;
  for (std::size_t n : delivered) total += n;
  return total;
}

// Also ends an earlier FailWritesForever, so the new count takes over from it.
void Engine::FailWrites(std::uint32_t count, std::uint32_t status) {
  std::lock_guard guard(state_->lock);
  state_->writeFailuresLeft = count;
  state_->writeFailForever = false;
  state_->writeFailStatus = status;
}

// A count left by FailWrites stays stored behind the flag; StopFailingWrites clears both.
void Engine::FailWritesForever(std::uint32_t status) {
  std::lock_guard guard(state_->lock);
  state_->writeFailForever = true;
  state_->writeFailStatus = status;
}

void Engine::StopFailingWrites() {
  std::lock_guard guard(state_->lock);
  state_->writeFailForever = false;
  state_->writeFailuresLeft = 0;
}

std::vector<SentPacket> Engine::SentPackets() const {
  std::lock_guard guard(state_->lock);
  return state_->sent;
}

void Engine::ClearSentPackets() {
  std::lock_guard guard(state_->lock);
  state_->sent.clear();
}

// The wrapper is built before the lock is taken. Shared ownership lets a thread that already holds
// the old observer finish calling it after it has been replaced.
void Engine::SetPacketObserver(std::function<void(SentPacket)> observer) {
  auto shared = observer ? std::make_shared<PacketObserver>(std::move(observer)) : nullptr;
  std::lock_guard guard(state_->lock);
  state_->observer = std::move(shared);
}

void Engine::KeepWrites(bool keep) {
  std::lock_guard guard(state_->lock);
  state_->keepWrites = keep;
}

abi::WriteFn Engine::WriteFunction() const { return &exports::Write; }
abi::RequestFn Engine::RequestFunction() const { return &exports::Request; }

// The value and size are read when a pending request is answered, so a later call here also
// changes the answer to requests already waiting.
void Engine::SetRequestAnswer(RequestAnswer mode, std::uint32_t value, std::int32_t dataSize) {
  std::lock_guard guard(state_->lock);
  state_->answerMode = mode;
  state_->answerValue = value;
  state_->answerSize = dataSize;
}

std::size_t Engine::RequestCount() const {
  std::lock_guard guard(state_->lock);
  return state_->requestsTotal;
}

std::size_t Engine::PendingRequests() const {
  std::lock_guard guard(state_->lock);
  return state_->requestsPending;
}

// The total is checked before sleeping, so a number already reached returns at once. ClearCalls
// does not reset this total.
bool Engine::WaitForRequests(std::size_t total, std::chrono::milliseconds timeout) const {
  std::unique_lock guard(state_->lock);
  return state_->changed.wait_for(guard, timeout, [&] { return state_->requestsTotal >= total; });
}

std::optional<InfoResult> Engine::AnswerPendingRequest() {
  std::uint32_t value = 0;
  std::int32_t size = 4;
  {
    std::lock_guard guard(state_->lock);
    if (state_->requestsPending == 0) return std::nullopt;
    // The request is claimed under the lock, so two threads cannot both answer the last one.
    // Requests are only counted, not stored.
    --state_->requestsPending;
    value = state_->answerValue;
    size = state_->answerSize;
  }
  // Runs after the lock is released, because SetDeviceAccess takes it again to look up the
  // procedure.
  return SetDeviceAccess(value, size);
}

std::vector<EngineCall> Engine::Calls() const {
  std::lock_guard guard(state_->lock);
  return state_->calls;
}

std::vector<EngineCall> Engine::CallsOf(CallKind kind) const {
  std::vector<EngineCall> matching;
  std::lock_guard guard(state_->lock);
  for (const EngineCall& call : state_->calls)
    if (call.kind == kind) matching.push_back(call);
  return matching;
}

void Engine::ClearCalls() {
  std::lock_guard guard(state_->lock);
  state_->calls.clear();
}

// Counts what is in the log now, so calls removed by ClearCalls no longer count and a wait after
// it needs new ones. The log is scanned again on each wake-up; a count of 0 succeeds at once.
bool Engine::WaitForCalls(CallKind kind, std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock guard(state_->lock);
  return state_->changed.wait_for(guard, timeout, [&] {
    return static_cast<std::size_t>(std::count_if(state_->calls.begin(), state_->calls.end(),
                                                  [kind](const EngineCall& c) { return c.kind == kind; })) >= count;
  });
}

}  // namespace testbed
