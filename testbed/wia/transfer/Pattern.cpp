// The test pattern: a background that changes across and down the page
// (so that a swapped, shifted or flipped row shows), with the device, item
// and page written over it.
#include <algorithm>
#include <cstring>

#include "WiaTransfer.h"

namespace testbed::wia::transfer {
namespace {

constexpr ULONG kGlyphWidth = 5;
constexpr ULONG kGlyphHeight = 7;
constexpr ULONG kCellWidth = 6;   // a column of space between glyphs
constexpr ULONG kCellHeight = 9;  // two rows between lines
constexpr ULONG kChecker = 32;    // pixels per background square

struct Glyph {
  char c;
  BYTE rows[kGlyphHeight];  // 5 bits each, the leftmost column in bit 4
};

// Upper case, digits and the punctuation of device and item names; other
// characters draw as a box, lower case as upper case.
constexpr Glyph kFont[] = {
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}, {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}}, {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}}, {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}}, {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}}, {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}}, {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}}, {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}}, {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}}, {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}}, {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}}, {'\\', {0x00, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}}, {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}}, {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
};
constexpr BYTE kBox[kGlyphHeight] = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F};

const BYTE* GlyphRows(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const auto& g : kFont)
    if (g.c == c) return g.rows;
  return kBox;
}

std::string Narrow(const OleString& text) {
  std::string out;
  for (OLECHAR c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

PatternGenerator::PatternGenerator(const ImageSpec& spec) : spec_(spec), stride_(RowStride(spec)) {
  lines_ = {Narrow(spec.device), Narrow(spec.item), "PAGE " + std::to_string(spec.page)};
  size_t longest = 1;
  for (const auto& l : lines_) longest = std::max(longest, l.size());
  // As large as fits four fifths of the width and half the height; a page
  // too small for that still gets the text at scale 1, clipped.
  const ULONG byWidth = static_cast<ULONG>(spec.width * 4 / 5 / (longest * kCellWidth));
  const ULONG byHeight = static_cast<ULONG>(spec.height / 2 / (lines_.size() * kCellHeight));
  scale_ = std::max<ULONG>(1, std::min(byWidth, byHeight));
  left_ = std::min<ULONG>(spec.width / 10, 2 * scale_);
  top_ = std::min<ULONG>(spec.height / 10, 2 * scale_);

  const ULONG w = spec.width;
  gradientX_.resize(w);
  for (ULONG x = 0; x < w; ++x) gradientX_[x] = static_cast<BYTE>(w > 1 ? x * 255ull / (w - 1) : 0);
  for (int phase = 0; phase < 2; ++phase) {
    auto& row = templates_[phase];
    row.assign(stride_, 0);
    for (ULONG x = 0; x < w; ++x) {
      const bool dark = (((x / kChecker) + phase) & 1) != 0;
      switch (spec.bitsPerPixel) {
        case 24:  // blue across; green down (set per row); red in squares
          row[3 * x] = gradientX_[x];
          row[3 * x + 2] = dark ? 0x60 : 0xE0;
          break;
        case 8:
          row[x] = dark ? static_cast<BYTE>(255 - gradientX_[x]) : gradientX_[x];
          break;
        default:
          if (!dark) row[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
          break;
      }
    }
  }
}

void PatternGenerator::Row(ULONG y, BYTE* out) const {
  const int phase = static_cast<int>((y / kChecker + spec_.page) & 1);
  std::memcpy(out, templates_[phase].data(), stride_);
  const ULONG h = spec_.height;
  const BYTE down = static_cast<BYTE>(h > 1 ? y * 255ull / (h - 1) : 0);
  if (spec_.bitsPerPixel == 24) {
    for (ULONG x = 0; x < spec_.width; ++x) out[3 * x + 1] = down;
  } else if (spec_.bitsPerPixel == 8) {
    // Mix the vertical gradient in: every row differs from its neighbours.
    for (ULONG x = 0; x < spec_.width; ++x) out[x] = static_cast<BYTE>((out[x] + down) >> 1);
  }
  DrawText(y, out);
}

void PatternGenerator::DrawText(ULONG y, BYTE* out) const {
  if (y < top_) return;
  const ULONG cellRow = (y - top_) / scale_;
  const ULONG line = cellRow / kCellHeight;
  const ULONG glyphRow = cellRow % kCellHeight;
  if (line >= lines_.size() || glyphRow >= kGlyphHeight) return;
  const std::string& text = lines_[line];
  for (size_t i = 0; i < text.size(); ++i) {
    const BYTE bits = GlyphRows(text[i])[glyphRow];
    for (ULONG col = 0; col < kGlyphWidth; ++col) {
      if (!(bits & (0x10 >> col))) continue;
      const ULONGLONG x0 = left_ + (static_cast<ULONGLONG>(i) * kCellWidth + col) * scale_;
      if (x0 >= spec_.width) return;
      const ULONG x1 = static_cast<ULONG>(std::min<ULONGLONG>(x0 + scale_, spec_.width));
      for (ULONG x = static_cast<ULONG>(x0); x < x1; ++x) Ink(out, x);
    }
  }
}

void PatternGenerator::Ink(BYTE* out, ULONG x) const {
  switch (spec_.bitsPerPixel) {
    case 24: out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = 0; break;
    case 8: out[x] = 0; break;
    default: out[x / 8] ^= static_cast<BYTE>(0x80 >> (x % 8)); break;  // readable on both square colours
  }
}

}  // namespace testbed::wia::transfer
