// IEnumSTATPROPSTG over a snapshot of a storage's properties (id, name,
// type); the names are the caller's, allocated with CoTaskMemAlloc. An
// injected value type ("IEnumSTATPROPSTG::Next") changes the type reported.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "ComObject.h"
#include "Instrumentation.h"
#include "PropertyValue.h"

namespace testbed::wia {

struct PropertyEntry {
  PROPID id;
  Text name;
  VARTYPE vt;
};

class PropertyEnumerator final : public ComObject<PropertyEnumerator, IEnumSTATPROPSTG> {
 public:
  using Entries = std::shared_ptr<const std::vector<PropertyEntry>>;
  explicit PropertyEnumerator(Entries entries, std::size_t position = 0)
      : entries_(std::move(entries)), position_(position) {}

  STDMETHODIMP Next(ULONG celt, STATPROPSTG* rgelt, ULONG* pceltFetched) override;
  STDMETHODIMP Skip(ULONG celt) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumSTATPROPSTG** ppenum) override;

 private:
  Entries entries_;
  std::mutex lock_;
  std::size_t position_;
  LiveCount live_{ObjectKind::PropertyEnumerator};
};

}  // namespace testbed::wia
