#include "remoting/COMObjectTable.h"

#include <utility>

namespace dromel {

std::atomic<LONG> COMObjectIdCounter{0};

namespace {

LARGE_INTEGER Zero() {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  return zero;
}

// Gives back the marshal data's reference to the object and the stream. A
// clone reads the data, so a call still unmarshalling from the stream keeps
// its place.
void ReleaseStream(IStream* stream) {
  if (!stream) return;
  IStream* reader = nullptr;
  if (SUCCEEDED(stream->Clone(&reader))) {
    reader->Seek(Zero(), STREAM_SEEK_SET, nullptr);
    CoReleaseMarshalData(reader);
    reader->Release();
  }
  stream->Release();
}

}  // namespace

StreamRef& StreamRef::operator=(StreamRef&& other) noexcept {
  if (this != &other) {
    Reset();
    stream_ = std::exchange(other.stream_, nullptr);
  }
  return *this;
}

StreamRef::~StreamRef() { Reset(); }

void StreamRef::Reset() {
  IStream* const stream = std::exchange(stream_, nullptr);
  if (!stream) return;
  bool giveBack = false;
  {
    ScopedLock guard(COMObjectTable.lock);
    auto it = COMObjectTable.inUse.find(stream);
    if (it != COMObjectTable.inUse.end() && --it->second.calls == 0) {
      giveBack = it->second.released;
      COMObjectTable.inUse.erase(it);
    }
  }
  if (giveBack) ReleaseStream(stream);  // the destroy's release, left to the last call
  stream->Release();
}

LONG NextCOMObjectId() { return COMObjectIdCounter.fetch_add(1); }

LONG RegisterCOMObject(IStream* stream) {
  try {
    ScopedLock guard(COMObjectTable.lock);
    const LONG id = NextCOMObjectId();
    COMObjectTable.entries.emplace(id, stream);
    return id;
  } catch (...) {
    ReleaseStream(stream);  // taken over: not left behind by a failed registration
    throw;
  }
}

LONG RegisterCOMObjects(std::span<IStream* const> streams) {
  std::size_t registered = 0;
  LONG first = 0;
  try {
    ScopedLock guard(COMObjectTable.lock);
    first = COMObjectIdCounter.fetch_add(static_cast<LONG>(streams.size()));
    for (; registered < streams.size(); ++registered)
      COMObjectTable.entries.emplace(first + static_cast<LONG>(registered), streams[registered]);
  } catch (...) {
    // The ids stay used; the streams not registered are given back here,
    // outside the lock, as a release of their ids would.
    for (std::size_t i = 0; i < registered; ++i) ReleaseCOMObject(first + static_cast<LONG>(i));
    for (std::size_t i = registered; i < streams.size(); ++i) ReleaseStream(streams[i]);
    throw;
  }
  return first;
}

bool FindCOMObject(LONG objectId, StreamRef& stream) {
  StreamRef previous = std::move(stream);  // given back outside the lock
  ScopedLock guard(COMObjectTable.lock);
  auto it = COMObjectTable.entries.find(objectId);
  if (it == COMObjectTable.entries.end()) {
    stream = std::move(previous);
    return false;
  }
  IStream* const found = it->second;
  if (found) {
    ++COMObjectTable.inUse[found].calls;  // may raise, before anything is taken
    found->AddRef();
  }
  stream.stream_ = found;
  return true;
}

void ReleaseCOMObject(LONG objectId) {
  IStream* stream = nullptr;
  {
    ScopedLock guard(COMObjectTable.lock);
    auto it = COMObjectTable.entries.find(objectId);
    if (it == COMObjectTable.entries.end()) return;
    stream = it->second;
    COMObjectTable.entries.erase(it);
    if (auto busy = COMObjectTable.inUse.find(stream); stream && busy != COMObjectTable.inUse.end()) {
      busy->second.released = true;  // the last call gives it back
      return;
    }
  }
  // Outside the lock: releasing the marshal data is a COM call.
  ReleaseStream(stream);
}

size_t COMObjectCount() {
  ScopedLock guard(COMObjectTable.lock);
  return COMObjectTable.entries.size();
}

HRESULT MarshalInterfaceToStreamRaw(REFIID iid, IStream** stream, IUnknown* object) {
  *stream = nullptr;
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, stream);
  if (FAILED(hr)) return hr;
  hr = CoMarshalInterface(*stream, iid, object, MSHCTX_LOCAL, nullptr, MSHLFLAGS_TABLESTRONG);
  (*stream)->Seek(Zero(), STREAM_SEEK_SET, nullptr);
  return hr;
}

HRESULT UnmarshalInterfaceFromStreamRaw(REFIID iid, IStream* stream, void** object) {
  *object = nullptr;
  if (!stream) return E_POINTER;  // an entry whose stream could not be made
  IStream* reader = nullptr;
  HRESULT hr = stream->Clone(&reader);
  if (FAILED(hr)) return hr;
  reader->Seek(Zero(), STREAM_SEEK_SET, nullptr);
  hr = CoUnmarshalInterface(reader, iid, object);
  reader->Release();
  return hr;
}

}  // namespace dromel
