// The handlers of the property storages of devices, items and device information.
#include <exception>
#include <memory>
#include <vector>

#include "handlers/HandlerCourse.h"
#include "handlers/HandlerGroups.h"
#include "handlers/QueryInterfaceCourse.h"
#include "remoting/PropertyTables.h"

namespace dromel::QorWiaPropertyStorage {
namespace {

// Used when WIA refuses the enumeration; ReturningInterface receives it along with the lambda that
// makes the call.
constexpr FailureLine kEnumFailed{"Failed to enumerate the properties of WIA device", FailureLine::kErrorIs,
                                  FailureLine::kApplicationMisbehaves};
constexpr FailureLine kGetPropertyAttributesFailed{
    "Failed to read the attributes and values of properties for WIA device", FailureLine::kErrorIs,
    FailureLine::kApplicationMisbehaves};
constexpr FailureLine kReadMultipleFailed{"Failed to read multiple property values of WIA device",
                                          FailureLine::kErrorIs, FailureLine::kApplicationMisbehaves};
// Gives the text alone and leaves the remaining fields at FailureLine's defaults, unlike the other
// lines of this group.
constexpr FailureLine kWriteMultipleFailed{"Failed to write multiple property values of WIA device"};
// Not for a failure of WIA: ValuesReply writes it when the values were read but could not be
// packed.
constexpr FailureLine kSerializeFailed{"Failed to serialize properties list of WIA device", FailureLine::kErrorIs,
                                       FailureLine::kApplicationMisbehaves};
constexpr QueryInterfaceForm kQueryInterface{rCOMMethods::QorWiaPropertyStorage_QueryInterface, "property", false,
                                             QueryInterfaceForm::kNotCaught};

using PropertyList = std::vector<std::shared_ptr<IWiaProperty>>;

// One traceable object per property, by the sending side's factory, so a
// value this side could not send fails the call here (before any write to
// WIA, and before any reply).
PropertyList FormatPropertyList(const std::vector<PROPSPEC>& specs, const PROPVARIANT* values) {
  // Built once, on the first call, and shared by all properties, since only their ids are passed
  // in here and no names.
  static const WideString kNoName = OLESTR("N/A");
  PropertyList list;
  list.reserve(specs.size());
  // The count comes from specs alone, so values must hold at least that many elements. The readers
  // size their values from specs, and WriteMultiple checks before it calls. With 3 specs and 5
  // values, 3 objects are made and the last two values are ignored.
  for (std::size_t i = 0; i < specs.size(); ++i)
    list.push_back(GetPropertyFactory(values[i].vt)(static_cast<int>(specs[i].propid), kNoName, values[i]));
  return list;
}

// The list is built by the caller before this runs, so the check made by FormatPropertyList takes
// place whatever becomes of the trace output. Removing a call as mere tracing would remove that
// check too.
void TraceProperties(const PropertyList& list) {
  for (const auto& property : list) TRACE_INFO("property", property->ToLogString().c_str());
}

// The values WIA fills, all VT_EMPTY to start with and released once the
// call is over, whichever way it ends.
class ReturnedValues {
 public:
  // Each value must be a valid VT_EMPTY before WIA sees it, because the destructor clears all of
  // them, even when the call was never made or failed.
  explicit ReturnedValues(std::size_t count) : values_(count) {
    for (PROPVARIANT& value : values_) PropVariantInit(&value);
  }
  // PropVariantClear frees the strings and arrays a value owns and releases its interface
  // pointers; on VT_EMPTY there is nothing to free.
  ~ReturnedValues() {
    for (PROPVARIANT& value : values_) PropVariantClear(&value);
  }
  // A copy would hold the same pointers, and both destructors would free them.
  ReturnedValues(const ReturnedValues&) = delete;
  ReturnedValues& operator=(const ReturnedValues&) = delete;

  // The vector never changes its size after construction, so this pointer holds for the life of
  // the object.
  PROPVARIANT* data() { return values_.data(); }
  std::size_t size() const { return values_.size(); }

