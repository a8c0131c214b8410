// Files by wide name, and the release of storage media.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "handles.h"
#include "win32.h"

namespace {

// UTF-16 to the UTF-8 the file system takes; a lone surrogate becomes U+FFFD.
std::string Utf8(LPCWSTR text) {
  std::string out;
  for (size_t i = 0; text[i]; ++i) {
    char32_t c = text[i];
    // Looking one unit ahead stays inside the string, as the unit after a non-zero one is at worst
    // the terminator.
    if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra increment keeps the
      // low half from being read again as a lone surrogate.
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
      // Four bytes for anything above 0xFFFF: 0x1F600 becomes F0 9F 98 80.
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Tests the parent folder, not the path itself: "a/b.txt" checks "a", and "/x" checks "/", since
// cutting at position 0 would leave an empty name.
bool FolderExists(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return true;  // the current folder
  struct stat info {};
  return ::stat(slash == 0 ? "/" : path.substr(0, slash).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// An open file behind a HANDLE; closed with its last holder.
class FileObject final : public qorplat::KernelObject {
 public:
  explicit FileObject(int fd) : fd_(fd) {}
  ~FileObject() override { ::close(fd_); }
  // Not copyable, because two objects with one descriptor would close it twice.
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;
  int fd() const { return fd_; }

 private:
  const int fd_;
};

// ENOENT does not tell a missing file from a missing folder on the way, while Windows has a
// separate code for each.
void SetErrorOfMissing(const std::string& path) {
  SetLastError(FolderExists(path) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
}

}  // namespace

HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                   HANDLE) {
  // Only reading an existing file is supported; any other access or disposition is refused rather
  // than approximated. The unnamed parameters are ignored.
  if (!fileName || access != GENERIC_READ || disposition != OPEN_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string path = Utf8(fileName);
  struct stat info {};
  // POSIX lets a folder be opened read-only, so without this test the call would succeed and only
  // later reads would fail.
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    switch (errno) {
      case ENOENT: SetErrorOfMissing(path); break;
      case ENOTDIR: SetLastError(ERROR_PATH_NOT_FOUND); break;
      default: SetLastError(ERROR_ACCESS_DENIED); break;
    }
    return INVALID_HANDLE_VALUE;
  }
  return qorplat::AddHandle(std::make_unique<FileObject>(fd));
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
  // Set first, so every failure below reports zero bytes.
  if (read) *read = 0;
  // Holding this pointer keeps the descriptor open during the read, even if another thread closes
  // the handle.
  const auto object = qorplat::FindHandleAs<FileObject>(file);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (overlapped || (!buffer && toRead)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ssize_t n;
  // A signal can interrupt the read before any data arrives; that is retried, not reported.
  do {
    n = ::read(object->fd(), buffer, toRead);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // At the end of the file n is 0, and the call succeeds with zero bytes read.
  if (read) *read = static_cast<DWORD>(n);
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
  const auto object = qorplat::FindHandleAs<FileObject>(file);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  struct stat info {};
  if (!size || ::fstat(object->fd(), &info) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  size->QuadPart = static_cast<LONGLONG>(info.st_size);
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName) {
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string path = Utf8(fileName);
  struct stat info {};
  // lstat does not follow links, so a link to a folder is not taken for a folder, and unlink
  // removes the link itself.
  if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::unlink(path.c_str()) == 0) return TRUE;
  switch (errno) {
    case ENOENT: SetErrorOfMissing(path); break;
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
        // The file is deleted only if no owner is named, and this must come before the name is
        // freed. The name string is freed in both cases.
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
  // Released last, after the medium's own contents have been dealt with.
  if (owner) owner->Release();
}
