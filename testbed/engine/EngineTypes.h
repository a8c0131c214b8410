// Value types of the engine stand-in's interface.
#pragma once

#include <cstdint>
#include <vector>

namespace testbed {

// The outcome of one information call the engine made into the driver.
struct InfoResult {
  std::uint32_t status = 0;
  std::uint32_t returnedSize = 0;  // the InfoRequest's offset 20 after the call
  std::uint16_t written = 0;       // the u16 passed beside the request after the call
};

// The outcome of the module information procedure.
struct ModuleInfoResult {
  std::uint32_t status = 0;
  std::uint16_t length = 0;   // the request's length field after the call
  std::uint16_t written = 0;  // the u16 of the third argument after the call
  std::vector<std::uint8_t> buffer;  // the engine's buffer after the call (0xCC where untouched)
};

// One packet the write function accepted.
struct SentPacket {
  std::uint32_t handleLow = 0;
  std::uint16_t channel = 0;
  std::vector<std::uint8_t> bytes;
  const void* reserved = nullptr;
  std::uint32_t flags = 0;
};

// How the request function answers a device-access request (0x53).
enum class RequestAnswer {
  Later,   // only recorded; AnswerPendingRequest answers on demand
  Inside,  // set information class 73 from inside the request call
};

}  // namespace testbed
