/*
 * Plays the host's side of the packet protocol against a driver engine. Requests go out on the
 * caller's thread: a sequence number is taken, the packets are built and handed to
 * engine_.Deliver. What the engine writes passes from its observer into incoming_, where one
 * reader thread takes it out, sorts it in Handle, joins chunked exchanges by sequence number, and
 * then files a reply or runs a handler and answers. lock_ guards the state both sides share;
 * replied_ signals finished replies, and changed_ signals packets, bind messages and driver
 * requests.
 */
#include "ProtocolPeer.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "OwnCpu.h"

namespace testbed {
namespace {

using wire::Bytes;

constexpr std::size_t kReservedRequestBytes = 1u << 20;

std::string Describe(const char* what, const wire::Header& h) {
  return std::string(what) + " (code " + std::to_string(h.code) + ", seq " + std::to_string(h.sequence) + ")";
}

// The chunk of a data packet, or nullopt when its length field and its size disagree.
std::optional<std::span<const std::uint8_t>> Chunk(const Bytes& packet) {
  // A length field of 10 fits a packet of exactly kChunkHeaderLength + 10 bytes, and a chunk of
  // length 0 passes too. The span points into the packet, so it can be used only while that packet
  // lives.
  const auto n = wire::ReadU16(packet, wire::kHeaderLength);
  if (!n || packet.size() != wire::kChunkHeaderLength + *n) return std::nullopt;
  return std::span<const std::uint8_t>(packet).subspan(wire::kChunkHeaderLength);
}

}  // namespace

ProtocolPeer::ProtocolPeer(Engine& engine, std::uint16_t maxWriteSize)
    : engine_(engine), maxWriteSize_(maxWriteSize), incoming_(std::make_shared<PacketQueue>()) {
  engine_.SetMaxWriteSize(maxWriteSize_);
  // The observer shares ownership of the queue and holds nothing of the peer, so a packet written
  // while the peer is going away still lands in a live queue.
  engine_.SetPacketObserver([queue = incoming_](SentPacket packet) { queue->Push(std::move(packet.bytes)); });
  // Started last, because Run uses the members at once from its own thread.
  reader_ = std::thread([this] { Run(); });
}

ProtocolPeer::~ProtocolPeer() {
  // The order matters here. Removing the observer ends the supply. stopping_ must be set before
  // the empty packet goes in, or the reader could handle that packet as a real one, note it as too
  // short and go back to waiting. The join comes before the members the thread uses are destroyed.
  engine_.SetPacketObserver(nullptr);
  stopping_ = true;
  incoming_->Push({});  // wakes the reader
  reader_.join();
}

std::size_t ProtocolPeer::ChunkLimit() const {
  // Keeps a full packet one byte below maxWriteSize_: 1000 gives packets of 999 bytes, and a chunk
  // gets that less its header. The test for 0 keeps the subtraction from wrapping, and the result
  // is at least 1 so that splitting the data makes progress.
  const std::size_t packetSize = maxWriteSize_ > 0 ? maxWriteSize_ - 1u : 0u;
  return packetSize > wire::kChunkHeaderLength ? packetSize - wire::kChunkHeaderLength : 1;
}

// Applies to numbers taken from now on: a first of 5 with a step of 2 gives 5, 7, 9. The sum wraps
// past the top of 32 bits, and a step of 0 repeats one number.
void ProtocolPeer::NumberFrom(std::uint32_t first, std::uint32_t step) {
  std::lock_guard guard(lock_);
  nextSequence_ = first;
  step_ = step;
}

std::uint32_t ProtocolPeer::TakeSequence(std::optional<std::uint32_t> chosen) {
  // A chosen number leaves the counter alone, so a test can repeat a number or use one out of turn
  // without shifting the later ones.
  if (chosen) return *chosen;
  std::lock_guard guard(lock_);
  const std::uint32_t sequence = nextSequence_;
  nextSequence_ += step_;
  return sequence;
}

bool ProtocolPeer::Send(std::span<const std::uint8_t> packet) { return engine_.Deliver(packet); }

bool ProtocolPeer::SendAll(const std::vector<Bytes>& packets) {
  // Ends at the first packet the engine refuses, so no later part of an exchange is delivered
  // after a gap.
  for (const auto& p : packets)
    if (!Send(p)) return false;
  return true;
}

// ---- Bind handshake ----

std::uint32_t ProtocolPeer::SendBindMessage(std::uint8_t code, std::span<const std::uint8_t> body,
                                            std::optional<std::uint32_t> sequence) {
  const std::uint32_t seq = TakeSequence(sequence);
  Send(wire::Packet(code, seq, body));
  return seq;
}

std::optional<wire::BindMessage> ProtocolPeer::WaitForBindResponse(std::chrono::milliseconds timeout) {
  std::unique_lock guard(lock_);
  // Responses are handed out in order of arrival, whatever their sequence number; an unread one
  // from an earlier handshake comes first.
  if (!changed_.wait_for(guard, timeout, [this] { return !bindResponses_.empty(); })) return std::nullopt;
  wire::BindMessage response = std::move(bindResponses_.front());
  bindResponses_.pop_front();
  return response;
}

std::optional<wire::BindMessage> ProtocolPeer::Bind(std::span<const std::uint8_t> ids,
                                                    std::chrono::milliseconds timeout) {
  SendBindMessage(wire::kBindRequest, wire::CapabilityList(ids));
  auto response = WaitForBindResponse(timeout);
  // The commit repeats the response's body unchanged, under a sequence number of its own. After a
  // timeout no commit is sent and the handshake stays open.
  if (response) SendBindMessage(wire::kBindCommit, response->body);
  return response;
}

std::vector<wire::BindMessage> ProtocolPeer::DriverBindMessages() const {
  std::lock_guard guard(lock_);
  return driverBinds_;
}

// ---- The host's requests ----

std::uint32_t ProtocolPeer::SendCreate(const GUID& clsid, const GUID& iid, std::optional<std::uint32_t> sequence) {
  const std::uint32_t seq = TakeSequence(sequence);
  Bytes body;
  // The class id comes first, then the interface id, 16 bytes each. HandleRequest reads the
  // driver's creates in the same layout, at offsets 7 and 23.
  wire::Writer(body).Guid(clsid).Guid(iid);
  Send(wire::Packet(wire::kCreate, seq, body));
  return seq;
}

std::uint32_t ProtocolPeer::SendDestroy(std::uint32_t objectId, std::optional<std::uint32_t> sequence) {
  const std::uint32_t seq = TakeSequence(sequence);
  Bytes body;
  wire::Writer(body).U32(objectId);
  Send(wire::Packet(wire::kDestroy, seq, body));
  return seq;
}

std::uint32_t ProtocolPeer::SendDispatch(std::uint32_t objectId, std::uint32_t method,
                                         std::span<const std::uint8_t> data, std::optional<std::uint32_t> sequence,
                                         std::optional<std::uint32_t> announcedLength) {
  const std::uint32_t seq = TakeSequence(sequence);
  Bytes fields;
  fields.reserve(12);
  // announcedLength lets the begin packet claim another size than data has, say 100 with 40 bytes
  // sent; the chunks are still cut from data.
  wire::Writer(fields).U32(objectId).U32(method).U32(announcedLength.value_or(static_cast<std::uint32_t>(data.size())));
  SendAll(wire::ChunkedExchange(wire::kDispatchBegin, seq, fields, data, ChunkLimit()));
  return seq;
}

// The caller must hold lock_ and have found the sequence in the map, since neither branch deals
// with a missing one. Without history the reply is moved out and its entry removed, so a second
// wait for the same number runs into its timeout.
template <class Reply>
Reply ProtocolPeer::Handed(std::map<std::uint32_t, Reply>& replies, std::uint32_t sequence) const {
  if (keepHistory_) return replies.at(sequence);
  return std::move(replies.extract(sequence).mapped());
}

// Decides whether packets and driver requests are recorded, and whether a reply stays available
// after it was handed out. Switching it off does not drop what is already recorded.
void ProtocolPeer::KeepHistory(bool keep) {
  std::lock_guard guard(lock_);
  keepHistory_ = keep;
}

// The condition runs with lock_ held, so it may read the shared state but must not lock again. It
// is tested anew when changed_ is signalled, which the filing of a reply does not do; waits for
// replies use replied_.
template <class Ready>
bool ProtocolPeer::WaitUntil(std::chrono::milliseconds timeout, Ready&& ready) const {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, timeout, std::forward<Ready>(ready));
}

