// Which queues may take a command: the requests go to the two request
// queues, the replies to the reply queue of their own.
#pragma once

#include <cstddef>
#include <span>

#include "win32.h"

namespace dromel {

inline constexpr std::size_t kRequestQueue0 = 0;
inline constexpr std::size_t kRequestQueue1 = 1;
inline constexpr std::size_t kReplyQueue = 2;

// The candidate queues of a code, in the order in which they are tried.
// A code outside 1 to 13 raises std::out_of_range.
std::span<const std::size_t> CommandRoutingTable(BYTE code);

}  // namespace dromel
