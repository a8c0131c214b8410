// The enumerators the service hands out (devices, items of both kinds,
// formats), one template over a fixed snapshot of elements: Next with any
// count (S_FALSE once fewer than asked were left), Skip, Reset, Clone (at
// the same position) and GetCount. Each kind's Traits names it for the
// instrumentation and makes the caller's copy of an element.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ComObject.h"
#include "Instrumentation.h"

namespace testbed::wia {

template <typename Traits>
class Enumerator final : public ComObject<Enumerator<Traits>, typename Traits::Interface> {
 public:
  using Interface = typename Traits::Interface;
  using Element = typename Traits::Element;
  using Out = typename Traits::Out;
  using Elements = std::shared_ptr<const std::vector<Element>>;

  explicit Enumerator(Elements elements, ULONG position = 0)
      : elements_(std::move(elements)), position_(position) {}

  STDMETHODIMP Next(ULONG celt, Out* rgelt, ULONG* fetched) override {
    CallArguments arguments;
    arguments.count = celt;
    if (auto injected = Instrumentation::Instance().Enter(Point("Next"), std::move(arguments))) return *injected;
    if (fetched) *fetched = 0;
    if (celt == 0) return S_OK;
    if (!rgelt) return E_POINTER;
    // Asked for more than one, the caller must take the count.
    if (celt > 1 && !fetched) return E_INVALIDARG;
    std::lock_guard lock(lock_);
    ULONG done = 0;
    while (done < celt && position_ < elements_->size()) {
      if (HRESULT hr = Traits::Copy((*elements_)[position_], &rgelt[done]); FAILED(hr)) {
        for (ULONG i = 0; i < done; ++i) Traits::Release(&rgelt[i]);
        return hr;
      }
      ++done;
      ++position_;
    }
    if (fetched) *fetched = done;
    return done == celt ? S_OK : S_FALSE;
  }

  STDMETHODIMP Skip(ULONG celt) override {
    CallArguments arguments;
    arguments.count = celt;
    if (auto injected = Instrumentation::Instance().Enter(Point("Skip"), std::move(arguments))) return *injected;
    std::lock_guard lock(lock_);
    const std::size_t left = elements_->size() - position_;
    if (celt > left) {
      position_ = elements_->size();
      return S_FALSE;
    }
    position_ += celt;
    return S_OK;
  }

  STDMETHODIMP Reset() override {
    if (auto injected = Instrumentation::Instance().Enter(Point("Reset"))) return *injected;
    std::lock_guard lock(lock_);
    position_ = 0;
    return S_OK;
  }

  STDMETHODIMP Clone(Interface** ppIEnum) override {
    if (auto injected = Instrumentation::Instance().Enter(Point("Clone"))) {
      if (ppIEnum) *ppIEnum = nullptr;
      return *injected;
    }
    if (!ppIEnum) return E_POINTER;
    std::lock_guard lock(lock_);
    *ppIEnum = new Enumerator(elements_, static_cast<ULONG>(position_));
    return S_OK;
  }

  STDMETHODIMP GetCount(ULONG* celt) override {
    if (auto injected = Instrumentation::Instance().Enter(Point("GetCount"))) return *injected;
    if (!celt) return E_POINTER;
    *celt = static_cast<ULONG>(elements_->size());
    return S_OK;
  }

 private:
  static std::string Point(const char* method) { return std::string(Traits::kName) + "::" + method; }

  Elements elements_;
  std::mutex lock_;
  std::size_t position_;
  LiveCount live_{Traits::kKind};
};

// The caller's reference to a new object of an interface the element makes.
template <typename Out>
void ReleaseInterface(Out* element) {
  if (*element) (*element)->Release();
  *element = nullptr;
}

}  // namespace testbed::wia
