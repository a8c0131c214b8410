// Files by wide name, and the release of storage media.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "win32.h"

namespace {

// UTF-16 to the UTF-8 the file system takes; a lone surrogate becomes U+FFFD.
std::string Utf8(LPCWSTR text) {
  std::string out;
  for (size_t i = 0; text[i]; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool FolderExists(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return true;  // the current folder
  struct stat info {};
  return ::stat(slash == 0 ? "/" : path.substr(0, slash).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

BOOL DeleteFileW(LPCWSTR fileName) {
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string path = Utf8(fileName);
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::unlink(path.c_str()) == 0) return TRUE;
  switch (errno) {
    case ENOENT: SetLastError(FolderExists(path) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND); break;
    case ENOTDIR: SetLastError(ERROR_PATH_NOT_FOUND); break;
    default: SetLastError(ERROR_ACCESS_DENIED); break;
  }
  return FALSE;
}

void ReleaseStgMedium(STGMEDIUM* medium) {
  if (!medium) return;
  IUnknown* const owner = medium->pUnkForRelease;
  switch (medium->tymed) {
    case TYMED_FILE:
      if (medium->lpszFileName) {
        if (!owner) DeleteFileW(medium->lpszFileName);
        CoTaskMemFree(medium->lpszFileName);
      }
      break;
    case TYMED_ISTREAM:
      if (medium->pstm) medium->pstm->Release();
      break;
    case TYMED_ISTORAGE:
      if (medium->pstg) static_cast<IUnknown*>(medium->pstg)->Release();
      break;
    default:
      break;
  }
  if (owner) owner->Release();
}