std::optional<CreateReply> ProtocolPeer::WaitForCreateReply(std::uint32_t sequence,
                                                            std::chrono::milliseconds timeout) const {
  std::unique_lock guard(lock_);
  // The condition is tested before sleeping, so a reply that came between the send and this call
  // is found. Several threads may wait here for different numbers, each looking only for its own.
  if (!replied_.wait_for(guard, timeout, [&] { return createReplies_.count(sequence) != 0; })) return std::nullopt;
  return Handed(createReplies_, sequence);
}

std::optional<DestroyReply> ProtocolPeer::WaitForDestroyReply(std::uint32_t sequence,
                                                              std::chrono::milliseconds timeout) const {
  std::unique_lock guard(lock_);
  if (!replied_.wait_for(guard, timeout, [&] { return destroyReplies_.count(sequence) != 0; })) return std::nullopt;
  return Handed(destroyReplies_, sequence);
}

std::optional<DispatchReply> ProtocolPeer::WaitForDispatchReply(std::uint32_t sequence,
                                                                std::chrono::milliseconds timeout) const {
  std::unique_lock guard(lock_);
  if (!replied_.wait_for(guard, timeout, [&] { return dispatchReplies_.count(sequence) != 0; })) return std::nullopt;
  return Handed(dispatchReplies_, sequence);
}

