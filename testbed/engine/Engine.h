// The remote-display engine stand-in: loads the driver library by name,
// calls Load, offers its function tables, named tables, settings, channel,
// write and request functions, calls the driver's eight procedures, and
// records every call the driver makes back, in order.
//
// One engine is in charge at a time: the functions the driver calls without
// a context (write, named tables, settings) go to the most recently built
// engine that is still alive. All members are thread-safe.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DriverLibrary.h"
#include "EngineAbi.h"
#include "EngineCall.h"
#include "EngineTypes.h"
#include "LynkitControl.h"

namespace testbed {

struct EngineState;

class Engine {
 public:
  // Loads the driver (LoadLibraryA) and finds Load; throws std::runtime_error
  // when either is missing. Resets the lynkit stand-in's counters.
  explicit Engine(const std::string& driverFileName = "Dromel.dll");
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  HMODULE DriverModule() const;
  // GetProcAddress(driver, "Load").
  void* LoadExport() const;

  // ---- The driver's procedures, with the engine's records ----
  // Load with a fresh DriverLinkRecord (0xA5 everywhere but the engine
  // function table at 48); keeps the procedure table it hands back.
  std::uint32_t Load();
  std::uint32_t Clear();
  std::uint32_t Open(std::uint16_t* written = nullptr);
  std::uint32_t Close(void* first = nullptr, void* second = nullptr);
  // Module information with a buffer of bufferLength bytes (filled with 0xCC).
  ModuleInfoResult ModuleInfo(std::uint16_t bufferLength);
  std::uint32_t ModuleInfoRaw(void* request, std::uint16_t* written);
  std::uint32_t Poll(void* first = nullptr, void* second = nullptr);
  // A zeroed InfoRequest with the class, data and size.
  InfoResult QueryInfo(std::uint32_t infoClass, void* data, std::int32_t dataSize);
  InfoResult SetInfo(std::uint32_t infoClass, void* data, std::int32_t dataSize);
  // The procedures themselves, with the caller's records (null allowed).
  std::uint32_t QueryInfoRaw(void* infoRequest, std::uint16_t* written);
  std::uint32_t SetInfoRaw(void* infoRequest, std::uint16_t* written);

  // The information classes the engine uses.
  InfoResult QueryLastError(std::vector<std::uint8_t>& record);  // class 0, record.size() bytes
  InfoResult QuerySecurityAccess(std::uint32_t& value);           // class 72, 4 bytes
  InfoResult SetDeviceAccess(std::uint32_t value, std::int32_t dataSize = 4);  // class 73
  InfoResult SetPeerGone();                                       // class 6
  InfoResult SetBufferLength();                                   // class 34

  // ---- The DriverLinkRecord after Load ----
  std::uint16_t ProcedureCount() const;
  void* ProcedureTable() const;
  // Entry i of the procedure table Load handed out (kept across clear).
  void* Procedure(std::size_t index) const;
  void* DataBlock() const;
  void* EngineFunctionTable() const;

  // ---- DriverRecord and EngineOpenRecord ----
  std::array<std::uint8_t, abi::kDriverRecordSize> DriverRecordBytes() const;
  void* DriverRecord() const;
  void SetDriverLastError(std::uint32_t value);
  void SetOpenRecordValue(std::uint32_t value);  // open record offset 16
  void SetEngineContext(std::uint64_t value);    // open record offset 40
  std::uint64_t EngineContext() const;
  void* ChannelObject() const;

  // ---- The channel's scripted answers ----
  void SetChannelNumber(std::uint16_t number);  // query 33's answer
  std::uint16_t ChannelNumber() const;
  void SetMaxWriteSize(std::uint16_t size);     // set 10's answer
  void SetEngineHandle(std::uint64_t handle);   // set 10's answer
  std::uint64_t EngineHandle() const;
  // Without a call table the channel object's offset 8 is null.
  void SetCallTablePresent(bool present);
  // The class answers status and touches nothing until cleared.
  void FailQuery(std::uint32_t infoClass, std::uint32_t status);
  void FailSet(std::uint32_t infoClass, std::uint32_t status);
  void ClearFailures();

  // ---- Named tables and settings ----
  void SetSetting(const std::string& section, const std::string& key, int value);
  void ClearSettings();
  // The names the driver asked for, in order.
  std::vector<std::string> NamedTableRequests() const;
  // The table the engine hands out under that name, or null.
  void* NamedTable(const std::string& name) const;

  // ---- Packets to the driver ----
  bool HasDataArrival() const;
  void* RegisteredDriverRecord() const;
  std::uint16_t RegisteredChannel() const;
  // Calls the registered data-arrival callback on this thread with the
  // engine's channel number, or the given one; false when none is registered.
  bool Deliver(std::span<const std::uint8_t> packet);
  bool DeliverOn(std::uint16_t channel, std::span<const std::uint8_t> packet);
  // Delivers the packets from `threads` threads at once (packet i on thread
  // i % threads, each thread in order); returns how many were delivered.
  std::size_t DeliverFromThreads(const std::vector<std::vector<std::uint8_t>>& packets, unsigned threads);

  // ---- Packets from the driver ----
  // The next `count` writes, or every write, answer `status`.
  void FailWrites(std::uint32_t count, std::uint32_t status);
  void FailWritesForever(std::uint32_t status);
  void StopFailingWrites();
  std::vector<SentPacket> SentPackets() const;
  void ClearSentPackets();
  // Called on the writing thread for every accepted packet, which it is
  // handed to keep (the engine's one copy of the driver's bytes); empty
  // removes.
  void SetPacketObserver(std::function<void(SentPacket)> observer);
  // Whether writes go into SentPackets() and Calls() (the default). A
  // session that moves much data turns it off, so that the engine's record
  // neither grows with every packet nor costs the writing thread a copy;
  // the observer still sees every write.
  void KeepWrites(bool keep);
  abi::WriteFn WriteFunction() const;
  // What the open record carries at offset 32.
  abi::RequestFn RequestFunction() const;

  // ---- Device-access requests (0x53) ----
  void SetRequestAnswer(RequestAnswer mode, std::uint32_t value = 0, std::int32_t dataSize = 4);
  std::size_t RequestCount() const;
  std::size_t PendingRequests() const;
  // Waits until `total` requests have been made; false on timeout.
  bool WaitForRequests(std::size_t total, std::chrono::milliseconds timeout) const;
  // Answers the oldest pending request through set class 73 with the value
  // and size of SetRequestAnswer; nothing when none is pending.
  std::optional<InfoResult> AnswerPendingRequest();

  // ---- The record of the driver's calls ----
  std::vector<EngineCall> Calls() const;
  std::vector<EngineCall> CallsOf(CallKind kind) const;
  void ClearCalls();
  // Waits until a call of that kind has been recorded `count` times.
  bool WaitForCalls(CallKind kind, std::size_t count, std::chrono::milliseconds timeout) const;

  LynkitControl& Lynkit() { return lynkit_; }

 private:
  template <class Fn>
  Fn ProcedureAs(std::size_t index) const;
  InfoResult Info(std::size_t procedure, std::uint32_t infoClass, void* data, std::int32_t dataSize);
  static void OnLynkitCall(void* context, std::uint32_t call, std::uint64_t first, std::uint64_t second);

  DriverLibrary driver_;
  std::shared_ptr<EngineState> state_;
  LynkitControl lynkit_;
};

}  // namespace testbed
