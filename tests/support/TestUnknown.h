// QueryInterface of a test double: IUnknown (as the first interface listed)
// and each listed interface, with an AddRef for the caller, so that a double
// states only its own behaviour.
#pragma once

#include <initializer_list>
#include <utility>

#include "win32.h"

namespace testsupport {

using Offered = std::pair<const IID*, void*>;

template <class Self>
HRESULT AnswerQuery(Self* self, REFIID riid, void** out, std::initializer_list<Offered> offered) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (const auto& [iid, pointer] : offered) {
    if (IsEqualIID(riid, *iid) || (pointer == offered.begin()->second && IsEqualIID(riid, IID_IUnknown))) {
      *out = pointer;
      self->AddRef();
      return S_OK;
    }
  }
  return E_NOINTERFACE;
}

}  // namespace testsupport
