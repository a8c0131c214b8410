// What the service is set to: the device set, the dialog script, the
// records of the dialogs shown and the options of the transfers. One per module, never destroyed, like the
// instrumentation; the settings text (README.md) is parsed here.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Device.h"
#include "Holds.h"
#include "WiaService.h"
#include "WiaTransfer.h"

namespace testbed::wia {

using Devices = std::shared_ptr<const std::vector<std::shared_ptr<const DeviceModel>>>;

struct Settings {
  std::vector<DeviceSpec> devices;
  std::vector<DialogAnswer> dialogs;
  DialogAnswer dialogDefault;
  // The folder and the faults; the other fields at their defaults.
  TransferOptions transfers;
};

// The settings text, or nullopt with the reason (naming the line) in `error`.
std::optional<Settings> ParseSettings(std::string_view text, std::string* error);
// One dialog answer: "choose:2", "choose:0-2" (items 0 to 2), "cancel",
// "nodevice", "fail:0x80070005".
std::optional<DialogAnswer> ParseDialogAnswer(std::string_view text, std::string* error);
// The transfer faults, space-separated: "fail-callback:3", "fail-with:0x80004005",
// "end-early", "no-file-name", "unopenable-file"; "none" or nothing for none.
bool ParseTransferFaults(std::string_view text, TransferOptions& options, std::string* error);

class Configuration {
 public:
  static Configuration& Instance();

  void Apply(const Settings& settings);
  void SetDevices(const std::vector<DeviceSpec>& devices);
  void Reset();
  Devices CurrentDevices() const;

  void Script(const DialogAnswer& answer);
  void SetDefaultAnswer(const DialogAnswer& answer);
  // Records the dialog and gives the answer it is to act on; an answer that
  // holds the dialog comes with its place among the held, taken in the
  // order the dialogs were shown.
  DialogAnswer ShowDialog(DialogRecord record, Holds::Ticket* held);
  std::vector<DialogRecord> Shown() const;
  void ForgetShown();

  // The options each transfer starts with.
  TransferOptions Transfers() const;
  void SetTransfers(const TransferOptions& options);
  // Back to no faults; the modes and the folder stay.
  void ClearTransferFaults();

 private:
  Configuration();

  mutable std::mutex lock_;
  Devices devices_;
  std::deque<DialogAnswer> script_;
  DialogAnswer default_;
  std::vector<DialogRecord> shown_;
  TransferOptions transfers_;
};

// The device set when nothing else was chosen.
inline constexpr std::string_view kDefaultDevices = "flatbed,feeder:5,camera";

}  // namespace testbed::wia
