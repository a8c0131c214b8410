// idtGetBandedData: the image in bands through IWiaDataCallback.
#include <algorithm>

#include "Engine.h"

namespace testbed::wia::transfer {
namespace {

// Larger buffers are accepted but filled only this far, as a driver may.
constexpr ULONG kLargestBand = 4 * 1024 * 1024;

// Null is tested first so that the rest may read the record. The buffer size has only a lower
// bound here; a large one is capped where the band is allocated.
bool ValidRecord(const WIA_DATA_TRANSFER_INFO* info, const TransferOptions& options) {
  return info && info->ulSize == sizeof(WIA_DATA_TRANSFER_INFO) && info->ulBufferSize >= options.minBufferSize &&
         info->ulReserved1 == 0 && info->ulReserved2 == 0 && info->ulReserved3 == 0;
}

}  // namespace

// Sends the header, the bands, a final status and the termination. Each step needs hr to be
// exactly S_OK, so S_FALSE from the callback also stops the sequence and is returned unchanged.
HRESULT BandedTransfer(const ImageSpec& spec, const GUID& format, const WIA_DATA_TRANSFER_INFO* info,
                       IWiaDataCallback* callback, const TransferOptions& options) {
  if (!callback || !ValidRecord(info, options) || !IsValidSpec(spec)) return E_INVALIDARG;
  ImageLayout layout;
  if (IsEqualGUID(format, kFormatMemoryBmp)) {
    layout = ImageLayout::MemoryBmp;
  } else if (IsEqualGUID(format, kFormatBmp)) {
    layout = ImageLayout::BmpFile;
  } else {
    return E_INVALIDARG;
  }
  References references(options);
  references.Borrow(callback);
  CallbackGate gate(options);
  ImageReader reader(spec, layout);
  auto call = [&](LONG message, LONG status, LONG percent, LONG offset, LONG length, BYTE* buffer) -> HRESULT {
    // The gate counts the call before it is made; an injected failure takes its place and the
    // callback never sees it.
    const HRESULT injected = gate.Next();
    if (FAILED(injected)) return injected;
    return callback->BandedDataCallback(message, status, percent, offset, length, 0, 0, buffer);
  };

  WIA_DATA_CALLBACK_HEADER header{};
  header.lSize = sizeof(header);
  header.guidFormatID = format;
  // The whole image including its headers, not the size of one band.
  header.lBufferSize = static_cast<LONG>(reader.Size());
  header.lPageCount = 1;
  HRESULT hr = call(IT_MSG_DATA_HEADER, IT_STATUS_TRANSFER_TO_CLIENT, 0, 0, sizeof(header),
                    reinterpret_cast<BYTE*>(&header));
  std::vector<BYTE> band(std::min(info->ulBufferSize, kLargestBand));
  // What reached the callback: a band read but not delivered does not count.
  ULONGLONG delivered = 0;
  Checksum checksum;
  while (hr == S_OK) {
    // Taken before Read advances the reader, so it is where this band starts, while the percentage
    // below includes the band. An image of 100 bytes in bands of 40 gives offsets 0, 40, 80 with
    // 40, 80, 100 percent.
    const auto offset = static_cast<LONG>(reader.Offset());
    const ULONG n = reader.Read(band.data(), static_cast<ULONG>(band.size()));
    if (n == 0) break;
    // Not sent through the lambda, so that a band the gate refuses stays uncounted; a band the
    // callback itself rejects has reached it and counts.
    hr = gate.Next();
    if (FAILED(hr)) break;
    hr = callback->BandedDataCallback(IT_MSG_DATA, IT_STATUS_TRANSFER_TO_CLIENT,
                                      Percent(reader.Offset(), reader.Size()), offset, static_cast<LONG>(n), 0, 0,
                                      band.data());
    delivered += n;
    checksum.Update(band.data(), n);
  }
  if (hr == S_OK) hr = call(IT_MSG_STATUS, IT_STATUS_TRANSFER_TO_CLIENT, 100, 0, 0, nullptr);
  // With endEarly the termination message is left out, yet the transfer still returns S_OK.
  if (hr == S_OK && !options.endEarly) hr = call(IT_MSG_TERMINATION, 0, 100, 0, 0, nullptr);
  // Cancelled and failed transfers are logged too; only the argument errors above leave no record.
  AppendTransferRecord(
      {TransferKind::Banded, spec.device, spec.item, spec.page, delivered, checksum.Value(), hr});
  return hr;
}

}  // namespace testbed::wia::transfer
