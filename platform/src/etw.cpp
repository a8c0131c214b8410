// Event tracing with an in-process session: what a controller enables is
// applied to the providers as they register, and what they write is kept for
// the consumer (tests and tools) to take.
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "qor/session.h"
#include "win32.h"

namespace {

// Keeps one process-wide registry, under a single mutex, that links controllers, providers and a
// consumer. Enabling a GUID stores its settings, so they reach providers registered now as well as
// those that register later. Classic providers get a logger handle through their callback and
// write with TraceMessage, while event providers are filtered by level and keyword in
// EventWriteTransfer. Accepted writes are copied into two lists that the take functions empty.
// Callbacks run on copies after the mutex is released, because a callback may call back into
// functions that lock it.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

// Shared by both provider kinds: classic flags use 32 bits of the wide field, event keywords can
// use all 64.
struct Enablement {
  UCHAR level = 0;
  ULONGLONG keywordsOrFlags = 0;
};

struct ClassicProvider {
  GUID control{};
  WMIDPREQUEST callback = nullptr;
  PVOID context = nullptr;
  TRACEHANDLE logger = 0;  // non-zero while enabled
};

struct EventProvider {
  GUID id{};
  PENABLECALLBACK callback = nullptr;
  PVOID context = nullptr;
  std::string name;
  // Empty means disabled. This differs from an Enablement of level 0 and keywords 0, which lets
  // every event through.
  std::optional<Enablement> enabled;
};

struct Registry {
  std::mutex mutex;
  // Keyed by provider GUID and independent of registration: an entry survives unregistering and
  // applies again to the next registration, until the controller disables it.
  std::map<GUID, Enablement, GuidLess> classicEnables, eventEnables;
  std::map<TRACEHANDLE, ClassicProvider> classic;   // by registration handle
  std::map<TRACEHANDLE, Enablement> loggers;        // live logger handles
  std::map<REGHANDLE, EventProvider> events;        // by registration handle
  // One counter serves registrations of both kinds and loggers, so a registration handle is never
  // mistaken for a logger handle. It is incremented before use: the first handle is 0x11, and 0
  // stays free to mean "no logger".
  TRACEHANDLE nextHandle = 0x10;
  std::vector<qorplat::TraceMessageRecord> messages;
  std::vector<qorplat::EventRecord> eventRecords;
};

Registry& Reg() {
  static Registry* r = new Registry;  // outlives every module's exit handlers
  return *r;
}

// Callbacks run without the registry lock, as the tracing system calls them
// on a thread of its own.
void CallClassicEnable(const ClassicProvider& p, TRACEHANDLE logger) {
  WNODE_HEADER header{};
  header.BufferSize = sizeof(header);
  // The logger handle travels in this field; the callback gets it back by passing the header to
  // GetTraceLoggerHandle.
  header.HistoricalContext = logger;
  header.Guid = p.control;
  ULONG size = sizeof(header);
  p.callback(WMI_ENABLE_EVENTS, p.context, &size, &header);
}

// HistoricalContext stays zero here, so GetTraceLoggerHandle returns 0 for a disable request.
void CallClassicDisable(const ClassicProvider& p) {
  WNODE_HEADER header{};
  header.BufferSize = sizeof(header);
  header.Guid = p.control;
  ULONG size = sizeof(header);
  p.callback(WMI_DISABLE_EVENTS, p.context, &size, &header);
}

}  // namespace

ULONG RegisterTraceGuidsA(WMIDPREQUEST requestAddress, PVOID requestContext, LPCGUID controlGuid, ULONG,
                          PTRACE_GUID_REGISTRATION, LPCSTR, LPCSTR, PTRACEHANDLE registrationHandle) {
  if (!requestAddress || !controlGuid || !registrationHandle) return ERROR_INVALID_PARAMETER;
  ClassicProvider provider{*controlGuid, requestAddress, requestContext, 0};
  // Filled under the lock and used after it, to remember that the GUID was enabled before this
  // provider registered.
  std::optional<Enablement> pending;
  {
    auto& r = Reg();
    std::lock_guard lock(r.mutex);
    const TRACEHANDLE handle = ++r.nextHandle;
    if (auto it = r.classicEnables.find(*controlGuid); it != r.classicEnables.end()) {
      pending = it->second;
      // Each enabled registration gets a logger of its own. On a fresh registry the registration
      // takes 0x11 and its logger 0x12.
      provider.logger = ++r.nextHandle;
      r.loggers[provider.logger] = *pending;
    }
    r.classic[handle] = provider;
    *registrationHandle = handle;
  }
  // The callback will typically ask for the level and flags of its logger. Those calls lock the
  // same non-recursive mutex, so this must stay outside the locked block. The registration handle
  // is already written by now.
  if (pending) CallClassicEnable(provider, provider.logger);
  return ERROR_SUCCESS;
}

