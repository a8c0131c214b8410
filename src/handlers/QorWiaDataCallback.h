// The local IWiaDataCallback of a WIA 1 transfer: every banded-data
// callback of WIA becomes a request to the application's callback object on
// the host, queued here and sent in order by the proxy's own thread.
//
// Lifetime: the count starts at 0 and the last Release destroys the proxy,
// which sends every request still queued, then stops and joins its thread.
// A handler holds a reference of its own from creation until its wait has
// ended (Create, or the constructor followed by AddRef, and Release at the
// end), so that WIA's last Release cannot destroy the proxy under the wait,
// and a proxy that WIA never took is still destroyed.
#pragma once

#include <thread>

#include "common/Event.h"
#include "handlers/QueuedCallback.h"
#include "handlers/RemoteObjectBase.h"
#include "protocol/ProcessingQueue.h"
#include "win32.h"

namespace dromel {

class QorWiaDataCallback final : public IWiaDataCallback, public RemoteObjectBase {
 public:
  // Raises what the event, the queue or the thread raise when they cannot
  // be made.
  explicit QorWiaDataCallback(ULONG tag);
  // A new proxy with one reference, the caller's.
  static QorWiaDataCallback* Create(ULONG tag);

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP BandedDataCallback(LONG lMessage, LONG lStatus, LONG lPercentComplete, LONG lOffset, LONG lLength,
                                  LONG lReserved, LONG lResLength, BYTE* pbBuffer) override;

  // Set by the sending thread when it takes a termination request out of the
  // queue, before sending it.
  Event& EndEvent() { return end_.GetEvent(); }
  // Whether WIA has sent a termination message; when it has not, nothing
  // will ever set the end Event.
  bool EndQueued() const { return end_.AnyQueued(); }
  // After WIA's call has returned: until every termination request queued
  // has been taken by the sending thread; at once when none was queued.
  void WaitForEnd() { end_.WaitForOutstanding(); }

 private:
  ~QorWiaDataCallback();
  static void DispatchThreadProc(QorWiaDataCallback* proxy, ProcessingQueue<QueuedCallback>* queue);

  EndMessages end_;
  std::atomic<ULONG> references_{0};
  ProcessingQueue<QueuedCallback> queue_{kCallbackQueueCapacity};
  const ULONG tag_;
  DeliveryFailure failure_;
  std::thread sender_;  // last: starts once everything it uses exists
};

}  // namespace dromel
