// The one place where the item objects hand a transfer to the transfer
// engines: the objects check the caller's arguments and the item's state,
// describe the image from the item's current properties, and call one of
// these. Until the engines are wired in, each answers E_NOTIMPL after
// counting the callback it would hold.
#pragma once

#include <atomic>

#include "Device.h"
#include "Instrumentation.h"

namespace testbed::wia {

// What one transfer produces, from the item's properties when it starts.
struct TransferDescription {
  Text deviceId;
  Text deviceName;
  Text itemName;
  Text fullItemName;
  // Pages to produce: 1 for a flatbed or a picture; for a feeder, those
  // WIA_IPS_PAGES asks for (0: all) of those it holds, at least 1.
  int pages = 1;
  LONG width = 0;   // pixels: the extents (or the picture's size)
  LONG height = 0;
  LONG depth = 24;  // bits per pixel: 1, 8 or 24
  LONG xDpi = 0;
  LONG yDpi = 0;
  GUID format{};    // WIA_IPA_FORMAT
  LONG tymed = 0;   // the medium asked for
  LONG bufferSize = 0;  // WIA_IPA_MIN_BUFFER_SIZE
};

TransferDescription DescribeTransfer(const DeviceModel& device, const ItemNode& item, LONG tymed);

// The pages a feeder item holds for a transfer; WIA_ERROR_PAPER_EMPTY from
// the caller when 0.
int FeederPages(const DeviceModel& device, const ItemNode& item);

// A reference to the caller's callback for as long as the service uses it,
// counted among the live HeldCallback objects.
class CallbackHold {
 public:
  explicit CallbackHold(IUnknown* callback) : callback_(callback) {
    if (callback_) {
      callback_->AddRef();
      Instrumentation::Instance().ObjectBorn(ObjectKind::HeldCallback);
    }
  }
  ~CallbackHold() {
    if (callback_) {
      callback_->Release();
      Instrumentation::Instance().ObjectDied(ObjectKind::HeldCallback);
    }
  }
  CallbackHold(const CallbackHold&) = delete;
  CallbackHold& operator=(const CallbackHold&) = delete;

 private:
  IUnknown* callback_;
};

// IWiaDataTransfer::idtGetData with TYMED_FILE: the medium checked, the
// callback optional.
HRESULT TransferFile(const TransferDescription& image, STGMEDIUM* medium, IWiaDataCallback* callback);
// IWiaDataTransfer::idtGetBandedData: the record checked, the callback given.
HRESULT TransferBanded(const TransferDescription& image, const WIA_DATA_TRANSFER_INFO& info,
                       IWiaDataCallback* callback);
// IWiaTransfer::Download: every page through the callback's streams; stops
// between writes once `cancel` is set (IWiaTransfer::Cancel, another thread).
HRESULT TransferDownload(const TransferDescription& image, LONG flags, IWiaTransferCallback* callback,
                         std::atomic<bool>& cancel);

}  // namespace testbed::wia