// ---- The driver's requests ----

void ProtocolPeer::SetCreateHandler(RequestHandler handler) {
  std::lock_guard guard(lock_);
  createHandler_ = std::move(handler);
}

void ProtocolPeer::SetDestroyHandler(RequestHandler handler) {
  std::lock_guard guard(lock_);
  destroyHandler_ = std::move(handler);
}

void ProtocolPeer::SetDispatchHandler(std::uint32_t method, RequestHandler handler) {
  std::lock_guard guard(lock_);
  // Setting a method again replaces its handler. An empty handler stored here still goes before
  // the default one, and Respond then sends a plain HostAnswer.
  dispatchHandlers_[method] = std::move(handler);
}

void ProtocolPeer::SetDefaultDispatchHandler(RequestHandler handler) {
  std::lock_guard guard(lock_);
  defaultDispatchHandler_ = std::move(handler);
}

// The reply carries the request's own sequence number, by which the driver can match it. lock_ is
// not taken, so this can also be called later, from another thread, for a request whose handler
// returned no answer.
void ProtocolPeer::Answer(const DriverRequest& request, const HostAnswer& answer) {
  Bytes fields;
  switch (request.code) {
    case wire::kCreate:
      wire::Writer(fields).U32(answer.status).U32(answer.objectId);
      Send(wire::Packet(wire::kCreateReply, request.sequence, fields));
      break;
    case wire::kDestroy:
      wire::Writer(fields).U32(answer.status);
      Send(wire::Packet(wire::kDestroyReply, request.sequence, fields));
      break;
    // A complete dispatch request keeps the code of its begin packet, so this case stands for the
    // whole exchange.
    case wire::kDispatchBegin:
      wire::Writer(fields)
          .U32(answer.status)
          .U32(answer.announcedLength.value_or(static_cast<std::uint32_t>(answer.data.size())));
      SendAll(wire::ChunkedExchange(wire::kReplyBegin, request.sequence, fields, answer.data, ChunkLimit()));
      break;
    default:
      break;
  }
}

