// Per-thread last error and the system message table.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "win32.h"

namespace {

// Keeps one error code per thread and turns codes into text from a fixed table. A failing call
// leaves its code with SetLastError, and GetLastError reads it back on the same thread only.
// FormatMessageA looks up the id it is passed, not the stored code, and replaces that code when it
// fails, so read the code before formatting it.
thread_local DWORD t_lastError = 0;

struct MessageText {
  DWORD id;
  const char* text;
};

// The messages of the errors this project meets, worded as the system does.
constexpr MessageText kMessages[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {14, "Not enough memory resources are available to complete this operation."},
    {32, "The process cannot access the file because it is being used by another process."},
    {87, "The parameter is incorrect."},
    {122, "The data area passed to a system call is too small."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {234, "More data is available."},
    {1400, "Invalid window handle."},
    {1407, "Cannot find window class."},
    {1410, "Class already exists."},
    {1411, "Class does not exist."},
    {1412, "Class still has open windows."},
    {1444, "Invalid thread identifier."},
    {1814, "The specified resource name cannot be found in the image file."},
    {0x80004001u, "Not implemented"},
    {0x80004002u, "No such interface supported"},
    {0x80004003u, "Invalid pointer"},
    {0x80004004u, "Operation aborted"},
    {0x80004005u, "Unspecified error"},
    {0x8000FFFFu, "Catastrophic failure"},
    {0x80010101u, "Not enough resources are available to complete this operation."},
    {0x80070005u, "Access is denied."},
    {0x80070006u, "The handle is invalid."},
    {0x8007000Eu, "Not enough memory resources are available to complete this operation."},
    {0x80070057u, "The parameter is incorrect."},
};

// Linear search; nullptr means the id has no entry, which FormatMessageA reports as a failure.
const char* FindMessage(DWORD id) {
  for (const auto& m : kMessages)
    if (m.id == id) return m.text;
  return nullptr;
}

}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size, void*) {
  // Without the system flag nothing is looked up, so such a request ends in the same failure as an
  // unknown id.
  const char* text = (flags & FORMAT_MESSAGE_FROM_SYSTEM) ? FindMessage(messageId) : nullptr;
  if (!text) {
    SetLastError(317);  // ERROR_MR_MID_NOT_FOUND
    return 0;
  }
  // System texts end with a line break, as on Windows.
  const size_t length = std::strlen(text) + 2;
  // In this mode buffer is really the address of a char pointer, and size is not consulted. The
  // block comes from malloc, so the caller must release it with LocalFree, which uses free.
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    char* out = static_cast<char*>(std::malloc(length + 1));
    if (!out) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::snprintf(out, length + 1, "%s\r\n", text);
    *reinterpret_cast<char**>(buffer) = out;
    return static_cast<DWORD>(length);
  }
  // The returned length leaves out the terminator, but the buffer must have room for it: "Access
  // is denied." has 17 characters, 19 with the line break, so size must be at least 20.
  if (!buffer || size < length + 1) {
    SetLastError(122);  // ERROR_INSUFFICIENT_BUFFER
    return 0;
  }
  std::snprintf(buffer, size, "%s\r\n", text);
  return static_cast<DWORD>(length);
}

HANDLE LocalFree(HANDLE memory) {
  std::free(memory);
  return nullptr;
}
