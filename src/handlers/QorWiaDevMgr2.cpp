// The handlers of the WIA 2 device manager: devices enumerated, a device
// created by its id, and a device chosen by the user in WIA's own dialog
// over a window made for that one dialog.
#include <new>

#include "handlers/DialogHostWindows.h"
#include "handlers/HandlerCourse.h"
#include "handlers/HandlerGroups.h"

namespace dromel::QorWiaDevMgr2 {
namespace {

constexpr FailureLine kCreateDeviceFailed{"Create WIA device failed"};
constexpr FailureLine kEnumDeviceInfoFailed{"Failed to enumerate device info"};
constexpr FailureLine kSelectDeviceFailed{"Failed to select a device on the created window"};
// Used when memory runs out during the selection; a failure that WIA answers with an HRESULT gets
// the line above instead.
constexpr FailureLine kSelectDeviceOutOfResources{
    "Failed to select a device on the created window because of out of resource problem"};

// DialogHostWindow2 lives only during one selection: torn down on every way
// out, an exception's included.
class DialogWindow2 {
 public:
  DialogWindow2() { SetUpDialogHostWindow2(); }
  ~DialogWindow2() { TearDownDialogHostWindow2(); }
  DialogWindow2(const DialogWindow2&) = delete;
  DialogWindow2& operator=(const DialogWindow2&) = delete;
};

}  // namespace

COMMethodResult CreateDevice(IStream* object, ParamList params, ULONG) {
  // Before anything else, also for a call that then fails; no entry trace.
  WriteAlwaysOnLog(kLogInformation, "%s: begin to create WIA device", kTagTorveWia);
  const HandlerCall call("QorWiaDevMgr2::CreateDevice", object, params);
  // Inputs are read from 2 on. WIA 2's CreateDevice takes the flags first, so the device id is
  // input 3 here, where the WIA 1 handler reads it as input 2.
  const auto flags = static_cast<LONG>(call.Input<in_param<long>>(2));
  OLECHAR* const deviceId = call.Input<in_param<OLECHAR*>>(3);
  return call.ReturningInterface<IWiaDevMgr2, IWiaItem2>(
      rCOMMethods::QorWiaDevMgr2_CreateDevice, kCreateDeviceFailed,
      [&](IWiaDevMgr2* manager, IWiaItem2** root) { return manager->CreateDevice(flags, deviceId, root); });
}

// Unlike the WIA 1 handler, adds no log line of its own on success; kEnumDeviceInfoFailed supplies
// the words for a failure.
COMMethodResult EnumDeviceInfo(IStream* object, ParamList params, ULONG) {
  const HandlerCall call("QorWiaDevMgr2::EnumDeviceInfo", object, params);
  call.TraceEntry();
  const auto flags = static_cast<LONG>(call.Input<in_param<long>>(2));
  return call.ReturningInterface<IWiaDevMgr2, IEnumWIA_DEV_INFO>(
      rCOMMethods::QorWiaDevMgr2_EnumDeviceInfo, kEnumDeviceInfoFailed,
      [&](IWiaDevMgr2* manager, IEnumWIA_DEV_INFO** devices) { return manager->EnumDeviceInfo(flags, devices); });
}

COMMethodResult SelectDeviceDlg(IStream* object, ParamList params, ULONG) {
  const HandlerCall call("QorWiaDevMgr2::SelectDeviceDlg", object, params);
  call.TraceEntry();
  const auto deviceType = static_cast<LONG>(call.Input<in_param<long>>(2));
  const auto flags = static_cast<LONG>(call.Input<in_param<long>>(3));
  ComRef<IWiaDevMgr2> manager;
  // Comes before the window, so a manager that cannot be reached causes no window to be set up and
  // torn down.
  if (const HRESULT hr = call.Target(manager); FAILED(hr)) return {hr, {}};

  // Declared outside the try block, so it outlives root and is still there while a catch block
  // writes its lines. An exception from setting it up bypasses those catch blocks.
  const DialogWindow2 window;
  try {
    ComRef<IWiaItem2> root;
    // The nullptr declines the device id that WIA can return as well; only the root item is
    // wanted. The test below names S_FALSE separately because its value is 1, which FAILED does
    // not count as a failure.
    const HRESULT hr = manager->SelectDeviceDlg(DialogHostWindow2.load(), deviceType, flags, nullptr, root.out());
    // A cancelled dialog (S_FALSE) is a failure as well: the host gets no item.
    if (FAILED(hr) || hr == S_FALSE) {
      const std::string message = ComErrorText(hr);
      TRACE_ERROR("device selection failed", message);
      WriteFailureLine(kSelectDeviceFailed, message);
      // S_FALSE goes back unchanged and without reply bytes, so a cancelled dialog stays distinct
      // from an error.
      return {hr, {}};
    }
    // Has to run inside the try block: root holds the item only until the block ends, and an
    // allocation failing here is still caught below.
    return HandlerCall::Reply(rCOMMethods::QorWiaDevMgr2_SelectDeviceDlg, call.Hand(root.get()));
  } catch (const std::bad_alloc& e) {
    TRACE_ERROR("device selection out of resources", e.what());
    WriteFailureLine(kSelectDeviceOutOfResources, e.what());
    // Memory exhaustion becomes an ordinary failed result with no reply bytes, so this exception
    // does not leave the handler.
    return {RPC_E_OUT_OF_RESOURCES, {}};
  } catch (...) {
    TRACE_ERROR("device selection raised");
    // Passes on the same exception object; the window is torn down as it leaves this function.
    throw;
  }
}

// Three of the eight methods listed have handlers; the other five are entered as not carried out.
std::span<const HandlerEntry> Entries() {
  static constexpr HandlerEntry kEntries[] = {
      CarriedOut(rCOMMethods::QorWiaDevMgr2_CreateDevice, "QorWiaDevMgr2::CreateDevice", &CreateDevice),
      CarriedOut(rCOMMethods::QorWiaDevMgr2_EnumDeviceInfo, "QorWiaDevMgr2::EnumDeviceInfo", &EnumDeviceInfo),
      NotCarriedOutEntry(rCOMMethods::QorWiaDevMgr2_GetImageDlg, "QorWiaDevMgr2::GetImageDlg"),
      NotCarriedOutEntry(rCOMMethods::QorWiaDevMgr2_RegisterEventCallbackCLSID,
                         "QorWiaDevMgr2::RegisterEventCallbackCLSID"),
      NotCarriedOutEntry(rCOMMethods::QorWiaDevMgr2_RegisterEventCallbackInterface,
                         "QorWiaDevMgr2::RegisterEventCallbackInterface"),
      NotCarriedOutEntry(rCOMMethods::QorWiaDevMgr2_RegisterEventCallbackProgram,
                         "QorWiaDevMgr2::RegisterEventCallbackProgram"),
      CarriedOut(rCOMMethods::QorWiaDevMgr2_SelectDeviceDlg, "QorWiaDevMgr2::SelectDeviceDlg", &SelectDeviceDlg),
      NotCarriedOutEntry(rCOMMethods::QorWiaDevMgr2_SelectDeviceDlgID, "QorWiaDevMgr2::SelectDeviceDlgID"),
  };
  return kEntries;
}

}  // namespace dromel::QorWiaDevMgr2
