/*
 * Turns HRESULTs, the calling thread's last error and GUIDs into narrow strings for log lines.
 * HResultText and LastErrorText share one FormatMessageA lookup, while ComErrorText leaves the
 * text to _com_error. A failed lookup or conversion comes back as a fixed text.
 */
#include "common/ErrorText.h"

#include <memory>

#if defined(_WIN32)
#include <comdef.h>
#endif

namespace dromel {
namespace {

// FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
// FORMAT_MESSAGE_FROM_SYSTEM, in the user's default language.
constexpr DWORD kMessageFlags = 0x1300;
constexpr DWORD kUserDefaultLanguage = 0x400;

void FreeSystemText(char* text) { LocalFree(text); }

std::string SystemMessage(DWORD id) {
  char* text = nullptr;
  // With the allocate flag the system stores a new buffer's address through this argument, hence
  // the cast of a pointer to the pointer.
  const DWORD n = FormatMessageA(kMessageFlags, nullptr, id, kUserDefaultLanguage, reinterpret_cast<LPSTR>(&text),
                                 0, nullptr);
  if (n == 0 || !text) return "Unknown error";
  // The system allocated the text; it goes back also when the copy raises.
  const std::unique_ptr<char, decltype(&FreeSystemText)> owned(text, &FreeSystemText);
  return std::string(text, n);
}

}  // namespace

std::string HResultText(HRESULT hr) { return SystemMessage(static_cast<DWORD>(hr)); }

std::string LastErrorText() { return SystemMessage(GetLastError()); }

std::string ComErrorText(HRESULT hr) {
  // The message belongs to this object, so it is copied before the object goes.
  const _com_error error(hr);
  const auto* message = error.ErrorMessage();
  return message ? std::string(message) : std::string();
}

std::string GuidString(const GUID& guid) {
  LPOLESTR wide = nullptr;
  if (FAILED(StringFromCLSID(guid, &wide)) || !wide) return "guid to str failed!";
  std::string text;
  // Braces, hyphens and hex digits are all ASCII, so narrowing loses nothing.
  for (const OLECHAR* p = wide; *p; ++p) text.push_back(static_cast<char>(*p));
  CoTaskMemFree(wide);
  return text;
}

}  // namespace dromel
