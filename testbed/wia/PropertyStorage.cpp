/*
 * Implements the property storage interface on top of the PropertySet that the derived class
 * returns from Properties(). Calls are recorded with their ids first, then checked, then served
 * under the set's lock through Visit or Write. Batch reads treat unknown properties as gaps rather
 * than errors: S_FALSE means none was found, S_OK at least one. If a copy fails, what was already
 * handed out is released, so the caller owns results only on success. Names, deletion, times and
 * streams cannot be changed here.
 */
#include "PropertyStorage.h"

#include <cstring>

#include "ManagerMethods.h"
#include "PropertyEnumerator.h"

namespace testbed::wia {
namespace {

// Shared by Enter and ValueType, so an injected result and a forced type are looked up under the
// same method name.
constexpr const char* kReadMultiple = "IWiaPropertyStorage::ReadMultiple";

// Only specs given by id are listed, though count covers them all: one id and one name give count
// 2 and a single propid. It runs before the argument checks, hence the null test.
CallArguments Specs(ULONG count, const PROPSPEC specs[]) {
  CallArguments arguments;
  arguments.count = count;
  if (specs)
    for (ULONG i = 0; i < count; ++i)
      if (specs[i].ulKind == PRSPEC_PROPID) arguments.propids.push_back(specs[i].propid);
  return arguments;
}

CallArguments Ids(ULONG count, const PROPID ids[]) {
  CallArguments arguments;
  arguments.count = count;
  if (ids) arguments.propids.assign(ids, ids + count);
  return arguments;
}

// Needs each slot to be initialized beforehand, as PropVariantClear reads the type to decide what
// to free.
void ClearAll(ULONG count, PROPVARIANT values[]) {
  for (ULONG i = 0; i < count; ++i) PropVariantClear(&values[i]);
}

}  // namespace

STDMETHODIMP PropertyStorageBase::ReadMultiple(ULONG cpspec, const PROPSPEC rgpspec[], PROPVARIANT rgpropvar[]) {
  if (auto injected = Instrumentation::Instance().Enter(kReadMultiple, Specs(cpspec, rgpspec))) return *injected;
  if (cpspec == 0) return S_OK;
  if (!rgpspec || !rgpropvar) return E_INVALIDARG;
  // The caller's slots may hold garbage. Emptying them all first gives unknown properties VT_EMPTY
  // and lets ClearAll run over slots the loop never reached.
  for (ULONG i = 0; i < cpspec; ++i) PropVariantInit(&rgpropvar[i]);
  // Starts as "nothing found" and becomes S_OK at the first hit. Of three specs with the second
  // unknown, the result is S_OK and only the middle slot stays empty.
  HRESULT result = S_FALSE;
  Properties().Visit([&](const std::vector<Property>& properties) {
    for (ULONG i = 0; i < cpspec && SUCCEEDED(result); ++i) {
      const Property* property = Find(properties, rgpspec[i]);
      if (!property) continue;
      const auto forced = Instrumentation::Instance().ValueType(kReadMultiple, property->id);
      // A forced type converts the value handed out, while the stored property keeps its own type.
      // A conversion that fails makes the whole read fail.
      const HRESULT hr = forced ? ConvertValue(property->value.get(), *forced, &rgpropvar[i])
                                : CopyValue(property->value.get(), &rgpropvar[i]);
      result = FAILED(hr) ? hr : S_OK;
    }
  });
  if (FAILED(result)) ClearAll(cpspec, rgpropvar);
  return result;
}

// The last parameter is unused, so names are matched only against existing properties and no id is
// assigned to new ones. Type, access and range checks are left to PropertySet::Write, which
// applies all values or none.
STDMETHODIMP PropertyStorageBase::WriteMultiple(ULONG cpspec, const PROPSPEC rgpspec[], const PROPVARIANT rgpropvar[],
                                                PROPID) {
  if (auto injected = Instrumentation::Instance().Enter("IWiaPropertyStorage::WriteMultiple", Specs(cpspec, rgpspec)))
    return *injected;
  if (cpspec == 0) return S_OK;
  if (!rgpspec || !rgpropvar) return E_INVALIDARG;
  return Properties().Write(cpspec, rgpspec, rgpropvar);
}

STDMETHODIMP PropertyStorageBase::DeleteMultiple(ULONG, const PROPSPEC[]) {
  return NotCarriedOut("IWiaPropertyStorage::DeleteMultiple");
}

STDMETHODIMP PropertyStorageBase::ReadPropertyNames(ULONG cpropid, const PROPID rgpropid[], LPOLESTR rglpwstrName[]) {
  if (auto injected =
          Instrumentation::Instance().Enter("IWiaPropertyStorage::ReadPropertyNames", Ids(cpropid, rgpropid)))
    return *injected;
  if (cpropid == 0) return S_OK;
  if (!rgpropid || !rglpwstrName) return E_INVALIDARG;
  HRESULT result = S_FALSE;
  Properties().Visit([&](const std::vector<Property>& properties) {
    // Unlike ReadMultiple, the loop runs on after a failure, because it also nulls the remaining
    // slots. The cleanup below would otherwise free whatever pointers the caller had left there.
    for (ULONG i = 0; i < cpropid; ++i) {
      rglpwstrName[i] = nullptr;
      PROPSPEC spec{};
      spec.ulKind = PRSPEC_PROPID;
      spec.propid = rgpropid[i];
      const Property* property = Find(properties, spec);
      if (!property || FAILED(result)) continue;
      rglpwstrName[i] = TaskCopy(property->name);
      // Each name is a separate task allocation that passes to the caller on success.
      result = rglpwstrName[i] ? S_OK : E_OUTOFMEMORY;
    }
  });
  if (FAILED(result))
    for (ULONG i = 0; i < cpropid; ++i) {
      CoTaskMemFree(rglpwstrName[i]);
      rglpwstrName[i] = nullptr;
    }
  return result;
}

STDMETHODIMP PropertyStorageBase::WritePropertyNames(ULONG, const PROPID[], const LPOLESTR[]) {
  return NotCarriedOut("IWiaPropertyStorage::WritePropertyNames");
}

STDMETHODIMP PropertyStorageBase::DeletePropertyNames(ULONG, const PROPID[]) {
  return NotCarriedOut("IWiaPropertyStorage::DeletePropertyNames");
}

// Writes take effect at once: there is nothing to commit or revert.
STDMETHODIMP PropertyStorageBase::Commit(DWORD) {
  if (auto injected = Instrumentation::Instance().Enter("IWiaPropertyStorage::Commit")) return *injected;
  return S_OK;
}

STDMETHODIMP PropertyStorageBase::Revert() {
  if (auto injected = Instrumentation::Instance().Enter("IWiaPropertyStorage::Revert")) return *injected;
  return S_OK;
}

STDMETHODIMP PropertyStorageBase::Enum(IEnumSTATPROPSTG** ppenum) {
  if (auto injected = Instrumentation::Instance().Enter("IWiaPropertyStorage::Enum")) {
    ClearOut(ppenum);
    return *injected;
  }
  if (!ppenum) return E_INVALIDARG;
  // Ids, names and current types are copied under the lock, so the enumerator never goes back to
  // the set and later writes do not change what it lists.
  auto entries = std::make_shared<std::vector<PropertyEntry>>();
  Properties().Visit([&](const std::vector<Property>& properties) {
    for (const Property& property : properties) entries->push_back({property.id, property.name, property.value.vt()});
  });
  *ppenum = new PropertyEnumerator(std::move(entries));
  return S_OK;
}

STDMETHODIMP PropertyStorageBase::SetTimes(const FILETIME*, const FILETIME*, const FILETIME*) {
  return NotCarriedOut("IWiaPropertyStorage::SetTimes");
}

STDMETHODIMP PropertyStorageBase::SetClass(REFCLSID) { return NotCarriedOut("IWiaPropertyStorage::SetClass"); }

STDMETHODIMP PropertyStorageBase::Stat(STATPROPSETSTG* pstatpsstg) {
  if (auto injected = Instrumentation::Instance().Enter("IWiaPropertyStorage::Stat")) return *injected;
  if (!pstatpsstg) return E_INVALIDARG;
  // Success with an all-zero structure: no class, times or flags are reported.
  std::memset(static_cast<void*>(pstatpsstg), 0, sizeof *pstatpsstg);
  return S_OK;
}

STDMETHODIMP PropertyStorageBase::GetPropertyAttributes(ULONG cpspec, PROPSPEC rgpspec[], ULONG rgflags[],
                                                        PROPVARIANT rgpropvar[]) {
  if (auto injected =
          Instrumentation::Instance().Enter("IWiaPropertyStorage::GetPropertyAttributes", Specs(cpspec, rgpspec)))
    return *injected;
  if (cpspec == 0) return S_OK;
  if (!rgpspec || !rgflags || !rgpropvar) return E_INVALIDARG;
  // Flags and values are reset before the lookup, so an unknown property shows as flags 0 with an
  // empty value.
  for (ULONG i = 0; i < cpspec; ++i) {
    rgflags[i] = 0;
    PropVariantInit(&rgpropvar[i]);
  }
  HRESULT result = S_FALSE;
  Properties().Visit([&](const std::vector<Property>& properties) {
    for (ULONG i = 0; i < cpspec && SUCCEEDED(result); ++i) {
      const Property* property = Find(properties, rgpspec[i]);
      if (!property) continue;
      // Indexed by ValidKind, so the order must match that enum: List is 2 and selects
      // WIA_PROP_LIST. A new kind needs an entry here.
      static constexpr ULONG kKinds[] = {WIA_PROP_NONE, WIA_PROP_RANGE, WIA_PROP_LIST, WIA_PROP_FLAG};
      // Access and kind share one word; a writable range property reports WIA_PROP_RW together
      // with WIA_PROP_RANGE.
      rgflags[i] = property->access | kKinds[static_cast<int>(property->kind)];
      // This hands out the valid values, not the current value; a property without any gives a
      // copy of its default valid member.
      const HRESULT hr = CopyValue(property->valid.get(), &rgpropvar[i]);
      result = FAILED(hr) ? hr : S_OK;
    }
  });
  if (FAILED(result)) ClearAll(cpspec, rgpropvar);
  return result;
}

STDMETHODIMP PropertyStorageBase::GetCount(ULONG* pulNumProps) {
  if (auto injected = Instrumentation::Instance().Enter("IWiaPropertyStorage::GetCount")) return *injected;
  if (!pulNumProps) return E_INVALIDARG;
  // The size is read inside Visit because the list may be replaced by a concurrent Write.
  Properties().Visit(
      [&](const std::vector<Property>& properties) { *pulNumProps = static_cast<ULONG>(properties.size()); });
  return S_OK;
}

STDMETHODIMP PropertyStorageBase::GetPropertyStream(GUID*, IStream** ppIStream) {
  // Only the stream pointer is cleared; the GUID argument is left as the caller passed it.
  ClearOut(ppIStream);
  return NotCarriedOut("IWiaPropertyStorage::GetPropertyStream");
}

STDMETHODIMP PropertyStorageBase::SetPropertyStream(GUID*, IStream*) {
  return NotCarriedOut("IWiaPropertyStorage::SetPropertyStream");
}

}  // namespace testbed::wia
