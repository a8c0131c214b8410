// The driver's executor as the host meets it: one engine with the real
// driver, the host peer at the other end and the testbed's WIA service
// running (started before any create, as Windows COM needs). The channel is
// open for the test and closed after it; the service is stopped after it.
//
// The device-access value lives for the process: a fixture that allows
// device access sets it before each test, and the tests of the gate itself
// keep to executables of their own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Engine.h"
#include "HostParams.h"
#include "ProtocolPeer.h"
#include "WiaClient.h"
#include "WiaService.h"
#include "support/TraceCapture.h"

namespace executortest {

using namespace std::chrono_literals;
using testbed::wire::Bytes;
using testbed::wia::ObjectKind;
using testbed::wia::Service;

// Generous: sanitizers and Wine are slow, and a wait ends as soon as its packet is there.
inline constexpr std::chrono::milliseconds kWait = 20s;

inline constexpr std::uint32_t kNoObject = 0xFFFFFFFF;
// Far beyond any id a test's process hands out.
inline constexpr std::uint32_t kNeverHandedOut = 0x7FFFFFFF;
inline constexpr std::uint32_t kEFail = 0x80004005;
inline constexpr std::uint32_t kEAccessDenied = 0x80070005;
inline constexpr std::uint32_t kENoInterface = 0x80004002;
inline constexpr std::uint32_t kAccessAllowed = 0;
inline constexpr std::uint32_t kAccessBlocked = 0x00800000;

// The method numbers the tests dispatch.
inline constexpr std::uint8_t kEnumDeviceInfo = 2;    // QorWiaDevMgr::EnumDeviceInfo
inline constexpr std::uint8_t kEnumDeviceInfo2 = 10;  // QorWiaDevMgr2::EnumDeviceInfo

// The two classes the host may create, each with its interface.
struct ManagerClass {
  const char* name;
  const CLSID& clsid;
  const IID& iid;
  ObjectKind kind;
  std::uint8_t enumMethod;
  testbed::WiaVersion version;
};
inline const ManagerClass kManagers[] = {
    {"IWiaDevMgr", CLSID_WiaDevMgr, IID_IWiaDevMgr, ObjectKind::DeviceManager, kEnumDeviceInfo,
     testbed::WiaVersion::Wia1},
    {"IWiaDevMgr2", CLSID_WiaDevMgr2, IID_IWiaDevMgr2, ObjectKind::DeviceManager2, kEnumDeviceInfo2,
     testbed::WiaVersion::Wia2},
};

inline long CreationsOfBoth() { return Service::Creations(CLSID_WiaDevMgr) + Service::Creations(CLSID_WiaDevMgr2); }

// An EnumDeviceInfo call as the host sends it: method, object id, flags.
inline Bytes EnumDeviceInfoCall(std::uint8_t method, std::uint32_t objectId) {
  return testbed::params::Call(method, objectId).Long(WIA_DEVINFO_ENUM_LOCAL).Bytes();
}

class ExecutorSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Service::Start(), S_OK);
    ASSERT_EQ(engine.Load(), 0u);
#if !defined(_WIN32)
    testsupport::EnableAlwaysOnLog();
