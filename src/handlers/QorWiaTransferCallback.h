// The local IWiaTransferCallback of a WIA 2 Download: each stream WIA asks
// for is announced to the host's callback object at once (request 92), and
// each status, end-of-stream and end-of-transfer message becomes a request
// (93) queued here and sent in order by the proxy's own thread; a status
// request carries the bytes WIA wrote to the current stream since the one
// before.
//
// Lifetime: as for QorWiaDataCallback, the count starts at 0, the last
// Release destroys the proxy after its queued requests were sent, and a
// handler holds a reference of its own from creation to the end of its wait.
#pragma once

#include <thread>
#include <vector>

#include "common/Event.h"
#include "handlers/QueuedCallback.h"
#include "handlers/RemoteObjectBase.h"
#include "protocol/ProcessingQueue.h"
#include "win32.h"

namespace dromel {

class QorWiaTransferCallback final : public IWiaTransferCallback, public RemoteObjectBase {
 public:
  // Raises what the events, the queue or the thread raise when they cannot
  // be made.
  explicit QorWiaTransferCallback(ULONG tag);
  // A new proxy with one reference, the caller's.
  static QorWiaTransferCallback* Create(ULONG tag);

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP TransferCallback(LONG lFlags, WiaTransferParams* pWiaTransferParams) override;
  STDMETHODIMP GetNextStream(LONG lFlags, BSTR bstrItemName, BSTR bstrFullItemName,
                             IStream** ppDestination) override;

  // Set by the sending thread after an end-of-stream request was sent and
  // answered (or dropped after a delivery failure).
  Event& EndOfStreamEvent() { return endOfStream_.GetEvent(); }
  // Set likewise after the end-of-transfer request.
  Event& EndOfTransferEvent() { return endOfTransfer_.GetEvent(); }
  // Whether WIA has sent an end-of-transfer message; when it has not,
  // nothing will ever set the end-of-transfer Event.
  bool EndQueued() const { return endOfTransfer_.AnyQueued(); }
  // After WIA's call has returned: until every end-of-transfer request
  // queued has been answered; at once when none was queued.
  void WaitForEnd() { endOfTransfer_.WaitForOutstanding(); }

 private:
  ~QorWiaTransferCallback();
  static void DispatchThreadProc(QorWiaTransferCallback* proxy, ProcessingQueue<QueuedCallback>* queue);
  // The status message's new bytes into the read buffer; false when the
  // stream could not be read.
  bool ReadNewBytes();
  void ReplaceCurrentStream(IStream* stream);

  EndMessages endOfStream_;
  EndMessages endOfTransfer_;
  std::atomic<ULONG> references_{0};
  // Held by a reference of the proxy's own until replaced or the proxy goes,
  // so a status message never reads a stream WIA has already released.
  // Touched only on WIA's thread (and by the destructor).
  IStream* currentStream_ = nullptr;
  ULONGLONG bytesSent_ = 0;  // of the current stream, read out and queued
  // The current status message's new bytes are the first readCount_.
  std::vector<std::uint8_t> readBuffer_;
  std::size_t readCount_ = 0;
  ProcessingQueue<QueuedCallback> queue_{kCallbackQueueCapacity};
  // True while GetNextStream may hand out a stream without waiting for the
  // previous one's end: at creation and after the end of the transfer.
  std::atomic<bool> noStreamPending_{true};
  const ULONG tag_;
  DeliveryFailure failure_;
  std::thread sender_;  // last: starts once everything it uses exists
};

}  // namespace dromel
