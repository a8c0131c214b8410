// A session that reaches property storages and enumerators as a scanning
// application does: a device's information storage from the device
// enumeration, a root item from CreateDevice. The ids that the property and
// enumerator calls hand back are kept here and given back after the test,
// which then finds no object of the service alive.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "PropertyCalls.h"
#include "support/ExecutorSession.h"

namespace executortest {

inline constexpr std::uint32_t kSFalse = 1;
inline constexpr std::uint32_t kEInvalidArg = 0x80070057;
inline constexpr std::uint32_t kDispEBadVarType = 0x80020008;
inline constexpr std::uint32_t kEUnexpected = 0x8000FFFF;
inline constexpr std::u16string_view kFirstDevice = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000";

class PropertySession : public AllowedSession {
 protected:
  void TearDown() override {
    if (!HasFatalFailure()) {
      for (const std::uint32_t id : kept_) EXPECT_EQ(client.Destroy(id).status, 0u) << id;
      EXPECT_TRUE(client.DestroyAll());
      EXPECT_EQ(Service::LiveObjects(), 0) << "every handler released what it held";
      EXPECT_TRUE(peer.Anomalies().empty());
    }
    AllowedSession::TearDown();
  }

  // An id to give back after the test.
  std::uint32_t Keep(const std::optional<std::uint32_t>& id) {
    EXPECT_TRUE(id.has_value());
    if (!id) return kNeverHandedOut;
    kept_.insert(*id);
    return *id;
  }
  void GiveBack(std::uint32_t id) {
    EXPECT_EQ(client.Destroy(id).status, 0u);
    kept_.erase(id);
  }

  testbed::DeviceManager Manager(testbed::WiaVersion version = testbed::WiaVersion::Wia2) {
    const auto created = client.CreateDeviceManager(version);
    EXPECT_EQ(created.status, 0u);
    return created.manager;
  }
  // A device enumeration (its ids are the client's).
  std::uint32_t Devices() {
    const auto devices = client.EnumDeviceInfo(Manager());
    EXPECT_TRUE(devices.objectId.has_value());
    return devices.objectId.value_or(kNeverHandedOut);
  }
  // The information storage of the enumeration's next device.
  std::uint32_t NextDeviceInfo(std::uint32_t devices) {
    const auto next = testbed::EnumeratorNext(client, devices, testbed::methods::kDevInfoNext);
    EXPECT_EQ(next.status, 0u);
    return Keep(next.objectId);
  }
  std::uint32_t FirstDeviceInfo() { return NextDeviceInfo(Devices()); }
  // A WIA 1 root item, also a property storage.
  std::uint32_t Root(std::u16string_view device = kFirstDevice) {
    const auto root = client.CreateDevice(Manager(testbed::WiaVersion::Wia1), device);
    EXPECT_TRUE(root.objectId.has_value());
    return root.objectId.value_or(kNeverHandedOut);
  }
  // The first child of a WIA 1 root (the flatbed's scanning source), also a
  // property storage.
  std::uint32_t FirstChild(std::u16string_view device = kFirstDevice) {
    const std::uint32_t children =
        Keep(testbed::EnumChildItems(client, Root(device), testbed::methods::kItemEnumChildItems).objectId);
    const auto next = testbed::EnumeratorNext(client, children, testbed::methods::kItemEnumNext);
    EXPECT_EQ(next.status, 0u);
    return Keep(next.objectId);
  }

  static std::vector<testsupport::LogLine> Failures(const std::vector<testsupport::LogLine>& log) {
    std::vector<testsupport::LogLine> lines;
    for (const auto& l : log)
      if (l.logClass == 2) lines.push_back(l);
    return lines;
  }

  // A WIA failure as the handlers answer it: WIA's HRESULT, no bytes, nothing
  // registered, and (where the log can be read) the handler's one line.
  static void ExpectWiaFailureAnswered(const testbed::CallAnswer& answer, HRESULT failure, long objectsBefore,
                                       const char* line) {
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.status, static_cast<std::uint32_t>(failure));
    EXPECT_TRUE(answer.data.empty());
    EXPECT_EQ(Service::LiveObjects(), objectsBefore) << "nothing registered";
    if (testsupport::kCanObserveTraces) {
      const auto log = Failures(TakeLog());
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0].message, line);
    }
  }

  // A call on an object without the handler's interface: the unmarshalling's
  // E_NOINTERFACE, no bytes, no WIA call and no failure line.
  static void ExpectRefusedWithoutAWiaCall(const testbed::CallAnswer& answer, const char* wiaMethod,
                                           long callsBefore) {
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.status, kENoInterface);
    EXPECT_TRUE(answer.data.empty());
    EXPECT_EQ(Service::Calls(wiaMethod), callsBefore);
    EXPECT_TRUE(Failures(TakeLog()).empty());
  }

#if !defined(_WIN32)
  // The trace's wide texts (property log texts) as narrow ASCII.
  static std::vector<std::string> WideTraceTexts() {
    std::vector<std::string> texts;
    for (const auto& r : testsupport::TakeTraceRecords())
      for (const auto& arg : r.args) {
        if (arg.size() % 2) continue;
        std::string text;
        bool wide = true;
        for (std::size_t i = 0; i + 1 < arg.size(); i += 2) {
          if (arg[i + 1] != '\0') wide = false;
          if (arg[i] != '\0') text.push_back(arg[i]);
        }
        if (wide) texts.push_back(text);
      }
    return texts;
  }
#endif

 private:
  std::set<std::uint32_t> kept_;
};

}  // namespace executortest
