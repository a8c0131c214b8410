// The handler groups, one per WIA interface, each in a file of its own
// named after it; the method table is made of their entries.
#pragma once

#include <span>

#include "remoting/COMMethodTable.h"

namespace dromel {

using HandlerFunction = COMMethodResult (*)(IStream* object, ParamList params, ULONG tag);

// One table entry of a group.
struct HandlerEntry {
  enum Kind {
    kCarriedOut,    // `function` answers the call
    kNotCarriedOut, // the unimplemented form: E_FAIL, nothing read or called
  };
  rCOMMethods method;
  const char* logName;
  Kind kind;
  HandlerFunction function = nullptr;
};

constexpr HandlerEntry CarriedOut(rCOMMethods method, const char* logName, HandlerFunction function) {
  return {method, logName, HandlerEntry::kCarriedOut, function};
}
constexpr HandlerEntry NotCarriedOutEntry(rCOMMethods method, const char* logName) {
  return {method, logName, HandlerEntry::kNotCarriedOut};
}

// Every group's entries, in the order of the groups' first method values.
std::span<const std::span<const HandlerEntry>> HandlerGroups();

namespace QorWiaDevMgr {
std::span<const HandlerEntry> Entries();
COMMethodResult CreateDevice(IStream* object, ParamList params, ULONG tag);
COMMethodResult EnumDeviceInfo(IStream* object, ParamList params, ULONG tag);
COMMethodResult SelectDeviceDlg(IStream* object, ParamList params, ULONG tag);
}  // namespace QorWiaDevMgr
namespace QorWiaDevMgr2 {
std::span<const HandlerEntry> Entries();
COMMethodResult CreateDevice(IStream* object, ParamList params, ULONG tag);
COMMethodResult EnumDeviceInfo(IStream* object, ParamList params, ULONG tag);
COMMethodResult SelectDeviceDlg(IStream* object, ParamList params, ULONG tag);
}  // namespace QorWiaDevMgr2
namespace QorEnumWIA_DEV_INFO {
std::span<const HandlerEntry> Entries();
}
namespace QorWiaPropertyStorage {
std::span<const HandlerEntry> Entries();
}
namespace QorWiaItem {
std::span<const HandlerEntry> Entries();
COMMethodResult DeviceDlg(IStream* object, ParamList params, ULONG tag);
COMMethodResult EnumChildItems(IStream* object, ParamList params, ULONG tag);
COMMethodResult GetItemType(IStream* object, ParamList params, ULONG tag);
COMMethodResult GetRootItem(IStream* object, ParamList params, ULONG tag);
COMMethodResult QueryInterface(IStream* object, ParamList params, ULONG tag);
}  // namespace QorWiaItem
namespace QorWiaItem2 {
std::span<const HandlerEntry> Entries();
COMMethodResult EnumChildItems(IStream* object, ParamList params, ULONG tag);
COMMethodResult GetItemCategory(IStream* object, ParamList params, ULONG tag);
COMMethodResult GetItemType(IStream* object, ParamList params, ULONG tag);
COMMethodResult QueryInterface(IStream* object, ParamList params, ULONG tag);
}  // namespace QorWiaItem2
namespace QorWiaDataTransfer {
std::span<const HandlerEntry> Entries();
COMMethodResult idtEnumWIA_FORMAT_INFO(IStream* object, ParamList params, ULONG tag);
COMMethodResult idtGetBandedData(IStream* object, ParamList params, ULONG tag);
COMMethodResult idtGetData(IStream* object, ParamList params, ULONG tag);
}  // namespace QorWiaDataTransfer
namespace QorWiaTransfer {
std::span<const HandlerEntry> Entries();
COMMethodResult Cancel(IStream* object, ParamList params, ULONG tag);
COMMethodResult Download(IStream* object, ParamList params, ULONG tag);
COMMethodResult EnumWIA_FORMAT_INFO(IStream* object, ParamList params, ULONG tag);
}  // namespace QorWiaTransfer
namespace QorEnumWiaItem2 {
std::span<const HandlerEntry> Entries();
}
namespace QorEnumWIA_FORMAT_INFO {
std::span<const HandlerEntry> Entries();
}
namespace QorEnumSTATPROPSTG {
std::span<const HandlerEntry> Entries();
}
namespace QorEnumWiaItem {
std::span<const HandlerEntry> Entries();
// Not remoted (no method value, no table entry): the unimplemented form.
COMMethodResult Clone(IStream* object, ParamList params, ULONG tag);
COMMethodResult Skip(IStream* object, ParamList params, ULONG tag);
}  // namespace QorEnumWiaItem

}  // namespace dromel
