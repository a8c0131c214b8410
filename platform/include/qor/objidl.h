// Streams and custom marshalling.
#pragma once
#include "oleauto.h"
#include "unknwn.h"

// Both members share the same 8 bytes. With LowPart first this matches QuadPart on a little-endian
// machine: 0x100000002 reads as LowPart 2 and HighPart 1.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    // Signed, unlike in ULARGE_INTEGER, because it carries the sign of QuadPart: -1 gives HighPart
    // -1 and LowPart 0xFFFFFFFF.
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};
// Two 32-bit halves need only 4-byte alignment, so join them by shifting rather than by reading
// through a 64-bit pointer.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using HGLOBAL = HANDLE;

enum STREAM_SEEK { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
enum STGTY { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 };
enum STATFLAG { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1, STATFLAG_NOOPEN = 2 };

struct STATSTG {
  // By COM's rules the caller frees this name with CoTaskMemFree; passing STATFLAG_NONAME to Stat
  // avoids the allocation.
  LPOLESTR pwcsName;
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

struct ISequentialStream : IUnknown {
  // A read may deliver fewer bytes than asked for, so callers go by the count in *read and not by
  // the result alone.
  STDMETHOD(Read)(void* buffer, ULONG size, ULONG* read) PURE;
  STDMETHOD(Write)(const void* buffer, ULONG size, ULONG* written) PURE;

 protected:
  // Protected, so deleting through an interface pointer does not compile; an object's life is
  // ended by its reference count.
  ~ISequentialStream() = default;
};

// Virtual functions take their table slots in declaration order, so reordering or inserting one
// breaks callers built against the old order.
struct IStream : ISequentialStream {
  // The offset is signed, so it can move backwards from the current position or the end, while the
  // resulting position is unsigned.
  STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) PURE;
  STDMETHOD(SetSize)(ULARGE_INTEGER newSize) PURE;
  STDMETHOD(CopyTo)(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) PURE;
  STDMETHOD(Commit)(DWORD flags) PURE;
  STDMETHOD(Revert)() PURE;
  STDMETHOD(LockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lockType) PURE;
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lockType) PURE;
  STDMETHOD(Stat)(STATSTG* stat, DWORD flags) PURE;
  STDMETHOD(Clone)(IStream** clone) PURE;

 protected:
  ~IStream() = default;
};
using LPSTREAM = IStream*;

enum MSHCTX { MSHCTX_LOCAL = 0, MSHCTX_NOSHAREDMEM = 1, MSHCTX_DIFFERENTMACHINE = 2, MSHCTX_INPROC = 3 };
// MSHLFLAGS_NORMAL is 0 and cannot be tested with a bit mask; it means that neither table flag is
// set.
enum MSHLFLAGS { MSHLFLAGS_NORMAL = 0, MSHLFLAGS_TABLESTRONG = 1, MSHLFLAGS_TABLEWEAK = 2, MSHLFLAGS_NOPING = 4 };

struct IMarshal : IUnknown {
  STDMETHOD(GetUnmarshalClass)(REFIID riid, void* object, DWORD destContext, void* destContextData, DWORD flags,
                               CLSID* clsid) PURE;
  STDMETHOD(GetMarshalSizeMax)(REFIID riid, void* object, DWORD destContext, void* destContextData, DWORD flags,
                               DWORD* size) PURE;
  STDMETHOD(MarshalInterface)(IStream* stream, REFIID riid, void* object, DWORD destContext, void* destContextData,
                              DWORD flags) PURE;
  STDMETHOD(UnmarshalInterface)(IStream* stream, REFIID riid, void** object) PURE;
  STDMETHOD(ReleaseMarshalData)(IStream* stream) PURE;
  STDMETHOD(DisconnectObject)(DWORD reserved) PURE;

 protected:
  ~IMarshal() = default;
};

// Without braces, extern "C" makes this a declaration even though it is const and has no
// initialiser; the one definition lives in the library.
QOR_PLATFORM_API const IID IID_ISequentialStream;
QOR_PLATFORM_API const IID IID_IStream;
QOR_PLATFORM_API const IID IID_IMarshal;
