#include "handlers/QorWiaTransferCallback.h"

#include <algorithm>
#include <span>
#include <utility>

#include "remoting/ParamList.h"

namespace dromel {
namespace {

// Releases a reference on every path unless handed on.
class StreamReference {
 public:
  explicit StreamReference(IStream* stream) : stream_(stream) {}
  StreamReference(const StreamReference&) = delete;
  StreamReference& operator=(const StreamReference&) = delete;
  ~StreamReference() {
    if (stream_) stream_->Release();
  }
  IStream* get() const { return stream_; }
  IStream* HandOn() { return std::exchange(stream_, nullptr); }

 private:
  IStream* stream_;
};

LARGE_INTEGER Offset(ULONGLONG position) {
  LARGE_INTEGER offset{};
  offset.QuadPart = static_cast<LONGLONG>(position);
  return offset;
}

}  // namespace

QorWiaTransferCallback::QorWiaTransferCallback(ULONG tag)
    : tag_(tag), sender_(&QorWiaTransferCallback::DispatchThreadProc, this, &queue_) {}

QorWiaTransferCallback* QorWiaTransferCallback::Create(ULONG tag) {
  auto* proxy = new QorWiaTransferCallback(tag);
  proxy->AddRef();
  return proxy;
}

QorWiaTransferCallback::~QorWiaTransferCallback() {
  // Behind everything already queued: those requests still go out.
  queue_.Push(QueuedCallback::Stop());
  sender_.join();
  ReplaceCurrentStream(nullptr);
}

STDMETHODIMP QorWiaTransferCallback::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IWiaTransferCallback)) {
    *object = static_cast<IWiaTransferCallback*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) QorWiaTransferCallback::AddRef() { return ++references_; }

STDMETHODIMP_(ULONG) QorWiaTransferCallback::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

void QorWiaTransferCallback::ReplaceCurrentStream(IStream* stream) {
  if (stream) stream->AddRef();
  if (currentStream_) currentStream_->Release();
  currentStream_ = stream;
  // A new stream starts from its first byte.
  bytesSent_ = 0;
  readCount_ = 0;
}

bool QorWiaTransferCallback::ReadNewBytes() {
  readCount_ = 0;
  // No stream, or one whose size is unknown: nothing can be read or sized,
  // and the status request goes out without data (its progress still
  // counts for the host), answered S_OK so that the scan goes on.
  if (!currentStream_) {
    TRACE_ERROR("TransferCallback: a status message without a current stream carries no data");
    return true;
  }
  STATSTG stat{};
  if (FAILED(currentStream_->Stat(&stat, STATFLAG_NONAME))) {
    TRACE_ERROR("TransferCallback: the stream's size cannot be read; the status message carries no data");
    return true;
  }
  const ULONGLONG size = stat.cbSize.QuadPart;
  // A stream that shrank, or one rewritten in place, has nothing new.
  if (size <= bytesSent_) return true;
  const ULONG count = static_cast<ULONG>(std::min<ULONGLONG>(size - bytesSent_, 0xFFFFFFFFu));

  // The new bytes are read by their absolute offsets, and WIA's position is
  // put back where WIA left it: a writer may have sought back (to write a
  // header, say) and go on writing from there. Bytes it rewrites after they
  // were sent cannot reach the host in this protocol: each status request
  // carries only bytes beyond those already sent.
  ULARGE_INTEGER wiaPosition{};
  if (FAILED(currentStream_->Seek(Offset(0), STREAM_SEEK_CUR, &wiaPosition))) return false;
  // The buffer only grows: each status message reuses it, unzeroed, as
  // far as the read fills it.
  if (readBuffer_.size() < count) readBuffer_.resize(count);
  ULONG read = 0;
  HRESULT hr = currentStream_->Seek(Offset(bytesSent_), STREAM_SEEK_SET, nullptr);
  if (SUCCEEDED(hr)) hr = currentStream_->Read(readBuffer_.data(), count, &read);
  const HRESULT restored = currentStream_->Seek(Offset(wiaPosition.QuadPart), STREAM_SEEK_SET, nullptr);
  if (FAILED(hr) || FAILED(restored)) {
    TRACE_ERROR("TransferCallback: reading the stream failed: 0x%08X, 0x%08X", static_cast<unsigned>(hr),
                static_cast<unsigned>(restored));
    return false;
  }
  // Bytes the read did not deliver go out as zeros; the count goes on
  // regardless.
  std::fill(readBuffer_.begin() + std::min(read, count), readBuffer_.begin() + count, std::uint8_t{0});
  readCount_ = count;
  TRACE_INFO("TransferCallback: %u new bytes at %llu, %u read", count, bytesSent_, read);
  bytesSent_ += count;
  return true;
}

