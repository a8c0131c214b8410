// The host application's callback object as the driver's callback requests
// reach it: banded data (81), the next stream of a download (92) and the
// download's messages (93). It answers each, records every request as it
// came, and reassembles what it receives as a host application would: the
// bands at their offsets into one image, and each stream (page) from the
// data of its status requests. A test may choose the status of any
// request, and may run code of the application's own inside its answer to
// chosen requests (a nested call to the driver inside request 92, a wait),
// on a thread of the receiver's, so the peer's reader goes on meanwhile.
// Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "HostWire.h"
#include "ProtocolPeer.h"

namespace testbed {

inline constexpr std::uint8_t kBandedDataMethod = 81;
inline constexpr std::uint8_t kNextStreamMethod = 92;
inline constexpr std::uint8_t kTransferMessageMethod = 93;

// One request 81, 92 or 93 as the host reads it; each fills its own fields.
struct CallbackRequest {
  std::uint8_t method = 0;
  std::uint32_t remoteId = 0;
  std::int32_t flags = 0;    // 92, 93
  std::int32_t message = 0;  // 81: lMessage; 93: the params' lMessage
  std::int32_t status = 0;   // 81
  std::int32_t percent = 0;  // 81, 93
  std::int32_t offset = 0;   // 81
  std::int32_t length = 0;   // 81
  std::uint64_t transferredBytes = 0;  // 93
  std::int32_t errorStatus = 0;        // 93
  std::u16string itemName;             // 92
  std::u16string fullItemName;         // 92
  wire::Bytes data;                    // 81, 93
};

// Nullopt unless the bytes are exactly a list of that method.
std::optional<CallbackRequest> ReadCallbackRequest(std::span<const std::uint8_t> list);

class CallbackReceiver {
 public:
  // The messages the receiver reads.
  static constexpr std::int32_t kBandHeader = 1;      // IT_MSG_DATA_HEADER
  static constexpr std::int32_t kBand = 2;            // IT_MSG_DATA
  static constexpr std::int32_t kBandStatus = 3;      // IT_MSG_STATUS
  static constexpr std::int32_t kTermination = 4;     // IT_MSG_TERMINATION
  static constexpr std::int32_t kStatus = 1;          // WIA_TRANSFER_MSG_STATUS
  static constexpr std::int32_t kEndOfStream = 2;     // WIA_TRANSFER_MSG_END_OF_STREAM
  static constexpr std::int32_t kEndOfTransfer = 3;   // WIA_TRANSFER_MSG_END_OF_TRANSFER
  static constexpr std::uint32_t kMalformed = 0x80070057;  // E_INVALIDARG

  CallbackReceiver() = default;
  // Waits for the answers still running inside the application's code.
  ~CallbackReceiver();
  CallbackReceiver(const CallbackReceiver&) = delete;
  CallbackReceiver& operator=(const CallbackReceiver&) = delete;

  // Answers the peer's requests 81, 92 and 93 from now on; the receiver
  // must outlive the peer's use of it (declare it after the peer).
  void Serve(ProtocolPeer& peer);

  // The status of a request: `index` counts that method's requests from 0.
  // 0 unless chosen.
  using StatusChoice = std::function<std::optional<std::uint32_t>(const CallbackRequest&, std::size_t index)>;
  void ChooseStatus(StatusChoice choice);
  // The application's code inside its answer to the requests of `method`
  // that `when` picks (every one without it); its result is the answer's
  // status. Runs on a thread of the receiver's, one per answer.
  using Inside = std::function<std::uint32_t(const CallbackRequest&)>;
  using Picks = std::function<bool(const CallbackRequest&)>;
  void AnswerInside(std::uint8_t method, Inside inside, Picks when = {});

  std::vector<CallbackRequest> Requests() const;
  // Until that many requests have come; false after the time limit.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  // The bands of the banded requests at their offsets.
  wire::Bytes Image() const;
  // The streams in the order they were asked for, each with the data of its
  // status requests.
  std::vector<wire::Bytes> Pages() const;
  std::size_t Malformed() const;

 private:
  std::optional<HostAnswer> Receive(ProtocolPeer& peer, const DriverRequest& request);
  std::uint32_t Status(const CallbackRequest& request);  // with lock_ held

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<CallbackRequest> requests_;
  wire::Bytes image_;
  std::vector<wire::Bytes> pages_;
  std::size_t counts_[3] = {0, 0, 0};  // 81, 92, 93
  std::size_t malformed_ = 0;
  StatusChoice choice_;
  std::map<std::uint8_t, std::pair<Inside, Picks>> inside_;
  std::vector<std::thread> answering_;
};

}  // namespace testbed
