// The session host's end of the channel at the level of the protocol: it
// starts the bind handshake, sends create, destroy and dispatch requests
// (dispatch data in chunks that fit the driver's packet size), assembles the
// driver's replies, and answers the driver's own requests as a test scripts.
//
// A reader thread takes every packet the driver writes, records it, and
// answers the driver's requests by calling the chosen handler and delivering
// the reply through the engine. Every member is thread-safe and every wait
// has a time limit, so a missing packet fails a test instead of hanging it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "Engine.h"
#include "HostWire.h"
#include "PacketQueue.h"

namespace testbed {

// One request the driver sent to the host, as the host assembled it.
struct DriverRequest {
  std::uint8_t code = 0;  // wire::kCreate, wire::kDestroy or wire::kDispatchBegin
  std::uint32_t sequence = 0;
  GUID clsid{};                       // create
  GUID iid{};                         // create
  std::uint32_t objectId = 0;         // destroy, dispatch
  std::uint32_t method = 0;           // dispatch
  std::uint32_t announcedLength = 0;  // dispatch: the length its BEGIN announced
  wire::Bytes data;                   // dispatch: its DATA chunks joined
  std::vector<std::size_t> chunkSizes;
};

// How the host answers one of the driver's requests.
struct HostAnswer {
  std::uint32_t status = 0;
  std::uint32_t objectId = 0;  // create replies only
  wire::Bytes data;            // dispatch replies only
  // The data length the REPLYBEGIN announces; the data's own length unless set.
  std::optional<std::uint32_t> announcedLength;
};

// Returns the answer, or nullopt to leave the request unanswered (a test may
// answer it later through ProtocolPeer::Answer). Runs on the reader thread.
using RequestHandler = std::function<std::optional<HostAnswer>(const DriverRequest&)>;

// The driver's replies to the host's requests.
struct CreateReply {
  std::uint32_t sequence = 0;
  std::uint32_t status = 0;
  std::uint32_t objectId = 0;
};
struct DestroyReply {
  std::uint32_t sequence = 0;
  std::uint32_t status = 0;
};
struct DispatchReply {
  std::uint32_t sequence = 0;
  std::uint32_t status = 0;
  std::uint32_t announcedLength = 0;
  wire::Bytes data;
  std::vector<std::size_t> chunkSizes;
};

class ProtocolPeer {
 public:
  static constexpr std::chrono::milliseconds kDefaultWait{5000};
  // What the engine offers unless a test chooses otherwise.
  static constexpr std::uint16_t kDefaultMaxWriteSize = 1601;

  // Sets the engine's maximum write size, which the driver reads when the
  // channel opens (so build the peer before opening), and takes over the
  // engine's packet observer until destroyed.
  explicit ProtocolPeer(Engine& engine, std::uint16_t maxWriteSize = kDefaultMaxWriteSize);
  ~ProtocolPeer();
  ProtocolPeer(const ProtocolPeer&) = delete;
  ProtocolPeer& operator=(const ProtocolPeer&) = delete;

  // The most data one packet carries in either direction: the driver's packet
  // size (the engine's maximum write size less 1) less the chunk header.
  std::size_t ChunkLimit() const;

  // The host numbers its requests and bind messages from `first` by `step`;
  // by default 2, 4, 6, ... so that they differ from the driver's odd ones.
  void NumberFrom(std::uint32_t first, std::uint32_t step = 2);

  // ---- Raw packets; false when the driver has no data-arrival callback ----
  bool Send(std::span<const std::uint8_t> packet);
  bool SendAll(const std::vector<wire::Bytes>& packets);

  // ---- Bind handshake ----
  // Sends a bind message with the given body; returns its sequence number.
  std::uint32_t SendBindMessage(std::uint8_t code, std::span<const std::uint8_t> body,
                                std::optional<std::uint32_t> sequence = {});
  // The oldest bind response of the driver not taken yet.
  std::optional<wire::BindMessage> WaitForBindResponse(std::chrono::milliseconds timeout = kDefaultWait);
  // The handshake as the host runs it: a request listing `ids`, the driver's
  // response, and a commit repeating the response's body; nullopt (and no
  // commit) when no response arrives.
  std::optional<wire::BindMessage> Bind(std::span<const std::uint8_t> ids,
                                        std::chrono::milliseconds timeout = kDefaultWait);
  // The bind requests and commits the driver sent, in order; the host starts
  // every handshake of this system, so a driver that keeps to it sends none.
  std::vector<wire::BindMessage> DriverBindMessages() const;

