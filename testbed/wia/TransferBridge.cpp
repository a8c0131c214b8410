#include "TransferBridge.h"

#include <algorithm>

#include "Configuration.h"

namespace testbed::wia {
namespace {

ULONG Positive(LONG value) { return value > 0 ? static_cast<ULONG>(value) : 0; }

}  // namespace

int FeederPages(const DeviceModel& device, const ItemNode& item) {
  const int held = device.spec.pages;
  const LONG asked = item.properties.Number(WIA_IPS_PAGES);
  return asked == 0 ? held : std::min<int>(held, asked);
}

TransferDescription DescribeTransfer(const DeviceModel& device, const ItemNode& item, LONG tymed) {
  TransferDescription image;
  image.deviceId = device.id;
  image.deviceName = device.name;
  image.itemName = item.name;
  image.fullItemName = item.fullName;
  image.feeder = item.IsFeeder();
  image.pages = image.feeder ? std::max(1, FeederPages(device, item)) : 1;
  image.tymed = tymed;
  // One look at the properties, so that a write from another thread cannot
  // mix old and new sizes.
  item.properties.Visit([&](const std::vector<Property>& properties) {
    auto number = [&](PROPID id) -> LONG {
      for (const Property& p : properties)
        if (p.id == id) return NumberOf(p.value.get());
      return 0;
    };
    image.width = number(WIA_IPA_PIXELS_PER_LINE);
    image.height = number(WIA_IPA_NUMBER_OF_LINES);
    image.depth = number(WIA_IPA_DEPTH);
    image.xDpi = number(WIA_IPS_XRES);
    image.yDpi = number(WIA_IPS_YRES);
    image.bufferSize = number(WIA_IPA_MIN_BUFFER_SIZE);
    for (const Property& p : properties)
      if (p.id == WIA_IPA_FORMAT && p.value.vt() == VT_CLSID) image.format = *p.value.get().puuid;
  });
  return image;
}

std::vector<transfer::ImageSpec> PageSpecs(const TransferDescription& image) {
  std::vector<transfer::ImageSpec> pages;
  for (int page = 1; page <= image.pages; ++page) {
    transfer::ImageSpec spec;
    spec.device = image.deviceName;
    spec.item = image.itemName;
    spec.fullItem = image.fullItemName;
    spec.page = static_cast<ULONG>(page);
    spec.width = Positive(image.width);
    spec.height = Positive(image.height);
    spec.bitsPerPixel = Positive(image.depth);
    spec.xDpi = Positive(image.xDpi);
    spec.yDpi = Positive(image.yDpi);
    pages.push_back(std::move(spec));
  }
  return pages;
}

HRESULT TransferFile(const TransferDescription& image, STGMEDIUM* medium, IWiaDataCallback* callback) {
  if (!IsEqualGUID(image.format, transfer::kFormatBmp)) return E_INVALIDARG;
  const transfer::TransferOptions options = Configuration::Instance().Transfers();
  return transfer::FileTransfer(PageSpecs(image).front(), medium, callback, options);
}

HRESULT TransferBanded(const TransferDescription& image, const WIA_DATA_TRANSFER_INFO& info,
                       IWiaDataCallback* callback) {
  const transfer::TransferOptions options = Configuration::Instance().Transfers();
  return transfer::BandedTransfer(PageSpecs(image).front(), image.format, &info, callback, options);
}

HRESULT TransferDownload(const TransferDescription& image, LONG, IWiaTransferCallback* callback,
                         std::atomic<bool>& cancel) {
  const transfer::TransferOptions options = Configuration::Instance().Transfers();
  return transfer::StreamDownload(PageSpecs(image), image.feeder, callback, cancel, options);
}

}  // namespace testbed::wia
