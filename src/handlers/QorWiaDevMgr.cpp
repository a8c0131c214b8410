// The handlers of the WIA 1 device manager: devices enumerated, a device
// created by its id, and a device chosen by the user in WIA's own dialog
// over the session's window.
#include "handlers/DialogHostWindows.h"
#include "handlers/HandlerCourse.h"
#include "handlers/HandlerGroups.h"

namespace dromel::QorWiaDevMgr {
namespace {

constexpr FailureLine kCreateDeviceFailed{"failed to create WIA device", FailureLine::kWithError};
constexpr FailureLine kEnumDeviceInfoFailed{"Failed to enumerate device info", FailureLine::kWithError};
constexpr FailureLine kSelectDeviceFailed{"Failed to select a device on the created window"};

}  // namespace

COMMethodResult CreateDevice(IStream* object, ParamList params, ULONG tag) {
  const HandlerCall call("QorWiaDevMgr::CreateDevice", object, params);
  call.TraceEntry(tag);
  OLECHAR* const deviceId = call.Input<in_param<OLECHAR*>>(2);
  return call.ReturningInterface<IWiaDevMgr, IWiaItem>(
      rCOMMethods::QorWiaDevMgr_CreateDevice, kCreateDeviceFailed,
      [&](IWiaDevMgr* manager, IWiaItem** root) { return manager->CreateDevice(deviceId, root); });
}

COMMethodResult EnumDeviceInfo(IStream* object, ParamList params, ULONG) {
  const HandlerCall call("QorWiaDevMgr::EnumDeviceInfo", object, params);
  call.TraceEntry();
  const auto flags = static_cast<LONG>(call.Input<in_param<long>>(2));
  COMMethodResult result = call.ReturningInterface<IWiaDevMgr, IEnumWIA_DEV_INFO>(
      rCOMMethods::QorWiaDevMgr_EnumDeviceInfo, kEnumDeviceInfoFailed,
      [&](IWiaDevMgr* manager, IEnumWIA_DEV_INFO** devices) { return manager->EnumDeviceInfo(flags, devices); });
  // Bytes mean the enumeration succeeded; logged on every success, also
  // when no device is attached.
  if (!result.reply.empty()) WriteAlwaysOnLog(kLogInformation, "%s: Successfully enumerated device info", kTagTorveWia);
  return result;
}

COMMethodResult SelectDeviceDlg(IStream* object, ParamList params, ULONG) {
  const HandlerCall call("QorWiaDevMgr::SelectDeviceDlg", object, params);
  call.TraceEntry();
  const auto deviceType = static_cast<LONG>(call.Input<in_param<long>>(2));
  const auto flags = static_cast<LONG>(call.Input<in_param<long>>(3));
  ComRef<IWiaDevMgr> manager;
  if (const HRESULT hr = call.Target(manager); FAILED(hr)) return {hr, {}};

  // A window that cannot be made leaves the dialog without an owner.
  CreateInvisibleWindowWIA1();
  ComRef<IWiaItem> root;
  const HRESULT hr = manager->SelectDeviceDlg(DialogHostWindow.load(), deviceType, flags, nullptr, root.out());
  // A cancelled dialog (S_FALSE) is a failure as well: the host gets no item.
  if (FAILED(hr) || hr == S_FALSE) {
    const std::string message = ComErrorText(hr);
    TRACE_ERROR("device selection failed", message);
    WriteFailureLine(kSelectDeviceFailed, message);
    TRACE_ERROR("device selection failed", static_cast<std::int32_t>(hr));
    WriteFailureLine(kSelectDeviceFailed, HResultText(hr));
    DestroyDialogHostWindow();
    return {hr, {}};
  }
  COMMethodResult result = HandlerCall::Reply(rCOMMethods::QorWiaDevMgr_SelectDeviceDlg, call.Hand(root.get()));
  // Kept, hidden, for the next dialog.
  HideDialogHostWindow();
  return result;
}

std::span<const HandlerEntry> Entries() {
  static constexpr HandlerEntry kEntries[] = {
      NotCarriedOutEntry(rCOMMethods::QorWiaDevMgr_AddDeviceDlg, "QorWiaDevMgr::AddDeviceDlg"),
      CarriedOut(rCOMMethods::QorWiaDevMgr_CreateDevice, "QorWiaDevMgr::CreateDevice", &CreateDevice),
      CarriedOut(rCOMMethods::QorWiaDevMgr_EnumDeviceInfo, "QorWiaDevMgr::EnumDeviceInfo", &EnumDeviceInfo),
      NotCarriedOutEntry(rCOMMethods::QorWiaDevMgr_GetImageDlg, "QorWiaDevMgr::GetImageDlg"),
      NotCarriedOutEntry(rCOMMethods::QorWiaDevMgr_RegisterEventCallbackCLSID,
                         "QorWiaDevMgr::RegisterEventCallbackCLSID"),
      NotCarriedOutEntry(rCOMMethods::QorWiaDevMgr_RegisterEventCallbackInterface,
                         "QorWiaDevMgr::RegisterEventCallbackInterface"),
      NotCarriedOutEntry(rCOMMethods::QorWiaDevMgr_RegisterEventCallbackProgram,
                         "QorWiaDevMgr::RegisterEventCallbackProgram"),
      CarriedOut(rCOMMethods::QorWiaDevMgr_SelectDeviceDlg, "QorWiaDevMgr::SelectDeviceDlg", &SelectDeviceDlg),
      NotCarriedOutEntry(rCOMMethods::QorWiaDevMgr_SelectDeviceDlgID, "QorWiaDevMgr::SelectDeviceDlgID"),
  };
  return kEntries;
}

}  // namespace dromel::QorWiaDevMgr
