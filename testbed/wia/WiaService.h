// The testbed's WIA service: the two device managers, reached through COM
// activation as the real service is (CLSID_WiaDevMgr and CLSID_WiaDevMgr2,
// local server), the virtual devices they offer (DeviceSet.h), their item
// trees and property storages, the scripted dialogs, with counters of the
// objects alive, the calls made and their arguments, injected faults, and
// the transfers (transfer/WiaTransfer.h) with their options and their log.
//
// Every object hands each apartment the object itself (on Windows through
// an IMarshal that delegates to the free-threaded marshaler for an
// in-process context), so all objects are safe to call from any thread.
// All functions here are thread-safe.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "WiaTransfer.h"
#include "win32.h"

namespace testbed::wia {

// The kinds of objects the service hands out, each with its live counter.
// Device and Device2 are root items; HeldCallback counts the references to
// callers' objects a transfer holds: their callbacks and the streams those
// handed out (until a late release happens, in that mode).
enum class ObjectKind {
  DeviceManager,
  DeviceManager2,
  DeviceInfoEnumerator,
  DeviceInfoStorage,
  Device,
  Device2,
  Item,
  Item2,
  ItemEnumerator,
  Item2Enumerator,
  FormatEnumerator,
  PropertyEnumerator,
  HeldCallback,
};
inline constexpr int kObjectKinds = 13;

// The faults and modes of the transfers, and what each page delivered.
using TransferOptions = transfer::TransferOptions;
using TransferRecord = transfer::TransferRecord;
using TransferKind = transfer::TransferKind;

// A fault that stays until cleared.
inline constexpr int kEveryCall = -1;
// The longest a held call or dialog waits for the test to let it go.
inline constexpr std::chrono::seconds kHoldBound{30};

// What a method was last called with; each method fills what it takes.
struct CallArguments {
  LONG flags = 0;
  LONG intent = 0;
  LONG deviceType = 0;
  HWND owner = nullptr;
  ULONG count = 0;               // celt, cpspec, or a buffer size
  ULONG section = 0;             // a banded transfer's ulSection
  std::vector<PROPID> propids;   // the properties named by id
  std::basic_string<OLECHAR> text;  // a device id or item name
  GUID guid{};                   // a format or category
};

// What the next scripted dialog does.
struct DialogAnswer {
  enum class Action { Choose, Cancel, NoDevice, Fail };
  Action action = Action::Choose;
  // Choose: the device at `first` among those the dialog lists (of the
  // type asked for), or the items first..last of the item dialog.
  int first = 0;
  int last = 0;
  HRESULT hr = E_FAIL;  // Fail
  // Stays open (on Windows with its owner disabled) until the test lets it
  // go with Service::ReleaseHeld, then acts as above; one whose owner
  // window is destroyed meanwhile closes as cancelled.
  bool hold = false;
};

// A dialog as it was shown.
struct DialogRecord {
  std::string method;  // "IWiaDevMgr::SelectDeviceDlg", "IWiaItem::DeviceDlg", ...
  HWND owner = nullptr;
  LONG deviceType = 0;
  LONG flags = 0;
  LONG intent = 0;
  std::thread::id thread;
};

class Service {
 public:
  // Registers the class objects of both managers for local-server
  // activation (REGCLS_MULTIPLEUSE) from a thread of the service's own that
  // keeps its multithreaded apartment until Stop, so that the registration
  // outlives the caller's apartment. S_FALSE when already running; a failed
  // registration's HRESULT otherwise, with nothing left registered. On
  // Windows the classes are registered for the whole session, so Start
  // waits while another process runs the service (SessionHost.h).
  static HRESULT Start();
  // Revokes both registrations, lets every held call go, clears the
  // holds, the faults, value-type overrides,
  // call counts and arguments, the dialog script and records, the transfer
  // options and log, and goes back to the default configuration. The
  // objects handed out live on until their last release.
  static void Stop();
  static bool Running();

