// The dialogs of a scripted user: each one records what it was shown with
// and acts on the next scripted answer (Service::ScriptDialog), opening no
// window. In the Windows build a dialog does to its owner what a modal
// dialog does: disables it with EnableWindow while open and enables it
// again on close, both from the dialog's thread, so an owner whose thread
// serves no messages hangs there as it would on Windows.
#pragma once

#include <memory>
#include <vector>

#include "Device.h"

namespace testbed::wia {

// A device selection dialog: the devices of the type asked for
// (StiDeviceTypeDefault: all); none answers WIA_S_NO_DEVICE_AVAILABLE
// without a dialog, and exactly one without WIA_SELECT_DEVICE_NODEFAULT is
// chosen without one, as the SDK documents. S_OK with `chosen`, S_FALSE
// (cancelled), WIA_S_NO_DEVICE_AVAILABLE, the scripted failure, or
// E_INVALIDARG for a choice beyond the list.
HRESULT SelectDevice(const char* method, HWND owner, LONG deviceType, LONG flags,
                     std::shared_ptr<const DeviceModel>* chosen);

// The item dialog of a device: lists its transferable items and answers
// those chosen (one at most with WIA_DEVICE_DIALOG_SINGLE_IMAGE); the other
// answers as SelectDevice's.
HRESULT ChooseItems(const char* method, HWND owner, LONG flags, LONG intent, const DeviceTree& tree,
                    std::vector<ItemNode*>* chosen);

}  // namespace testbed::wia
