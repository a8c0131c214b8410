// IWiaPropertyStorage over a PropertySet: the methods every storage shares
// (device-information elements and items of both kinds), and the storage
// object of a device-information element.
//
// ReadMultiple answers VT_EMPTY for a property the set lacks and S_FALSE
// when it has none of those asked for; WriteMultiple refuses as
// PropertySet::Write says; GetPropertyAttributes gives access and kind
// flags with the valid values; Enum lists id, name and type of each.
// Property names and stream methods that WIA storages do not carry out
// answer E_NOTIMPL.
#pragma once

#include <memory>

#include "ComObject.h"
#include "Device.h"
#include "Instrumentation.h"

namespace testbed::wia {

class PropertyStorageBase : public IWiaPropertyStorage {
 public:
  STDMETHODIMP ReadMultiple(ULONG cpspec, const PROPSPEC rgpspec[], PROPVARIANT rgpropvar[]) override;
  STDMETHODIMP WriteMultiple(ULONG cpspec, const PROPSPEC rgpspec[], const PROPVARIANT rgpropvar[],
                             PROPID propidNameFirst) override;
  STDMETHODIMP DeleteMultiple(ULONG cpspec, const PROPSPEC rgpspec[]) override;
  STDMETHODIMP ReadPropertyNames(ULONG cpropid, const PROPID rgpropid[], LPOLESTR rglpwstrName[]) override;
  STDMETHODIMP WritePropertyNames(ULONG cpropid, const PROPID rgpropid[], const LPOLESTR rglpwstrName[]) override;
  STDMETHODIMP DeletePropertyNames(ULONG cpropid, const PROPID rgpropid[]) override;
  STDMETHODIMP Commit(DWORD grfCommitFlags) override;
  STDMETHODIMP Revert() override;
  STDMETHODIMP Enum(IEnumSTATPROPSTG** ppenum) override;
  STDMETHODIMP SetTimes(const FILETIME* pctime, const FILETIME* patime, const FILETIME* pmtime) override;
  STDMETHODIMP SetClass(REFCLSID clsid) override;
  STDMETHODIMP Stat(STATPROPSETSTG* pstatpsstg) override;
  STDMETHODIMP GetPropertyAttributes(ULONG cpspec, PROPSPEC rgpspec[], ULONG rgflags[],
                                     PROPVARIANT rgpropvar[]) override;
  STDMETHODIMP GetCount(ULONG* pulNumProps) override;
  STDMETHODIMP GetPropertyStream(GUID* pCompatibilityId, IStream** ppIStream) override;
  STDMETHODIMP SetPropertyStream(GUID* pCompatibilityId, IStream* pIStream) override;

 protected:
  PropertyStorageBase() = default;
  ~PropertyStorageBase() = default;
  virtual PropertySet& Properties() = 0;
};

template <>
inline const IID& IidOf<PropertyStorageBase>() { return IID_IWiaPropertyStorage; }

// An element of the device enumeration: the device's information,
// read-only.
class DeviceInfoStorage final : public ComObject<DeviceInfoStorage, PropertyStorageBase> {
 public:
  explicit DeviceInfoStorage(const DeviceModel& device) : properties_(DeviceInfoProperties(device)) {}

 protected:
  PropertySet& Properties() override { return properties_; }

 private:
  PropertySet properties_;
  LiveCount live_{ObjectKind::DeviceInfoStorage};
};

}  // namespace testbed::wia