  // The settings (README.md): lines "devices=flatbed,feeder:5,camera",
  // "dialogs=choose:1 cancel", "dialog-default=choose:0",
  // "transfer-folder=/tmp/scans", "transfer-faults=fail-callback:3 end-early".
  // Replaces the device set, the dialog script and the transfer options
  // (those not named at their defaults); devices already created keep their
  // trees. False with the reason in `error` (nothing changed) for bad text.
  static bool Configure(std::string_view settings, std::string* error = nullptr);
  // Only the device set ("flatbed", "feeder:5", "camera", comma-separated;
  // "none" or empty for none).
  static bool SetDevices(std::string_view description, std::string* error = nullptr);
  // The settings file QOR_WIA_SETTINGS names, if it names one; the
  // in-process server reads it once, when first asked for a class object.
  static bool ConfigureFromEnvironment(std::string* error = nullptr);
  // The default: "flatbed,feeder:5,camera", every dialog choosing the first.
  static void ResetConfiguration();

  // Dialogs: each answer queued is used by one dialog, in order; with none
  // left, the default answer. Records of the dialogs shown, oldest first.
  static void ScriptDialog(const DialogAnswer& answer);
  static void SetDefaultDialogAnswer(const DialogAnswer& answer);
  static std::vector<DialogRecord> DialogsShown();

  // Objects of one kind, or of all kinds, alive now (created and not yet
  // released for the last time), whoever created them in this module.
  static long LiveObjects(ObjectKind kind);
  static long LiveObjects();

  // The next `times` creations of the class (kEveryCall: all, until
  // cleared) answer hr and create nothing.
  static void FailCreation(REFCLSID clsid, HRESULT hr, int times = kEveryCall);
  // The next `times` calls of the method, named "IWiaDevMgr::EnumDeviceInfo"
  // (interface and method; every method of every object), answer hr without
  // doing anything else. Any HRESULT may be injected, S_FALSE included.
  static void FailMethod(std::string_view method, HRESULT hr, int times = kEveryCall);
  // The next `times` calls of the method wait inside WIA, where a fault
  // would be answered, until the test lets them go (0 disarms).
  static void HoldMethod(std::string_view method, int times = 1);
  // Calls and dialogs held now; waiting until `count` are, false on timeout.
  static std::size_t Held();
  static bool WaitUntilHeld(std::size_t count, std::chrono::milliseconds bound);
  // Lets the oldest `count` held calls and dialogs go (kEveryCall: all).
  static void ReleaseHeld(int count = kEveryCall);
  // Holds that ended because nobody let them go within kHoldBound.
  static long ExpiredHolds();
  // Also clears the transfer faults (TransferOptions: failCallback,
  // failWith, endEarly, noFileName, unopenableFile); the modes stay.
  static void ClearFaults();
  // The value of property `id` that "IWiaPropertyStorage::ReadMultiple"
  // returns, or the type "IEnumSTATPROPSTG::Next" reports for it, comes as
  // `vt` (converted where the types allow, else zero of that type) until
  // cleared. VT_ILLEGAL removes the override.
  static void OverrideValueType(std::string_view method, PROPID id, VARTYPE vt);

  // The options every transfer from now on runs with, faults and modes; a
  // transfer already running keeps those it started with.
  static void SetTransferOptions(const TransferOptions& options);
  static TransferOptions CurrentTransferOptions();
  // Back to the defaults (no faults, the system temporary folder, ...).
  static void ClearTransferOptions();
  // One record per page each transfer started, oldest first: the bytes
  // delivered, their checksum (transfer::ImageChecksum of the page when
  // whole) and the transfer's result.
  static std::vector<TransferRecord> TransferLog();
  static void ClearTransferLog();
  // Forgets what the service recorded (calls and their arguments, dialogs
  // shown, the transfer log) while it keeps running, its devices, faults,
  // scripts and live objects as they are: a long run in one process stays
  // flat without stopping the service.
  static void ClearRecords();
  // Makes the late releases of the lateRelease mode happen now; false if
  // they took longer than the timeout.
  static bool FlushLateReleases(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Creation requests of the class and calls of the method so far, the
  // failed ones included.
  static long Creations(REFCLSID clsid);
  static long Calls(std::string_view method);
  // The arguments of the method's last call; none before its first.
  static std::optional<CallArguments> LastCall(std::string_view method);

  // The class object of either manager, as the in-process server's
  // DllGetClassObject answers it; CLASS_E_CLASSNOTAVAILABLE for another.
  static HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** object);
};

}  // namespace testbed::wia
