// The image transfers of the WIA service: a deterministic test image and the
// three engines that deliver it (file, banded, stream download). The item
// objects call them from idtGetData, idtGetBandedData and Download; each
// engine runs synchronously on the calling thread and makes its callbacks
// inside the call, as WIA does.
//
// The image. A test pattern (gradient and checker background, with the
// device name, item name and page number in a built-in 5x7 font) produced
// row by row, so that no transfer holds more than one row and one band.
// Two byte layouts:
//   ImageLayout::BmpFile    a BMP file: BITMAPFILEHEADER (14 bytes),
//                           BITMAPINFOHEADER (40), the palette (2 entries for
//                           1 bpp, 256 grey levels for 8 bpp, none for 24),
//                           then the rows bottom-up, each padded to 4 bytes.
//   ImageLayout::MemoryBmp  the same without the file header: a packed DIB,
//                           what WiaImgFmt_MEMORYBMP carries.
// The checksum is 64-bit FNV-1a over exactly these bytes in file order
// (ImageChecksum computes it without a transfer); ImageSize gives the byte
// count up front.
//
// The transfers (results and messages):
//   FileTransfer   the medium must be TYMED_FILE (E_INVALIDARG otherwise).
//                  Writes the BMP file (into the medium's file when it names
//                  one, else a new file in options.folder whose name it
//                  returns in lpszFileName, allocated with CoTaskMemAlloc,
//                  pUnkForRelease null: ReleaseStgMedium deletes it). After
//                  each write IT_MSG_STATUS (IT_STATUS_TRANSFER_TO_CLIENT,
//                  percent), then IT_MSG_TERMINATION. A callback answering
//                  S_FALSE cancels (S_FALSE), a failure aborts (that
//                  HRESULT); either way no file is left and no name returned.
//   BandedTransfer the record must have ulSize == sizeof, ulBufferSize at
//                  least options.minBufferSize, zero reserved fields, and a
//                  callback must be given (E_INVALIDARG otherwise); format
//                  WiaImgFmt_MEMORYBMP or WiaImgFmt_BMP. Messages:
//                  IT_MSG_DATA_HEADER (a WIA_DATA_CALLBACK_HEADER: its size,
//                  the format, the total byte count, one page), IT_MSG_DATA
//                  bands of at most the buffer size (lOffset the band's
//                  offset in the image, lLength its length, percent), one
//                  IT_MSG_STATUS at 100, IT_MSG_TERMINATION. S_FALSE cancels
//                  (S_FALSE), a failure aborts (that HRESULT).
//   StreamDownload for each page: (a feeder first sends
//                  WIA_TRANSFER_MSG_DEVICE_STATUS and WIA_TRANSFER_MSG_NEW_PAGE)
//                  GetNextStream(0, item name, full item name), the BMP file
//                  written into that stream in writes of options.writeSize
//                  with WIA_TRANSFER_MSG_STATUS after each (percent of the
//                  page, bytes of the page so far), WIA_TRANSFER_MSG_END_OF_STREAM;
//                  after the last page WIA_TRANSFER_MSG_END_OF_TRANSFER (bytes
//                  of all pages). `cancel` set by another thread stops it
//                  before the next write; that, or S_FALSE from a callback,
//                  ends it with S_FALSE and no further message; a failure
//                  aborts with that HRESULT.
// Every page a transfer starts appends one TransferRecord to a process-wide
// log: the bytes delivered (written to the file or stream, or handed to the
// callback) and their checksum (for a whole image the file-order checksum,
// even when the header went last), and the transfer's result.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "win32.h"

