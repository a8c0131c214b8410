// The progress of an image transfer, told by the host side as each piece
// arrives: on a terminal one line redrawn in place, elsewhere (CI, a pipe)
// a plain line at each quarter of a page and at its end; nothing when quiet.
// Each line: the page, the bytes received of those expected, the percent,
// the throughput of the whole transfer and the time since it began.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "Output.h"
#include "SessionTransfers.h"

namespace session {

class Progress {
 public:
  // `expected` is one page's size, 0 when unknown.
  Progress(Output& out, std::uint64_t expected);
  // From the host side's thread.
  void Update(const testbed::transfers::PageProgress& progress);
  // After the transfer: the line drawn last is kept.
  void Finish();

 private:
  std::string Line(const testbed::transfers::PageProgress& progress, double seconds) const;

  Output& out_;
  const std::uint64_t expected_;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::mutex lock_;
  std::size_t page_ = 0;
  std::uint64_t before_ = 0;  // the bytes of the pages before this one
  std::uint64_t pageBytes_ = 0;
  int quarter_ = 0;  // the last quarter of this page shown as a plain line
  bool endShown_ = false;
  std::chrono::steady_clock::time_point drawn_{};
};

}  // namespace session
