// One engine with the real driver, the host peer at the other end and
// callbacks registered through the C API that watch the host's requests go
// by while the driver's own executor answers them; the channel is open for
// the test and closed after it. The engine allows device access when a
// create asks for it. It offers a maximum write size of 101, so the driver's
// packets carry at most 100 bytes and a data chunk at most 91.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Engine.h"
#include "RetryLater.h"
#include "ProtocolPeer.h"
#include "support/CallbackHost.h"
#include "support/TraceCapture.h"

namespace protocolengine {

inline constexpr std::uint16_t kMaxWriteSize = 101;
inline constexpr std::size_t kChunk = 91;

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(engine.Load(), 0u);
    host.Reset();
    engine.SetRequestAnswer(testbed::RequestAnswer::Inside, 0);
    // Before the first open, so that the executor's callbacks come after these.
    ASSERT_NO_THROW(api = host.Attach(DriverApi::Resolve(engine.DriverModule()), CallbackRole::Observe));
    ASSERT_EQ(engine.Open(), 0u);
    open_ = true;
#if !defined(_WIN32)
    testsupport::EnableAlwaysOnLog();
    testsupport::TakeLogLines();
#endif
  }
  void TearDown() override {
    if (open_) engine.Close();
    host.Reset();
  }
  void Close() {
    open_ = false;
    engine.Close();
  }

  // The always-on log lines written since the last call; empty where the
  // platform cannot observe them.
  static std::vector<testsupport::LogLine> TakeLog() {
#if !defined(_WIN32)
    return testsupport::TakeLogLines();
#else
    return {};
#endif
  }
  static bool Contains(const std::vector<testsupport::LogLine>& lines, int logClass, const std::string& text) {
    for (const auto& l : lines)
      if (l.logClass == logClass && l.message.find(text) != std::string::npos) return true;
    return false;
  }

  // A dispatch sent until a request queue takes it, as a host does: a reply
  // goes out before its worker leaves the dispatch, so a request sent right
  // after one may find both queues still inside theirs and be answered
  // retry-later (RPC_E_SERVERCALL_RETRYLATER). The sequence taken, its
  // reply, and how many packets the driver had sent before it.
  struct Taken {
    std::uint32_t sequence;
    std::optional<testbed::DispatchReply> reply;
    std::size_t packetsBefore;
  };
  Taken DispatchTaken(std::uint32_t objectId, std::uint32_t method, const std::vector<std::uint8_t>& request) {
    Taken taken{};
    taken.reply = testbed::UntilTaken(
        [&] {
          taken.packetsBefore = peer.Packets().size();
          return taken.sequence = peer.SendDispatch(objectId, method, request);
        },
        [&](std::uint32_t sequence) { return peer.WaitForDispatchReply(sequence); });
    return taken;
  }

  testbed::Engine engine;
  testbed::ProtocolPeer peer{engine, kMaxWriteSize};
  CallbackHost& host = CallbackHost::Instance();
  DriverApi api;

 private:
  bool open_ = false;
};

// Bytes 0, 1, 2, ... of the given length, so that a lost or moved byte shows.
inline std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t first = 0) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

}  // namespace protocolengine
