/*
 * Decodes the driver's callback requests, keeps what they deliver and chooses the answers. Serve
 * registers Receive for three methods; it parses the list, updates the image or pages, logs the
 * request and then either answers at once or starts a thread that answers later. One mutex guards
 * all collected state, and the read accessors return copies taken under it.
 */
#include "CallbackReceiver.h"

#include <algorithm>

#include "HostParams.h"

namespace testbed {
namespace {

constexpr std::uint8_t kTransferParams = 10;  // _WiaTransferParams: 20 bytes of fields, 4 of padding
constexpr std::size_t kTransferParamsBytes = 24;

// Reads the records of one list in order; any misfit clears `ok`.
class ListReader {
 public:
  explicit ListReader(std::span<const std::uint8_t> list) : list_(list) {}
  // Leftover bytes count as a misfit too, so a list must be consumed exactly.
  bool Ok() const { return ok_ && at_ == list_.size(); }

  // After a failure every read returns zero or empty without advancing, so callers can read a
  // whole list and check Ok once at the end.
  std::uint32_t Scalar(std::uint8_t code) {
    if (!Code(code)) return 0;
    return U32();
  }
  std::uint8_t Method() {
    if (!Code(params::kMethod) || at_ >= list_.size()) return Fail(std::uint8_t{0});
    return list_[at_++];
  }
  wire::Bytes ByteArray() {
    const std::uint32_t count = Scalar(params::kByteArray);
    // The count is compared with the bytes left before anything is allocated; a count of 100 with
    // 10 bytes left fails here.
    if (!ok_ || list_.size() - at_ < count) return Fail(wire::Bytes{});
    wire::Bytes bytes(list_.begin() + static_cast<std::ptrdiff_t>(at_),
                      list_.begin() + static_cast<std::ptrdiff_t>(at_ + count));
    at_ += count;
    return bytes;
  }
  std::u16string Text() {
    const std::uint32_t count = Scalar(params::kString);
    std::u16string text;
    for (std::uint32_t i = 0; ok_ && i < count; ++i) {
      const auto unit = wire::ReadU16(list_, at_);
      if (!unit) return Fail(text);
      text.push_back(static_cast<char16_t>(*unit));
      at_ += 2;
    }
    return text;
  }
  bool TransferParams(CallbackRequest& r) {
    if (!Code(kTransferParams) || list_.size() - at_ < kTransferParamsBytes) return Fail(false);
    r.message = static_cast<std::int32_t>(U32());
    r.percent = static_cast<std::int32_t>(U32());
    const std::uint64_t low = U32();
    // Low half first, in its own statement, because the operands of | have no fixed evaluation
    // order. Halves 1 and 2 give 0x200000001.
    r.transferredBytes = low | (std::uint64_t{U32()} << 32);
    r.errorStatus = static_cast<std::int32_t>(U32());
    at_ += 4;
    return true;
  }

 private:
  template <class T>
  T Fail(T value) {
    ok_ = false;
    return value;
  }
  bool Code(std::uint8_t code) {
    if (!ok_ || at_ >= list_.size() || list_[at_] != code) return Fail(false);
    ++at_;
    return true;
  }
  std::uint32_t U32() {
    const auto value = wire::ReadU32(list_, at_);
    if (!value) return Fail(std::uint32_t{0});
    at_ += 4;
    return *value;
  }

