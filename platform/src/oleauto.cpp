// BSTRs, task memory and the text form of GUIDs.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "win32.h"
#include "qor/memtest.h"

namespace {

// Provides task memory, length-prefixed strings and GUID text over the C heap, with counters that
// let tests find leaks and force failures. Each successful allocation raises a live count and the
// matching free lowers it, so a block must go back through the function of its own kind. Pending
// failures are used up one per allocation call, before memory is requested. StringFromCLSID
// allocates its text through CoTaskMemAlloc and so takes part in both.
std::atomic<size_t> g_liveTaskMem{0};
std::atomic<size_t> g_liveBstrs{0};
std::atomic<unsigned> g_failTaskMem{0};
std::atomic<unsigned> g_failBstrs{0};

bool TakeInjectedFailure(std::atomic<unsigned>& counter) {
  unsigned n = counter.load();
  // A failed exchange reloads n, so the loop retries with the current value. Threads competing for
  // a count of 2 get exactly two failures, and the counter never drops below zero.
  while (n != 0)
    if (counter.compare_exchange_weak(n, n - 1)) return true;
  return false;
}

// The block starts 8 bytes before the first unit so that the units stay
// 8-byte aligned; the byte length sits in the 4 bytes just before them.
constexpr size_t kBstrHeader = 8;

std::uint8_t* BstrBlock(BSTR text) { return reinterpret_cast<std::uint8_t*>(text) - kBstrHeader; }

constexpr char kHexDigits[] = "0123456789ABCDEF";
// 32 digits, 4 hyphens and 2 braces; the terminator is not included.
constexpr int kGuidTextUnits = 38;

// Writes from the highest digit down with leading zeros, and moves out past them: 0x2F with 4
// digits gives "002F".
void PutHex(OLECHAR*& out, std::uint64_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i) *out++ = static_cast<OLECHAR>(kHexDigits[(value >> (4 * i)) & 0xF]);
}

void FormatGuid(const GUID& g, OLECHAR* out) {
  *out++ = u'{';
  PutHex(out, g.Data1, 8);
  *out++ = u'-';
  PutHex(out, g.Data2, 4);
  *out++ = u'-';
  PutHex(out, g.Data3, 4);
  *out++ = u'-';
  PutHex(out, g.Data4[0], 2);
  PutHex(out, g.Data4[1], 2);
  *out++ = u'-';
  for (int i = 2; i < 8; ++i) PutHex(out, g.Data4[i], 2);
  *out++ = u'}';
  *out = 0;
}

int HexValue(OLECHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Moves in forward only if all digits are valid. The terminator is not a digit, so a short string
// stops the loop before anything past its end is read.
bool ReadHex(const OLECHAR*& in, int digits, std::uint64_t& value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    const int v = HexValue(in[i]);
    if (v < 0) return false;
    value = (value << 4) | static_cast<unsigned>(v);
  }
  in += digits;
  return true;
}

bool Expect(const OLECHAR*& in, OLECHAR c) {
  if (*in != c) return false;
  ++in;
  return true;
}

// Requires the exact braced form, with digits in either case. On failure g may be partly filled,
// so callers must not use it then.
bool ParseGuid(const OLECHAR* in, GUID& g) {
  std::uint64_t v = 0;
  if (!Expect(in, u'{') || !ReadHex(in, 8, v)) return false;
  g.Data1 = static_cast<std::uint32_t>(v);
  if (!Expect(in, u'-') || !ReadHex(in, 4, v)) return false;
  g.Data2 = static_cast<std::uint16_t>(v);
  if (!Expect(in, u'-') || !ReadHex(in, 4, v)) return false;
  g.Data3 = static_cast<std::uint16_t>(v);
  if (!Expect(in, u'-')) return false;
  for (int i = 0; i < 8; ++i) {
    // The hyphen between the last two groups comes after the second byte of Data4.
    if (i == 2 && !Expect(in, u'-')) return false;
    if (!ReadHex(in, 2, v)) return false;
    g.Data4[i] = static_cast<std::uint8_t>(v);
  }
  // Text after the closing brace makes the whole string invalid.
  return Expect(in, u'}') && *in == 0;
}

}  // namespace

