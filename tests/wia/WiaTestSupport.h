// The two device managers as the tests use them: one table row each, so
// that every behaviour is checked for both.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "WiaService.h"
#include "win32.h"

namespace wiatest {

using testbed::wia::CallArguments;
using testbed::wia::DialogAnswer;
using testbed::wia::ObjectKind;
using testbed::wia::Service;
using Text = std::basic_string<OLECHAR>;

struct Manager {
  const char* name;
  const CLSID& clsid;
  const IID& iid;
  ObjectKind kind;
  const char* enumMethod;
  // EnumDeviceInfo of the manager that `object` (obtained for iid) is.
  HRESULT (*enumerate)(IUnknown* object, LONG flags, IEnumWIA_DEV_INFO** devices);
};

inline const Manager* Managers() {
  static const Manager managers[] = {
      {"IWiaDevMgr", CLSID_WiaDevMgr, IID_IWiaDevMgr, ObjectKind::DeviceManager, "IWiaDevMgr::EnumDeviceInfo",
       [](IUnknown* object, LONG flags, IEnumWIA_DEV_INFO** devices) {
         return static_cast<IWiaDevMgr*>(object)->EnumDeviceInfo(flags, devices);
       }},
      {"IWiaDevMgr2", CLSID_WiaDevMgr2, IID_IWiaDevMgr2, ObjectKind::DeviceManager2, "IWiaDevMgr2::EnumDeviceInfo",
       [](IUnknown* object, LONG flags, IEnumWIA_DEV_INFO** devices) {
         return static_cast<IWiaDevMgr2*>(object)->EnumDeviceInfo(flags, devices);
       }},
  };
  return managers;
}
inline constexpr int kManagers = 2;

// A manager through local-server activation, as the driver creates it.
inline HRESULT CreateManager(const Manager& m, IUnknown** object) {
  return CoCreateInstance(m.clsid, nullptr, CLSCTX_LOCAL_SERVER, m.iid, reinterpret_cast<void**>(object));
}

// The calling thread in a single-threaded apartment for a scope.
class Apartment {
 public:
  Apartment() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~Apartment() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
  HRESULT Result() const { return hr_; }

 private:
  HRESULT hr_;
};

// One reference to a COM object, released at the end of the scope.
template <typename T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* object) : p_(object) {}
  ~Ref() { reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out parameters: releases what it held.
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

// Owns a BSTR.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const Text& text) : b_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return b_; }
  BSTR* put() {
    SysFreeString(b_);
    b_ = nullptr;
    return &b_;
  }
  Text text() const { return b_ ? Text(b_, SysStringLen(b_)) : Text(); }

 private:
  BSTR b_ = nullptr;
};

// Owns a PROPVARIANT.
struct Variant {
  Variant() { PropVariantInit(&v); }
  ~Variant() { PropVariantClear(&v); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  PROPVARIANT v;
};

inline Text Ole(const char* ascii) { return Text(ascii, ascii + std::char_traits<char>::length(ascii)); }

inline std::string Narrow(const Text& text) { return std::string(text.begin(), text.end()); }

// The id of the device at that position of the set.
inline Text DeviceId(int index) {
  char text[64];
  std::snprintf(text, sizeof text, "{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\%04d", index);
  return Ole(text);
}

inline PROPSPEC ById(PROPID id) {
  PROPSPEC spec{};
  spec.ulKind = PRSPEC_PROPID;
  spec.propid = id;
  return spec;
}

// The root items of the device at `index` through either manager.
inline HRESULT CreateRoot(int index, IWiaItem** root) {
  Ref<IWiaDevMgr> manager;
  if (HRESULT hr = CreateManager(Managers()[0], reinterpret_cast<IUnknown**>(manager.put())); FAILED(hr)) return hr;
  Bstr id(DeviceId(index));
  return manager->CreateDevice(id.get(), root);
}

inline HRESULT CreateRoot2(int index, IWiaItem2** root) {
  Ref<IWiaDevMgr2> manager;
  if (HRESULT hr = CreateManager(Managers()[1], reinterpret_cast<IUnknown**>(manager.put())); FAILED(hr)) return hr;
  Bstr id(DeviceId(index));
  return manager->CreateDevice(0, id.get(), root);
}

// Each test in its own apartment with the service running.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(apartment_.Result(), S_OK);
    ASSERT_EQ(Service::Start(), S_OK);
  }
  void TearDown() override {
    Service::Stop();
    EXPECT_EQ(Service::LiveObjects(), 0) << "a test leaked service objects";
  }

 private:
  Apartment apartment_;
};

}  // namespace wiatest
