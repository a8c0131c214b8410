// The dynamic loader over dlopen: Windows module names map to the shared
// libraries that stand for them, searched first in the application folder.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "win32.h"

namespace {

// Loads, finds and names shared libraries through Windows-style calls. An HMODULE is the dlopen
// handle itself, so this code keeps no table and reference counts live in the dynamic loader.
// Names pass through MapModuleName before loading or lookup, and bare names are also tried beside
// the executable, in the folder this function returns with its trailing slash. Failures are
// reported through SetLastError.
std::string ExecutableFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return {};
  // readlink does not terminate its result, so the length must come from n.
  std::string s(path, static_cast<size_t>(n));
  const auto slash = s.rfind('/');
  return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}

// The comparison ignores case, so "X.DLL" is mapped too.
bool EndsWithDll(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".dll";
}

// "lynkit.dll" -> "liblynkit.so"; "dir/x.dll" -> "dir/libx.so"; other names unchanged.
std::string MapModuleName(const std::string& name) {
  if (!EndsWithDll(name)) return name;
  const auto slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  // Removes the folder and the 4-character extension: "dir/x.dll" has 9 characters, and 9 - 4 - 4
  // leaves "x".
  const std::string base = name.substr(folder.size(), name.size() - folder.size() - 4);
  return folder + "lib" + base + ".so";
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR fileName) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string mapped = MapModuleName(fileName);
  void* handle = nullptr;
  // Only a bare name is tried in the application folder. A name with a slash goes straight to
  // dlopen below, which also serves as the fallback to the system search.
  if (mapped.find('/') == std::string::npos) handle = dlopen((ExecutableFolder() + mapped).c_str(), RTLD_NOW);
  if (!handle) handle = dlopen(mapped.c_str(), RTLD_NOW);
  if (!handle) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return static_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  if (!module || !procName) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  dlerror();
  void* symbol = dlsym(module, procName);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

// Gives up one reference; the library can stay loaded while others remain.
BOOL FreeLibrary(HMODULE module) {
  if (!module || dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module) {
  if (!module) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = nullptr;
  std::string path;
  // With this flag moduleName is not text but an address inside the wanted module, so it must not
  // be read as a string.
  if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
    Dl_info info{};
    if (!dladdr(moduleName, &info) || !info.dli_fname) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
    path = info.dli_fname;
  } else if (moduleName) {
    path = MapModuleName(moduleName);
  }
  // RTLD_NOLOAD finds a library only if it is already loaded, so a query never loads one.
  int mode = RTLD_NOW | RTLD_NOLOAD;
  if (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) mode |= RTLD_NODELETE;
  // An empty path, left when no name was given, stands for the main program.
  void* handle = path.empty() ? dlopen(nullptr, RTLD_NOW) : dlopen(path.c_str(), mode);
  // Second try for a bare name, matching the folder LoadLibraryA tries first.
  if (!handle && !path.empty() && path.find('/') == std::string::npos)
    handle = dlopen((ExecutableFolder() + path).c_str(), mode);
  if (!handle) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  // The NOLOAD open took a reference that Windows would not have taken.
  if ((flags & (GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT | GET_MODULE_HANDLE_EX_FLAG_PIN)) && !path.empty())
    dlclose(handle);
  *module = static_cast<HMODULE>(handle);
  return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  if (!fileName || size == 0) return 0;
  std::string path;
  if (!module) {
    path = ExecutableFolder();
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    path = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
  } else {
    link_map* map = nullptr;
    // The link map holds the path the library was loaded from; a handle the loader rejects ends as
    // an invalid handle.
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    path = map->l_name;
  }
  // Leaves room for the terminator: with size 5 and a path of 10 characters, 4 are copied and a
  // zero follows.
  const size_t n = std::min<size_t>(path.size(), size - 1);
  std::memcpy(fileName, path.data(), n);
  fileName[n] = 0;
  return static_cast<DWORD>(n);
}

// Takes no lasting reference on a named module, so the caller must not pair the result with
// FreeLibrary.
HMODULE GetModuleHandleA(LPCSTR moduleName) {
  if (!moduleName) return static_cast<HMODULE>(dlopen(nullptr, RTLD_NOW));
  HMODULE module = nullptr;
  return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, moduleName, &module) ? module : nullptr;
}
