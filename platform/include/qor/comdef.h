// The compiler's COM support for HRESULTs, as far as the driver uses it: a
// _com_error made from an HRESULT (no error-info object) and its message.
#pragma once
#include <cstdio>

#include "base.h"
#include "errors.h"

class _com_error {
 public:
  explicit _com_error(HRESULT hr) noexcept : hr_(hr) {}
  _com_error(const _com_error& other) noexcept : hr_(other.hr_) {}
  _com_error& operator=(const _com_error& other) noexcept {
    if (this != &other) {
      Free();
      hr_ = other.hr_;
    }
    return *this;
  }
  virtual ~_com_error() { Free(); }

  HRESULT Error() const noexcept { return hr_; }

  // The system's text without its closing line break; for a code the system
  // does not know, "IDispatch error #N" for the dispatch error range and
  // "Unknown error 0x........" otherwise. Made on first use and kept.
  const char* ErrorMessage() const noexcept {
    if (message_) return message_;
    char* text = nullptr;
    if (FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                       static_cast<DWORD>(hr_), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                       reinterpret_cast<LPSTR>(&text), 0, nullptr) &&
        text) {
      int n = 0;
      while (text[n]) ++n;
      if (n > 1 && text[n - 1] == '\n') {
        text[n - 1] = 0;
        if (text[n - 2] == '\r') text[n - 2] = 0;
      }
      message_ = text;
      owned_ = true;
      return message_;
    }
    const auto code = static_cast<unsigned>(hr_);
    if (code >= kDispatchFirst && code <= kDispatchLast)
      std::snprintf(fallback_, sizeof(fallback_), "IDispatch error #%u", code - kDispatchFirst);
    else
      std::snprintf(fallback_, sizeof(fallback_), "Unknown error 0x%0X", code);
    message_ = fallback_;
    return message_;
  }

 private:
  // The HRESULTs that carry an IDispatch error code (FACILITY_ITF from 0x200).
  static constexpr unsigned kDispatchFirst = 0x80040200u;
  static constexpr unsigned kDispatchLast = 0x8004FFFFu;

  void Free() noexcept {
    if (owned_) LocalFree(message_);
    message_ = nullptr;
    owned_ = false;
  }

  HRESULT hr_;
  mutable char* message_ = nullptr;
  mutable bool owned_ = false;
  mutable char fallback_[32] = {};
};