ULONG UnregisterTraceGuids(TRACEHANDLE registrationHandle) {
  auto& r = Reg();
  std::lock_guard lock(r.mutex);
  auto it = r.classic.find(registrationHandle);
  if (it == r.classic.end()) return ERROR_INVALID_PARAMETER;
  // A disabled provider has logger 0, which is never a key in this map, so the erase then does
  // nothing. Messages sent later with the old logger are refused. The provider's callback is not
  // called.
  r.loggers.erase(it->second.logger);
  r.classic.erase(it);
  return ERROR_SUCCESS;
}

TRACEHANDLE GetTraceLoggerHandle(PVOID buffer) {
  return buffer ? static_cast<WNODE_HEADER*>(buffer)->HistoricalContext : 0;
}

UCHAR GetTraceEnableLevel(TRACEHANDLE loggerHandle) {
  auto& r = Reg();
  std::lock_guard lock(r.mutex);
  auto it = r.loggers.find(loggerHandle);
  // An unknown or retired logger reads as level 0.
  return it == r.loggers.end() ? 0 : it->second.level;
}

ULONG GetTraceEnableFlags(TRACEHANDLE loggerHandle) {
  auto& r = Reg();
  std::lock_guard lock(r.mutex);
  auto it = r.loggers.find(loggerHandle);
  // Nothing is lost in the cast, since the settings of classic loggers come from a 32-bit flags
  // argument.
  return it == r.loggers.end() ? 0 : static_cast<ULONG>(it->second.keywordsOrFlags);
}

