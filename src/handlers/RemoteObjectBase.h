// What both callback proxies share: the host's object id to which their
// requests go, the sending of one host-bound request, and the guard that
// keeps exceptions out of WIA's code.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <new>
#include <span>

#include "common/DeveloperTrace.h"
#include "common/Event.h"
#include "remoting/rCOMMethods.h"
#include "win32.h"

namespace dromel {

class RemoteObjectBase {
 public:
  // The host's object id of the application's callback object; set by the
  // handler right after construction, before WIA sees the proxy.
  void SetRemoteId(ULONG remoteId) { remoteId_ = remoteId; }
  ULONG GetRemoteId() const { return remoteId_; }

 protected:
  RemoteObjectBase() = default;
  ~RemoteObjectBase() = default;

 private:
  ULONG remoteId_ = 0;
};

// What a request counts as when the C API could not carry it (a closed
// channel, a failed write, an answer that could not be taken in): the status
// variable would still read 0, which is indistinguishable from the host's
// success, so the request counts as failed instead.
inline constexpr HRESULT kRequestNotDelivered = RPC_E_DISCONNECTED;

struct RequestOutcome {
  HRESULT status;   // the host's, or kRequestNotDelivered
  bool delivered;   // false exactly when the C API could not carry the request
};

// Sends one request to the host's object and waits for its answer; reply
// bytes are released unread.
RequestOutcome SendHostRequest(ULONG remoteId, rCOMMethods method, std::span<const std::uint8_t> request, ULONG tag);

class DeliveryFailure;

// The sending thread's part for one queued request: sent and its answer
// noted, or dropped once an earlier request of the proxy was not delivered.
void SendQueuedRequest(ULONG remoteId, rCOMMethods method, std::span<const std::uint8_t> request, ULONG tag,
                       DeliveryFailure& failure) noexcept;

// A proxy's memory of the first request that could not be delivered: once
// set, the proxy answers WIA with it so that the scan stops instead of
// running on into a closed channel.
class DeliveryFailure {
 public:
  HRESULT Get() const { return failure_.load(); }
  bool IsSet() const { return FAILED(failure_.load()); }
  void Note(const RequestOutcome& outcome) {
    if (!outcome.delivered) {
      HRESULT none = S_OK;
      failure_.compare_exchange_strong(none, outcome.status);
    }
  }

 private:
  std::atomic<HRESULT> failure_{S_OK};
};

// The end messages of one kind that WIA queued and that the sending thread
// has handled (sent, or dropped after a delivery failure), with the event
// the sending thread sets for each. A wait ends at once when none is
// outstanding: a transfer that WIA ends without its end message (a failure,
// a cancel, a stream never ended) leaves nobody waiting.
class EndMessages {
 public:
  EndMessages() = default;
  EndMessages(const EndMessages&) = delete;
  EndMessages& operator=(const EndMessages&) = delete;

  // On WIA's thread, once the message is in the queue.
  void Queued() { ++queued_; }
  // On the sending thread.
  void Handled() noexcept {
    ++handled_;
    try {
      event_.Set();
    } catch (const std::exception&) {
      TRACE_ERROR("an end message's event could not be set");
    }
  }
  bool AnyQueued() const { return queued_.load() != 0; }
  // On WIA's thread (or the handler's after WIA's call): until every end
  // message queued so far has been handled. The count, not the event, says
  // when to stop, so a signal left over from an earlier message costs one
  // more look and never ends the wait early.
  void WaitForOutstanding() {
    while (handled_.load() < queued_.load()) event_.Wait(INFINITE);
  }
  Event& GetEvent() { return event_; }

 private:
  Event event_{false, false};  // automatic reset, initially not signalled
  std::atomic<std::uint32_t> queued_{0};
  std::atomic<std::uint32_t> handled_{0};
};

// Runs the body of a COM method that WIA calls: nothing may unwind into
// WIA's code, so an allocation failure answers E_OUTOFMEMORY and any other
// exception E_UNEXPECTED.
template <class Body>
HRESULT AnswerWithoutThrowing(const char* method, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    TRACE_ERROR("%s: out of memory", method);
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    TRACE_ERROR("%s: exception %s", method, e.what());
    return E_UNEXPECTED;
  } catch (...) {
    TRACE_ERROR("%s: unknown exception", method);
    return E_UNEXPECTED;
  }
}

}  // namespace dromel
