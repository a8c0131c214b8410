// One engine with the real driver loaded and Load called; a channel the
// test opened through Open() is closed again when the test ends, so that the
// next test starts without a lynkit reference left over.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Engine.h"
#include "RecordBytes.h"

namespace integration {

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(engine.Load(), 0u); }
  void TearDown() override {
    if (open_) engine.Close();
  }

  std::uint32_t Open(std::uint16_t* written = nullptr) {
    open_ = true;
    return engine.Open(written);
  }
  std::uint32_t Close() {
    open_ = false;
    return engine.Close();
  }

  // The information calls (query or set) the driver made, in order.
  std::vector<testbed::EngineCall> InfoCalls() const {
    std::vector<testbed::EngineCall> calls;
    for (const auto& c : engine.Calls())
      if (c.kind == testbed::CallKind::QueryInfo || c.kind == testbed::CallKind::SetInfo) calls.push_back(c);
    return calls;
  }

  testbed::Engine engine;

 private:
  bool open_ = false;
};

}  // namespace integration
