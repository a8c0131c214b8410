/*
 * Turns text such as "feeder:5:length=120,camera" into a list of device descriptions and back
 * again. ParseDeviceSet splits the text at commas, ParseOne splits each word at colons, and
 * ParseArgument checks one argument and stores it in the description being built. The first
 * mistake ends the whole parse with nullopt, so a caller gets no partial list, and the reason goes
 * to `error` unless that is null. DescribeDeviceSet turns a parsed set into text that parses to
 * the same set.
 */
#include "DeviceSet.h"

#include <charconv>

namespace testbed::wia {
namespace {

// The result is a view into the caller's characters and is valid only as long as they are. A
// carriage return is dropped at the end only.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// A whole number of `text`, nothing else.
std::optional<int> Number(std::string_view text) {
  int number = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars stops at the first character that does not belong to a number, so "12x" gives 12
  // with `end` short of the text's end and is refused. A number too large for an int is refused
  // through `status`.
  if (text.empty() || status != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// One argument after a device's name: a feeder's page count or a scanner's length.
bool ParseArgument(std::string_view argument, DeviceSpec& device, std::string_view name, std::string* error) {
  auto fail = [&](const std::string& reason) {
    if (error) *error = reason;
    return false;
  };
  constexpr std::string_view kLength = "length=";
  // substr clamps to the argument's size, so a short argument such as "5" merely compares unequal
  // and goes on to the page count.
  if (argument.substr(0, kLength.size()) == kLength) {
    if (device.kind == DeviceKind::Camera) return fail("\"camera\" takes no length");
    const std::string_view inches = Trim(argument.substr(kLength.size()));
    const std::optional<int> length = Number(inches);
    if (!length || *length < 1 || *length > kMaxLengthInches)
      return fail("length \"" + std::string(inches) + "\" is not a number of inches from 1 to " +
                  std::to_string(kMaxLengthInches));
    // Kept in thousandths of an inch: 120 becomes 120000.
    device.length = *length * 1000;
    return true;
  }
  if (device.kind != DeviceKind::Feeder) return fail(Quoted(name) + " takes no page count");
  const std::optional<int> pages = Number(argument);
  if (!pages || *pages < 0 || *pages > kMaxFeederPages) {
    return fail("feeder page count \"" + std::string(argument) + "\" is not a number from 0 to " +
                std::to_string(kMaxFeederPages));
  }
  device.pages = *pages;
  return true;
}

std::optional<DeviceSpec> ParseOne(std::string_view word, std::string* error) {
  std::size_t colon = word.find(':');
  const std::string_view name = Trim(word.substr(0, colon));
  DeviceSpec device{DeviceKind::Flatbed, 0};
  if (name == "feeder") {
    device = DeviceSpec{DeviceKind::Feeder, 1};
  } else if (name == "camera") {
    device.kind = DeviceKind::Camera;
  } else if (name != "flatbed") {
    if (error) *error = "unknown device \"" + std::string(name) + "\" (flatbed, feeder[:pages], camera or none)";
    return std::nullopt;
  }
  // Each pass drops everything up to the last colon found: "feeder:5:length=120" yields "5", then
  // "length=120". The arguments may come in either order, and a repeated one overwrites the
  // earlier value.
  while (colon != std::string_view::npos) {
    word.remove_prefix(colon + 1);
    colon = word.find(':');
    if (!ParseArgument(Trim(word.substr(0, colon)), device, name, error)) return std::nullopt;
  }
  return device;
}

}  // namespace

std::optional<std::vector<DeviceSpec>> ParseDeviceSet(std::string_view text, std::string* error) {
  text = Trim(text);
  std::vector<DeviceSpec> devices;
  if (text.empty() || text == "none") return devices;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view word = Trim(text.substr(0, comma));
    // A trailing comma ends here too: "flatbed," leaves empty text for the second pass.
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
      // The count is written even when it is the default, so "feeder" comes back as "feeder:1".
      case DeviceKind::Feeder: text += "feeder:" + std::to_string(device.pages); break;
      case DeviceKind::Camera: text += "camera"; break;
    }
    if (device.length != 0) text += ":length=" + std::to_string(device.length / 1000);
  }
  return text;
}

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '"').append(text).append(1, '"');
  return quoted;
}

}  // namespace testbed::wia
