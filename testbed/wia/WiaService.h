// The testbed's WIA service: the two device managers, reached through COM
// activation as the real service is (CLSID_WiaDevMgr and CLSID_WiaDevMgr2,
// local server), with counters of the objects alive and injected faults.
//
// Devices, items and transfers come later; until then the managers' other
// methods answer E_NOTIMPL and EnumDeviceInfo hands out an empty enumerator.
//
// Every object hands each apartment the object itself (on Windows through
// an IMarshal that delegates to the free-threaded marshaler for an
// in-process context), so all objects are safe to call from any thread.
// All functions here are thread-safe.
#pragma once

#include <string_view>

#include "win32.h"

namespace testbed::wia {

// The kinds of objects the service hands out, each with its live counter.
enum class ObjectKind { DeviceManager, DeviceManager2, DeviceInfoEnumerator };
inline constexpr int kObjectKinds = 3;

// A fault that stays until cleared.
inline constexpr int kEveryCall = -1;

class Service {
 public:
  // Registers the class objects of both managers for local-server
  // activation (REGCLS_MULTIPLEUSE) from a thread of the service's own that
  // keeps its multithreaded apartment until Stop, so that the registration
  // outlives the caller's apartment. S_FALSE when already running; a failed
  // registration's HRESULT otherwise, with nothing left registered. On
  // Windows the classes are registered for the whole session, so Start
  // waits while another process runs the service (SessionHost.h).
  static HRESULT Start();
  // Revokes both registrations and clears the faults and call counts. The
  // objects handed out live on until their last release.
  static void Stop();
  static bool Running();

  // Objects of one kind, or of all kinds, alive now (created and not yet
  // released for the last time), whoever created them in this module.
  static long LiveObjects(ObjectKind kind);
  static long LiveObjects();

  // The next `times` creations of the class (kEveryCall: all, until
  // cleared) answer hr and create nothing.
  static void FailCreation(REFCLSID clsid, HRESULT hr, int times = kEveryCall);
  // The next `times` calls of the method, named "IWiaDevMgr::EnumDeviceInfo"
  // (interface and method), answer hr without doing anything else. Any
  // HRESULT may be injected, S_FALSE included.
  static void FailMethod(std::string_view method, HRESULT hr, int times = kEveryCall);
  static void ClearFaults();

  // Creation requests of the class and calls of the method so far, the
  // failed ones included.
  static long Creations(REFCLSID clsid);
  static long Calls(std::string_view method);

  // The class object of either manager, as the in-process server's
  // DllGetClassObject answers it; CLASS_E_CLASSNOTAVAILABLE for another.
  static HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** object);
};

}  // namespace testbed::wia