std::vector<DriverRequest> ProtocolPeer::DriverRequests() const {
  std::lock_guard guard(lock_);
  return driverRequests_;
}

bool ProtocolPeer::WaitForDriverRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  // Compares a running total that grows without history too and that ForgetFinished does not
  // reset. If it stood at 3 before the forgetting, the next request is awaited with a count of 4.
  return WaitUntil(timeout, [&] { return driverRequestCount_ >= count; });
}

std::vector<Bytes> ProtocolPeer::Packets() const {
  std::lock_guard guard(lock_);
  return packets_;
}

bool ProtocolPeer::WaitForPackets(std::size_t count, std::chrono::milliseconds timeout) const {
  // Counts the recorded packets, which grow only while history is kept and start again from zero
  // after ForgetFinished.
  return WaitUntil(timeout, [&] { return packets_.size() >= count; });
}

std::vector<std::string> ProtocolPeer::Anomalies() const {
  std::lock_guard guard(lock_);
  return anomalies_;
}

// Exchanges still in progress are left alone, as are the handlers, the numbering and the request
// total, so a half-received dispatch can still complete. Replies and bind responses not yet
// fetched are dropped, and a later wait for them times out.
void ProtocolPeer::ForgetFinished() {
  std::lock_guard guard(lock_);
  packets_.clear();
  bindResponses_.clear();
  driverBinds_.clear();
  createReplies_.clear();
  destroyReplies_.clear();
  dispatchReplies_.clear();
  driverRequests_.clear();
  anomalies_.clear();
}

// ---- The reader thread ----

void ProtocolPeer::Run() {
  for (;;) {
    // Everything the driver wrote meanwhile in one go: one pass through the
    // queue's lock per wake, not one per packet while the writer adds more.
    const OwnCpu::Ours ours;  // less what its deliveries into the driver take
    // An hour without packets gives an empty batch, and the loop simply waits again.
    const auto packets = incoming_->WaitForAll(std::chrono::hours(1));
    for (const Bytes& packet : packets) {
      // Tested before each packet, so that destruction need not wait for the rest of a long batch
      // and the empty wake-up packet is never handled.
      if (stopping_.load()) return;
      Handle(packet);
    }
    if (stopping_.load()) return;
  }
}

// The caller must hold lock_; this adds to the shared list without locking.
void ProtocolPeer::Note(std::string anomaly) { anomalies_.push_back(std::move(anomaly)); }

void ProtocolPeer::Handle(const Bytes& packet) {
  const auto header = wire::ReadHeader(packet);
  {
    std::lock_guard guard(lock_);
    // Recorded ahead of the checks, so the history has malformed packets as well.
    if (keepHistory_) packets_.push_back(packet);
    // Only a packet without a full header ends here. One whose total length is wrong is noted and
    // still handled by its code, as far as its fields can be read.
    if (!header)
      Note("packet of " + std::to_string(packet.size()) + " bytes is shorter than a header");
    else if (header->totalLength != packet.size())
      Note(Describe("total length differs from the packet's size", *header));
  }
  // Signalled before the packet is sorted, so WaitForPackets may return while its effects, such as
  // a filed reply, are still to come.
  changed_.notify_all();
  if (!header) return;
  switch (header->code) {
    case wire::kBindRequest:
    case wire::kBindResponse:
    case wire::kBindCommit: {
      auto message = wire::ReadBindMessage(packet);
      {
        std::lock_guard guard(lock_);
        if (!message)
          Note(Describe("bind message without its count", *header));
        else if (header->code == wire::kBindResponse)
          bindResponses_.push_back(*message);
        else
          driverBinds_.push_back(*message);  // the host starts every handshake of this system
      }
      changed_.notify_all();
      return;
    }
    case wire::kCreateReply:
    case wire::kDestroyReply:
    case wire::kReplyBegin:
    case wire::kReplyData:
    case wire::kReplyEnd:
      HandleReply(*header, packet);
      return;
    case wire::kCreate:
    case wire::kDestroy:
    case wire::kDispatchBegin:
    case wire::kDispatchData:
    case wire::kDispatchEnd:
      HandleRequest(*header, packet);
      return;
    default: {
      std::lock_guard guard(lock_);
      Note(Describe("unknown command", *header));
    }
  }
}

