/*
 * Parses the settings text into a Settings value and keeps the settings in force behind one mutex.
 * ParseSettings returns a complete Settings or nothing, and Apply then installs it in one step
 * under the lock. Readers get copies or, for the devices, a shared pointer to a constant list, so
 * a later change does not alter what a caller already holds. ShowDialog ties the script to the
 * records: it logs a dialog and takes the next answer. The mutex is not recursive, so a method
 * holding it must not call another that locks.
 */
#include "Configuration.h"

#include <charconv>
#include <cstdint>

namespace testbed::wia {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Accepts a whole non-negative decimal number: "12" gives 12, while "", "-1", "3x" and a value too
// large for int give nullopt. The end check is what refuses trailing text.
std::optional<int> Index(std::string_view text) {
  int value = -1;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || status != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// "0x80004005" or "80004005".
std::optional<HRESULT> Hresult(std::string_view digits) {
  if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
  // Unsigned, because 80004005 has the top bit set and would not fit a signed 32-bit value. More
  // than 32 bits is out of range and refused.
  std::uint32_t hr = 0;
  const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), hr, 16);
  if (digits.empty() || status != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return static_cast<HRESULT>(hr);
}

// T appears only in the return type, so callers must name it. A null error drops the reason.
template <typename T>
std::optional<T> Fail(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return std::nullopt;
}

Devices MakeDevices(const std::vector<DeviceSpec>& specs) {
  auto devices = std::make_shared<std::vector<std::shared_ptr<const DeviceModel>>>();
  // The position in the list becomes the device's instance number, so reordering the specs changes
  // the device ids.
  for (std::size_t i = 0; i < specs.size(); ++i) devices->push_back(MakeDevice(specs[i], static_cast<int>(i)));
  return devices;
}

}  // namespace

std::optional<DialogAnswer> ParseDialogAnswer(std::string_view text, std::string* error) {
  text = Trim(text);
  const std::size_t colon = text.find(':');
  // Without a colon substr takes the whole text. "cancel:" has a colon with nothing after it and
  // is still refused below.
  const std::string_view action = text.substr(0, colon);
  const std::string_view argument = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  DialogAnswer answer;
  if (action == "cancel" || action == "nodevice") {
    if (colon != std::string_view::npos) return Fail<DialogAnswer>(error, Quoted(action) + " takes nothing");
    answer.action = action == "cancel" ? DialogAnswer::Action::Cancel : DialogAnswer::Action::NoDevice;
    return answer;
  }
  if (action == "choose") {
    // "0-2" splits into 0 and 2; "2" has no dash, so last equals first. "-1" has its dash at the
    // front, which leaves first empty and fails, and "2-1" fails the order check.
    const std::size_t dash = argument.find('-');
    const auto first = Index(argument.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : Index(argument.substr(dash + 1));
    if (!first || !last || *last < *first)
      return Fail<DialogAnswer>(error, Quoted(text) + ": choose:N or choose:FIRST-LAST");
    answer.first = *first;
    answer.last = *last;
    return answer;
  }
  if (action == "fail") {
    const auto hr = Hresult(argument);
    if (!hr) return Fail<DialogAnswer>(error, Quoted(text) + ": fail:0xHRESULT");
    answer.action = DialogAnswer::Action::Fail;
    answer.hr = *hr;
    return answer;
  }
  return Fail<DialogAnswer>(error, "unknown dialog answer \"" + std::string(text) +
                                       "\" (choose:N, choose:N-M, cancel, nodevice, fail:0xHRESULT)");
}

bool ParseTransferFaults(std::string_view text, TransferOptions& options, std::string* error) {
  const TransferOptions defaults;
  // Work on a copy with the fault fields back at their defaults: faults from an earlier call do
  // not add up, the other fields carry over, and a rejected word leaves the caller's options
  // untouched.
  TransferOptions parsed = options;
  parsed.failCallback = defaults.failCallback;
  parsed.failWith = defaults.failWith;
  parsed.endEarly = defaults.endEarly;
  parsed.noFileName = defaults.noFileName;
  parsed.unopenableFile = defaults.unopenableFile;
  auto reject = [&](const std::string& reason) {
    if (error) *error = reason;
    return false;
  };
  while (!(text = Trim(text)).empty()) {
    const std::size_t space = text.find_first_of(" \t");
    const std::string_view word = text.substr(0, space);
    text.remove_prefix(space == std::string_view::npos ? text.size() : space);
    // Only skipped, since the faults were reset above: "none end-early" still sets endEarly.
    if (word == "none") continue;
    if (word == "end-early") {
      parsed.endEarly = true;
    } else if (word == "no-file-name") {
      parsed.noFileName = true;
    } else if (word == "unopenable-file") {
      parsed.unopenableFile = true;
    } else if (word.starts_with("fail-callback:")) {
      // 14 is the length of "fail-callback:". Index lets 0 through, so the count from 1 is
      // enforced here.
      const auto n = Index(word.substr(14));
      if (!n || *n == 0) return reject(Quoted(word) + ": fail-callback:N, N from 1");
      parsed.failCallback = static_cast<ULONG>(*n);
    } else if (word.starts_with("fail-with:")) {
      const auto hr = Hresult(word.substr(10));
      if (!hr) return reject(Quoted(word) + ": fail-with:0xHRESULT");
      parsed.failWith = *hr;
    } else {
      return reject("unknown transfer fault \"" + std::string(word) +
                    "\" (fail-callback:N, fail-with:0xHRESULT, end-early, no-file-name, unopenable-file, none)");
    }
  }
  options = parsed;
  return true;
}

std::optional<Settings> ParseSettings(std::string_view text, std::string* error) {
  Settings settings;
  // Dereferenced unchecked, so kDefaultDevices must stay a text that ParseDeviceSet accepts. Empty
  // settings text yields this device set.
  settings.devices = *ParseDeviceSet(kDefaultDevices);
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Counted before blank and comment lines are skipped, so the number in an error matches the
    // line in the text.
    ++number;
    if (line.empty() || line.front() == '#') continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    // Only the first '=' splits the line, so a value such as a path may contain more of them.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return Fail<Settings>(error, where + "expected key=value");
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    std::string reason;
    if (key == "devices") {
      auto devices = ParseDeviceSet(value, &reason);
      if (!devices) return Fail<Settings>(error, where + reason);
      settings.devices = std::move(*devices);
    } else if (key == "dialogs") {
      // A later dialogs line replaces an earlier one, and an empty value leaves the script empty.
      settings.dialogs.clear();
      std::string_view answers = value;
      while (!(answers = Trim(answers)).empty()) {
        const std::size_t space = answers.find_first_of(" \t");
        auto answer = ParseDialogAnswer(answers.substr(0, space), &reason);
        if (!answer) return Fail<Settings>(error, where + reason);
        settings.dialogs.push_back(*answer);
        answers.remove_prefix(space == std::string_view::npos ? answers.size() : space);
      }
    } else if (key == "dialog-default") {
      auto answer = ParseDialogAnswer(value, &reason);
      if (!answer) return Fail<Settings>(error, where + reason);
      settings.dialogDefault = *answer;
    } else if (key == "transfer-folder") {
      if (value.empty()) return Fail<Settings>(error, where + "transfer-folder needs a path");
      settings.transfers.folder = std::filesystem::path(std::string(value));
    } else if (key == "transfer-faults") {
      // Changes only the fault fields, so transfer-folder may come before or after this line.
      if (!ParseTransferFaults(value, settings.transfers, &reason)) return Fail<Settings>(error, where + reason);
    } else {
      return Fail<Settings>(error, where + "unknown key \"" + std::string(key) +
                                       "\" (devices, dialogs, dialog-default, transfer-folder, transfer-faults)");
    }
  }
  return settings;
}

