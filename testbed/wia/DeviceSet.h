// The description of a set of virtual devices, as tests, tools and the
// settings file name it: "flatbed", "feeder:5" (a scanner with a document
// feeder holding 5 pages; "feeder" alone holds 1) and "camera",
// comma-separated, in the order the enumeration lists them; "none" or
// empty text for no device. A scanner takes "length=N" after a colon for a
// bed (and sheets) N inches long in place of an A4 page's 11.7:
// "flatbed:length=120", "feeder:5:length=120".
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
  int length = 0;  // a scanner's bed and sheet length in thousandths of an inch; 0 for A4's
};

// The most pages a feeder holds.
inline constexpr int kMaxFeederPages = 1000;
// The longest bed in inches: at 600 dpi and 24 bits a whole page's size
// still fits the item's signed 32-bit size property.
inline constexpr int kMaxLengthInches = 200;

// The set, or nullopt with the reason in `error`.
std::optional<std::vector<DeviceSpec>> ParseDeviceSet(std::string_view text, std::string* error = nullptr);
std::string DescribeDeviceSet(const std::vector<DeviceSpec>& devices);
// The text in double quotes, for the reasons the parsers give. (Built by
// appending: GCC 12's optimiser misreads "\"" + std::string as overlapping.)
std::string Quoted(std::string_view text);

}  // namespace testbed::wia
