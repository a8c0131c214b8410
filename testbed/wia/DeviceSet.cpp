#include "DeviceSet.h"

#include <charconv>

namespace testbed::wia {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::optional<DeviceSpec> ParseOne(std::string_view word, std::string* error) {
  const std::size_t colon = word.find(':');
  const std::string_view name = Trim(word.substr(0, colon));
  const bool hasArgument = colon != std::string_view::npos;
  const std::string_view argument = hasArgument ? Trim(word.substr(colon + 1)) : std::string_view();
  auto fail = [&](const std::string& reason) -> std::optional<DeviceSpec> {
    if (error) *error = reason;
    return std::nullopt;
  };
  if (name == "flatbed" || name == "camera") {
    if (hasArgument) return fail("\"" + std::string(name) + "\" takes no page count");
    return DeviceSpec{name == "flatbed" ? DeviceKind::Flatbed : DeviceKind::Camera, 0};
  }
  if (name != "feeder") {
    return fail("unknown device \"" + std::string(name) + "\" (flatbed, feeder[:pages], camera or none)");
  }
  if (!hasArgument) return DeviceSpec{DeviceKind::Feeder, 1};
  int pages = -1;
  const auto [end, status] = std::from_chars(argument.data(), argument.data() + argument.size(), pages);
  if (argument.empty() || status != std::errc() || end != argument.data() + argument.size() || pages < 0 ||
      pages > kMaxFeederPages) {
    return fail("feeder page count \"" + std::string(argument) + "\" is not a number from 0 to " +
                std::to_string(kMaxFeederPages));
  }
  return DeviceSpec{DeviceKind::Feeder, pages};
}

}  // namespace

std::optional<std::vector<DeviceSpec>> ParseDeviceSet(std::string_view text, std::string* error) {
  text = Trim(text);
  std::vector<DeviceSpec> devices;
  if (text.empty() || text == "none") return devices;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view word = Trim(text.substr(0, comma));
    if (word.empty()) {
      if (error) *error = "empty device name in the device set";
      return std::nullopt;
    }
    if (word == "none") {
      if (error) *error = "\"none\" cannot be combined with devices";
      return std::nullopt;
    }
    const std::optional<DeviceSpec> device = ParseOne(word, error);
    if (!device) return std::nullopt;
    devices.push_back(*device);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return devices;
}

std::string DescribeDeviceSet(const std::vector<DeviceSpec>& devices) {
  if (devices.empty()) return "none";
  std::string text;
  for (const DeviceSpec& device : devices) {
    if (!text.empty()) text += ',';
    switch (device.kind) {
      case DeviceKind::Flatbed: text += "flatbed"; break;
      case DeviceKind::Feeder: text += "feeder:" + std::to_string(device.pages); break;
      case DeviceKind::Camera: text += "camera"; break;
    }
  }
  return text;
}

}  // namespace testbed::wia
