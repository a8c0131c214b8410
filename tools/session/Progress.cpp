/*
 * Turns the byte counts a transfer reports into progress lines. Update keeps the state of the
 * current page and the sum of earlier ones under a lock, decides whether a line is due, and has
 * Line format it for Output. Finish takes the same lock, so it cannot cut into a line being drawn.
 */
#include "Progress.h"

#include <cstdio>

namespace session {
namespace {

// Often enough to look live, rarely enough not to slow the host's reader.
constexpr std::chrono::milliseconds kRedrawEvery{100};

}  // namespace

Progress::Progress(Output& out, std::uint64_t expected) : out_(out), expected_(expected) {}

std::string Progress::Line(const testbed::transfers::PageProgress& p, double seconds) const {
  char text[160];
  // The rate covers all pages, the percent only this one. With 3,000,000 bytes before and
  // 1,000,000 of 4,000,000 now, after 2 s, the line says 25% and 2.0 MB/s.
  const double megabytes = static_cast<double>(before_ + p.bytes) / 1e6;
  const double rate = seconds > 0 ? megabytes / seconds : 0;
  if (expected_ > 0) {
    const double percent = 100.0 * static_cast<double>(p.bytes) / static_cast<double>(expected_);
    std::snprintf(text, sizeof(text), "page %zu: %llu of %llu bytes (%.0f%%), %.1f MB/s, %.2f s", p.page,
                  static_cast<unsigned long long>(p.bytes), static_cast<unsigned long long>(expected_), percent, rate,
                  seconds);
  } else {
    std::snprintf(text, sizeof(text), "page %zu: %llu bytes, %.1f MB/s, %.2f s", p.page,
                  static_cast<unsigned long long>(p.bytes), rate, seconds);
  }
  return text;
}

void Progress::Update(const testbed::transfers::PageProgress& p) {
  if (out_.Quiet() || p.page == 0) return;
  std::lock_guard guard(lock_);
  if (p.page != page_) {
    // pageBytes_ still holds the last count of the page before, so this must come before it is
    // overwritten below.
    before_ += pageBytes_;
    page_ = p.page;
    quarter_ = 0;
    endShown_ = false;
  }
  pageBytes_ = p.bytes;
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - started_).count();
  if (out_.Terminal()) {
    // The end of a page skips the time limit, or its final line could be lost.
    if (!p.ended && now - drawn_ < kRedrawEvery) return;
    drawn_ = now;
    out_.Redraw(Line(p, seconds));
    if (p.ended) out_.EndRedraw();  // each page's last line stays
    return;
  }
  // Whole quarters only: 2,600,000 of 4,000,000 bytes gives 2. Quarter 4 is left to the end line,
  // and with an unknown size only that line appears.
  const int quarter = expected_ > 0 ? static_cast<int>(4 * p.bytes / expected_) : 0;
  if (p.ended ? endShown_ : quarter <= quarter_ || quarter >= 4) return;
  quarter_ = quarter;
  endShown_ = p.ended;
  out_.Detail(Line(p, seconds));
}

void Progress::Finish() {
  std::lock_guard guard(lock_);
  out_.EndRedraw();
}

}  // namespace session
