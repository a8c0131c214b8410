/*
 * Walks a fixed list of property entries with a cursor guarded by lock_. Next copies entries out
 * and advances, Skip and Reset move the cursor, and Clone starts another enumerator at the same
 * place. The list is const and shared between clones, so only the cursor needs the lock.
 */
#include "PropertyEnumerator.h"

namespace testbed::wia {

STDMETHODIMP PropertyEnumerator::Next(ULONG celt, STATPROPSTG* rgelt, ULONG* pceltFetched) {
  CallArguments arguments;
  arguments.count = celt;
  if (auto injected = Instrumentation::Instance().Enter("IEnumSTATPROPSTG::Next", std::move(arguments)))
    return *injected;
  // Zeroed before the checks, so later error returns report no elements.
  if (pceltFetched) *pceltFetched = 0;
  if (celt == 0) return S_OK;
  if (!rgelt) return E_POINTER;
  // With one element the result alone tells whether it was filled; with more, a short fetch needs
  // the count.
  if (celt > 1 && !pceltFetched) return E_INVALIDARG;
  std::lock_guard lock(lock_);
  ULONG done = 0;
  for (; done < celt && position_ < entries_->size(); ++done, ++position_) {
    const PropertyEntry& entry = (*entries_)[position_];
    rgelt[done].lpwstrName = TaskCopy(entry.name);
    if (!rgelt[done].lpwstrName) {
      // Names already copied in this call are freed, since the failed call reports none for the
      // caller to free.
      for (ULONG i = 0; i < done; ++i) CoTaskMemFree(rgelt[i].lpwstrName);
      return E_OUTOFMEMORY;
    }
    rgelt[done].propid = entry.id;
    const auto forced = Instrumentation::Instance().ValueType("IEnumSTATPROPSTG::Next", entry.id);
    rgelt[done].vt = forced ? *forced : entry.vt;
  }
  if (pceltFetched) *pceltFetched = done;
  // With three entries and the cursor at 2, asking for two yields one element and S_FALSE.
  return done == celt ? S_OK : S_FALSE;
}

STDMETHODIMP PropertyEnumerator::Skip(ULONG celt) {
  CallArguments arguments;
  arguments.count = celt;
  if (auto injected = Instrumentation::Instance().Enter("IEnumSTATPROPSTG::Skip", std::move(arguments)))
    return *injected;
  std::lock_guard lock(lock_);
  // Comparing with what remains avoids overflow in position_ + celt. With five entries and the
  // cursor at 3, skipping 4 exceeds the remaining 2, so it stops at 5 with S_FALSE.
  if (celt > entries_->size() - position_) {
    position_ = entries_->size();
    return S_FALSE;
  }
  position_ += celt;
  return S_OK;
}

STDMETHODIMP PropertyEnumerator::Reset() {
  if (auto injected = Instrumentation::Instance().Enter("IEnumSTATPROPSTG::Reset")) return *injected;
  std::lock_guard lock(lock_);
  position_ = 0;
  return S_OK;
}

STDMETHODIMP PropertyEnumerator::Clone(IEnumSTATPROPSTG** ppenum) {
  if (auto injected = Instrumentation::Instance().Enter("IEnumSTATPROPSTG::Clone")) {
    if (ppenum) *ppenum = nullptr;
    return *injected;
  }
  if (!ppenum) return E_POINTER;
  std::lock_guard lock(lock_);
  *ppenum = new PropertyEnumerator(entries_, position_);
  return S_OK;
}

}  // namespace testbed::wia
