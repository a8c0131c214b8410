// The handlers of the WIA 1 items and root items: the item tree walked, the
// item's type, and the items the user chooses in WIA's item dialog over the
// session's window.
#include <vector>

#include "handlers/DialogHostWindows.h"
#include "handlers/HandlerCourse.h"
#include "handlers/HandlerGroups.h"
#include "handlers/QueryInterfaceCourse.h"

namespace dromel::QorWiaItem {
namespace {

constexpr FailureLine kEnumChildItemsFailed{"Failed to enumerate child items of WIA device", FailureLine::kErrorIs,
                                            FailureLine::kApplicationMisbehaves};
constexpr FailureLine kDeviceDlgFailed{"Failed to select a device on the created window", FailureLine::kErrorIs,
                                       FailureLine::kScanningFails, kTagWia};
constexpr QueryInterfaceForm kQueryInterface{rCOMMethods::QorWiaItem_QueryInterface, nullptr, false,
                                             QueryInterfaceForm::kNotCaught};

// The item dialog's owner lives from just before the dialog until its
// items are handed out, on every way out.
class DialogWindow {
 public:
  DialogWindow() { CreateInvisibleWindowWIA1(); }
  ~DialogWindow() { DestroyDialogHostWindow(); }
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;
};

// The dialog's items: each given back once the host has its stream, and
// the array freed, whatever the outcome.
class ChosenItems {
 public:
  ChosenItems() = default;
  ChosenItems(const ChosenItems&) = delete;
  ChosenItems& operator=(const ChosenItems&) = delete;
  ~ChosenItems() {
    if (!items_) return;
    for (LONG i = 0; i < count_; ++i)
      if (items_[i]) items_[i]->Release();
    CoTaskMemFree(items_);
  }
  LONG* count() { return &count_; }
  IWiaItem*** items() { return &items_; }
  LONG Count() const { return items_ ? count_ : 0; }
  IWiaItem* operator[](LONG i) const { return items_[i]; }

