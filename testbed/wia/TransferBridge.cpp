/*
 * Turns an item's current properties into a TransferDescription and takes the calls that start a
 * transfer. The description holds its own values rather than references to the item.
 */
#include "TransferBridge.h"

#include <algorithm>

namespace testbed::wia {

int FeederPages(const DeviceModel& device, const ItemNode& item) {
  const int held = device.spec.pages;
  const LONG asked = item.properties.Number(WIA_IPS_PAGES);
  // With 10 pages held, asking for 3 gives 3 and asking for 0 gives 10; with 2 held, asking for 5
  // gives 2.
  return asked == 0 ? held : std::min<int>(held, asked);
}

TransferDescription DescribeTransfer(const DeviceModel& device, const ItemNode& item, LONG tymed) {
  TransferDescription image;
  image.deviceId = device.id;
  image.deviceName = device.name;
  image.itemName = item.name;
  image.fullItemName = item.fullName;
  // An empty feeder is still described as one page, so callers that must refuse it test
  // FeederPages themselves, as Download does.
  image.pages = item.IsFeeder() ? std::max(1, FeederPages(device, item)) : 1;
  image.width = item.properties.Number(WIA_IPA_PIXELS_PER_LINE);
  image.height = item.properties.Number(WIA_IPA_NUMBER_OF_LINES);
  image.depth = item.properties.Number(WIA_IPA_DEPTH);
  image.xDpi = item.properties.Number(WIA_IPS_XRES);
  image.yDpi = item.properties.Number(WIA_IPS_YRES);
  // The type is checked before puuid is followed; otherwise the format stays the zero GUID.
  if (const auto format = item.properties.Get(WIA_IPA_FORMAT); format && format->vt() == VT_CLSID)
    image.format = *format->get().puuid;
  image.tymed = tymed;
  image.bufferSize = item.properties.Number(WIA_IPA_MIN_BUFFER_SIZE);
  return image;
}

// The engines are not wired in yet.
HRESULT TransferFile(const TransferDescription&, STGMEDIUM*, IWiaDataCallback* callback) {
  CallbackHold hold(callback);
  return E_NOTIMPL;
}

HRESULT TransferBanded(const TransferDescription&, const WIA_DATA_TRANSFER_INFO&, IWiaDataCallback* callback) {
  CallbackHold hold(callback);
  return E_NOTIMPL;
}

HRESULT TransferDownload(const TransferDescription&, LONG, IWiaTransferCallback* callback, std::atomic<bool>&) {
  CallbackHold hold(callback);
  return E_NOTIMPL;
}

}  // namespace testbed::wia