// Create and destroy replies are complete in one packet; a dispatch reply is gathered in
// repliesInProgress_ from its begin to its end and only then becomes visible to waiters. The early
// returns leave before replied_ is signalled, as they have filed nothing.
void ProtocolPeer::HandleReply(const wire::Header& header, const Bytes& packet) {
  const std::uint32_t seq = header.sequence;
  bool completed = false;
  {
    std::lock_guard guard(lock_);
    switch (header.code) {
      case wire::kCreateReply: {
        // The fields follow the header from offset 7: the status in bytes 7 to 10, the object id
        // in 11 to 14.
        const auto status = wire::ReadU32(packet, 7), id = wire::ReadU32(packet, 11);
        if (!status || !id) return Note(Describe("create reply too short", header));
        // A duplicate is noted, then replaces the reply filed under that number.
        if (createReplies_.count(seq)) Note(Describe("second create reply", header));
        createReplies_[seq] = CreateReply{seq, *status, *id};
        completed = true;
        break;
      }
      case wire::kDestroyReply: {
        const auto status = wire::ReadU32(packet, 7);
        if (!status) return Note(Describe("destroy reply too short", header));
        if (destroyReplies_.count(seq)) Note(Describe("second destroy reply", header));
        destroyReplies_[seq] = DestroyReply{seq, *status};
        completed = true;
        break;
      }
      case wire::kReplyBegin: {
        const auto status = wire::ReadU32(packet, 7), length = wire::ReadU32(packet, 11);
        if (!status || !length) return Note(Describe("reply begin too short", header));
        if (repliesInProgress_.count(seq)) Note(Describe("reply begun twice", header));
        // A second begin starts the reply afresh, and the chunks gathered under the first are
        // lost. The announced length is stored beside the data and does not limit it.
        repliesInProgress_[seq] = DispatchReply{seq, *status, *length, {}, {}};
        break;
      }
      case wire::kReplyData: {
        auto found = repliesInProgress_.find(seq);
        if (found == repliesInProgress_.end()) return Note(Describe("reply data without its begin", header));
        const auto chunk = Chunk(packet);
        if (!chunk) return Note(Describe("reply data whose chunk length is wrong", header));
        found->second.data.insert(found->second.data.end(), chunk->begin(), chunk->end());
        found->second.chunkSizes.push_back(chunk->size());
        break;
      }
      case wire::kReplyEnd: {
        auto found = repliesInProgress_.find(seq);
        if (found == repliesInProgress_.end()) return Note(Describe("reply end without its begin", header));
        if (dispatchReplies_.count(seq)) Note(Describe("second dispatch reply", header));
        // Moved out before the erase, which ends the life of the entry found refers to.
        dispatchReplies_[seq] = std::move(found->second);
        repliesInProgress_.erase(found);
        completed = true;
        break;
      }
      default:
        break;
    }
  }
  // A begun or growing reply is nothing a caller waits for.
  if (completed) replied_.notify_all();
}

