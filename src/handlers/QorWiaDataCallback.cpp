/*
 * Turns WIA 1 banded-data callbacks into serialized requests and answers WIA without waiting for
 * the host. WIA's calls fill the queue; the proxy's own thread empties it in order and sends. Two
 * things flow back from that thread: a delivery failure, which later callbacks return to WIA, and
 * the taking of termination requests, which a handler can wait for. Destruction pushes a stop
 * element and joins, so the queue is drained first.
 */
#include "handlers/QorWiaDataCallback.h"

#include <span>

#include "remoting/ParamList.h"

namespace dromel {

QorWiaDataCallback::QorWiaDataCallback(ULONG tag)
    : tag_(tag), sender_(&QorWiaDataCallback::DispatchThreadProc, this, &queue_) {}

QorWiaDataCallback* QorWiaDataCallback::Create(ULONG tag) {
  auto* proxy = new QorWiaDataCallback(tag);
  proxy->AddRef();
  return proxy;
}

QorWiaDataCallback::~QorWiaDataCallback() {
  // Behind everything already queued: those requests still go out.
  queue_.Push(QueuedCallback::Stop());
  // The thread uses queue_, end_ and failure_, so it has to finish before the members are
  // destroyed; destroying a joinable std::thread would also end the process.
  if (sender_.joinable()) sender_.join();
}

STDMETHODIMP QorWiaDataCallback::QueryInterface(REFIID riid, void** object) {
  TRACE_ENTRY("QorWiaDataCallback::QueryInterface");
  if (!object) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IWiaDataCallback)) {
    *object = static_cast<IWiaDataCallback*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) QorWiaDataCallback::AddRef() { return ++references_; }

STDMETHODIMP_(ULONG) QorWiaDataCallback::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

STDMETHODIMP QorWiaDataCallback::BandedDataCallback(LONG lMessage, LONG lStatus, LONG lPercentComplete,
                                                    LONG lOffset, LONG lLength, LONG lReserved, LONG lResLength,
                                                    BYTE* pbBuffer) {
  return AnswerWithoutThrowing("QorWiaDataCallback::BandedDataCallback", [&]() -> HRESULT {
    TRACE_INFO("BandedDataCallback: message %d, status %d, %d percent, offset %d, length %d", lMessage, lStatus,
               lPercentComplete, lOffset, lLength);
    // failure_ is handed to the send on the proxy's thread, so WIA learns of a failed send on a
    // later callback. A termination message refused here is neither queued nor counted.
    if (failure_.IsSet()) return failure_.Get();
    const ULONG remoteId = GetRemoteId();
    // A null buffer or a length of 0 or less sends no bytes, though lLength still travels as
    // given: 4096 with a null buffer sends length 4096 and an empty array.
    const std::size_t count = (lLength > 0 && pbBuffer) ? static_cast<std::size_t>(lLength) : 0;
    // Sized once: the request holds WIA's band after a few records.
    ByteVector request;
    request.reserve(kRequestRecordsBytes + count);
    SerializeParamsInto(request, in_param<rCOMMethods>(rCOMMethods::QorWiaDataCallback_BandedDataCallback),
                        in_param<int>(static_cast<int>(remoteId)), in_param<long>(lMessage),
                        in_param<long>(lStatus), in_param<long>(lPercentComplete), in_param<long>(lOffset),
                        in_param<long>(lLength), in_param<long>(lReserved), in_param<long>(lResLength),
                        in_array<unsigned char>::Borrowing(std::span<const BYTE>(pbBuffer, count)));
    const bool termination = lMessage == IT_MSG_TERMINATION;
    queue_.Push({termination ? QueuedCallback::kEnd : QueuedCallback::kOrdinary, remoteId, std::move(request), tag_});
    // Follows the Push: if that throws, no termination is counted that the sending thread will
    // never take.
    if (termination) end_.Queued();
    // The host's answer never reaches WIA: it comes after this returns.
    return S_OK;
  });
}

void QorWiaDataCallback::DispatchThreadProc(QorWiaDataCallback* proxy, ProcessingQueue<QueuedCallback>* queue) {
  for (;;) {
    QueuedCallback element;
    queue->Pop(element);
    if (element.IsStop()) return;
    // Before the send: the handler may reply while the termination request
    // is on its way.
    if (element.flag == QueuedCallback::kEnd) proxy->end_.Handled();
    SendQueuedRequest(element.remoteId, rCOMMethods::QorWiaDataCallback_BandedDataCallback, element.request,
                      element.tag, proxy->failure_);
  }
}

}  // namespace dromel