  std::span<const std::uint8_t> list_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

std::size_t CountIndex(std::uint8_t method) {
  return method == kBandedDataMethod ? 0 : method == kNextStreamMethod ? 1 : 2;
}

}  // namespace

// The order of the reads is the order of the records in the list, so these statements must not be
// rearranged, and reserved fields still have to be read.
std::optional<CallbackRequest> ReadCallbackRequest(std::span<const std::uint8_t> list) {
  ListReader in(list);
  CallbackRequest r;
  r.method = in.Method();
  r.remoteId = in.Scalar(params::kInt);
  auto asLong = [&] { return static_cast<std::int32_t>(in.Scalar(params::kLong)); };
  switch (r.method) {
    case kBandedDataMethod: {
      r.message = asLong();
      r.status = asLong();
      r.percent = asLong();
      r.offset = asLong();
      r.length = asLong();
      asLong();  // reserved
      asLong();  // reserved length
      r.data = in.ByteArray();
      break;
    }
    case kNextStreamMethod:
      r.flags = asLong();
      r.itemName = in.Text();
      r.fullItemName = in.Text();
      break;
    case kTransferMessageMethod:
      r.flags = asLong();
      in.TransferParams(r);
      r.data = in.ByteArray();
      break;
    default:
      return std::nullopt;
  }
  if (!in.Ok()) return std::nullopt;
  return r;
}

// Joins without holding the lock, since an answering thread may be running application code that
// calls the locking accessors. The peer must still exist at this point, because those threads use
// it by reference.
CallbackReceiver::~CallbackReceiver() {
  std::vector<std::thread> threads;
  {
    std::lock_guard guard(lock_);
    threads.swap(answering_);
  }
  for (std::thread& t : threads) t.join();
}

void CallbackReceiver::Serve(ProtocolPeer& peer) {
  for (const std::uint8_t method : {kBandedDataMethod, kNextStreamMethod, kTransferMessageMethod})
    peer.SetDispatchHandler(method, [this, &peer](const DriverRequest& r) { return Receive(peer, r); });
}

void CallbackReceiver::ChooseStatus(StatusChoice choice) {
  std::lock_guard guard(lock_);
  choice_ = std::move(choice);
}

// Replaces any earlier hook for the method. An empty `when` picks every request.
void CallbackReceiver::AnswerInside(std::uint8_t method, Inside inside, Picks when) {
  std::lock_guard guard(lock_);
  inside_[method] = {std::move(inside), std::move(when)};
}

// Called with the lock held, so the choice function must not use this object's locking methods.
// The index counts from 0 separately for each method, and without a choice the status is 0.
std::uint32_t CallbackReceiver::Status(const CallbackRequest& request) {
  const std::size_t index = counts_[CountIndex(request.method)]++;
  if (choice_)
    if (const auto chosen = choice_(request, index)) return *chosen;
  return 0;
}

std::optional<HostAnswer> CallbackReceiver::Receive(ProtocolPeer& peer, const DriverRequest& driverRequest) {
  const auto read = ReadCallbackRequest(driverRequest.data);
  std::unique_lock guard(lock_);
  // The method named inside the list must match the one dispatched. A misfit is counted but never
  // enters the request log.
  if (!read || read->method != driverRequest.method) {
    ++malformed_;
    changed_.notify_all();
    return HostAnswer{kMalformed, 0, {}, {}};
  }
  const CallbackRequest& r = *read;
  switch (r.method) {
    case kBandedDataMethod:
      if (r.message == kBand && r.offset >= 0) {
        // Bands may arrive in any order: offset 100 with 50 bytes grows the image to 150, and gaps
        // stay zero until filled.
        const auto end = static_cast<std::size_t>(r.offset) + r.data.size();
        if (image_.size() < end) image_.resize(end);
        std::copy(r.data.begin(), r.data.end(), image_.begin() + r.offset);
      }
      break;
    case kNextStreamMethod:
      pages_.emplace_back();
      break;
    default:
      // Data belongs to the page opened last. Data that comes before any page is logged with its
      // request but stored in no page.
      if (r.message == kStatus && !pages_.empty())
        pages_.back().insert(pages_.back().end(), r.data.begin(), r.data.end());
      break;
  }
  requests_.push_back(r);
  const std::uint32_t status = Status(r);
  changed_.notify_all();
  const auto hook = inside_.find(r.method);
  if (hook == inside_.end() || !hook->second.first || (hook->second.second && !hook->second.second(r)))
    return HostAnswer{status, 0, {}, {}};
  // The application's code runs outside the peer's reader, which must go on
  // taking the driver's replies to whatever that code calls.
  Inside inside = hook->second.first;
  // The hook's result replaces the status chosen above, though that request was still counted. The
  // request is captured by value because the local one ends with this call.
  answering_.emplace_back([&peer, inside, r, driverRequest] {
    const std::uint32_t answered = inside(r);
    peer.Answer(driverRequest, HostAnswer{answered, 0, {}, {}});
  });
  return std::nullopt;
}

std::vector<CallbackRequest> CallbackReceiver::Requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

// Returns false on timeout. Malformed requests do not count towards the total.
bool CallbackReceiver::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, timeout, [&] { return requests_.size() >= count; });
}

wire::Bytes CallbackReceiver::Image() const {
  std::lock_guard guard(lock_);
  return image_;
}

std::vector<wire::Bytes> CallbackReceiver::Pages() const {
  std::lock_guard guard(lock_);
  return pages_;
}

std::size_t CallbackReceiver::Malformed() const {
  std::lock_guard guard(lock_);
  return malformed_;
}

}  // namespace testbed