STDMETHODIMP QorWiaTransferCallback::TransferCallback(LONG lFlags, WiaTransferParams* pWiaTransferParams) {
  return AnswerWithoutThrowing("QorWiaTransferCallback::TransferCallback", [&]() -> HRESULT {
    if (!pWiaTransferParams) return S_FALSE;
    TRACE_INFO("TransferCallback: flags %d, message %d, %d percent", lFlags, pWiaTransferParams->lMessage,
               pWiaTransferParams->lPercentComplete);
    if (failure_.IsSet()) return failure_.Get();
    ULONG flag = QueuedCallback::kOrdinary;
    switch (pWiaTransferParams->lMessage) {
      case WIA_TRANSFER_MSG_STATUS:
        if (!ReadNewBytes()) return S_FALSE;
        break;
      case WIA_TRANSFER_MSG_END_OF_STREAM:
      case WIA_TRANSFER_MSG_END_OF_TRANSFER:
        flag = pWiaTransferParams->lMessage == WIA_TRANSFER_MSG_END_OF_STREAM ? QueuedCallback::kEnd
                                                                              : QueuedCallback::kEndOfTransfer;
        bytesSent_ = 0;
        readCount_ = 0;
        break;
      // A feeder's device status and new page: S_FALSE would cancel the
      // user's scan, and the host has no request for them.
      case WIA_TRANSFER_MSG_DEVICE_STATUS:
      case WIA_TRANSFER_MSG_NEW_PAGE:
        return S_OK;
      default:
        return S_FALSE;
    }
    const ULONG remoteId = GetRemoteId();
    // Sized once: the request holds the new bytes after a few records.
    ByteVector request;
    request.reserve(kRequestRecordsBytes + readCount_);
    SerializeParamsInto(request, in_param<rCOMMethods>(rCOMMethods::QorWiaTransferCallback_TransferCallback),
                        in_param<int>(static_cast<int>(remoteId)), in_param<long>(lFlags),
                        in_param<_WiaTransferParams>(*pWiaTransferParams),
                        in_array<unsigned char>::Borrowing(std::span<const std::uint8_t>(readBuffer_.data(), readCount_)));
    queue_.Push({flag, remoteId, std::move(request), tag_});
    if (flag == QueuedCallback::kEnd) endOfStream_.Queued();
    if (flag == QueuedCallback::kEndOfTransfer) endOfTransfer_.Queued();
    return S_OK;
  });
}

STDMETHODIMP QorWiaTransferCallback::GetNextStream(LONG lFlags, BSTR bstrItemName, BSTR bstrFullItemName,
                                                   IStream** ppDestination) {
  if (!ppDestination) return E_POINTER;
  *ppDestination = nullptr;
  return AnswerWithoutThrowing("QorWiaTransferCallback::GetNextStream", [&]() -> HRESULT {
    TRACE_INFO("GetNextStream: flags %d, item %ws, full name %ws", lFlags, bstrItemName, bstrFullItemName);
    if (failure_.IsSet()) return failure_.Get();
    const ULONG remoteId = GetRemoteId();
    // Each stream after the first only once the host has answered the
    // previous one's end; a stream WIA never ended has nothing to wait for.
    if (!noStreamPending_.load()) endOfStream_.WaitForOutstanding();
    if (failure_.IsSet()) return failure_.Get();

    const PackedParams packed = PackParams(
        in_param<rCOMMethods>(rCOMMethods::QorWiaTransferCallback_GetNextStream),
        in_param<int>(static_cast<int>(remoteId)), in_param<long>(lFlags), in_param<OLECHAR*>(bstrItemName),
        in_param<OLECHAR*>(bstrFullItemName));
    StreamReference stream(SHCreateMemStream(nullptr, 0));
    if (!stream.get()) return E_OUTOFMEMORY;
    STATSTG stat{};
    if (SUCCEEDED(stream.get()->Stat(&stat, STATFLAG_NONAME)))
      TRACE_INFO("GetNextStream: new stream of %llu bytes", stat.cbSize.QuadPart);
    ReplaceCurrentStream(stream.get());
    const RequestOutcome outcome =
        SendHostRequest(remoteId, rCOMMethods::QorWiaTransferCallback_GetNextStream, packed.bytes, tag_);
    failure_.Note(outcome);
    noStreamPending_.store(false);
    if (FAILED(outcome.status)) {
      // WIA gets no stream, so none is current.
      ReplaceCurrentStream(nullptr);
      return outcome.status;
    }
    *ppDestination = stream.HandOn();
    return outcome.status;
  });
}

void QorWiaTransferCallback::DispatchThreadProc(QorWiaTransferCallback* proxy,
                                                ProcessingQueue<QueuedCallback>* queue) {
  for (;;) {
    QueuedCallback element;
    queue->Pop(element);
    if (element.IsStop()) return;
    // Dropped or sent, the waits learn that their message was handled.
    SendQueuedRequest(element.remoteId, rCOMMethods::QorWiaTransferCallback_TransferCallback, element.request,
                      element.tag, proxy->failure_);
    if (element.flag == QueuedCallback::kEnd) proxy->endOfStream_.Handled();
    if (element.flag == QueuedCallback::kEndOfTransfer) {
      proxy->noStreamPending_.store(true);
      proxy->endOfTransfer_.Handled();
    }
  }
}

}  // namespace dromel