 private:
  LONG count_ = 0;
  IWiaItem** items_ = nullptr;
};

}  // namespace

COMMethodResult DeviceDlg(IStream* object, ParamList params, ULONG) {
  const HandlerCall call("QorWiaItem::DeviceDlg", object, params);
  call.TraceEntry();
  const auto flags = static_cast<LONG>(call.Input<in_param<long>>(2));
  const auto intent = static_cast<LONG>(call.Input<in_param<long>>(3));
  ComRef<IWiaItem> item;
  if (const HRESULT hr = call.Target(item); FAILED(hr)) return {hr, {}};

  ChosenItems chosen;
  const DialogWindow window;
  // A window that cannot be made leaves the dialog without an owner.
  const HRESULT hr = item->DeviceDlg(DialogHostWindow.load(), flags, intent, chosen.count(), chosen.items());
  if (hr != S_OK || chosen.Count() <= 0) {
    if (FAILED(hr)) {
      const std::string text = ComErrorText(hr);
      TRACE_ERROR("item dialog failed", static_cast<std::int32_t>(hr), text);
      WriteFailureLine(kDeviceDlgFailed, text);
    } else {
      TRACE_INFO("item dialog chose nothing", static_cast<std::int32_t>(hr));
    }
    return {hr, {}};
  }
  const LONG count = chosen.Count();
  TRACE_INFO("items chosen", count);
  // The host is sent only the last id and counts back from it to the others,
  // so all of them are registered as one run of ids.
  std::vector<IStream*> streams(static_cast<std::size_t>(count), nullptr);
  HRESULT marshalled = S_OK;  // only the last item's answer is reported
  for (LONG i = 0; i < count; ++i) marshalled = MarshalInterfaceToStream(IID_IWiaItem, &streams[i], chosen[i]);
  const LONG last = RegisterCOMObjects(streams) + count - 1;
  TRACE_INFO("last item registered", last, static_cast<std::int32_t>(marshalled));
  return {marshalled, PackParams(in_param<rCOMMethods>(rCOMMethods::QorWiaItem_DeviceDlg), in_param<long>(count),
                                 in_param<int>(static_cast<int>(last)))
                          .bytes};
}

COMMethodResult EnumChildItems(IStream* object, ParamList params, ULONG) {
  const HandlerCall call("QorWiaItem::EnumChildItems", object, params);
  call.TraceEntry();
  return call.ReturningInterface<IWiaItem, IEnumWiaItem>(
      rCOMMethods::QorWiaItem_EnumChildItems, kEnumChildItemsFailed,
      [](IWiaItem* item, IEnumWiaItem** children) { return item->EnumChildItems(children); });
}

// Replies the type alone, without the method.
COMMethodResult GetItemType(IStream* object, ParamList params, ULONG) {
  const HandlerCall call("QorWiaItem::GetItemType", object, params);
  call.TraceEntry();
  ComRef<IWiaItem> item;
  if (const HRESULT hr = call.Target(item); FAILED(hr)) return {hr, {}};
  LONG type = 0;
  const HRESULT hr = item->GetItemType(&type);
  if (FAILED(hr)) {
    TRACE_ERROR("item type not read", static_cast<std::int32_t>(hr));
    return {hr, {}};
  }
  TRACE_INFO("item type", type);
  return {hr, PackParams(in_param<long>(type)).bytes};
}

// Replies the root's id alone, without the method, and S_OK whatever its
// marshalling answered.
COMMethodResult GetRootItem(IStream* object, ParamList params, ULONG) {
  const HandlerCall call("QorWiaItem::GetRootItem", object, params);
  call.TraceEntry();
  ComRef<IWiaItem> item;
  if (const HRESULT hr = call.Target(item); FAILED(hr)) return {hr, {}};
  ComRef<IWiaItem> root;
  const HRESULT hr = item->GetRootItem(root.out());
  if (FAILED(hr)) return call.Failed(hr, nullptr);
  return {S_OK, PackParams(in_param<int>(call.Hand(root.get()).objectId)).bytes};
}

COMMethodResult QueryInterface(IStream* object, ParamList params, ULONG) {
  return QueryInterfaceCall<IWiaItem>(HandlerCall("QorWiaItem::QueryInterface", object, params), kQueryInterface);
}

std::span<const HandlerEntry> Entries() {
  static constexpr HandlerEntry kEntries[] = {
      NotCarriedOutEntry(rCOMMethods::QorWiaItem_AnalyzeItem, "QorWiaItem::AnalyzeItem"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem_CreateChildItem, "QorWiaItem::CreateChildItem"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem_DeleteItem, "QorWiaItem::DeleteItem"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem_DeviceCommand, "QorWiaItem::DeviceCommand"),
      CarriedOut(rCOMMethods::QorWiaItem_DeviceDlg, "QorWiaItem::DeviceDlg", &DeviceDlg),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem_Diagnostic, "QorWiaItem::Diagnostic"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem_DumpDrvItemData, "QorWiaItem::DumpDrvItemData"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem_DumpItemData, "QorWiaItem::DumpItemData"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem_DumpTreeItemData, "QorWiaItem::DumpTreeItemData"),
      CarriedOut(rCOMMethods::QorWiaItem_EnumChildItems, "QorWiaItem::EnumChildItems", &EnumChildItems),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem_EnumDeviceCapabilities, "QorWiaItem::EnumDeviceCapabilities"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem_EnumRegisterEventInfo, "QorWiaItem::EnumRegisterEventInfo"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem_FindItemByName, "QorWiaItem::FindItemByName"),
      CarriedOut(rCOMMethods::QorWiaItem_GetItemType, "QorWiaItem::GetItemType", &GetItemType),
      CarriedOut(rCOMMethods::QorWiaItem_GetRootItem, "QorWiaItem::GetRootItem", &GetRootItem),
      CarriedOut(rCOMMethods::QorWiaItem_QueryInterface, "QorWiaItem::QueryInterface", &QueryInterface),
  };
  return kEntries;
}

}  // namespace dromel::QorWiaItem
