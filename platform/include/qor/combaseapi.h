// The COM runtime: class activation, marshalling and memory streams.
//
// Activation finds a class first among the class objects registered at run
// time, then among the servers named in the registry file that the
// environment variable QOR_COM_REGISTRY points to (lines "{clsid} library"),
// loaded on demand into this process and asked through DllGetClassObject;
// such an entry serves in-process and local-server requests alike.
//
// Marshalling stores an in-process reference in the stream and hands it out
// again through QueryInterface, with COM's flag rules: data marshalled with
// MSHLFLAGS_NORMAL unmarshals once (a second unmarshal fails), table-strong
// data any number of times until CoReleaseMarshalData.
#pragma once
#include "objidl.h"

enum CLSCTX : DWORD {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
  CLSCTX_ALL = 0x17,
};
enum REGCLS : DWORD { REGCLS_SINGLEUSE = 0, REGCLS_MULTIPLEUSE = 1, REGCLS_MULTI_SEPARATE = 2 };

using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID clsid, REFIID riid, void** object);

QOR_PLATFORM_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object);
QOR_PLATFORM_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID riid, void** object);
QOR_PLATFORM_API HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags,
                                               DWORD* cookie);
QOR_PLATFORM_API HRESULT CoRevokeClassObject(DWORD cookie);

QOR_PLATFORM_API HRESULT CoMarshalInterface(IStream* stream, REFIID riid, IUnknown* object, DWORD destContext,
                                            void* destContextData, DWORD flags);
QOR_PLATFORM_API HRESULT CoUnmarshalInterface(IStream* stream, REFIID riid, void** object);
QOR_PLATFORM_API HRESULT CoReleaseMarshalData(IStream* stream);

QOR_PLATFORM_API HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, LPSTREAM* stream);
QOR_PLATFORM_API IStream* SHCreateMemStream(const BYTE* data, UINT size);
