#include "protocol/CommandRoutingTable.h"

#include <array>
#include <stdexcept>
#include <string>

namespace dromel {
namespace {

constexpr std::size_t kRequestQueues[] = {kRequestQueue0, kRequestQueue1};
constexpr std::size_t kReplyQueues[] = {kReplyQueue};

constexpr std::span<const std::size_t> kRequests(kRequestQueues);
constexpr std::span<const std::size_t> kReplies(kReplyQueues);

// Indexed by code; code 0 has no route.
constexpr std::array<std::span<const std::size_t>, 14> kRoutes = {
    std::span<const std::size_t>(),
    kRequests,  // 1 bind request
    kRequests,  // 2 bind response
    kRequests,  // 3 bind commit
    kRequests,  // 4 create
    kReplies,   // 5 create reply
    kRequests,  // 6 destroy
    kReplies,   // 7 destroy reply
    kRequests,  // 8 dispatch begin
    kRequests,  // 9 dispatch data
    kRequests,  // 10 dispatch end
    kReplies,   // 11 dispatch reply begin
    kReplies,   // 12 dispatch reply data
    kReplies,   // 13 dispatch reply end
};

}  // namespace

std::span<const std::size_t> CommandRoutingTable(BYTE code) {
  if (code >= kRoutes.size() || kRoutes[code].empty())
    throw std::out_of_range("no route for command code " + std::to_string(code));
  return kRoutes[code];
}

}  // namespace dromel
