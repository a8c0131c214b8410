// The test image: its BMP layout field by field, its pixels, and bytes and
// checksums that do not depend on how they are read.
#include <cstring>
#include <utility>
#include <vector>

#include "TransferTestSupport.h"

namespace {

using namespace xfertest;

// Reads a little-endian value at a byte offset, with no bounds check. The top byte is widened to
// unsigned before the shift, because a BYTE is promoted to int and a value of 0x80 or more shifted
// by 24 would not fit in it.
std::uint32_t U32(const std::vector<BYTE>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// Returns 32 bits although it reads two bytes, so both readers compare with unsigned literals in
// the same way.
std::uint32_t U16(const std::vector<BYTE>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

TEST(TestImage, TinyBmpFilesHaveTheDocumentedHeadersPaletteAndPaddedRows) {
  struct Case {
    // The stride is in bytes and the palette in entries. A 24-bit image has no palette.
    ULONG bpp, stride, palette;
  };
  // Three pixels wide, two high: rows of 9, 3 and 1 bytes padded to 4.
  for (const Case c : {Case{24, 12, 0}, Case{8, 4, 256}, Case{1, 4, 2}}) {
    SCOPED_TRACE(c.bpp);
    tr::ImageSpec spec = SmallSpec(1, 3, 2, c.bpp);
    spec.xDpi = 300;
    spec.yDpi = 150;
    const auto bytes = ExpectedBytes(spec, tr::ImageLayout::BmpFile);
    // File header, info header and four bytes for each palette entry: 54, 1078 and 62 for the
    // three cases. The pixel rows start here.
    const ULONG offBits = 14 + 40 + c.palette * 4;
    ASSERT_EQ(bytes.size(), offBits + 2 * c.stride);
    EXPECT_EQ(tr::ImageSize(spec, tr::ImageLayout::BmpFile), bytes.size());
    EXPECT_EQ(tr::RowStride(spec), c.stride);
    EXPECT_EQ(U16(bytes, 0), 0x4D42u);  // "BM"
    EXPECT_EQ(U32(bytes, 2), bytes.size());
    EXPECT_EQ(U32(bytes, 6), 0u);
    EXPECT_EQ(U32(bytes, 10), offBits);
    EXPECT_EQ(U32(bytes, 14), 40u);
    EXPECT_EQ(U32(bytes, 18), 3u);
    EXPECT_EQ(U32(bytes, 22), 2u);  // positive height: bottom-up
    EXPECT_EQ(U16(bytes, 26), 1u);
    EXPECT_EQ(U16(bytes, 28), c.bpp);
    EXPECT_EQ(U32(bytes, 30), 0u);  // BI_RGB
    EXPECT_EQ(U32(bytes, 34), 2 * c.stride);
    // 300 / 0.0254 is 11811.02 and 150 / 0.0254 is 5905.51. The second value shows that the result
    // is rounded to the nearest, as cutting it off would give 5905.
    EXPECT_EQ(U32(bytes, 38), 11811u);  // 300 dpi in pixels per metre
    EXPECT_EQ(U32(bytes, 42), 5906u);
    EXPECT_EQ(U32(bytes, 46), c.palette);
    EXPECT_EQ(U32(bytes, 50), 0u);
    if (c.palette == 256) {
      // Palette entry 200, at offset 854, is the grey with that value: 0xC8 in blue, green and
      // red, and zero in the fourth byte.
      EXPECT_EQ(U32(bytes, 54 + 4 * 200), 0x00C8C8C8u);
    }
    if (c.palette == 2) {
      EXPECT_EQ(U32(bytes, 54), 0u);
      // Entry 0 is black and entry 1 white, so a set bit is a white pixel.
      EXPECT_EQ(U32(bytes, 58), 0x00FFFFFFu);
    }
    // Bytes of a row that hold pixels, rounded up from bits: 9, 3 and 1. The rest of the stride
    // must be zero, since stray padding would make checksums differ between equal images.
    const ULONG used = (3 * c.bpp + 7) / 8;
    for (ULONG row = 0; row < 2; ++row)
      for (ULONG pad = used; pad < c.stride; ++pad) EXPECT_EQ(bytes[offBits + row * c.stride + pad], 0) << row;
  }
}

TEST(TestImage, PixelsFollowTheGradientsBottomUpAndTheTextIsInked) {
  // The width of 256 lets the blue gradient run through its full range from 0 to 255, so both end
  // values can be checked exactly.
  const tr::ImageSpec spec = SmallSpec(1, 256, 128, 24);
  const auto bytes = ExpectedBytes(spec, tr::ImageLayout::BmpFile);
  const ULONG stride = tr::RowStride(spec);
  auto pixel = [&](ULONG x, ULONG y) {  // y from the top
    // Rows are stored from the bottom up: the top row is the last one, at 54 + 127 * 768 = 97590,
    // and the row for y = 127 comes straight after the header.
    const size_t at = 54 + static_cast<size_t>(spec.height - 1 - y) * stride + 3 * x;
    return std::vector<BYTE>{bytes[at], bytes[at + 1], bytes[at + 2]};  // blue, green, red
  };
  // The corners are background: blue grows across, green down.
  EXPECT_EQ(pixel(0, 0)[0], 0);
  EXPECT_EQ(pixel(0, 0)[1], 0);
  EXPECT_EQ(pixel(255, 127)[0], 255);
  EXPECT_EQ(pixel(255, 127)[1], 255);
  EXPECT_EQ(pixel(0, 127)[1], 255);
  // The red squares alternate every 32 pixels.
  EXPECT_NE(pixel(0, 127)[2], pixel(32, 127)[2]);
  EXPECT_EQ(pixel(0, 127)[2], pixel(64, 127)[2]);

  // The first line of text (the device name) inks some pixels black near the top.
  size_t ink = 0;
  for (ULONG y = 0; y < spec.height / 4; ++y)
    for (ULONG x = 0; x < spec.width; ++x)
      if (pixel(x, y) == std::vector<BYTE>{0, 0, 0}) ++ink;
  // The limit is well above one because the top left corner already has zero blue and green
  // without any text. It is low enough not to depend on the exact shapes of the letters.
  EXPECT_GT(ink, 20u);
}

TEST(TestImage, DeviceItemAndPageEachChangeTheImage) {
  // All variants have the same size and depth, so a different checksum can only come from what is
  // drawn.
  const tr::ImageSpec base = SmallSpec(1, 200, 120, 8);
  tr::ImageSpec otherDevice = base;
  otherDevice.device = OLESTR("Feeder Scanner");
  tr::ImageSpec otherItem = base;
  otherItem.item = OLESTR("Feeder");
  const tr::ImageSpec otherPage = SmallSpec(2, 200, 120, 8);
  const auto sum = [](const tr::ImageSpec& s) { return tr::ImageChecksum(s, tr::ImageLayout::BmpFile); };
  EXPECT_EQ(sum(base), sum(SmallSpec(1, 200, 120, 8)));  // deterministic
  EXPECT_NE(sum(base), sum(otherDevice));
  EXPECT_NE(sum(base), sum(otherItem));
  EXPECT_NE(sum(base), sum(otherPage));
}

TEST(TestImage, BytesAndChecksumDoNotDependOnThePieceSize) {
  for (ULONG bpp : {ULONG(1), ULONG(8), ULONG(24)}) {
    SCOPED_TRACE(bpp);
    // An odd width makes the rows need padding at each depth: 10 bytes become 12, 77 become 80 and
    // 231 become 232.
    const tr::ImageSpec spec = SmallSpec(3, 77, 31, bpp);
    const auto whole = ExpectedBytes(spec, tr::ImageLayout::BmpFile);
    EXPECT_EQ(tr::ChecksumOf(whole.data(), whole.size()), tr::ImageChecksum(spec, tr::ImageLayout::BmpFile));
    const ULONG stride = tr::RowStride(spec);
    // Single bytes, a size that fits no boundary, exactly one row, a little over a row so that the
    // cuts drift through the rows, and a large block. At 24 bits the file has 7246 bytes, so even
    // the large block needs a second, shorter read.
    for (ULONG piece : {ULONG(1), ULONG(7), stride, stride + 3, ULONG(4096)}) {
      tr::ImageReader reader(spec, tr::ImageLayout::BmpFile);
      std::vector<BYTE> pieces;
      std::vector<BYTE> buffer(piece);
      // Read returns the number of bytes it filled in, and zero at the end. Just n bytes are
      // appended, because after a short last read the rest of the buffer still holds old data.
      ULONG n = 0;
      while ((n = reader.Read(buffer.data(), piece)) != 0) pieces.insert(pieces.end(), buffer.begin(), buffer.begin() + n);
      EXPECT_EQ(pieces, whole) << piece;
      EXPECT_EQ(reader.ChecksumSoFar(), tr::ChecksumOf(whole.data(), whole.size())) << piece;
    }
  }
}

// What a transfer can do to the bytes changes the checksum: a byte lost or
// added at the end (zeroes too), two bytes swapped within a word or across
// one, a byte changed.
TEST(TestImage, ChecksumTellsApartWhatATransferCanGetWrong) {
  // The length of 37 is four groups of eight bytes and five left over, so the changes below reach
  // both whole groups and the remainder.
  std::vector<BYTE> base(37);
  // Neighbouring values differ by 11, so each swap really changes the data: bytes 1 and 2 are 12
  // and 23, bytes 7 and 8 are 78 and 89.
  for (size_t i = 0; i < base.size(); ++i) base[i] = static_cast<BYTE>(i * 11 + 1);
  // Works on a copy, so each variant differs from base by one change and the changes do not add
  // up.
  auto changed = [&](auto change) {
    auto bytes = base;
    change(bytes);
    return bytes;
  };
  const std::vector<std::vector<BYTE>> others = {
      changed([](auto& b) { b.pop_back(); }),
      changed([](auto& b) { b.push_back(0); }),
      changed([](auto& b) { b.insert(b.end(), 8, BYTE{0}); }),
      changed([](auto& b) { std::swap(b[1], b[2]); }),
      changed([](auto& b) { std::swap(b[7], b[8]); }),
      changed([](auto& b) { b[36] ^= 0x80; }),
      {},
  };
  const auto sum = tr::ChecksumOf(base.data(), base.size());
  for (size_t i = 0; i < others.size(); ++i)
    EXPECT_NE(tr::ChecksumOf(others[i].data(), others[i].size()), sum) << "change " << i;
  // Length has to count as well as content: eight zero bytes must not look like no data at all.
  // Null with length zero is a valid argument.
  EXPECT_NE(tr::ChecksumOf(nullptr, 0), tr::ChecksumOf(std::vector<BYTE>(8).data(), 8)) << "nothing against zeroes";
}

TEST(TestImage, TheMemoryBitmapIsTheFileWithoutItsFileHeader) {
  const tr::ImageSpec spec = SmallSpec(1, 40, 20, 8);
  const auto file = ExpectedBytes(spec, tr::ImageLayout::BmpFile);
  const auto dib = ExpectedBytes(spec, tr::ImageLayout::MemoryBmp);
  // 40 by 20 pixels at 8 bits give 40 + 1024 + 800 = 1864 bytes, and 1878 with the 14-byte file
  // header.
  ASSERT_EQ(dib.size() + 14, file.size());
  EXPECT_TRUE(std::equal(dib.begin(), dib.end(), file.begin() + 14));
  // The palette counts as part of the header: 40 bytes and 256 entries of four bytes.
  EXPECT_EQ(tr::HeaderSize(spec, tr::ImageLayout::MemoryBmp), 40u + 1024u);
}

TEST(TestImage, AreaAndResolutionGiveThePixelSize) {
  // A4 (8.27 x 11.69 inches) at 600 dpi in colour: about 100 MB.
  const tr::ImageSpec a4 =
      tr::SpecForArea(OLESTR("Scanner"), OLESTR("Flatbed"), OLESTR("0000\\Root\\Flatbed"), 1, 8267, 11692, 600, 600, 24);
  // The area is given in thousandths of an inch: 8267 * 600 / 1000 is 4960.2 and 11692 * 600 /
  // 1000 is 7015.2, both reduced to whole pixels.
  EXPECT_EQ(a4.width, 4960u);
  EXPECT_EQ(a4.height, 7015u);
  // A row of 4960 * 3 = 14880 bytes is already a multiple of four, so no padding appears in the
  // sum. The total is 104383254 bytes.
  EXPECT_EQ(tr::ImageSize(a4, tr::ImageLayout::BmpFile), 54ull + 4960ull * 3 * 7015);
  EXPECT_TRUE(tr::IsValidSpec(a4));

  tr::ImageSpec bad = SmallSpec();
  bad.bitsPerPixel = 16;
  EXPECT_FALSE(tr::IsValidSpec(bad));
  // An image without columns or rows is invalid, not an empty picture.
  EXPECT_FALSE(tr::IsValidSpec(SmallSpec(1, 0, 10)));
  EXPECT_FALSE(tr::IsValidSpec(SmallSpec(1, 10, 0)));
}

}  // namespace
