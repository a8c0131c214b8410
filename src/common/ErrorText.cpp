#include "common/ErrorText.h"

#include <cstdio>

namespace dromel {
namespace {

std::string SystemMessage(DWORD id) {
  char buffer[512] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, id,
                                 MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, sizeof(buffer), nullptr);
  std::string text(buffer, n);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

std::string HResultText(HRESULT hr) {
  std::string text = SystemMessage(static_cast<DWORD>(hr));
  if (text.empty()) {
    char fallback[32];
    std::snprintf(fallback, sizeof(fallback), "Unknown error 0x%0X", static_cast<unsigned>(hr));
    text = fallback;
  }
  return text;
}

std::string LastErrorText() { return SystemMessage(GetLastError()); }

std::string GuidString(const GUID& guid) {
  LPOLESTR wide = nullptr;
  if (FAILED(StringFromCLSID(guid, &wide)) || !wide) return "guid to str failed!";
  std::string text;
  for (const OLECHAR* p = wide; *p; ++p) text.push_back(static_cast<char>(*p));
  CoTaskMemFree(wide);
  return text;
}

}  // namespace dromel
