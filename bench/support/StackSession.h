// The whole stack in the benchmark's process: the testbed's WIA service, the
// engine with the real driver loaded, the host peer with its typed client,
// device access allowed and one WIA 1 device created, whose root item the
// benchmarks call. Everything the session was handed is given back, and the
// service stopped, when it goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "Engine.h"
#include "ProtocolPeer.h"
#include "WiaClient.h"

namespace benchsupport {

// What a session is set up with before the driver opens its channel.
struct StackOptions {
  // The engine's largest write; 0 keeps the engine's classic one (a
  // 1600-byte chunk).
  std::uint16_t maxWriteSize = 0;
  // The WIA service's devices ("flatbed,feeder:10"); empty keeps its own.
  std::string devices;
  // How long the host waits for one reply: a transfer of hundreds of
  // megabytes is one call.
  std::chrono::milliseconds wait = std::chrono::seconds(10);
};

class StackSession {
 public:
  // Raises std::runtime_error naming the step that failed.
  explicit StackSession(const StackOptions& options = {});
  ~StackSession();
  StackSession(const StackSession&) = delete;
  StackSession& operator=(const StackSession&) = delete;

  testbed::WiaClient& Client() { return client_; }
  testbed::ProtocolPeer& Peer() { return peer_; }
  std::uint32_t RootItem() const { return rootItem_; }

 private:
  void Release();

  testbed::Engine engine_;
  testbed::ProtocolPeer peer_{engine_};
  // A lost reply fails the benchmark within seconds instead of hanging it.
  testbed::WiaClient client_;
  bool open_ = false;
  std::uint32_t rootItem_ = 0xFFFFFFFF;
};

}  // namespace benchsupport
