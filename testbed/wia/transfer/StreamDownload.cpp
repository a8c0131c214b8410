// IWiaTransfer::Download: each page into a stream the caller hands out.
#include <algorithm>

#include "Engine.h"

namespace testbed::wia::transfer {
namespace {

LARGE_INTEGER At(LONGLONG position) {
  LARGE_INTEGER li;
  li.QuadPart = position;
  return li;
}

// Runs one download call: Run walks the pages, Page moves one image from the reader into the
// caller's stream, and Message sends every status callback. Any result but S_OK, S_FALSE included,
// travels up unchanged and ends the run.
class Download {
 public:
  Download(IWiaTransferCallback* callback, const std::atomic<bool>& cancel, const TransferOptions& options)
      : callback_(callback), cancel_(cancel), options_(options), references_(options), gate_(options) {
    references_.Borrow(callback);
  }

  // An empty page list sends just the end-of-transfer message with 0 bytes. A feeder message that
  // does not return S_OK ends the run before Page starts, so that page gets no log record.
  HRESULT Run(const std::vector<ImageSpec>& pages, bool feeder) {
    for (const auto& page : pages) {
      if (feeder) {
        HRESULT hr = Message(WIA_TRANSFER_MSG_DEVICE_STATUS, 0, 0);
        if (hr == S_OK) hr = Message(WIA_TRANSFER_MSG_NEW_PAGE, 0, 0);
        if (hr != S_OK) return hr;
      }
      const HRESULT hr = Page(page);
      if (hr != S_OK) return hr;
    }
    if (options_.endEarly) return S_OK;
    return Message(WIA_TRANSFER_MSG_END_OF_TRANSFER, 100, total_);
  }

 private:
  // The gate is asked first, here and before GetNextStream, so an injected failure takes the place
  // of the callback.
  HRESULT Message(LONG message, LONG percent, ULONGLONG bytes) {
    const HRESULT injected = gate_.Next();
    if (FAILED(injected)) return injected;
    WiaTransferParams params{};
    params.lMessage = message;
    params.lPercentComplete = percent;
    params.ulTransferredBytes = bytes;
    params.hrErrorStatus = S_OK;
    return callback_->TransferCallback(0, &params);
  }

  HRESULT Page(const ImageSpec& spec) {
    ImageReader reader(spec, ImageLayout::BmpFile);
    ULONGLONG written = 0;
    Checksum inWriteOrder;
    // Every return path of Page goes through here once, so a page that got no stream is still
    // logged, with 0 bytes.
    auto finish = [&](HRESULT hr) {
      total_ += written;
      // A whole page has its file-order checksum whatever order it went in.
      const bool whole = written == reader.Size();
      AppendTransferRecord({TransferKind::Download, spec.device, spec.item, spec.page, written,
                            whole ? reader.ChecksumSoFar() : inWriteOrder.Value(), hr});
      return hr;
    };
    IStream* stream = nullptr;
    HRESULT hr = gate_.Next();
    if (SUCCEEDED(hr)) {
      BSTR item = SysAllocStringLen(spec.item.data(), static_cast<UINT>(spec.item.size()));
      BSTR full = SysAllocStringLen(spec.fullItem.data(), static_cast<UINT>(spec.fullItem.size()));
      hr = item && full ? callback_->GetNextStream(0, item, full, &stream) : E_OUTOFMEMORY;
      SysFreeString(item);
      SysFreeString(full);
    }
    // S_FALSE stops the page as a failure does; a stream handed out with it is not yet in
    // references_ and must be released here.
    if (hr != S_OK) {
      if (stream) stream->Release();
      return finish(hr);
    }
    if (!stream) return finish(E_POINTER);
    // Takes over the reference GetNextStream returned, without another AddRef.
    references_.Adopt(stream);

    std::vector<BYTE> buffer(options_.writeSize);
    std::vector<BYTE> header;
    // Bytes are counted before the result is checked, so a failed or short write still logs what
    // the stream took.
    auto write = [&](const BYTE* bytes, ULONG n) -> HRESULT {
      ULONG done = 0;
      const HRESULT result = stream->Write(bytes, n, &done);
      // A stream may report more than it was given; no more than n were.
      done = std::min(done, n);
      written += done;
      inWriteOrder.Update(bytes, done);
      if (FAILED(result)) return result;
      if (done != n) return STG_E_MEDIUMFULL;
      return options_.statusPerPage ? S_OK : Message(WIA_TRANSFER_MSG_STATUS, Percent(written, reader.Size()), written);
    };
    // For 24 bpp the header is 14 + 40 = 54 bytes: the rows go in from offset 54, then the header
    // at 0.
    if (options_.seekBackHeader) {
      // The header first in checksum order, written last into the stream.
      header.resize(reader.HeaderBytes());
      reader.Read(header.data(), reader.HeaderBytes());
      hr = stream->Seek(At(reader.HeaderBytes()), STREAM_SEEK_SET, nullptr);
    }
    while (hr == S_OK) {
      if (cancel_.load()) {
        hr = S_FALSE;
        break;
      }
      const ULONG n = reader.Read(buffer.data(), options_.writeSize);
      if (n == 0) break;
      hr = write(buffer.data(), n);
    }
    if (hr == S_OK && options_.seekBackHeader) {
      hr = stream->Seek(At(0), STREAM_SEEK_SET, nullptr);
      if (hr == S_OK) hr = write(header.data(), static_cast<ULONG>(header.size()));
      // Leaves the position at the end of the data, as a front-to-back write would.
      if (hr == S_OK) hr = stream->Seek(At(0), STREAM_SEEK_END, nullptr);
    }
    if (hr == S_OK && options_.statusPerPage) hr = Message(WIA_TRANSFER_MSG_STATUS, 100, written);
    if (hr == S_OK) hr = Message(WIA_TRANSFER_MSG_END_OF_STREAM, 100, written);
    // With lateRelease this keeps the stream until references_ is destroyed.
    references_.Drop(stream);
    return finish(hr);
  }

  IWiaTransferCallback* callback_;
  const std::atomic<bool>& cancel_;
  const TransferOptions& options_;
  References references_;
  CallbackGate gate_;
  ULONGLONG total_ = 0;
};

}  // namespace

HRESULT StreamDownload(const std::vector<ImageSpec>& pages, bool feeder, IWiaTransferCallback* callback,
                       const std::atomic<bool>& cancel, const TransferOptions& options) {
  // A write size of 0 would make the first read return 0 and pass for the end of the page.
  if (!callback || options.writeSize == 0) return E_INVALIDARG;
  // Checked for all pages up front, so a bad later page fails the call before any callback.
  for (const auto& page : pages)
    if (!IsValidSpec(page)) return E_INVALIDARG;
  return Download(callback, cancel, options).Run(pages, feeder);
}

}  // namespace testbed::wia::transfer
