#include "SessionTransfers.h"

#include <algorithm>
#include <utility>

#include "TransferCalls.h"

namespace testbed::transfers {

SessionReceivers::SessionReceivers(ProtocolPeer& peer) {
  callbacks_.Serve(peer);
  // The receiver reassembles; the status choice is only a place to look at
  // each request once it has been taken in. Answered 0 as by default.
  callbacks_.ChooseStatus([this](const CallbackRequest& r, std::size_t) -> std::optional<std::uint32_t> {
    switch (r.method) {
      case kBandedDataMethod:
        if (r.message == CallbackReceiver::kBand)
          Note(Kind::Banded, false, static_cast<std::uint64_t>(std::max(0, r.offset)) + r.data.size(), false);
        if (r.message == CallbackReceiver::kTermination) Note(Kind::Banded, false, 0, true);
        break;
      case kNextStreamMethod: Note(Kind::Stream, true, 0, false); break;
      default:
        if (r.message == CallbackReceiver::kStatus) Note(Kind::Stream, false, r.data.size(), false);
        if (r.message == CallbackReceiver::kEndOfStream) Note(Kind::Stream, false, 0, true);
        break;
    }
    return std::nullopt;
  });
  const RequestHandler answer = AnswerFileBlocks(fileBlocks_);
  peer.SetDispatchHandler(kFileBlockMethod, [this, answer](const DriverRequest& request) {
    auto answered = answer(request);
    if (const auto block = ReadFileBlockRequest(request.data))
      Note(Kind::File, false, block->data.size(), block->message == FileBlockReceiver::kEndMessage);
    return answered;
  });
}

void SessionReceivers::Observe(Kind kind, Observer observer) {
  std::lock_guard guard(lock_);
  kind_ = kind;
  observer_ = std::move(observer);
  progress_ = {};
}

// A band's bytes are where it ends (bands may come in any order); the other
// kinds' are added up.
void SessionReceivers::Note(Kind kind, bool newPage, std::uint64_t bytes, bool ended) {
  std::lock_guard guard(lock_);
  if (kind != kind_) return;
  if (newPage) {
    progress_ = {progress_.page + 1, 0, false};
  } else if (progress_.page == 0 && kind != Kind::Stream) {
    progress_.page = 1;  // one page, with no message to begin it
  }
  if (kind == Kind::Banded) {
    progress_.bytes = std::max(progress_.bytes, bytes);
  } else {
    progress_.bytes += bytes;
  }
  progress_.ended = progress_.ended || ended;
  if (observer_) observer_(progress_);
}

std::vector<wire::Bytes> SessionReceivers::Pages(Kind kind) const {
  std::vector<wire::Bytes> pages;
  switch (kind) {
    case Kind::File: pages.push_back(fileBlocks_.File()); break;
    case Kind::Banded: pages.push_back(callbacks_.Image()); break;
    case Kind::Stream: pages = callbacks_.Pages(); break;
  }
  if (pages.size() == 1 && pages.front().empty()) pages.clear();
  return pages;
}

std::size_t SessionReceivers::Malformed() const { return fileBlocks_.Malformed() + callbacks_.Malformed(); }

}  // namespace testbed::transfers
