// Everything the engine stand-in keeps: the records it hands the driver,
// the scripted answers, and the log of the driver's calls. Shared between
// the Engine object and the C-shaped functions the driver calls, which may
// run on any thread and after the Engine object is gone.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "EngineAbi.h"
#include "EngineCall.h"
#include "EngineTypes.h"

namespace testbed {

inline constexpr std::size_t kTableEntries = 16;
using FunctionTable = std::array<void*, kTableEntries>;
using PacketObserver = std::function<void(SentPacket)>;

struct EngineState {
  EngineState();

  mutable std::mutex lock;
  std::condition_variable changed;
  std::uint64_t id = 0;

  // Records handed to the driver, each exactly as long as its layout so that
  // a sanitizer catches a driver that writes past one.
  std::vector<std::uint8_t> linkRecord;
  std::vector<std::uint8_t> driverRecord;
  std::vector<std::uint8_t> openRecord;
  std::vector<std::uint8_t> channelObject;
  FunctionTable callTable{};
  FunctionTable engineFunctions{};
  std::map<std::string, FunctionTable> namedTables;  // node addresses stay put

  // The driver's procedures as Load handed them out (kept after clear).
  std::array<void*, abi::kProcedureCount> procedures{};

  // Scripted answers.
  std::uint16_t channelNumber = 7;
  std::uint16_t maxWriteSize = 1601;
  std::uint64_t engineHandle = 0xE5E50001C0DE0042ull;
  std::uint32_t openValue = 0x0BE70BE7;
  std::uint64_t engineContext = 0;
  bool callTablePresent = true;
  std::map<std::uint32_t, std::uint32_t> failQuery, failSet;
  std::map<std::pair<std::string, std::string>, int> settings;

  // Write faults: the next writeFailuresLeft writes, or all while
  // writeFailForever, answer writeFailStatus.
  std::uint32_t writeFailuresLeft = 0;
  bool writeFailForever = false;
  std::uint32_t writeFailStatus = 0;

  // Device-access requests.
  RequestAnswer answerMode = RequestAnswer::Later;
  std::uint32_t answerValue = 0;
  std::int32_t answerSize = 4;
  std::size_t requestsTotal = 0;
  std::size_t requestsPending = 0;

  // What set class 10 registered.
  abi::DataArrivalFn arrival = nullptr;
  void* arrivalDriverRecord = nullptr;
  std::uint16_t arrivalChannel = 0;

  std::vector<EngineCall> calls;
  std::vector<SentPacket> sent;
  bool keepWrites = true;  // writes recorded in calls and sent
  std::shared_ptr<PacketObserver> observer;

  // Appends under the lock and wakes the waiters.
  void Record(EngineCall call);
  // The channel object's fields from the script (call table or null).
  void RefreshChannelObject();
};

// The functions the driver calls, for the tables and records (EngineExports.cpp).
namespace exports {
std::uint32_t GetNamedTable(const char* name, std::uintptr_t reserved, void** table);
int ReadIntSetting(const char* section, const char* key, int defaultValue);
std::uint32_t Write(std::uint32_t handleLow, std::uint16_t channel, const void* data, std::uint16_t length,
                    void* reserved, std::uint32_t flags);
std::uint32_t Request(std::uint64_t context, std::uint32_t code);
FunctionTable MakeCallTable();
FunctionTable MakeEngineFunctionTable();
FunctionTable MakeDummyTable(const char* name);
FunctionTable MakeSettingsTable();
}  // namespace exports

}  // namespace testbed
