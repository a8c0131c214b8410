// The scanning application's receiving end of a session's image transfers:
// one FileBlockReceiver (104) and one CallbackReceiver (81, 92, 93) served on
// the peer for the whole session, an observer told of each piece of the
// expected kind as it arrives (for a progress display), and the pages as the
// application holds them once a transfer has answered.
// Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "CallbackReceiver.h"
#include "FileBlockReceiver.h"
#include "HostWire.h"
#include "ProtocolPeer.h"

namespace testbed::transfers {

enum class Kind { File, Banded, Stream };

// What has arrived of the running transfer's current page.
struct PageProgress {
  std::size_t page = 0;     // 1-based; 0 before the first piece
  std::uint64_t bytes = 0;  // of this page so far
  bool ended = false;       // its last piece came
};

class SessionReceivers {
 public:
  // Called on the peer's reader thread; it must not call into the receivers.
  using Observer = std::function<void(const PageProgress&)>;

  // Answers requests 81, 92, 93 and 104 on `peer` from now on; must outlive
  // the peer's use of it (requests may still arrive after a transfer's reply).
  explicit SessionReceivers(ProtocolPeer& peer);
  SessionReceivers(const SessionReceivers&) = delete;
  SessionReceivers& operator=(const SessionReceivers&) = delete;

  // From now on `observer` is told of every piece of a transfer of `kind`;
  // the pieces of the other kinds (a file transfer's own WIA progress
  // messages) are answered and not counted.
  void Observe(Kind kind, Observer observer);

  // After a transfer of `kind`: the file's blocks joined, the bands at their
  // offsets, or each stream; none when nothing came.
  std::vector<wire::Bytes> Pages(Kind kind) const;
  // Requests that were not what their method must send.
  std::size_t Malformed() const;

 private:
  void Note(Kind kind, bool newPage, std::uint64_t bytes, bool ended);

  mutable std::mutex lock_;
  Kind kind_ = Kind::File;
  Observer observer_;
  PageProgress progress_;
  // Last: they call Note, so they go before what it uses.
  FileBlockReceiver fileBlocks_;
  CallbackReceiver callbacks_;
};

}  // namespace testbed::transfers