namespace testbed::wia::transfer {

using OleString = std::basic_string<OLECHAR>;

// The formats of the transfers, with their SDK values.
inline constexpr GUID kFormatMemoryBmp = {0xB96B3CAA, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr GUID kFormatBmp = {0xB96B3CAB, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

struct ImageSpec {
  OleString device;    // device name, drawn into the image
  OleString item;      // item name (drawn, and GetNextStream's item name)
  OleString fullItem;  // full item name, GetNextStream's second name
  ULONG page = 1;      // 1-based, drawn into the image
  ULONG width = 0;     // pixels
  ULONG height = 0;
  ULONG bitsPerPixel = 24;  // 1, 8 or 24
  ULONG xDpi = 100;
  ULONG yDpi = 100;
};

// A page of the given size in thousandths of an inch (the unit of the bed
// and sheet sizes) at the given resolution.
ImageSpec SpecForArea(OleString device, OleString item, OleString fullItem, ULONG page, ULONG widthThousandths,
                      ULONG heightThousandths, ULONG xDpi, ULONG yDpi, ULONG bitsPerPixel);

enum class ImageLayout { BmpFile, MemoryBmp };

bool IsValidSpec(const ImageSpec& spec);
ULONG RowStride(const ImageSpec& spec);
ULONG HeaderSize(const ImageSpec& spec, ImageLayout layout);
ULONGLONG ImageSize(const ImageSpec& spec, ImageLayout layout);

// 64-bit FNV-1a over 8-byte little-endian words, the length folded in at
// the end: a word at a time keeps up with the bytes a benchmark moves. The
// same for the same bytes however they are split among Update calls.
class Checksum {
 public:
  void Update(const BYTE* bytes, size_t count);
  std::uint64_t Value() const;

 private:
  std::uint64_t value_ = 0xCBF29CE484222325ull;
  std::uint64_t tail_ = 0;  // the bytes of a word not yet whole, lowest first
  std::uint64_t length_ = 0;
};
std::uint64_t ChecksumOf(const void* bytes, size_t count);

// The image rows, top row 0, each RowStride bytes with zero padding.
class PatternGenerator {
 public:
  explicit PatternGenerator(const ImageSpec& spec);
  void Row(ULONG y, BYTE* out) const;

 private:
  void DrawText(ULONG y, BYTE* out) const;
  void Ink(BYTE* out, ULONG x) const;

  ImageSpec spec_;
  ULONG stride_;
  std::vector<BYTE> templates_[2];  // the background rows of the two checker phases
  std::vector<BYTE> gradientX_;
  std::vector<std::string> lines_;
  ULONG scale_ = 1;
  ULONG left_ = 0;
  ULONG top_ = 0;
};

// The image's bytes in file order, pulled in pieces of any size.
class ImageReader {
 public:
  ImageReader(const ImageSpec& spec, ImageLayout layout);
  ULONGLONG Size() const { return size_; }
  ULONGLONG Offset() const { return offset_; }
  ULONG HeaderBytes() const { return static_cast<ULONG>(header_.size()); }
  // Up to `max` next bytes; 0 at the end.
  ULONG Read(BYTE* out, ULONG max);
  // Of the bytes read so far.
  std::uint64_t ChecksumSoFar() const { return checksum_.Value(); }

 private:
  ImageSpec spec_;
  PatternGenerator generator_;
  std::vector<BYTE> header_;
  std::vector<BYTE> row_;
  ULONG stride_;
  ULONGLONG size_;
  ULONGLONG offset_ = 0;
  LONGLONG cachedRow_ = -1;
  Checksum checksum_;
};

std::uint64_t ImageChecksum(const ImageSpec& spec, ImageLayout layout);

enum class TransferKind { File, Banded, Download };

struct TransferRecord {
  TransferKind kind;
  OleString device;
  OleString item;
  ULONG page;
  ULONGLONG bytes;  // delivered to the caller
  std::uint64_t checksum;
  HRESULT result;  // of the transfer call
};

// The log every transfer appends to; safe from any thread.
std::vector<TransferRecord> TransferRecords();
void ClearTransferRecords();

struct TransferOptions {
  // Faults.
  ULONG failCallback = 0;     // the Nth callback (1-based) is not made: the transfer ends with failWith
  HRESULT failWith = E_FAIL;  //   as a device failing at that point would
  bool endEarly = false;      // no IT_MSG_TERMINATION / WIA_TRANSFER_MSG_END_OF_TRANSFER, result S_OK
  bool noFileName = false;    // file transfer: S_OK with lpszFileName null (the file is still written and removed)
  bool unopenableFile = false;  // file transfer: S_OK naming a file in a folder that does not exist
  // Modes.
  std::filesystem::path folder;  // of new files; empty: the system temporary folder
  bool seekBackHeader = false;   // download: write the rows first, then seek back and write the header
  bool statusPerPage = false;    // one status message after the whole page instead of after each write
  ULONG writeSize = 64 * 1024;   // bytes per write (file, download)
  ULONG minBufferSize = 1024;    // the smallest banded buffer accepted
  bool noCallbackReference = false;  // use the caller's callback without AddRef
  bool lateRelease = false;      // release the callback and streams from another thread after the call
  std::chrono::milliseconds lateReleaseDelay{2000};  // how late, unless FlushLateReleases comes first
};

HRESULT FileTransfer(const ImageSpec& spec, STGMEDIUM* medium, IWiaDataCallback* callback,
                     const TransferOptions& options);
HRESULT BandedTransfer(const ImageSpec& spec, const GUID& format, const WIA_DATA_TRANSFER_INFO* info,
                       IWiaDataCallback* callback, const TransferOptions& options);
HRESULT StreamDownload(const std::vector<ImageSpec>& pages, bool feeder, IWiaTransferCallback* callback,
                       const std::atomic<bool>& cancel, const TransferOptions& options);

// References the engines hold right now (callbacks and streams, including
// those waiting for a late release).
LONG HeldReferences();
// Makes every pending late release happen now and waits for it; false if
// that took longer than the timeout.
bool FlushLateReleases(std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace testbed::wia::transfer
