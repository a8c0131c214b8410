// The handlers of the WIA 1 data transfer of an item.
#include <exception>

#include "handlers/FileTransferToHost.h"
#include "handlers/HandlerCourse.h"
#include "handlers/HandlerGroups.h"
#include "handlers/QorWiaDataCallback.h"

namespace dromel::QorWiaDataTransfer {
namespace {

constexpr FailureLine kEnumFormatInfoFailed{
    "Failed to enumerate the available WIA format information of a WIA device"};
constexpr FailureLine kBandedDataFailed{"Failed to retrieve banded data from a WIA device"};
constexpr FailureLine kGetDataFailed{"Failed to retrieve data from a WIA device"};

// The largest band buffer the host may ask for. WIA fills a buffer of this
// size for each band, and the proxy queues up to kCallbackQueueCapacity
// bands before WIA has to wait: 64 x 4 MiB keeps the worst case at 256 MiB,
// while scanners' own largest buffers stay well below 4 MiB.
constexpr ULONG kLargestBandBuffer = 4u * 1024 * 1024;

// The host's transfer record made safe to hand to WIA: its section field is
// a handle in this process that the remote peer cannot have meant, and the
// reserved words must be 0. E_INVALIDARG for a record of another size or a
// buffer beyond kLargestBandBuffer.
HRESULT ForWia(_WIA_DATA_TRANSFER_INFO& info) {
  TRACE_INFO("transfer record", info.ulSize, info.ulSection, info.ulBufferSize,
             static_cast<std::int32_t>(info.bDoubleBuffer), info.ulReserved1, info.ulReserved2, info.ulReserved3);
  if (info.ulSize != sizeof(_WIA_DATA_TRANSFER_INFO)) {
    TRACE_ERROR("transfer record of another size refused", info.ulSize);
    return E_INVALIDARG;
  }
  if (info.ulBufferSize > kLargestBandBuffer) {
    TRACE_ERROR("band buffer beyond the bound refused", info.ulBufferSize);
    return E_INVALIDARG;
  }
  info.ulSection = 0;
  info.ulReserved1 = info.ulReserved2 = info.ulReserved3 = 0;
  return S_OK;
}

void WriteNoFileNameLine() {
  WriteAlwaysOnLog(kLogFailure,
                   "%s: Failed to transfer file to host because file name is null. WIA scanning will fail "
                   "unexpectedly.",
                   kTagTorveWia);
}

void WriteExceptionLine(const char* what) {
  WriteAlwaysOnLog(kLogFailure,
                   "%s: an exception occurred during the file transfer, exception is: %s. WIA scanning will fail "
                   "unexpectedly.",
                   kTagTorveWia, what);
}

// The storage medium WIA fills with the name of the file it wrote; released
// (the file deleted, its name freed) only once WIA has answered success, on
// every way on from there.
class FileMedium {
 public:
  FileMedium() { medium_.tymed = TYMED_FILE; }
  ~FileMedium() { Release(); }
  FileMedium(const FileMedium&) = delete;
  FileMedium& operator=(const FileMedium&) = delete;

  STGMEDIUM* get() { return &medium_; }
  LPCOLESTR FileName() const { return medium_.lpszFileName; }
  // WIA answered success: the medium is now the handler's to release.
  void Filled() { filled_ = true; }
  void Release() {
    if (!filled_) return;
    filled_ = false;
    ReleaseStgMedium(&medium_);
  }