void ProtocolPeer::HandleRequest(const wire::Header& header, const Bytes& packet) {
  const std::uint32_t seq = header.sequence;
  // Filled once a request is whole, and carried out of the locked block so that it can be answered
  // after lock_ is released.
  std::optional<DriverRequest> complete;
  {
    std::lock_guard guard(lock_);
    switch (header.code) {
      case wire::kCreate: {
        const auto clsid = wire::ReadGuid(packet, 7), iid = wire::ReadGuid(packet, 23);
        if (!clsid || !iid) return Note(Describe("create too short", header));
        DriverRequest r;
        r.code = header.code;
        r.sequence = seq;
        r.clsid = *clsid;
        r.iid = *iid;
        complete = std::move(r);
        break;
      }
      case wire::kDestroy: {
        const auto id = wire::ReadU32(packet, 7);
        if (!id) return Note(Describe("destroy too short", header));
        DriverRequest r;
        r.code = header.code;
        r.sequence = seq;
        r.objectId = *id;
        complete = std::move(r);
        break;
      }
      case wire::kDispatchBegin: {
        // Object, method and announced length stand one after another at offsets 7, 11 and 15, so
        // a begin needs at least 19 bytes.
        const auto id = wire::ReadU32(packet, 7), method = wire::ReadU32(packet, 11),
                   length = wire::ReadU32(packet, 15);
        if (!id || !method || !length) return Note(Describe("dispatch begin too short", header));
        if (requestsInProgress_.count(seq)) Note(Describe("dispatch begun twice", header));
        DriverRequest r;
        r.code = header.code;
        r.sequence = seq;
        r.objectId = *id;
        r.method = *method;
        r.announcedLength = *length;
        // Room for the whole of a sensible announcement at once (a file
        // block is 64 KiB); a larger or lying one grows as its chunks come.
        r.data.reserve(std::min<std::size_t>(*length, kReservedRequestBytes));
        requestsInProgress_[seq] = std::move(r);
        break;
      }
      case wire::kDispatchData: {
        auto found = requestsInProgress_.find(seq);
        if (found == requestsInProgress_.end()) return Note(Describe("dispatch data without its begin", header));
        const auto chunk = Chunk(packet);
        if (!chunk) return Note(Describe("dispatch data whose chunk length is wrong", header));
        found->second.data.insert(found->second.data.end(), chunk->begin(), chunk->end());
        // The sizes are kept because joining the data loses where one chunk ended and the next
        // began.
        found->second.chunkSizes.push_back(chunk->size());
        break;
      }
      case wire::kDispatchEnd: {
        auto found = requestsInProgress_.find(seq);
        if (found == requestsInProgress_.end()) return Note(Describe("dispatch end without its begin", header));
        complete = std::move(found->second);
        requestsInProgress_.erase(found);
        break;
      }
      default:
        break;
    }
    if (complete) {
      ++driverRequestCount_;
      if (keepHistory_) driverRequests_.push_back(*complete);
    }
  }
  // Waiters are woken before the request is answered, so WaitForDriverRequests can return while
  // its handler has yet to run.
  changed_.notify_all();
  // Must stay outside the lock: Respond locks lock_ itself, and a handler may call methods of this
  // peer that do the same.
  if (complete) Respond(*complete);
}

// The handler is copied under the lock and called without it, so replacing it meanwhile affects
// only later requests. It runs on the reader thread, and no further packet is handled until it
// returns; waiting in it for a reply that has not been handled yet can only time out.
void ProtocolPeer::Respond(const DriverRequest& request) {
  RequestHandler handler;
  {
    std::lock_guard guard(lock_);
    if (request.code == wire::kCreate) {
      handler = createHandler_;
    } else if (request.code == wire::kDestroy) {
      handler = destroyHandler_;
    } else {
      const auto found = dispatchHandlers_.find(request.method);
      handler = found != dispatchHandlers_.end() ? found->second : defaultDispatchHandler_;
    }
  }
  // With no handler set, this default answer is what the driver gets. A handler that returns
  // nullopt clears it, and nothing is sent.
  std::optional<HostAnswer> answer = HostAnswer{};
  if (handler) {
    try {
      answer = handler(request);
    } catch (const std::exception& e) {
      std::lock_guard guard(lock_);
      // The exception becomes an anomaly for the test to find, the request stays unanswered, and
      // the reader thread carries on with the next packet.
      Note(std::string("request handler raised: ") + e.what());
      return;
    }
  }
  if (answer) Answer(request, *answer);
}

}  // namespace testbed
