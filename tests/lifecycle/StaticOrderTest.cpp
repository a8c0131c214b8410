// The driver's static objects are built in a fixed order when the library is
// loaded and destroyed in the reverse order when it is unloaded, with the
// developer trace registered only in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/DeveloperTrace.h"
#include "win32.h"

#if !defined(_WIN32)
#include "qor/session.h"

namespace {

// Loads and frees the driver once while an observer notes each static object it reports as
// constructed or destroyed, then checks the recorded sequence. Observe appends to g_notes, and the
// vector's size just after the load marks where construction ends. The notes are then split by
// phase and compared with kConstructionOrder and with its reverse less kNeverDestroyed. The
// observer has to be set before LoadLibraryA, because the constructors run inside that call. On
// Windows builds the test is skipped.
struct Note {
  std::string name;
  bool constructed;
  bool traceRegistered;
};
std::vector<Note> g_notes;

// The registration is sampled at the moment of the call, inside the load or the unload, because it
// cannot be reconstructed afterwards.
void Observe(const char* name, bool constructed) {
  g_notes.push_back({name, constructed, qorplat::QorIsTraceProviderRegistered(dromel::kTraceControlGuid)});
}

const std::vector<std::string> kConstructionOrder = {
    "g_alwaysOnLog",
    "WIAVirtualChannelLock",
    "TORVEVirtualChannelFactoryLock",
    "WIACommandDispatcherLock",
    "WIAProtocolLock",
    "LocalCapabilities",
    "NegotiatedCapabilities",
    "WIACommandDispatcherFactoryLock",
    "WIAProtocolFactoryLock",
    "AccessInfoGate",
    "CommandNames",
    "CallbackRegistry",
    "COMObjectTable",
    "COMMethodTable",
};
// Objects without a destructor registered for unload.
const std::vector<std::string> kNeverDestroyed = {"LocalCapabilities", "NegotiatedCapabilities",
                                                   "AccessInfoGate"};

TEST(StaticOrder, BuiltInOrderAtLoadAndDestroyedInReverseAtUnload) {
  qorplat::QorSetStaticLifetimeObserver(&Observe);
  HMODULE driver = LoadLibraryA("Dromel.dll");
  ASSERT_NE(driver, nullptr);
  EXPECT_TRUE(qorplat::QorIsTraceProviderRegistered(dromel::kTraceControlGuid)) << "process attach registers";
  // Notes below this index came from the load, later ones from FreeLibrary: with the 14 expected
  // names, 0 to 13 are constructions and 14 onwards destructions.
  const size_t built = g_notes.size();
  ASSERT_TRUE(FreeLibrary(driver));
  qorplat::QorSetStaticLifetimeObserver(nullptr);
  EXPECT_FALSE(qorplat::QorIsTraceProviderRegistered(dromel::kTraceControlGuid)) << "process detach unregisters";

  std::vector<std::string> constructed, destroyed;
  for (size_t i = 0; i < g_notes.size(); ++i) {
    const Note& n = g_notes[i];
    EXPECT_EQ(n.constructed, i < built) << n.name;
    EXPECT_FALSE(n.traceRegistered) << n.name << ": the trace lives only between attach and detach";
    (n.constructed ? constructed : destroyed).push_back(n.name);
  }
  EXPECT_EQ(constructed, kConstructionOrder);
  std::vector<std::string> expectedDestroyed;
  // Walks from COMMethodTable back to g_alwaysOnLog; leaving out three names keeps 11 of the 14.
  for (auto it = kConstructionOrder.rbegin(); it != kConstructionOrder.rend(); ++it)
    if (std::find(kNeverDestroyed.begin(), kNeverDestroyed.end(), *it) == kNeverDestroyed.end())
      expectedDestroyed.push_back(*it);
  EXPECT_EQ(destroyed, expectedDestroyed);
}

}  // namespace
#else
TEST(StaticOrder, BuiltInOrderAtLoadAndDestroyedInReverseAtUnload) {
  GTEST_SKIP() << "the order is observed through the native platform layer only";
}
#endif