#endif
    ASSERT_EQ(engine.Open(), 0u);
    open_ = true;
    TakeLog();
  }
  void TearDown() override {
    if (open_) engine.Close();
    Service::Stop();
#if !defined(_WIN32)
    testsupport::DisableDeveloperTrace();
#endif
  }

  void Close() {
    open_ = false;
    engine.Close();
  }
  void Reopen() {
    ASSERT_EQ(engine.Open(), 0u);
    open_ = true;
  }

  std::optional<testbed::CreateReply> Create(const GUID& clsid, const GUID& iid) {
    return peer.WaitForCreateReply(peer.SendCreate(clsid, iid), kWait);
  }
  std::optional<testbed::DestroyReply> Destroy(std::uint32_t objectId) {
    return peer.WaitForDestroyReply(peer.SendDestroy(objectId), kWait);
  }
  std::optional<testbed::DispatchReply> Dispatch(std::uint32_t objectId, std::uint32_t method, const Bytes& data) {
    return peer.WaitForDispatchReply(peer.SendDispatch(objectId, method, data), kWait);
  }

  // A dispatch's packets, under a number of the test's own (even, as the
  // host's are, and apart from the peer's).
  struct Exchange {
    std::uint32_t sequence;
    std::vector<Bytes> packets;  // BEGIN, the DATA chunks, END
  };
  std::uint32_t OwnSequence() {
    const std::uint32_t seq = nextSequence_;
    nextSequence_ += 2;
    return seq;
  }
  Exchange DispatchPackets(std::uint32_t objectId, std::uint32_t method, const Bytes& data) {
    Exchange e{OwnSequence(), {}};
    Bytes fields;
    testbed::wire::Writer(fields).U32(objectId).U32(method).U32(static_cast<std::uint32_t>(data.size()));
    e.packets =
        testbed::wire::ChunkedExchange(testbed::wire::kDispatchBegin, e.sequence, fields, data, peer.ChunkLimit());
    return e;
  }
  // Two EnumDeviceInfo dispatches open at once: the second BEGIN finds the
  // first one's queue inside its dispatch and goes to the other queue, so
  // each request worker runs one of them, at the same time.
  //
  // A queue stays inside its dispatch until its worker has handled the END,
  // a little after the reply went out, and a request that finds both queues
  // inside dispatches is dropped. So behind each END goes a destroy of an id
  // never handed out under the same number, which joins that queue: once
  // both destroys are answered, both queues have left their dispatches and
  // the host's next requests find them free.
  std::vector<std::optional<testbed::DispatchReply>> DispatchOnBothWorkers(std::uint32_t first, std::uint32_t second,
                                                                           std::uint8_t method) {
    const Exchange a = DispatchPackets(first, method, EnumDeviceInfoCall(method, first));
    const Exchange b = DispatchPackets(second, method, EnumDeviceInfoCall(method, second));
    std::vector<Bytes> order{a.packets.front(), b.packets.front()};
    order.insert(order.end(), a.packets.begin() + 1, a.packets.end() - 1);
    order.insert(order.end(), b.packets.begin() + 1, b.packets.end() - 1);
    for (const Exchange* e : {&a, &b}) {
      order.push_back(e->packets.back());
      order.push_back(DestroyPacket(e->sequence, kNeverHandedOut));
    }
    std::vector<std::optional<testbed::DispatchReply>> replies(2);
    if (!peer.SendAll(order)) return replies;
    replies = {peer.WaitForDispatchReply(a.sequence, kWait), peer.WaitForDispatchReply(b.sequence, kWait)};
    for (const Exchange* e : {&a, &b})
      if (!peer.WaitForDestroyReply(e->sequence, kWait)) ADD_FAILURE() << "a queue did not leave its dispatch";
    return replies;
  }

  static Bytes DestroyPacket(std::uint32_t sequence, std::uint32_t objectId) {
    Bytes fields;
    testbed::wire::Writer(fields).U32(objectId);
    return testbed::wire::Packet(testbed::wire::kDestroy, sequence, fields);
  }

  // The always-on log lines written since the last call (empty where the
  // platform cannot observe them), without the warnings of a request that found both
  // request queues still finishing their previous dispatches (the reply goes
  // out before a worker leaves its dispatch): the client resends those
  // after the driver's retry-later answer, as a host application does.
  static std::vector<testsupport::LogLine> TakeLog() {
#if !defined(_WIN32)
    std::vector<testsupport::LogLine> lines = testsupport::TakeLogLines();
    std::erase_if(lines, [](const testsupport::LogLine& l) {
      return l.message.find("all the processing queues are busy") != std::string::npos;
    });
    return lines;
#else
    return {};
#endif
  }
  static std::size_t Count(const std::vector<testsupport::LogLine>& lines, int logClass, const std::string& text) {
    std::size_t n = 0;
    for (const auto& l : lines)
      if (l.logClass == logClass && l.message.find(text) != std::string::npos) ++n;
    return n;
  }

#if !defined(_WIN32)
  // The developer trace's text arguments since the last call, each without
  // its terminating zero.
  static void StartTrace() {
    testsupport::EnableDeveloperTrace(9, dromel::MZT_INFO);
    testsupport::TakeTraceRecords();
  }
  static std::vector<std::string> TraceTexts() {
    std::vector<std::string> texts;
    for (const auto& r : testsupport::TakeTraceRecords())
      for (auto text : r.args) {
        while (!text.empty() && text.back() == '\0') text.pop_back();
        texts.push_back(text);
      }
    return texts;
  }
  static std::size_t Count(const std::vector<std::string>& texts, const std::string& text) {
    std::size_t n = 0;
    for (const auto& t : texts) n += t == text;
    return n;
  }
#endif

  testbed::Engine engine;
  testbed::ProtocolPeer peer{engine};
  // The scanning application's calls, over the same peer.
  testbed::WiaClient client{peer, kWait};

 private:
  bool open_ = false;
  std::uint32_t nextSequence_ = 0x40000;
};

// Device access allowed before every test.
class AllowedSession : public ExecutorSession {
 protected:
  void SetUp() override {
    ExecutorSession::SetUp();
    if (HasFatalFailure() || !allowAtStart_) return;
    ASSERT_EQ(engine.SetDeviceAccess(kAccessAllowed).status, 0u);
  }

  // Cleared by a test that starts with the value still unknown (a create
  // waiting in the gate) and allows access itself later.
  bool allowAtStart_ = true;
};

}  // namespace executortest
