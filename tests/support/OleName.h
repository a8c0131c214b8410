// A path as the wide name that Windows file functions and COM take: UTF-16
// on both builds (wchar_t on Windows, char16_t over the platform layer).
#pragma once

#include <filesystem>
#include <string>

#include "win32.h"

namespace testsupport {

inline std::basic_string<OLECHAR> OleName(const std::filesystem::path& path) {
#ifdef _WIN32
  return path.wstring();
#else
  return path.u16string();
#endif
}

}  // namespace testsupport