Configuration& Configuration::Instance() {
  static Configuration* instance = new Configuration;  // objects may outlive static destruction
  return *instance;
}

Configuration::Configuration() { Reset(); }

void Configuration::Apply(const Settings& settings) {
  // Built before the lock is taken, so other threads do not wait while the models are made.
  Devices devices = MakeDevices(settings.devices);
  std::lock_guard lock(lock_);
  devices_ = std::move(devices);
  // Replaces answers still waiting from before. The records in shown_ stay; Reset and ForgetShown
  // are what clear them.
  script_.assign(settings.dialogs.begin(), settings.dialogs.end());
  default_ = settings.dialogDefault;
  transfers_ = settings.transfers;
}

void Configuration::SetDevices(const std::vector<DeviceSpec>& specs) {
  Devices devices = MakeDevices(specs);
  std::lock_guard lock(lock_);
  devices_ = std::move(devices);
}

void Configuration::Reset() {
  Devices devices = MakeDevices(*ParseDeviceSet(kDefaultDevices));
  std::lock_guard lock(lock_);
  devices_ = std::move(devices);
  script_.clear();
  default_ = DialogAnswer{};
  shown_.clear();
  transfers_ = TransferOptions{};
}

void Configuration::ForgetShown() {
  std::lock_guard lock(lock_);
  shown_.clear();
}

Devices Configuration::CurrentDevices() const {
  std::lock_guard lock(lock_);
  return devices_;
}

void Configuration::Script(const DialogAnswer& answer) {
  std::lock_guard lock(lock_);
  script_.push_back(answer);
}

void Configuration::SetDefaultAnswer(const DialogAnswer& answer) {
  std::lock_guard lock(lock_);
  default_ = answer;
}

DialogAnswer Configuration::ShowDialog(DialogRecord record, Holds::Ticket* held) {
  std::lock_guard lock(lock_);
  shown_.push_back(std::move(record));
  // The default answers once the script has run out and is not used up; a scripted answer serves
  // one dialog.
  DialogAnswer answer = default_;
  if (!script_.empty()) {
    answer = script_.front();
    script_.pop_front();
  }
  // Entered while lock_ is still held, so two dialogs shown at once get their places in the same
  // order as their records. held is written only for an answer that holds, and must not be null
  // then.
  if (answer.hold) *held = Holds::Instance().Enter();
  return answer;
}

std::vector<DialogRecord> Configuration::Shown() const {
  std::lock_guard lock(lock_);
  return shown_;
}

TransferOptions Configuration::Transfers() const {
  std::lock_guard lock(lock_);
  return transfers_;
}

void Configuration::SetTransfers(const TransferOptions& options) {
  std::lock_guard lock(lock_);
  transfers_ = options;
}

void Configuration::ClearTransferFaults() {
  std::lock_guard lock(lock_);
  // Empty text resets the fault fields and has no word to reject, so the result needs no check.
  ParseTransferFaults("", transfers_, nullptr);
}

}  // namespace testbed::wia
