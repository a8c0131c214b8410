// The whole stack in the benchmark's process: the testbed's WIA service, the
// engine with the real driver loaded, the host peer with its typed client,
// device access allowed and one WIA 1 device created, whose root item the
// benchmarks call. Everything the session was handed is given back, and the
// service stopped, when it goes.
#pragma once

#include <chrono>
#include <cstdint>

#include "Engine.h"
#include "ProtocolPeer.h"
#include "WiaClient.h"

namespace benchsupport {

class StackSession {
 public:
  // Raises std::runtime_error naming the step that failed.
  StackSession();
  ~StackSession();
  StackSession(const StackSession&) = delete;
  StackSession& operator=(const StackSession&) = delete;

  testbed::WiaClient& Client() { return client_; }
  std::uint32_t RootItem() const { return rootItem_; }

 private:
  void Release();

  testbed::Engine engine_;
  testbed::ProtocolPeer peer_{engine_};
  // A lost reply fails the benchmark within seconds instead of hanging it.
  testbed::WiaClient client_{peer_, std::chrono::seconds(10)};
  bool open_ = false;
  std::uint32_t rootItem_ = 0xFFFFFFFF;
};

}  // namespace benchsupport
