// Every local interface the host may call lives here as marshal data in a
// stream of its own, under a 32-bit object id that the host names it by.
#pragma once

#include <atomic>
#include <map>
#include <span>

#include "common/CriticalSection.h"
#include "win32.h"

namespace dromel {

// The table owns one reference of each stream. Its destruction at unload
// frees only its nodes: the streams' marshal data may name objects of a
// server that is already gone.
struct COMObjectTableType {
  CriticalSection lock{0};
  std::map<LONG, IStream*> entries;
  // Streams that running calls hold, with their number of calls. A destroy
  // of such an id leaves the marshal data to the last of them: releasing it
  // while a call unmarshals from it races inside the COM runtime (Wine
  // crashes there).
  struct InUse {
    int calls = 0;
    bool released = false;  // the id is gone; the last call gives back
  };
  std::map<IStream*, InUse> inUse;
};
extern COMObjectTableType COMObjectTable;
// 0 at load; ids are never handed out twice.
extern std::atomic<LONG> COMObjectIdCounter;

// A stream found for a call, holding a reference of its own so that a destroy
// of the same id on the other worker cannot free it under the call, and
// counted as in use, so that the destroy's release of the marshal data waits
// until the call is done with it.
class StreamRef {
 public:
  StreamRef() = default;
  StreamRef(StreamRef&& other) noexcept : stream_(other.stream_) { other.stream_ = nullptr; }
  StreamRef& operator=(StreamRef&& other) noexcept;
  StreamRef(const StreamRef&) = delete;
  StreamRef& operator=(const StreamRef&) = delete;
  ~StreamRef();
  IStream* get() const { return stream_; }

 private:
  friend bool FindCOMObject(LONG objectId, StreamRef& stream);
  void Reset();

  IStream* stream_ = nullptr;
};

LONG NextCOMObjectId();
// Takes over the caller's reference of the stream (which may be null when it
// could not be made), also when it raises: the stream is then released.
LONG RegisterCOMObject(IStream* stream);
// Registers the streams, in order, under one run of consecutive ids and
// returns the first: a host that is sent only the last id reaches the
// others by counting back, so no registration of the other worker may fall
// in between. Takes over a reference of each stream (null ones included),
// also when it raises: what was not registered then is released.
LONG RegisterCOMObjects(std::span<IStream* const> streams);
// True when the id is present; the stream comes with a reference for the caller.
bool FindCOMObject(LONG objectId, StreamRef& stream);
// Gives back what marshalling took (the marshal data's reference to the
// object) and the table's stream reference, at once or, while calls hold the
// stream, when the last of them is done; an absent id does nothing.
void ReleaseCOMObject(LONG objectId);
size_t COMObjectCount();

// Marshals the interface table-strong, so that every later call on the id,
// from either request worker's apartment, can unmarshal it until the id is
// released. The stream is at position 0 afterwards and the caller's own
// reference to the interface is untouched.
HRESULT MarshalInterfaceToStreamRaw(REFIID iid, IStream** stream, IUnknown* object);
// Unmarshals a new reference from a clone of the stream, so that two calls
// on one object never share a seek pointer; the stream itself stays at 0.
HRESULT UnmarshalInterfaceFromStreamRaw(REFIID iid, IStream* stream, void** object);

template <class I>
HRESULT MarshalInterfaceToStream(REFIID iid, IStream** stream, I* object) {
  return MarshalInterfaceToStreamRaw(iid, stream, object);
}

template <class I>
HRESULT UnmarshalInterfaceFromStream(REFIID iid, IStream* stream, I** object) {
  return UnmarshalInterfaceFromStreamRaw(iid, stream, reinterpret_cast<void**>(object));
}

}  // namespace dromel
