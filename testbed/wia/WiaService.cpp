/*
 * Runs a COM local server for the served classes on one dedicated thread and forwards the other
 * static calls to process-wide singletons. Start spawns the thread and blocks until it reports how
 * registration went; the thread then sleeps until Stop flags it, revokes its registrations and
 * ends. Configuration keeps settings, dialogs and transfer options, Instrumentation keeps faults,
 * call counts and live objects, and Holds keeps the calls being held. Stop resets these whether or
 * not a thread was running, so settings made before Start survive Start but not Stop.
 */
#include "WiaService.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ClassFactory.h"
#include "Configuration.h"
#include "Holds.h"
#include "Instrumentation.h"
#include "SessionHost.h"

namespace testbed::wia {
namespace {

// The thread that holds the registrations. COM ties a registration to the
// apartment that made it (and Wine revokes it when that apartment ends), so
// the service keeps a multithreaded apartment of its own for as long as it
// runs instead of borrowing the caller's.
struct ServiceThread {
  std::mutex control;  // serializes Start and Stop
  // Under control, joinable means running: Start joins it again after a failure and Stop after a
  // success, so no separate flag is needed.
  std::thread thread;
  // Guards stop alone. It is separate from control because Stop keeps control while joining, and
  // the thread must still be able to take this lock to wake up.
  std::mutex signal;
  std::condition_variable stopping;
  bool stop = false;
};

// Never deleted: a static object would be destroyed at exit, and destroying a std::thread that is
// still joinable calls std::terminate.
ServiceThread& Thread() {
  static ServiceThread* instance = new ServiceThread;  // may still run while the process exits
  return *instance;
}

void RevokeAll(const std::vector<DWORD>& cookies) {
  for (DWORD cookie : cookies) CoRevokeClassObject(cookie);
}

// On failure the cookies gathered so far stay in the vector for the caller to revoke: if the
// second class fails, it holds the cookie of the first.
HRESULT RegisterAll(std::vector<DWORD>& cookies) {
  for (const ServedClass& served : ServedClasses()) {
    auto* factory = new ClassFactory(served);
    DWORD cookie = 0;
    const HRESULT hr = CoRegisterClassObject(*served.clsid, static_cast<IClassFactory*>(factory),
                                             CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    factory->Release();  // the registration holds its own reference
    if (FAILED(hr)) return hr;
    cookies.push_back(cookie);
  }
  return S_OK;
}

// Body of the service thread. Each path sets the promise exactly once, because Start blocks on its
// future; a failed registration is rolled back before it is reported.
void Serve(ServiceThread& self, std::promise<HRESULT> started) {
#ifdef _WIN32
  SessionLock session;  // held until the registrations are revoked
  if (FAILED(session.Result())) {
    started.set_value(session.Result());
    return;
  }
  StopWineWiaService();
#endif
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) {
    started.set_value(hr);
    return;
  }
  std::vector<DWORD> cookies;
  hr = RegisterAll(cookies);
  if (FAILED(hr)) {
    RevokeAll(cookies);
    CoUninitialize();
    started.set_value(hr);
    return;
  }
  // From here Start can return, while this thread stays only to keep the apartment alive.
  started.set_value(S_OK);
  {
    std::unique_lock lock(self.signal);
    // The predicate handles spurious wakeups as well as a Stop that set the flag before this wait
    // began.
    self.stopping.wait(lock, [&] { return self.stop; });
  }
  // Must come before CoUninitialize, while the apartment that owns the registrations still exists.
  RevokeAll(cookies);
  CoUninitialize();
}

}  // namespace

HRESULT Service::Start() {
  ServiceThread& self = Thread();
  std::lock_guard control(self.control);
  if (self.thread.joinable()) return S_FALSE;
  {
    std::lock_guard lock(self.signal);
    // A flag left true by an earlier Stop would end the new thread's wait at once.
    self.stop = false;
  }
  std::promise<HRESULT> started;
  std::future<HRESULT> result = started.get_future();
  self.thread = std::thread(Serve, std::ref(self), std::move(started));
  // Waits with control held, so a concurrent Start, Stop or Running sees the outcome and not a
  // half-finished start.
  const HRESULT hr = result.get();
  // The thread is already on its way out; joining it makes Running answer false and lets a later
  // Start try again.
  if (FAILED(hr)) self.thread.join();
  return hr;
}

void Service::Stop() {
  ServiceThread& self = Thread();
  std::lock_guard control(self.control);
  if (self.thread.joinable()) {
    {
      std::lock_guard lock(self.signal);
      self.stop = true;
    }
    self.stopping.notify_all();
    self.thread.join();
  }
  // Done even when nothing was running, and after the join, so the class objects are already
  // revoked when their state is cleared.
  Holds::Instance().Reset();
  Instrumentation::Instance().Reset();
  Configuration::Instance().Reset();
  transfer::ClearTransferRecords();
}

bool Service::Running() {
  ServiceThread& self = Thread();
  std::lock_guard control(self.control);
  return self.thread.joinable();
}

// Parses the whole text before applying any of it, which is why a bad setting cannot leave a
// half-changed configuration.
bool Service::Configure(std::string_view settings, std::string* error) {
  const std::optional<Settings> parsed = ParseSettings(settings, error);
  if (!parsed) return false;
  Configuration::Instance().Apply(*parsed);
  return true;
}

bool Service::SetDevices(std::string_view description, std::string* error) {
  const auto devices = ParseDeviceSet(description, error);
  if (!devices) return false;
  Configuration::Instance().SetDevices(*devices);
  return true;
}

// An unset or empty variable counts as success and leaves the configuration as it is.
bool Service::ConfigureFromEnvironment(std::string* error) {
  const char* path = std::getenv("QOR_WIA_SETTINGS");
  if (!path || !*path) return true;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (error) *error = std::string("cannot read the settings file ") + path;
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  // Collected locally because the path goes in front of it, and because the caller may have passed
  // no error string.
  std::string reason;
  if (!Configure(text.str(), &reason)) {
    if (error) *error = std::string(path) + ": " + reason;
    return false;
  }
  return true;
}

void Service::ResetConfiguration() { Configuration::Instance().Reset(); }

void Service::ScriptDialog(const DialogAnswer& answer) { Configuration::Instance().Script(answer); }

void Service::SetDefaultDialogAnswer(const DialogAnswer& answer) { Configuration::Instance().SetDefaultAnswer(answer); }

std::vector<DialogRecord> Service::DialogsShown() { return Configuration::Instance().Shown(); }

void Service::OverrideValueType(std::string_view method, PROPID id, VARTYPE vt) {
  Instrumentation::Instance().SetValueType(method, id, vt);
}

std::optional<CallArguments> Service::LastCall(std::string_view method) {
  return Instrumentation::Instance().LastCall(method);
}

long Service::LiveObjects(ObjectKind kind) { return Instrumentation::Instance().Live(kind); }

long Service::LiveObjects() {
  long total = 0;
  // Relies on the enumerators running from 0 without gaps and on kObjectKinds matching their
  // number; a kind added without raising it would be missing from the total. The counters are read
  // one by one, so the sum is no snapshot while objects come and go.
  for (int kind = 0; kind < kObjectKinds; ++kind) total += LiveObjects(static_cast<ObjectKind>(kind));
  return total;
}

// A creation fault is an ordinary fault filed under the class's creationPoint, the same key
// Creations counts by. A class that is not served is ignored silently.
void Service::FailCreation(REFCLSID clsid, HRESULT hr, int times) {
  if (const ServedClass* served = FindServedClass(clsid))
    Instrumentation::Instance().SetFault(served->creationPoint, hr, times);
}

void Service::FailMethod(std::string_view method, HRESULT hr, int times) {
  Instrumentation::Instance().SetFault(method, hr, times);
}

void Service::HoldMethod(std::string_view method, int times) { Holds::Instance().Arm(method, times); }

std::size_t Service::Held() { return Holds::Instance().Waiting(); }

bool Service::WaitUntilHeld(std::size_t count, std::chrono::milliseconds bound) {
  return Holds::Instance().WaitUntilWaiting(count, bound);
}

void Service::ReleaseHeld(int count) { Holds::Instance().Release(count); }

long Service::ExpiredHolds() { return Holds::Instance().Expired(); }

void Service::ClearFaults() {
  Instrumentation::Instance().ClearFaults();
  Configuration::Instance().ClearTransferFaults();
}

void Service::SetTransferOptions(const TransferOptions& options) { Configuration::Instance().SetTransfers(options); }

TransferOptions Service::CurrentTransferOptions() { return Configuration::Instance().Transfers(); }

void Service::ClearTransferOptions() { Configuration::Instance().SetTransfers(TransferOptions{}); }

std::vector<TransferRecord> Service::TransferLog() { return transfer::TransferRecords(); }

void Service::ClearTransferLog() { transfer::ClearTransferRecords(); }

void Service::ClearRecords() {
  Instrumentation::Instance().ClearCalls();
  Configuration::Instance().ForgetShown();
  transfer::ClearTransferRecords();
}

bool Service::FlushLateReleases(std::chrono::milliseconds timeout) { return transfer::FlushLateReleases(timeout); }

// Answers 0 for a class that is not served, the same as for one never requested.
long Service::Creations(REFCLSID clsid) {
  const ServedClass* served = FindServedClass(clsid);
  return served ? Instrumentation::Instance().Calls(served->creationPoint) : 0;
}

long Service::Calls(std::string_view method) { return Instrumentation::Instance().Calls(method); }

HRESULT Service::GetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  // The in-process server has no caller to configure it: it reads the
  // settings file once, before its first object.
  static const bool configured = [] {
    // The initializer of a local static runs once even when several threads arrive together, so a
    // failure is reported once and not retried.
    std::string error;
    if (ConfigureFromEnvironment(&error)) return true;
    std::fprintf(stderr, "testbed WIA service: %s; using the defaults\n", error.c_str());
    return false;
  }();
  (void)configured;
  if (!object) return E_POINTER;
  *object = nullptr;
  const ServedClass* served = FindServedClass(clsid);
  if (!served) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new ClassFactory(*served);
  // On success the caller's reference keeps the factory alive past the Release below; if the
  // interface is refused, that Release drops the only reference.
  const HRESULT hr = factory->QueryInterface(riid, object);
  factory->Release();
  return hr;
}

}  // namespace testbed::wia
