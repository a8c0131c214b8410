// The image's geometry, its BMP headers and the reader that yields its bytes.
#include <algorithm>
#include <cstring>

#include "WiaTransfer.h"

namespace testbed::wia::transfer {
namespace {

// Headers must write exactly these many bytes, because HeaderSize and ImageSize are computed from
// the constants.
constexpr ULONG kFileHeaderBytes = 14;
constexpr ULONG kInfoHeaderBytes = 40;

ULONG PaletteEntries(const ImageSpec& spec) {
  return spec.bitsPerPixel == 1 ? 2 : spec.bitsPerPixel == 8 ? 256 : 0;
}

// Writes the low byte first whatever the host's byte order, and drops bits above the sixteenth.
void Put16(std::vector<BYTE>& out, std::uint32_t v) {
  out.push_back(static_cast<BYTE>(v));
  out.push_back(static_cast<BYTE>(v >> 8));
}
void Put32(std::vector<BYTE>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Dots per inch to the header's pixels per metre, rounded.
std::uint32_t PerMetre(ULONG dpi) { return static_cast<std::uint32_t>((dpi * 10000ull + 127) / 254); }

// The length of the result has to equal HeaderSize: the reader switches to pixel rows at the
// vector's size but ends at ImageSize.
std::vector<BYTE> Headers(const ImageSpec& spec, ImageLayout layout) {
  std::vector<BYTE> out;
  const ULONG palette = PaletteEntries(spec);
  const ULONGLONG bits = static_cast<ULONGLONG>(RowStride(spec)) * spec.height;
  if (layout == ImageLayout::BmpFile) {
    Put16(out, 0x4D42);  // "BM"
    Put32(out, static_cast<std::uint32_t>(ImageSize(spec, layout)));
    Put32(out, 0);
    // Where the pixels start: 54 for 24 bits, 62 for 1 bit (two palette entries), 1078 for 8 bits
    // (256 entries).
    Put32(out, kFileHeaderBytes + kInfoHeaderBytes + palette * 4);
  }
  Put32(out, kInfoHeaderBytes);
  Put32(out, spec.width);
  Put32(out, spec.height);  // positive: bottom-up
  Put16(out, 1);
  Put16(out, spec.bitsPerPixel);
  Put32(out, 0);  // BI_RGB
  Put32(out, static_cast<std::uint32_t>(bits));
  // At 300 dpi this is (3000000 + 127) / 254 = 11811.
  Put32(out, PerMetre(spec.xDpi));
  Put32(out, PerMetre(spec.yDpi));
  Put32(out, palette);
  Put32(out, 0);
  for (ULONG i = 0; i < palette; ++i) {
    // With two entries, 0 is black and 1 is white; with 256 the index is itself the grey level.
    const BYTE level = static_cast<BYTE>(palette == 2 ? (i ? 0xFF : 0) : i);
    out.insert(out.end(), {level, level, level, 0});
  }
  return out;
}

}  // namespace

ImageSpec SpecForArea(OleString device, OleString item, OleString fullItem, ULONG page, ULONG widthThousandths,
                      ULONG heightThousandths, ULONG xDpi, ULONG yDpi, ULONG bitsPerPixel) {
  ImageSpec spec;
  spec.device = std::move(device);
  spec.item = std::move(item);
  spec.fullItem = std::move(fullItem);
  spec.page = page;
  // Multiplied in 64 bits to avoid overflow and rounded down: 8500 thousandths at 300 dpi make
  // 2550 pixels.
  spec.width = static_cast<ULONG>(static_cast<ULONGLONG>(widthThousandths) * xDpi / 1000);
  spec.height = static_cast<ULONG>(static_cast<ULONGLONG>(heightThousandths) * yDpi / 1000);
  spec.bitsPerPixel = bitsPerPixel;
  spec.xDpi = xDpi;
  spec.yDpi = yDpi;
  return spec;
}

// Has to pass before an ImageReader is built: a zero width gives a zero stride, which Read divides
// by. The width limit comes before ImageSize in the chain so that the stride it computes fits in
// 32 bits.
bool IsValidSpec(const ImageSpec& spec) {
  const bool depth = spec.bitsPerPixel == 1 || spec.bitsPerPixel == 8 || spec.bitsPerPixel == 24;
  // The header holds signed 32-bit sizes; a BMP file stays below 4 GB.
  return depth && spec.width > 0 && spec.height > 0 && spec.width <= 0x7FFFFFFF / 24 &&
         spec.height <= 0x7FFFFFFF && ImageSize(spec, ImageLayout::BmpFile) <= 0xFFFFFFFFull;
}

// Rounds each row up to a multiple of four bytes, as BMP requires: 5 pixels of 24 bits are 120
// bits, (120 + 31) / 32 = 4 words, so 16 bytes.
ULONG RowStride(const ImageSpec& spec) {
  return static_cast<ULONG>((static_cast<ULONGLONG>(spec.width) * spec.bitsPerPixel + 31) / 32 * 4);
}

ULONG HeaderSize(const ImageSpec& spec, ImageLayout layout) {
  return (layout == ImageLayout::BmpFile ? kFileHeaderBytes : 0) + kInfoHeaderBytes + PaletteEntries(spec) * 4;
}

// Computed in 64 bits so that IsValidSpec can recognise a size beyond the 32-bit limit instead of
// a wrapped one.
ULONGLONG ImageSize(const ImageSpec& spec, ImageLayout layout) {
  return HeaderSize(spec, layout) + static_cast<ULONGLONG>(RowStride(spec)) * spec.height;
}

namespace {
// The 64-bit FNV prime. Update mixes whole eight-byte words, so the values differ from those of
// bytewise FNV.
constexpr std::uint64_t kFnvPrime = 0x100000001B3ull;
}

// The result depends on the bytes alone, not on how calls split them. Bytes are packed low first
// into words, and an unfinished word waits in tail_, with length_ % 8 telling how many bytes it
// has. After calls of 5 and 6 bytes, three of the six complete the first word and three form the
// new tail.
void Checksum::Update(const BYTE* bytes, size_t count) {
  std::uint64_t v = value_;
  std::uint64_t tail = tail_;
  unsigned pending = static_cast<unsigned>(length_ % 8);
  length_ += count;
  size_t i = 0;
  while (pending != 0 && i < count) {
    tail |= static_cast<std::uint64_t>(bytes[i++]) << (8 * pending);
    if (++pending == 8) {
      v = (v ^ tail) * kFnvPrime;
      tail = 0;
      pending = 0;
    }
  }
  for (; i + 8 <= count; i += 8) {
    std::uint64_t word = 0;
    for (unsigned b = 0; b < 8; ++b) word |= static_cast<std::uint64_t>(bytes[i + b]) << (8 * b);
    v = (v ^ word) * kFnvPrime;
  }
  // If the first loop ran out of input, i equals count and nothing happens here; otherwise pending
  // is 0 and the leftover bytes start a fresh tail.
  for (; i < count; ++i) tail |= static_cast<std::uint64_t>(bytes[i]) << (8 * pending++);
  value_ = v;
  tail_ = tail;
}

// Folds the tail into a copy, so it can be asked midway and updating can go on. The length is
// mixed in last because one zero byte and two zero bytes leave the same tail.
std::uint64_t Checksum::Value() const {
  std::uint64_t v = value_;
  if (length_ % 8 != 0) v = (v ^ tail_) * kFnvPrime;
  return (v ^ length_) * kFnvPrime;
}

std::uint64_t ChecksumOf(const void* bytes, size_t count) {
  Checksum sum;
  sum.Update(static_cast<const BYTE*>(bytes), count);
  return sum.Value();
}

ImageReader::ImageReader(const ImageSpec& spec, ImageLayout layout)
    : spec_(spec),
      generator_(spec),
      header_(Headers(spec, layout)),
      row_(RowStride(spec)),
      stride_(RowStride(spec)),
      size_(ImageSize(spec, layout)) {}

// Crosses header and row borders until max bytes are written, so a short count occurs only at the
// end of the image and 0 means nothing is left (or max was 0).
ULONG ImageReader::Read(BYTE* out, ULONG max) {
  ULONG done = 0;
  while (done < max && offset_ < size_) {
    const ULONG room = max - done;
    ULONG n = 0;
    if (offset_ < header_.size()) {
      n = static_cast<ULONG>(std::min<ULONGLONG>(room, header_.size() - offset_));
      std::memcpy(out + done, header_.data() + offset_, n);
    } else {
      // With a 54-byte header, a stride of 16 and a height of 10, offset 90 gives pos 36, file row
      // 2, byte 4 within it, and image row y = 7.
      const ULONGLONG pos = offset_ - header_.size();
      const ULONG fileRow = static_cast<ULONG>(pos / stride_);
      const ULONG within = static_cast<ULONG>(pos % stride_);
      const ULONG y = spec_.height - 1 - fileRow;  // bottom-up
      if (within == 0 && room >= stride_) {
        generator_.Row(y, out + done);  // straight into the caller's buffer
        n = stride_;
      } else {
        // A row split over several reads is generated once and then served from row_.
        if (cachedRow_ != y) {
          generator_.Row(y, row_.data());
          cachedRow_ = y;
        }
        n = std::min(room, stride_ - within);
        std::memcpy(out + done, row_.data() + within, n);
      }
    }
    // Updated with each piece handed out, so the checksum covers exactly the first offset_ bytes.
    checksum_.Update(out + done, n);
    done += n;
    offset_ += n;
  }
  return done;
}

// The buffer size affects only speed and memory, so the result matches the checksum of a complete
// transfer in the same layout.
std::uint64_t ImageChecksum(const ImageSpec& spec, ImageLayout layout) {
  ImageReader reader(spec, layout);
  std::vector<BYTE> buffer(1 << 20);
  while (reader.Read(buffer.data(), static_cast<ULONG>(buffer.size())) != 0) {
  }
  return reader.ChecksumSoFar();
}

}  // namespace testbed::wia::transfer
