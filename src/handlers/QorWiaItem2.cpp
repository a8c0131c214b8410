// The handlers of the WIA 2 items and root items: the item tree walked,
// with or without a category, and the item's category and type.
#include "handlers/HandlerCourse.h"
#include "handlers/HandlerGroups.h"
#include "handlers/QueryInterfaceCourse.h"

namespace dromel::QorWiaItem2 {
namespace {

// These lines are handed to call.Failed or ReturningInterface together with the failing HRESULT,
// so each handler keeps its own wording while the reply is built in one place.
constexpr FailureLine kEnumChildItemsFailed{"Failed to enumerate child items of WIA device", FailureLine::kErrorIs,
                                            FailureLine::kApplicationMisbehaves};
constexpr FailureLine kGetItemCategoryFailed{"Failed to retrieve catalog GUID of WIA device", FailureLine::kErrorIs,
                                             FailureLine::kApplicationMisbehaves};
constexpr FailureLine kGetItemTypeFailed{"Failed to retrieve the type of a WIA device", FailureLine::kErrorIs,
                                         FailureLine::kApplicationMisbehaves};
// The handler at the end of the group has no logic of its own; what is particular to this
// interface is held in this constant.
constexpr QueryInterfaceForm kQueryInterface{rCOMMethods::QorWiaItem2_QueryInterface, "each item", false,
                                             QueryInterfaceForm::kNotCaught};

}  // namespace

// The flag is read before the item is called, the category only inside the lambda. The lambda
// borrows call and filtered by reference, so it must have run by the time this function returns.
COMMethodResult EnumChildItems(IStream* object, ParamList params, ULONG) {
  const HandlerCall call("QorWiaItem2::EnumChildItems", object, params);
  call.TraceEntry();
  // Any value but 0 counts as filtered: with 0 WIA gets a null category and lists all children,
  // with 1 element 3 is read and its address passed.
  const int filtered = call.Input<in_param<int>>(2);
  return call.ReturningInterface<IWiaItem2, IEnumWiaItem2>(
      rCOMMethods::QorWiaItem2_EnumChildItems, kEnumChildItemsFailed, [&](IWiaItem2* item, IEnumWiaItem2** children) {
        // Without the flag the list may end before a category.
        if (filtered == 0) return item->EnumChildItems(nullptr, children);
        // A local copy, because WIA takes the category by address; it lives until the enumeration
        // call has returned.
        GUID category = call.Input<in_param<_GUID>>(3);
        return item->EnumChildItems(&category, children);
      });
}

// The item is resolved first, then asked, and a reply is packed only on success. An item that
// cannot be resolved gives its HRESULT with no bytes and no failure line from here.
COMMethodResult GetItemCategory(IStream* object, ParamList params, ULONG) {
  const HandlerCall call("QorWiaItem2::GetItemCategory", object, params);
  call.TraceEntry();
  ComRef<IWiaItem2> item;
  if (const HRESULT hr = call.Target(item); FAILED(hr)) return {hr, {}};
  GUID category{};
  const HRESULT hr = item->GetItemCategory(&category);
  if (FAILED(hr)) return call.Failed(hr, &kGetItemCategoryFailed);
  TRACE_INFO("item category", GuidString(category));
  // The reply is the method followed by the GUID, and hr goes back as WIA gave it, so a success
  // code other than S_OK is kept.
  return {hr, PackParams(in_param<rCOMMethods>(rCOMMethods::QorWiaItem2_GetItemCategory), in_param<_GUID>(category))
                  .bytes};
}

// Runs the same course as GetItemCategory, with a LONG in place of the GUID.
COMMethodResult GetItemType(IStream* object, ParamList params, ULONG) {
  const HandlerCall call("QorWiaItem2::GetItemType", object, params);
  call.TraceEntry();
  ComRef<IWiaItem2> item;
  if (const HRESULT hr = call.Target(item); FAILED(hr)) return {hr, {}};
  // WIA item types are combinations of bit flags, so the value is passed on whole and not compared
  // with single types.
  LONG type = 0;
  const HRESULT hr = item->GetItemType(&type);
  if (FAILED(hr)) return call.Failed(hr, &kGetItemTypeFailed);
  return {hr, PackParams(in_param<rCOMMethods>(rCOMMethods::QorWiaItem2_GetItemType), in_param<long>(type)).bytes};
}

// The HandlerCall is a temporary that lives until QueryInterfaceCall has returned, so nothing may
// keep a reference to it beyond that.
COMMethodResult QueryInterface(IStream* object, ParamList params, ULONG) {
  return QueryInterfaceCall<IWiaItem2>(HandlerCall("QorWiaItem2::QueryInterface", object, params), kQueryInterface);
}

// The span points into the array, which therefore has to be static: a local one would be gone on
// return. Methods without a handler are still listed, by method and name; giving one a handler
// means changing its entry to CarriedOut with the function's address.
std::span<const HandlerEntry> Entries() {
  static constexpr HandlerEntry kEntries[] = {
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_CheckExtension, "QorWiaItem2::CheckExtension"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_CreateChildItem, "QorWiaItem2::CreateChildItem"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_DeleteItem, "QorWiaItem2::DeleteItem"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_DeviceCommand, "QorWiaItem2::DeviceCommand"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_DeviceDlg, "QorWiaItem2::DeviceDlg"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_Diagnostic, "QorWiaItem2::Diagnostic"),
      CarriedOut(rCOMMethods::QorWiaItem2_EnumChildItems, "QorWiaItem2::EnumChildItems", &EnumChildItems),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_EnumDeviceCapabilities, "QorWiaItem2::EnumDeviceCapabilities"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_EnumRegisterEventInfo, "QorWiaItem2::EnumRegisterEventInfo"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_FindItemByName, "QorWiaItem2::FindItemByName"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_GetExtension, "QorWiaItem2::GetExtension"),
      CarriedOut(rCOMMethods::QorWiaItem2_GetItemCategory, "QorWiaItem2::GetItemCategory", &GetItemCategory),
      CarriedOut(rCOMMethods::QorWiaItem2_GetItemType, "QorWiaItem2::GetItemType", &GetItemType),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_GetParentItem, "QorWiaItem2::GetParentItem"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_GetPreviewComponent, "QorWiaItem2::GetPreviewComponent"),
      NotCarriedOutEntry(rCOMMethods::QorWiaItem2_GetRootItem, "QorWiaItem2::GetRootItem"),
      CarriedOut(rCOMMethods::QorWiaItem2_QueryInterface, "QorWiaItem2::QueryInterface", &QueryInterface),
  };
  return kEntries;
}

}  // namespace dromel::QorWiaItem2
