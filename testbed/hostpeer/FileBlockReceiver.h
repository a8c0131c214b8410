// The host application's side of an image file transfer: it answers the
// driver's file-block requests (104), reassembles the file from its blocks
// and records every request as it came, so a test compares the file with
// what WIA produced. A test may have it refuse one block, or the end
// message, with a status of its choice. It reads only the request's bytes,
// so it serves behind the host peer and behind a test's own host alike.
// Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "HostWire.h"

namespace testbed {

inline constexpr std::uint8_t kFileBlockMethod = 104;

// One request 104 as the host reads it: [method 104, int remote id, seven
// longs, byte array].
struct FileBlockRequest {
  std::uint32_t remoteId = 0;
  std::int32_t message = 0;
  std::int32_t status = 0;
  std::int32_t percentComplete = 0;
  std::int32_t offset = 0;
  std::int32_t length = 0;
  std::int32_t reserved = 0;
  std::int32_t resLength = 0;
  wire::Bytes data;
};

// Nullopt unless the bytes are exactly that list.
std::optional<FileBlockRequest> ReadFileBlockRequest(std::span<const std::uint8_t> list);

class FileBlockReceiver {
 public:
  static constexpr std::int32_t kDataMessage = 2;
  static constexpr std::int32_t kEndMessage = 4;
  // Answered to a request that is no request 104.
  static constexpr std::uint32_t kMalformed = 0x80070057;  // E_INVALIDARG

  // The block of this index (0 the first data block) is answered `status`.
  void RefuseBlock(std::size_t index, std::uint32_t status);
  void RefuseEnd(std::uint32_t status);

  // The host's status for one request; its data is added to the file.
  std::uint32_t Answer(std::span<const std::uint8_t> list);

  // Every request read, data blocks and end messages, in order.
  std::vector<FileBlockRequest> Requests() const;
  // The data of every accepted and refused block, joined.
  wire::Bytes File() const;
  std::size_t Malformed() const;

 private:
  mutable std::mutex lock_;
  std::vector<FileBlockRequest> requests_;
  wire::Bytes file_;
  std::size_t blocks_ = 0;
  std::size_t malformed_ = 0;
  std::optional<std::size_t> refusedBlock_;
  std::uint32_t blockRefusal_ = 0;
  std::uint32_t endAnswer_ = 0;
};

}  // namespace testbed
