// Class activation and in-process marshalling.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "qor/combaseapi.h"
#include "qor/comtest.h"
#include "win32.h"

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IMarshal = {0x00000003, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_ISequentialStream = {0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};

namespace {

// Orders GUIDs by their bytes in memory. That is not their numeric order on a little-endian
// machine, but the map needs only a consistent order, and the structure has no padding to disturb
// it.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

struct RegisteredClass {
  CLSID clsid;
  IUnknown* factory;  // one reference held
  // A mask of CLSCTX bits; a request matches when it shares at least one.
  DWORD context;
  DWORD flags;
  DWORD cookie;
};

struct Activation {
  std::mutex mutex;
  std::vector<RegisteredClass> classes;
  DWORD nextCookie = 1;
  std::map<CLSID, LPFNGETCLASSOBJECT, GuidLess> servers;  // in-process servers loaded so far
};

Activation& Act() {
  static Activation* a = new Activation;  // class objects may be revoked from exit handlers
  return *a;
}

bool ParseGuid(const std::string& text, GUID& out) {
  unsigned d1, d2, d3, b[8];
  // Three leading fields and eight bytes make the 11 conversions required. %x writes an unsigned
  // int, so the values are read into wide temporaries and narrowed below.
  if (std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3],
                  &b[4], &b[5], &b[6], &b[7]) != 11)
    return false;
  out.Data1 = d1;
  out.Data2 = static_cast<std::uint16_t>(d2);
  out.Data3 = static_cast<std::uint16_t>(d3);
  for (int i = 0; i < 8; ++i) out.Data4[i] = static_cast<std::uint8_t>(b[i]);
  return true;
}

// The library that serves clsid in process, from the registry file.
std::string FindServerLibrary(REFCLSID clsid) {
  // With the variable unset there are no library servers, and only classes registered in this
  // process can be found.
  const char* path = std::getenv("QOR_COM_REGISTRY");
  if (!path) return {};
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string guidText, library;
    GUID guid;
    // Fields are split at white space, so a library path ends at its first space. Lines that do
    // not parse are passed over, and the first match wins.
    if (fields >> guidText >> library && ParseGuid(guidText, guid) && IsEqualGUID(guid, clsid)) return library;
  }
  return {};
}

LPFNGETCLASSOBJECT InProcServer(REFCLSID clsid) {
  auto& a = Act();
  {
    std::lock_guard lock(a.mutex);
    if (auto it = a.servers.find(clsid); it != a.servers.end()) return it->second;
  }
  // The lock is not held from here to the store, because loading a library runs its initialisers,
  // which may call back into this layer. Two threads can both get this far for one class; they
  // then store the same entry point. Failures are not remembered, so a later request reads the
  // file again.
  const std::string library = FindServerLibrary(clsid);
  if (library.empty()) return nullptr;
  HMODULE module = LoadLibraryA(library.c_str());  // kept loaded, as COM keeps servers it activated
  if (!module) return nullptr;
  auto entry = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
  if (!entry) return nullptr;
  std::lock_guard lock(a.mutex);
  a.servers[clsid] = entry;
  return entry;
}

// Marshal data: a tag and the token of an entry of the marshal table.
constexpr std::uint32_t kMarshalTag = 0x53524D51;  // "QMRS"

struct MarshalEntry {
  IUnknown* object;  // one reference held until consumed or released
  DWORD flags;
};

struct MarshalTable {
  std::mutex mutex;
  std::map<std::uint64_t, MarshalEntry> entries;
  std::uint64_t nextToken = 1;
};

std::atomic<unsigned> g_failMarshals{0};
std::atomic<HRESULT> g_marshalFailure{E_FAIL};

bool TakeMarshalFault() {
  unsigned left = g_failMarshals.load();
  // Takes one from the count without going below 0. A failed exchange reloads left, so the loop
  // tries again with the current value. After success left holds the value before the decrement: a
  // count of 2 yields true, true, then false.
  while (left && !g_failMarshals.compare_exchange_weak(left, left - 1)) {
  }
  return left != 0;
}

MarshalTable& Marshals() {
  static MarshalTable* t = new MarshalTable;
  return *t;
}

HRESULT ReadToken(IStream* stream, std::uint64_t& token) {
  if (!stream) return E_INVALIDARG;
  // The 12 bytes CoMarshalInterface writes: the tag at 0 and the token at 4, both in native byte
  // order, as they never leave the process. Reading moves the stream on by 12, so whoever reads
  // the same data again must seek back first.
  std::uint8_t data[12];
  ULONG read = 0;
  if (FAILED(stream->Read(data, sizeof(data), &read)) || read != sizeof(data)) return STG_E_READFAULT;
  std::uint32_t tag;
  std::memcpy(&tag, data, 4);
  // Checked before the token is used, so that foreign data is not looked up as if it were ours.
  if (tag != kMarshalTag) return CO_E_NOT_SUPPORTED;
  std::memcpy(&token, data + 4, 8);
  return S_OK;
}