 private:
  STGMEDIUM medium_{};
  bool filled_ = false;
};

}  // namespace

COMMethodResult idtEnumWIA_FORMAT_INFO(IStream* object, ParamList params, ULONG) {
  const HandlerCall call("QorWiaDataTransfer::idtEnumWIA_FORMAT_INFO", object, params);
  call.TraceEntry();
  return call.ReturningInterface<IWiaDataTransfer, IEnumWIA_FORMAT_INFO>(
      rCOMMethods::QorWiaDataTransfer_idtEnumWIA_FORMAT_INFO, kEnumFormatInfoFailed,
      [](IWiaDataTransfer* transfer, IEnumWIA_FORMAT_INFO** formats) {
        return transfer->idtEnumWIA_FORMAT_INFO(formats);
      });
}

COMMethodResult idtGetBandedData(IStream* object, ParamList params, ULONG tag) {
  const HandlerCall call("QorWiaDataTransfer::idtGetBandedData", object, params);
  call.TraceEntry(tag);
  const int remoteId = call.Input<in_param<int>>(2);
  _WIA_DATA_TRANSFER_INFO info = call.Input<in_param<_WIA_DATA_TRANSFER_INFO>>(3);
  ComRef<QorWiaDataCallback> proxy;
  MakeProxy(proxy, remoteId, tag);
  ComRef<IWiaDataTransfer> transfer;
  if (const HRESULT hr = call.Target(transfer); FAILED(hr)) return {hr, {}};
  if (const HRESULT refused = ForWia(info); FAILED(refused)) return {refused, {}};
  const HRESULT hr = transfer->idtGetBandedData(&info, proxy.get());
  // Until the proxy has taken the termination request: every band before it
  // has then been answered by the host. Nothing to wait for when WIA ended
  // the transfer without one.
  proxy->WaitForEnd();
  if (FAILED(hr)) return call.Failed(hr, &kBandedDataFailed);
  return {hr, {}};
}

// Does not wait for the proxy: its progress requests and the file blocks
// sent from this worker are not ordered against each other.
COMMethodResult idtGetData(IStream* object, ParamList params, ULONG tag) {
  const HandlerCall call("QorWiaDataTransfer::idtGetData", object, params);
  call.TraceEntry(tag);
  const int remoteId = call.Input<in_param<int>>(2);
  const unsigned long traced = call.Input<in_param<unsigned long>>(3);
  TRACE_INFO("idtGetData input", static_cast<std::uint32_t>(traced));
  FileMedium medium;
  HRESULT status = S_OK;
  try {
    ComRef<QorWiaDataCallback> proxy;
    MakeProxy(proxy, remoteId, tag);
    ComRef<IWiaDataTransfer> transfer;
    if (const HRESULT hr = call.Target(transfer); FAILED(hr)) return {hr, {}};
    const HRESULT hr = transfer->idtGetData(medium.get(), proxy.get());
    if (FAILED(hr)) return call.Failed(hr, &kGetDataFailed);
    medium.Filled();
    status = hr;
    if (medium.FileName()) {
      status = static_cast<HRESULT>(TransferFileToHost(medium.FileName(), static_cast<ULONG>(remoteId), tag));
    } else {
      WriteNoFileNameLine();
    }
    medium.Release();
  } catch (const std::exception& e) {
    WriteExceptionLine(e.what());
    status = E_UNEXPECTED;
    // The medium goes with the guard: a file WIA named is deleted here too
    // instead of staying behind with the scanned image in it.
    medium.Release();
  }
  return {status, {}};
}

std::span<const HandlerEntry> Entries() {
  static constexpr HandlerEntry kEntries[] = {
      CarriedOut(rCOMMethods::QorWiaDataTransfer_idtEnumWIA_FORMAT_INFO, "QorWiaDataTransfer::idtEnumWIA_FORMAT_INFO",
                 &idtEnumWIA_FORMAT_INFO),
      CarriedOut(rCOMMethods::QorWiaDataTransfer_idtGetBandedData, "QorWiaDataTransfer::idtGetBandedData",
                 &idtGetBandedData),
      CarriedOut(rCOMMethods::QorWiaDataTransfer_idtGetData, "QorWiaDataTransfer::idtGetData", &idtGetData),
      NotCarriedOutEntry(rCOMMethods::QorWiaDataTransfer_idtGetExtendedTransferInfo, "QorWiaDataTransfer::idtGetExtendedTransferInfo"),
      NotCarriedOutEntry(rCOMMethods::QorWiaDataTransfer_idtQueryGetData, "QorWiaDataTransfer::idtQueryGetData"),
  };
  return kEntries;
}

}  // namespace dromel::QorWiaDataTransfer