  // ---- The host's requests; each returns its sequence number ----
  std::uint32_t SendCreate(const GUID& clsid, const GUID& iid, std::optional<std::uint32_t> sequence = {});
  std::uint32_t SendDestroy(std::uint32_t objectId, std::optional<std::uint32_t> sequence = {});
  // In chunks of at most ChunkLimit() bytes; the BEGIN announces the data's
  // length unless `announcedLength` says otherwise.
  std::uint32_t SendDispatch(std::uint32_t objectId, std::uint32_t method, std::span<const std::uint8_t> data,
                             std::optional<std::uint32_t> sequence = {},
                             std::optional<std::uint32_t> announcedLength = {});
  std::optional<CreateReply> WaitForCreateReply(std::uint32_t sequence,
                                                std::chrono::milliseconds timeout = kDefaultWait) const;
  std::optional<DestroyReply> WaitForDestroyReply(std::uint32_t sequence,
                                                  std::chrono::milliseconds timeout = kDefaultWait) const;
  // Once its REPLYEND has arrived.
  std::optional<DispatchReply> WaitForDispatchReply(std::uint32_t sequence,
                                                    std::chrono::milliseconds timeout = kDefaultWait) const;

  // ---- The driver's requests ----
  // Without a handler a request is answered with status 0, object id 0 and
  // no data. A dispatch handler for its method comes before the default one.
  void SetCreateHandler(RequestHandler handler);
  void SetDestroyHandler(RequestHandler handler);
  void SetDispatchHandler(std::uint32_t method, RequestHandler handler);
  void SetDefaultDispatchHandler(RequestHandler handler);
  // Answers on the calling thread, dispatch data in chunks of ChunkLimit().
  void Answer(const DriverRequest& request, const HostAnswer& answer);
  // Every request of the driver once complete (a dispatch at its END), in order.
  std::vector<DriverRequest> DriverRequests() const;
  bool WaitForDriverRequests(std::size_t count, std::chrono::milliseconds timeout = kDefaultWait) const;

  // Whether the peer keeps every packet for Packets() and every reply for
  // any number of waits (the default). A session that makes many calls or
  // moves much data turns it off: then each reply is handed to one wait and
  // forgotten, Packets() and DriverRequests() stay empty (the requests are
  // still counted for WaitForDriverRequests), and a second reply under a
  // number already answered is no longer noticed.
  void KeepHistory(bool keep);

  // ---- Everything the driver wrote, in order ----
  std::vector<wire::Bytes> Packets() const;
  bool WaitForPackets(std::size_t count, std::chrono::milliseconds timeout = kDefaultWait) const;
  // Packets that fit no exchange (a chunk without its BEGIN, a reply twice,
  // a packet too short for its fields), described; empty for a driver that
  // keeps to the protocol.
  std::vector<std::string> Anomalies() const;
  // Drops the records of everything above that is complete (exchanges still
  // in progress stay), so that a long run of sessions holds no more than
  // one's worth.
  void ForgetFinished();

 private:
  void Run();
  void Handle(const wire::Bytes& packet);
  void HandleReply(const wire::Header& header, const wire::Bytes& packet);
  void HandleRequest(const wire::Header& header, const wire::Bytes& packet);
  void Respond(const DriverRequest& request);
  void Note(std::string anomaly);  // with lock_ held
  std::uint32_t TakeSequence(std::optional<std::uint32_t> chosen);
  // The reply under that number, with lock_ held; taken out of the map
  // unless the history is kept.
  template <class Reply>
  Reply Handed(std::map<std::uint32_t, Reply>& replies, std::uint32_t sequence) const;
  template <class Ready>
  bool WaitUntil(std::chrono::milliseconds timeout, Ready&& ready) const;

  Engine& engine_;
  const std::uint16_t maxWriteSize_;
  // Shared with the engine's observer, which may still run on a writing
  // thread after the peer has removed it.
  std::shared_ptr<PacketQueue> incoming_;

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  // Only when a reply to one of the host's requests is complete, so that a
  // caller waiting for one sleeps through the packets that only begin it.
  mutable std::condition_variable replied_;
  std::uint32_t nextSequence_ = 2;
  std::uint32_t step_ = 2;
  std::vector<wire::Bytes> packets_;
  std::deque<wire::BindMessage> bindResponses_;
  std::vector<wire::BindMessage> driverBinds_;
  bool keepHistory_ = true;
  // Mutable: without the history a wait takes its reply out.
  mutable std::map<std::uint32_t, CreateReply> createReplies_;
  mutable std::map<std::uint32_t, DestroyReply> destroyReplies_;
  std::map<std::uint32_t, DispatchReply> repliesInProgress_;
  mutable std::map<std::uint32_t, DispatchReply> dispatchReplies_;
  std::map<std::uint32_t, DriverRequest> requestsInProgress_;
  std::vector<DriverRequest> driverRequests_;
  std::size_t driverRequestCount_ = 0;  // kept or not
  RequestHandler createHandler_;
  RequestHandler destroyHandler_;
  RequestHandler defaultDispatchHandler_;
  std::map<std::uint32_t, RequestHandler> dispatchHandlers_;
  std::vector<std::string> anomalies_;

  std::atomic<bool> stopping_{false};
  std::thread reader_;  // last: starts once everything above exists
};

}  // namespace testbed
