/*
 * Stands in for the device and item dialogs by taking scripted answers instead of opening windows.
 * SelectDevice and ChooseItems build the list a user would see, pass through Show for the answer,
 * let Refusal sort out the answers that choose nothing, and then check the chosen indexes against
 * the list. `chosen` is written only when the result is S_OK.
 */
#include "Dialogs.h"

#include <thread>

#include "Configuration.h"

namespace testbed::wia {
namespace {

// Shown from the calling thread, as WIA's dialogs run on the caller's.
DialogAnswer Show(const char* method, HWND owner, LONG deviceType, LONG flags, LONG intent) {
  DialogRecord record;
  record.method = method;
  record.owner = owner;
  record.deviceType = deviceType;
  record.flags = flags;
  record.intent = intent;
  record.thread = std::this_thread::get_id();
#ifdef _WIN32
  const bool modal = owner && IsWindow(owner);
  if (modal) EnableWindow(owner, FALSE);
#endif
  Holds::Ticket held;
  DialogAnswer answer = Configuration::Instance().ShowDialog(std::move(record), &held);
  // Without a ticket the answer applies at once. With one, the dialog stays open until the hold
  // ends; a hold that is released or expires keeps the scripted answer, and only a vanished owner
  // turns it into a cancel.
  if (held) {
    // A dialog goes with its owner window.
    const bool owned = owner && IsWindow(owner);
    const auto ownerGone = [owner, owned] { return owned && !IsWindow(owner); };
    if (Holds::Instance().Wait(held, ownerGone) == Holds::End::Gone) answer.action = DialogAnswer::Action::Cancel;
  }
#ifdef _WIN32
  // Checked again because the owner may have been destroyed during the hold.
  if (modal && IsWindow(owner)) EnableWindow(owner, TRUE);
#endif
  return answer;
}

// S_OK means that something was chosen. Callers compare with S_OK because a cancel is S_FALSE,
// which FAILED would let through.
HRESULT Refusal(const DialogAnswer& answer) {
  switch (answer.action) {
    case DialogAnswer::Action::Cancel: return S_FALSE;
    case DialogAnswer::Action::NoDevice: return WIA_S_NO_DEVICE_AVAILABLE;
    case DialogAnswer::Action::Fail: return answer.hr;
    case DialogAnswer::Action::Choose: break;
  }
  return S_OK;
}

}  // namespace

HRESULT SelectDevice(const char* method, HWND owner, LONG deviceType, LONG flags,
                     std::shared_ptr<const DeviceModel>* chosen) {
  std::vector<std::shared_ptr<const DeviceModel>> listed;
  for (const auto& device : *Configuration::Instance().CurrentDevices())
    if (deviceType == StiDeviceTypeDefault || device->StiType() == deviceType) listed.push_back(device);
  if (listed.empty()) return WIA_S_NO_DEVICE_AVAILABLE;
  if (listed.size() == 1 && !(flags & WIA_SELECT_DEVICE_NODEFAULT)) {
    *chosen = listed.front();
    return S_OK;
  }
  const DialogAnswer answer = Show(method, owner, deviceType, flags, 0);
  if (HRESULT hr = Refusal(answer); hr != S_OK) return hr;
  // The index counts within the filtered list: if only devices 0 and 2 match the type, answer 1
  // picks device 2.
  if (answer.first < 0 || static_cast<std::size_t>(answer.first) >= listed.size()) return E_INVALIDARG;
  *chosen = listed[static_cast<std::size_t>(answer.first)];
  return S_OK;
}

HRESULT ChooseItems(const char* method, HWND owner, LONG flags, LONG intent, const DeviceTree& tree,
                    std::vector<ItemNode*>* chosen) {
  const std::vector<ItemNode*> listed = TransferableItems(*tree.root);
  const DialogAnswer answer = Show(method, owner, tree.device->StiType(), flags, intent);
  if (HRESULT hr = Refusal(answer); hr != S_OK) return hr;
  if (answer.first < 0 || answer.last < answer.first || static_cast<std::size_t>(answer.last) >= listed.size())
    return E_INVALIDARG;
  // With the single-image flag a scripted range 1 to 3 gives item 1 alone, though 3 must still be
  // within the list.
  const int last = (flags & WIA_DEVICE_DIALOG_SINGLE_IMAGE) ? answer.first : answer.last;
  chosen->assign(listed.begin() + answer.first, listed.begin() + last + 1);
  return S_OK;
}

}  // namespace testbed::wia