// The Windows signature names a USHORT as the last fixed parameter; the
// x86-64 calling conventions pass it in a full register, so va_start is sound.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
ULONG TraceMessage(TRACEHANDLE loggerHandle, ULONG messageFlags, LPCGUID messageGuid, USHORT messageNumber, ...) {
  qorplat::TraceMessageRecord record;
  record.messageGuid = messageGuid ? *messageGuid : GUID{};
  record.messageNumber = messageNumber;
  record.messageFlags = messageFlags;
  size_t total = 0;
  va_list args;
  va_start(args, messageNumber);
  // The variable arguments are pairs of a pointer and a size_t, ended by a null pointer with no
  // size needed after it. A caller must pass exactly these types: a size given as a plain int
  // would be read at the wrong width.
  for (;;) {
    const void* data = va_arg(args, const void*);
    if (!data) break;
    const size_t size = va_arg(args, size_t);
    total += size;
    // Checked before the piece is copied. An oversized message is dropped whole, as the record is
    // local and not yet stored.
    if (total > TRACE_MESSAGE_MAXIMUM_SIZE) {
      va_end(args);
      return ERROR_INVALID_PARAMETER;
    }
    // Copies by size, so zero bytes inside a piece survive and the caller's memory is not needed
    // after the call.
    record.args.emplace_back(static_cast<const char*>(data), size);
  }
  va_end(args);
  auto& r = Reg();
  std::lock_guard lock(r.mutex);
  // The arguments were gathered without the lock, which is held only to check that the logger is
  // still live and to append.
  if (!r.loggers.count(loggerHandle)) return ERROR_INVALID_HANDLE;
  r.messages.push_back(std::move(record));
  return ERROR_SUCCESS;
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

ULONG EventRegister(LPCGUID providerId, PENABLECALLBACK enableCallback, PVOID callbackContext, PREGHANDLE regHandle) {
  if (!providerId || !regHandle) return ERROR_INVALID_PARAMETER;
  EventProvider provider{*providerId, enableCallback, callbackContext, {}, std::nullopt};
  {
    auto& r = Reg();
    std::lock_guard lock(r.mutex);
    // Settings enabled before registration are taken over here, so the first write is already
    // filtered by them even if the provider gave no callback.
    if (auto it = r.eventEnables.find(*providerId); it != r.eventEnables.end()) provider.enabled = it->second;
    *regHandle = ++r.nextHandle;
    r.events[*regHandle] = provider;
  }
  // Uses the local copy, since the lock is gone and the map entry may change. The handle was
  // stored before this, so the callback can already use it.
  if (provider.enabled && enableCallback)
    enableCallback(providerId, 1, provider.enabled->level, provider.enabled->keywordsOrFlags, 0, nullptr,
                   callbackContext);
  return ERROR_SUCCESS;
}

ULONG EventUnregister(REGHANDLE regHandle) {
  auto& r = Reg();
  std::lock_guard lock(r.mutex);
  return r.events.erase(regHandle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

ULONG EventSetInformation(REGHANDLE regHandle, EVENT_INFO_CLASS informationClass, PVOID information, ULONG length) {
  auto& r = Reg();
  std::lock_guard lock(r.mutex);
  auto it = r.events.find(regHandle);
  if (it == r.events.end()) return ERROR_INVALID_HANDLE;
  // Other information classes, or traits too short to hold a name, are accepted without effect.
  if (informationClass == EventProviderSetTraits && information && length > 2) {
    // Traits: u16 total size, then the provider's zero-terminated name.
    const char* name = static_cast<const char*>(information) + 2;
    // The search for the terminator is bounded by the caller's length: with length 6 at most 4
    // bytes are examined, and "Abc" plus its zero gives a name of 3.
    it->second.name.assign(name, strnlen(name, length - 2));
  }
  return ERROR_SUCCESS;
}

namespace {

// Zero is a wildcard on either side, for level and for keyword. With level 4 and keywords 0x3
// enabled, an event of level 3 and keyword 0x2 passes, level 5 fails, keyword 0x4 fails, and
// keyword 0 passes if its level does.
bool ProviderEnabled(const EventProvider& p, UCHAR level, ULONGLONG keyword) {
  if (!p.enabled) return false;
  if (level != 0 && p.enabled->level != 0 && level > p.enabled->level) return false;
  return keyword == 0 || p.enabled->keywordsOrFlags == 0 || (keyword & p.enabled->keywordsOrFlags) != 0;
}

// Decodes the event's own metadata (u16 size, tag byte, name, then per field
// a name and an input type) and pairs each field with its data descriptor.
bool DecodeEvent(const EVENT_DATA_DESCRIPTOR* data, ULONG count, qorplat::EventRecord& out) {
  const EVENT_DATA_DESCRIPTOR* meta = nullptr;
  ULONG firstField = 0;
  // Descriptors with a non-zero type in the low byte of Reserved come first; the first one of type
  // none starts the field data. If there is none, firstField ends equal to count, and only an
  // event without fields can be decoded.
  for (ULONG i = 0; i < count; ++i) {
    const UCHAR type = static_cast<UCHAR>(data[i].Reserved & 0xFF);
    if (type == EVENT_DATA_DESCRIPTOR_TYPE_EVENT_METADATA) meta = &data[i];
    if (type == EVENT_DATA_DESCRIPTOR_TYPE_NONE) {
      firstField = i;
      break;
    }
    firstField = i + 1;
  }
  // Four bytes is the least possible: the u16 size, one tag byte and the terminator of an empty
  // name.
  if (!meta || meta->Size < 4) return false;
  const char* m = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(meta->Ptr));
  const char* end = m + meta->Size;
  const char* p = m + 2;
  while (p < end && (static_cast<UCHAR>(*p) & 0x80)) ++p;  // extended tag bytes
  // The loop stops at the first tag byte with its high bit clear, which is the last one; this
  // steps over it to the name.
  ++p;
  const size_t nameLength = strnlen(p, static_cast<size_t>(end - p));
  out.eventName.assign(p, nameLength);
  p += nameLength + 1;
  ULONG next = firstField;
  // Walks field descriptions and data descriptors in step. If the bytes after the tag are 'E' 'v'
  // 0 'n' 0 7, the event is "Ev" and has one field "n" of input type 7, whose value is
  // data[firstField].
  while (p < end) {
    qorplat::EventField field;
    const size_t fl = strnlen(p, static_cast<size_t>(end - p));
    field.name.assign(p, fl);
    p += fl + 1;
    // A field name with no type byte after it makes the whole event malformed.
    if (p >= end) return false;
    UCHAR inType = static_cast<UCHAR>(*p++);
    // The high bit only flags an extra byte, which is skipped, and is masked off the stored type:
    // 0x88 is kept as 0x08.
    if (inType & 0x80) ++p;  // an out type follows
    field.inType = inType & 0x7F;
    // More fields than data descriptors is refused; surplus descriptors are ignored.
    if (next >= count) return false;
    const char* bytes = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(data[next].Ptr));
    size_t size = data[next].Size;
    // Drops one terminator so that consumers can compare the text directly: the 3 bytes of "ab"
    // and its zero become 2.
    if (field.inType == qorplat::kInTypeAnsiString && size > 0 && bytes[size - 1] == 0) --size;
    // A copy, because the descriptors point into the writer's memory, which may be gone once the
    // write returns.
    field.bytes.assign(bytes, size);
    ++next;
    out.fields.push_back(std::move(field));
  }
  return true;
}

}  // namespace

BOOLEAN EventEnabled(REGHANDLE regHandle, PCEVENT_DESCRIPTOR descriptor) {
  if (!descriptor) return FALSE;
  return EventProviderEnabled(regHandle, descriptor->Level, descriptor->Keyword);
}

BOOLEAN EventProviderEnabled(REGHANDLE regHandle, UCHAR level, ULONGLONG keyword) {
  auto& r = Reg();
  std::lock_guard lock(r.mutex);
  auto it = r.events.find(regHandle);
  // An unknown or unregistered handle counts as disabled.
  return it != r.events.end() && ProviderEnabled(it->second, level, keyword);
}

ULONG EventWriteTransfer(REGHANDLE regHandle, PCEVENT_DESCRIPTOR descriptor, LPCGUID, LPCGUID, ULONG userDataCount,
                         PEVENT_DATA_DESCRIPTOR userData) {
  if (!descriptor) return ERROR_INVALID_PARAMETER;
  qorplat::EventRecord record;
  record.descriptor = *descriptor;
  {
    auto& r = Reg();
    std::lock_guard lock(r.mutex);
    auto it = r.events.find(regHandle);
    if (it == r.events.end()) return ERROR_INVALID_HANDLE;
    // A filtered event is not an error for the writer, so it is dropped with success and never
    // decoded. Malformed metadata therefore goes unnoticed while the provider is disabled.
    if (!ProviderEnabled(it->second, descriptor->Level, descriptor->Keyword)) return ERROR_SUCCESS;
    // Id and name are copied while locked, as the provider may unregister while the event is being
    // decoded.
    record.provider = it->second.id;
    record.providerName = it->second.name;
  }
  // Decoding copies data and may take a while, so it runs unlocked; the lock is taken again only
  // to append. A malformed event leaves nothing behind.
  if (!DecodeEvent(userData, userDataCount, record)) return ERROR_INVALID_PARAMETER;
  auto& r = Reg();
  std::lock_guard lock(r.mutex);
  r.eventRecords.push_back(std::move(record));
  return ERROR_SUCCESS;
}

namespace qorplat {

// Starts from zero and copies no more than the field holds, so short or empty data is
// zero-extended. The 32-bit cases differ in sign: four 0xFF bytes give -1 as kInTypeInt32 and
// 4294967295 as kInTypeUInt32. Other types are taken as up to eight raw bytes.
long long EventField::AsInt() const {
  long long v = 0;
  switch (inType) {
    case kInTypeInt32: {
      std::int32_t x = 0;
      std::memcpy(&x, bytes.data(), std::min(bytes.size(), sizeof(x)));
      v = x;
      break;
    }
    case kInTypeUInt32: {
      std::uint32_t x = 0;
      std::memcpy(&x, bytes.data(), std::min(bytes.size(), sizeof(x)));
      v = x;
      break;
    }
    default:
      std::memcpy(&v, bytes.data(), std::min(bytes.size(), sizeof(v)));
  }
  return v;
}

// Returns the first field of that name. The pointer leads into this record, so it is valid only
// while the record lives and its fields are unchanged.
const EventField* EventRecord::Field(const std::string& name) const {
  for (const auto& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

void QorEnableTraceProvider(const GUID& controlGuid, UCHAR level, ULONG flags) {
  std::vector<std::pair<ClassicProvider, TRACEHANDLE>> toEnable;
  {
    auto& r = Reg();
    std::lock_guard lock(r.mutex);
    // Remembered even when no provider matches, for RegisterTraceGuidsA to find later.
    r.classicEnables[controlGuid] = {level, flags};
    for (auto& [handle, p] : r.classic) {
      if (!IsEqualGUID(p.control, controlGuid)) continue;
      // Enabling again replaces the logger rather than updating it: the old handle stops working
      // at once, and the provider learns the new one from its callback.
      r.loggers.erase(p.logger);
      p.logger = ++r.nextHandle;
      r.loggers[p.logger] = {level, flags};
      toEnable.emplace_back(p, p.logger);
    }
  }
  for (auto& [p, logger] : toEnable) CallClassicEnable(p, logger);
}

void QorDisableTraceProvider(const GUID& controlGuid) {
  std::vector<ClassicProvider> toDisable;
  {
    auto& r = Reg();
    std::lock_guard lock(r.mutex);
    r.classicEnables.erase(controlGuid);
    for (auto& [handle, p] : r.classic) {
      if (!IsEqualGUID(p.control, controlGuid)) continue;
      // The logger goes before the callback runs, so messages written in between are already
      // refused.
      r.loggers.erase(p.logger);
      p.logger = 0;
      // Every matching registration is told, including one that had not been enabled.
      toDisable.push_back(p);
    }
  }
  for (auto& p : toDisable) CallClassicDisable(p);
}

bool QorIsTraceProviderRegistered(const GUID& controlGuid) {
  auto& r = Reg();
  std::lock_guard lock(r.mutex);
  for (auto& [handle, p] : r.classic)
    if (IsEqualGUID(p.control, controlGuid)) return true;
  return false;
}

std::vector<TraceMessageRecord> QorTakeTraceMessages() {
  auto& r = Reg();
  std::lock_guard lock(r.mutex);
  // Moves the list out and leaves an empty one under the same lock, so each message is handed out
  // once and none is lost between the two steps.
  return std::exchange(r.messages, {});
}

namespace {
// Common path for enabling and disabling; an empty optional means disable. The new state is stored
// in each matching provider before its callback is called.
void SetEventEnablement(const GUID& providerId, std::optional<Enablement> e) {
  std::vector<EventProvider> toCall;
  {
    auto& r = Reg();
    std::lock_guard lock(r.mutex);
    if (e)
      r.eventEnables[providerId] = *e;
    else
      r.eventEnables.erase(providerId);
    for (auto& [handle, p] : r.events) {
      if (!IsEqualGUID(p.id, providerId)) continue;
      p.enabled = e;
      // A copy, so a provider that unregisters meanwhile does not invalidate the loop below. The
      // id pointer given to the callback leads into this copy and must not be kept.
      toCall.push_back(p);
    }
  }
  for (auto& p : toCall)
    if (p.callback)
      p.callback(&p.id, e ? 1 : 0, e ? e->level : 0, e ? e->keywordsOrFlags : 0, 0, nullptr, p.context);
}
}  // namespace

void QorEnableEventProvider(const GUID& providerId, UCHAR level, ULONGLONG keyword) {
  SetEventEnablement(providerId, Enablement{level, keyword});
}

void QorDisableEventProvider(const GUID& providerId) { SetEventEnablement(providerId, std::nullopt); }

bool QorIsEventProviderRegistered(const GUID& providerId) {
  auto& r = Reg();
  std::lock_guard lock(r.mutex);
  for (auto& [handle, p] : r.events)
    if (IsEqualGUID(p.id, providerId)) return true;
  return false;
}

std::vector<EventRecord> QorTakeEvents() {
  auto& r = Reg();
  std::lock_guard lock(r.mutex);
  return std::exchange(r.eventRecords, {});
}

namespace {
std::atomic<QorStaticLifetimeObserver> g_staticObserver{nullptr};
}

void QorSetStaticLifetimeObserver(QorStaticLifetimeObserver observer) { g_staticObserver.store(observer); }

void QorNoteStaticLifetime(const char* name, bool constructed) {
  // Loaded once, so the pointer tested is the one called even if another thread replaces the
  // observer. Null means nobody is listening.
  if (auto observer = g_staticObserver.load()) observer(name, constructed);
}

}  // namespace qorplat
