// The three capability flags exchanged in the bind handshake.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "win32.h"

namespace dromel {

struct WIACapabilities {
  static constexpr std::size_t kCount = 3;  // ids 0, 1 and 2
  std::array<BYTE, kCount> flags{};         // 1 = set
  bool operator==(const WIACapabilities&) const = default;
};

// A capability set that either request worker may write while others read:
// the three flags travel as one atomic word, so a reader sees one whole set.
class AtomicCapabilities {
 public:
  constexpr AtomicCapabilities() = default;
  WIACapabilities Load() const {
    const std::uint32_t bits = bits_.load();
    WIACapabilities c;
    for (std::size_t i = 0; i < WIACapabilities::kCount; ++i) c.flags[i] = static_cast<BYTE>((bits >> (8 * i)) & 0xFF);
    return c;
  }
  void Store(const WIACapabilities& c) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < WIACapabilities::kCount; ++i) bits |= std::uint32_t{c.flags[i]} << (8 * i);
    bits_.store(bits);
  }

 private:
  std::atomic<std::uint32_t> bits_{0};
};

// What this side offers and the set the host committed; all clear at load.
extern AtomicCapabilities LocalCapabilities;
extern AtomicCapabilities NegotiatedCapabilities;

}  // namespace dromel
