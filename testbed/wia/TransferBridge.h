// The one place where the item objects hand a transfer to the transfer
// engines (transfer/WiaTransfer.h): the objects check the caller's
// arguments and the item's state, describe the image from the item's
// current properties, and call one of these, which run the engine with the
// transfer options in force (Service::SetTransferOptions).
//
// References to the caller's callback and streams are the engines' own
// (none in the no-reference mode); Service::LiveObjects counts them as
// HeldCallback objects.
#pragma once

#include <atomic>
#include <vector>

#include "Device.h"
#include "WiaTransfer.h"

namespace testbed::wia {

// What one transfer produces, from the item's properties when it starts.
struct TransferDescription {
  Text deviceId;
  Text deviceName;
  Text itemName;
  Text fullItemName;
  bool feeder = false;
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

// The images the transfer produces: page 1 up to the description's pages,
// each page's number drawn into it.
std::vector<transfer::ImageSpec> PageSpecs(const TransferDescription& image);

// IWiaDataTransfer::idtGetData with TYMED_FILE: the medium checked, the
// callback optional. One page (a WIA 1 feeder transfer is one page per call).
HRESULT TransferFile(const TransferDescription& image, STGMEDIUM* medium, IWiaDataCallback* callback);
// IWiaDataTransfer::idtGetBandedData: the record checked, the callback
// given. WiaImgFmt_MEMORYBMP bands carry a packed DIB, WiaImgFmt_BMP bands
// the BMP file.
HRESULT TransferBanded(const TransferDescription& image, const WIA_DATA_TRANSFER_INFO& info,
                       IWiaDataCallback* callback);
// IWiaTransfer::Download: every page through the callback's streams as BMP
// files; stops between writes once `cancel` is set (IWiaTransfer::Cancel,
// another thread).
HRESULT TransferDownload(const TransferDescription& image, LONG flags, IWiaTransferCallback* callback,
                         std::atomic<bool>& cancel);

}  // namespace testbed::wia