// COM serves only threads that have entered an apartment.
bool InApartment() {
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  return CoGetApartmentType(&type, &qualifier) == S_OK;
}

}  // namespace

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, DWORD* cookie) {
  if (!factory || !cookie) return E_INVALIDARG;
  if (!InApartment()) return CO_E_NOTINITIALIZED;
  factory->AddRef();
  auto& a = Act();
  std::lock_guard lock(a.mutex);
  *cookie = a.nextCookie++;
  a.classes.push_back({clsid, factory, context, flags, *cookie});
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  // The factory is taken out under the lock but released after it. Release may run a destructor
  // that calls back into these functions, and std::mutex cannot be locked twice by one thread.
  IUnknown* factory = nullptr;
  {
    auto& a = Act();
    std::lock_guard lock(a.mutex);
    for (auto it = a.classes.begin(); it != a.classes.end(); ++it) {
      if (it->cookie != cookie) continue;
      factory = it->factory;
      a.classes.erase(it);
      break;
    }
  }
  // Also the answer for a single-use class that a request has already consumed, since its entry
  // went with it.
  if (!factory) return E_INVALIDARG;
  factory->Release();
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!InApartment()) return CO_E_NOTINITIALIZED;
  IUnknown* factory = nullptr;
  {
    auto& a = Act();
    std::lock_guard lock(a.mutex);
    for (auto it = a.classes.begin(); it != a.classes.end(); ++it) {
      // A class registered for one context serves only requests for it.
      if (!IsEqualGUID(it->clsid, clsid) || (it->context & context) == 0) continue;
      factory = it->factory;
      if (it->flags == REGCLS_SINGLEUSE)
        a.classes.erase(it);  // the table's reference passes to this request
      else
        factory->AddRef();
      break;
    }
  }
  if (factory) {
    // The reference held here keeps the factory alive even if another thread revokes the class
    // meanwhile. The lock is already released, so QueryInterface may use the class table itself.
    const HRESULT hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
  }
  // A registry entry serves both contexts: the layer stands a library loaded
  // in this process in for the local server COM would start.
  if (context & (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER))
    if (LPFNGETCLASSOBJECT entry = InProcServer(clsid)) return entry(clsid, riid, object);
  return REGDB_E_CLASSNOTREG;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, riid, object);
  // The factory is needed only for the creation; the new object lives on the reference that
  // CreateInstance returned. It is released on failure too.
  factory->Release();
  return hr;
}

HRESULT CoMarshalInterface(IStream* stream, REFIID riid, IUnknown* object, DWORD, void*, DWORD flags) {
  if (!stream || !object) return E_INVALIDARG;
  if (!InApartment()) return CO_E_NOTINITIALIZED;
  if (flags != MSHLFLAGS_NORMAL && flags != MSHLFLAGS_TABLESTRONG) return E_INVALIDARG;
  IUnknown* held = nullptr;
  // This reference becomes the table's. Asking for riid up front reports an unsupported interface
  // here, before anything is written to the stream.
  HRESULT hr = object->QueryInterface(riid, reinterpret_cast<void**>(&held));
  if (FAILED(hr)) return hr;
  std::uint64_t token;
  {
    auto& t = Marshals();
    std::lock_guard lock(t.mutex);
    // The entry is made before the token is written, so a thread that reads the stream at once
    // finds it.
    token = t.nextToken++;
    t.entries[token] = {held, flags};
  }
  std::uint8_t data[12];
  std::memcpy(data, &kMarshalTag, 4);
  std::memcpy(data + 4, &token, 8);
  hr = stream->Write(data, sizeof(data), nullptr);
  // The injected failure comes after a successful write, so the stream has moved and holds a token
  // that is erased below; unmarshalling it gives CO_E_OBJNOTCONNECTED. A genuine write error does
  // not use up an injected one, because && stops first.
  if (SUCCEEDED(hr) && TakeMarshalFault()) hr = g_marshalFailure.load();
  if (FAILED(hr)) {
    auto& t = Marshals();
    {
      std::lock_guard lock(t.mutex);
      t.entries.erase(token);
    }
    held->Release();
  }
  return hr;
}

HRESULT CoUnmarshalInterface(IStream* stream, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!InApartment()) return CO_E_NOTINITIALIZED;
  std::uint64_t token;
  HRESULT hr = ReadToken(stream, token);
  if (FAILED(hr)) return hr;
  IUnknown* held = nullptr;
  {
    auto& t = Marshals();
    std::lock_guard lock(t.mutex);
    auto it = t.entries.find(token);
    if (it == t.entries.end()) return CO_E_OBJNOTCONNECTED;  // normal data already unmarshalled, or released
    held = it->second.object;
    // Erasing the entry hands its reference to this call. Of two threads with the same normal
    // data, the second finds no entry. A table-strong entry stays, and can be unmarshalled until
    // CoReleaseMarshalData removes it.
    if (it->second.flags == MSHLFLAGS_NORMAL) {
      t.entries.erase(it);  // normal data unmarshals once
    } else {
      held->AddRef();  // keep the object alive while we ask it
    }
  }
  // Asked outside the lock, since the object's own code runs here. If it refuses riid, normal data
  // is used up all the same.
  hr = held->QueryInterface(riid, object);
  held->Release();  // the table's reference (normal) or the one just taken (table-strong)
  return hr;
}

namespace qorplat {
void QorFailNextMarshals(unsigned count, HRESULT failure) {
  // The code is stored before the count, so a thread that sees the new count also sees the failure
  // that goes with it.
  g_marshalFailure.store(failure);
  g_failMarshals.store(count);
}
}  // namespace qorplat

HRESULT CoReleaseMarshalData(IStream* stream) {
  if (!InApartment()) return CO_E_NOTINITIALIZED;
  std::uint64_t token;
  HRESULT hr = ReadToken(stream, token);
  if (FAILED(hr)) return hr;
  IUnknown* held = nullptr;
  {
    auto& t = Marshals();
    std::lock_guard lock(t.mutex);
    auto it = t.entries.find(token);
    if (it == t.entries.end()) return CO_E_OBJNOTCONNECTED;
    held = it->second.object;
    // Drops either kind of entry. For normal data this replaces unmarshalling; for table-strong
    // data it is what ends the table's hold on the object.
    t.entries.erase(it);
  }
  held->Release();
  return S_OK;
}
