// The description of a set of virtual devices, as tests, tools and the
// settings file name it: "flatbed", "feeder:5" (a scanner with a document
// feeder holding 5 pages; "feeder" alone holds 1) and "camera",
// comma-separated, in the order the enumeration lists them; "none" or
// empty text for no device.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testbed::wia {

enum class DeviceKind { Flatbed, Feeder, Camera };

struct DeviceSpec {
  DeviceKind kind;
  int pages = 0;  // the pages in the feeder; 0 for the other kinds
};

// The most pages a feeder holds.
inline constexpr int kMaxFeederPages = 1000;

// The set, or nullopt with the reason in `error`.
std::optional<std::vector<DeviceSpec>> ParseDeviceSet(std::string_view text, std::string* error = nullptr);
std::string DescribeDeviceSet(const std::vector<DeviceSpec>& devices);

}  // namespace testbed::wia