LPVOID CoTaskMemAlloc(SIZE_T size) {
  if (TakeInjectedFailure(g_failTaskMem)) return nullptr;
  // A zero-byte request still yields a distinct block, as on Windows.
  void* block = std::malloc(size ? size : 1);
  // Counted only on success, so an injected or real failure does not look like a leak.
  if (block) ++g_liveTaskMem;
  return block;
}

void CoTaskMemFree(LPVOID block) {
  if (!block) return;
  --g_liveTaskMem;
  std::free(block);
}

BSTR SysAllocStringLen(const OLECHAR* units, UINT count) {
  if (TakeInjectedFailure(g_failBstrs)) return nullptr;
  // Computed in 64 bits: a count of 0x80000000 gives 0x100000000 bytes, which would wrap to 0 in
  // 32 bits and pass the limit below.
  const std::uint64_t bytes = std::uint64_t{count} * sizeof(OLECHAR);
  if (bytes > 0xFFFFFFFFu - kBstrHeader - sizeof(OLECHAR)) return nullptr;
  // Zeroed memory supplies the terminator, and also the contents when units is null and only a
  // length is requested.
  auto* block = static_cast<std::uint8_t*>(std::calloc(1, kBstrHeader + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  const auto byteLength = static_cast<std::uint32_t>(bytes);
  // For "ab" the value 4 goes into bytes 4 to 7 of the block, and the text starts at byte 8.
  std::memcpy(block + kBstrHeader - sizeof(byteLength), &byteLength, sizeof(byteLength));
  auto* text = reinterpret_cast<BSTR>(block + kBstrHeader);
  if (units && count) std::memcpy(text, units, bytes);
  ++g_liveBstrs;
  return text;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  UINT n = 0;
  while (text[n]) ++n;
  return SysAllocStringLen(text, n);
}

// Reads the stored length instead of searching for a zero, so embedded zeros count. The pointer
// must come from the allocators here, as the bytes before it are read.
UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  std::uint32_t byteLength = 0;
  std::memcpy(&byteLength, BstrBlock(text) + kBstrHeader - sizeof(byteLength), sizeof(byteLength));
  return byteLength;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

void SysFreeString(BSTR text) {
  if (!text) return;
  --g_liveBstrs;
  // The heap block starts before the text, so the pointer must be moved back before it is freed.
  std::free(BstrBlock(text));
}

// On success the caller owns the text and releases it with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
  if (!text) return E_INVALIDARG;
  *text = static_cast<LPOLESTR>(CoTaskMemAlloc((kGuidTextUnits + 1) * sizeof(OLECHAR)));
  if (!*text) return E_OUTOFMEMORY;
  FormatGuid(clsid, *text);
  return S_OK;
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int capacity) {
  // Capacity is in units and must cover the terminator, so 39 is the least. The returned count
  // includes it too, and 0 means nothing was written.
  if (!buffer || capacity < kGuidTextUnits + 1) return 0;
  FormatGuid(guid, buffer);
  return kGuidTextUnits + 1;
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
  if (!clsid) return E_INVALIDARG;
  // Parsed into a local, so a bad or null text leaves the caller with a zero GUID, never a
  // half-read one.
  GUID parsed{};
  const bool ok = text && ParseGuid(text, parsed);
  *clsid = ok ? parsed : GUID{};
  return ok ? NOERROR : CO_E_CLASSSTRING;
}

namespace qorplat {
size_t QorLiveTaskMemBlocks() { return g_liveTaskMem.load(); }
size_t QorLiveBstrs() { return g_liveBstrs.load(); }
// Replaces the pending count rather than adding to it, so 0 cancels failures not yet used.
void QorFailNextTaskMemAllocs(unsigned count) { g_failTaskMem.store(count); }
void QorFailNextSysAllocStrings(unsigned count) { g_failBstrs.store(count); }
}  // namespace qorplat