 private:
  std::vector<PROPVARIANT> values_;
};

// [method, <before>..., values]; a value that cannot be written leaves the
// answer at WIA's code with every value VT_EMPTY.
template <class... Before>
COMMethodResult ValuesReply(HRESULT hr, rCOMMethods method, ReturnedValues& values, const Before&... before) {
  try {
    // The records in before go between the method and the values: none for ReadMultiple, the flags
    // for GetPropertyAttributes.
    return {hr, PackParams(in_param<rCOMMethods>(method), before...,
                           in_array<tagPROPVARIANT>(values.size(), values.data()))
                    .bytes};
  } catch (const std::exception& e) {
    TRACE_ERROR("properties not serialized", e.what());
    WriteFailureLine(kSerializeFailed, e.what());
    // Keeps the count, so the answer still has one value per property asked for: 3 specs give 3
    // empty values.
    const std::vector<PROPVARIANT> empty(values.size());  // zeroed: VT_EMPTY
    // hr is still WIA's success code, and the before records are sent again unchanged. This second
    // packing stands outside the try block, so an exception from it leaves the function.
    return {hr, PackParams(in_param<rCOMMethods>(method), before...,
                           in_array<tagPROPVARIANT>(empty.size(), empty.data()))
                    .bytes};
  }
}

// The lambda captures nothing; resolving the storage, reporting a failure and replying with the
// enumerator are left to ReturningInterface.
COMMethodResult Enum(IStream* object, ParamList params, ULONG) {
  const HandlerCall call("QorWiaPropertyStorage::Enum", object, params);
  call.TraceEntry();
  return call.ReturningInterface<IWiaPropertyStorage, IEnumSTATPROPSTG>(
      rCOMMethods::QorWiaPropertyStorage_Enum, kEnumFailed,
      [](IWiaPropertyStorage* storage, IEnumSTATPROPSTG** properties) { return storage->Enum(properties); });
}

// Reads the specs, lets WIA fill one value for each, checks that the values can be sent, then
// packs them. On each way out, an exception included, the destructor of values releases what WIA
// allocated.
COMMethodResult ReadMultiple(IStream* object, ParamList params, ULONG) {
  const HandlerCall call("QorWiaPropertyStorage::ReadMultiple", object, params);
  call.TraceEntry();
  std::vector<PROPSPEC> specs = call.Input<in_array<tagPROPSPEC>>(2);
  // Sized from specs because WIA is told specs.size() and writes that many values.
  ReturnedValues values(specs.size());
  ComRef<IWiaPropertyStorage> storage;
  if (const HRESULT hr = call.Target(storage); FAILED(hr)) return {hr, {}};
  const HRESULT hr = storage->ReadMultiple(static_cast<ULONG>(specs.size()), specs.data(), values.data());
  // Only failure codes end here. S_FALSE, which a property storage returns when it finds none of
  // the properties, passes on and is sent with the values left VT_EMPTY.
  if (FAILED(hr)) return call.Failed(hr, &kReadMultipleFailed);
  // Runs outside the try block of ValuesReply, so a value without a factory fails the call and is
  // not replaced by an empty one.
  TraceProperties(FormatPropertyList(specs, values.data()));
  return ValuesReply(hr, rCOMMethods::QorWiaPropertyStorage_ReadMultiple, values);
}

// Follows ReadMultiple, but WIA fills two parallel arrays, flags and values, where index i of each
// belongs to specs[i].
COMMethodResult GetPropertyAttributes(IStream* object, ParamList params, ULONG) {
  const HandlerCall call("QorWiaPropertyStorage::GetPropertyAttributes", object, params);
  call.TraceEntry();
  std::vector<PROPSPEC> specs = call.Input<in_array<tagPROPSPEC>>(2);
  // One zeroed entry per spec, as WIA gets a single count for all three arrays.
  std::vector<ULONG> flags(specs.size(), 0);
  ReturnedValues values(specs.size());
  ComRef<IWiaPropertyStorage> storage;
  if (const HRESULT hr = call.Target(storage); FAILED(hr)) return {hr, {}};
  const HRESULT hr =
      storage->GetPropertyAttributes(static_cast<ULONG>(specs.size()), specs.data(), flags.data(), values.data());
  if (FAILED(hr)) return call.Failed(hr, &kGetPropertyAttributesFailed);
  TraceProperties(FormatPropertyList(specs, values.data()));
  const std::vector<unsigned long> sent(flags.begin(), flags.end());
  // Passed as a before record, the flags come ahead of the values, so the reply reads [method,
  // flags, values]; the order is part of what the receiver decodes.
  return ValuesReply(hr, rCOMMethods::QorWiaPropertyStorage_GetPropertyAttributes, values,
                     in_array<unsigned long>(sent.size(), sent.data()));
}

// All inputs are decoded and checked before the storage is resolved, so a bad request never
// reaches WIA.
COMMethodResult WriteMultiple(IStream* object, ParamList params, ULONG) {
  const HandlerCall call("QorWiaPropertyStorage::WriteMultiple", object, params);
  call.TraceEntry();
  const std::vector<PROPSPEC> specs = call.Input<in_array<tagPROPSPEC>>(2);
  const std::vector<PROPVARIANT> values = call.Input<in_array<tagPROPVARIANT>>(3);
  // The lowest id WIA may give to a property that is written by name and does not exist yet.
  const auto propidNameFirst = static_cast<PROPID>(call.Input<in_param<unsigned long>>(4));
  // WIA takes one count for both arrays: fewer values than specs would have
  // it read past the host's values.
  if (values.size() < specs.size()) {
    TRACE_ERROR("fewer values than properties", static_cast<std::uint64_t>(values.size()),
                static_cast<std::uint64_t>(specs.size()));
    // Two values for three specs end here with no bytes; three values for two specs go on, and WIA
    // is told a count of 2.
    return {E_INVALIDARG, {}};
  }
  // Has to stay between the count check and the write: it indexes values by specs, and its
  // exception must come before WIA has changed anything.
  TraceProperties(FormatPropertyList(specs, values.data()));
  ComRef<IWiaPropertyStorage> storage;
  if (const HRESULT hr = call.Target(storage); FAILED(hr)) return {hr, {}};
  const HRESULT hr =
      storage->WriteMultiple(static_cast<ULONG>(specs.size()), specs.data(), values.data(), propidNameFirst);
  if (FAILED(hr)) return call.Failed(hr, &kWriteMultipleFailed);
  // A write has nothing to return, so the HRESULT is the whole answer.
  return {hr, {}};
}

COMMethodResult QueryInterface(IStream* object, ParamList params, ULONG) {
  return QueryInterfaceCall<IWiaPropertyStorage>(
      HandlerCall("QorWiaPropertyStorage::QueryInterface", object, params), kQueryInterface);
}

}  // namespace

// The handlers above are in the unnamed namespace, so other files reach them through this table.
// The array is static because the returned span only points into it.
std::span<const HandlerEntry> Entries() {
  static constexpr HandlerEntry kEntries[] = {
      NotCarriedOutEntry(rCOMMethods::QorWiaPropertyStorage_Commit, "QorWiaPropertyStorage::Commit"),
      NotCarriedOutEntry(rCOMMethods::QorWiaPropertyStorage_DeleteMultiple, "QorWiaPropertyStorage::DeleteMultiple"),
      NotCarriedOutEntry(rCOMMethods::QorWiaPropertyStorage_DeletePropertyNames, "QorWiaPropertyStorage::DeletePropertyNames"),
      CarriedOut(rCOMMethods::QorWiaPropertyStorage_Enum, "QorWiaPropertyStorage::Enum", &Enum),
      NotCarriedOutEntry(rCOMMethods::QorWiaPropertyStorage_GetCount, "QorWiaPropertyStorage::GetCount"),
      CarriedOut(rCOMMethods::QorWiaPropertyStorage_GetPropertyAttributes,
                 "QorWiaPropertyStorage::GetPropertyAttributes", &GetPropertyAttributes),
      NotCarriedOutEntry(rCOMMethods::QorWiaPropertyStorage_GetPropertyStream, "QorWiaPropertyStorage::GetPropertyStream"),
      CarriedOut(rCOMMethods::QorWiaPropertyStorage_QueryInterface, "QorWiaPropertyStorage::QueryInterface",
                 &QueryInterface),
      CarriedOut(rCOMMethods::QorWiaPropertyStorage_ReadMultiple, "QorWiaPropertyStorage::ReadMultiple",
                 &ReadMultiple),
      NotCarriedOutEntry(rCOMMethods::QorWiaPropertyStorage_ReadPropertyNames, "QorWiaPropertyStorage::ReadPropertyNames"),
      NotCarriedOutEntry(rCOMMethods::QorWiaPropertyStorage_Revert, "QorWiaPropertyStorage::Revert"),
      NotCarriedOutEntry(rCOMMethods::QorWiaPropertyStorage_SetClass, "QorWiaPropertyStorage::SetClass"),
      NotCarriedOutEntry(rCOMMethods::QorWiaPropertyStorage_SetPropertyStream, "QorWiaPropertyStorage::SetPropertyStream"),
      NotCarriedOutEntry(rCOMMethods::QorWiaPropertyStorage_SetTimes, "QorWiaPropertyStorage::SetTimes"),
      NotCarriedOutEntry(rCOMMethods::QorWiaPropertyStorage_Stat, "QorWiaPropertyStorage::Stat"),
      CarriedOut(rCOMMethods::QorWiaPropertyStorage_WriteMultiple, "QorWiaPropertyStorage::WriteMultiple",
                 &WriteMultiple),
      NotCarriedOutEntry(rCOMMethods::QorWiaPropertyStorage_WritePropertyNames, "QorWiaPropertyStorage::WritePropertyNames"),
  };
  return kEntries;
}

}  // namespace dromel::QorWiaPropertyStorage
