// The exported C API: argument checks, the callback registry, status texts,
// method names, and a host-bound dispatch answered with a failure.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/WIAStatus.h"
#include "api/WiaApi.h"
#include "channel/WIAVirtualChannel.h"
#include "protocol/WIAProtocol.h"
#include "remoting/COMMethodNames.h"
#include "support/TraceCapture.h"

using namespace dromel;

namespace {

TEST(WIAStatus, Texts) {
  const std::pair<ULONG, const char*> cases[] = {
      {0, "Success"},      {1, "Unknown error"}, {2, "Runtime error"}, {3, "ZEP error"},
      {4, "Disconnected"}, {5, "Bad parameter"}, {6, "Bad callback"},  {7, "Unsupported"},
      {8, "Invalid status code"}, {9, "Invalid status code"}, {0x80004005u, "Invalid status code"},
  };
  for (const auto& [code, text] : cases) EXPECT_STREQ(GetStatusText(code), text) << code;
}

TEST(COMMethodNames, NamesFollowTheHandlerClasses) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "QorWiaDevMgr_AddDeviceDlg"},
      {9, "QorWiaDevMgr2_CreateDevice"},
      {38, "QorWiaPropertyStorage_WritePropertyNames"},
      {71, "QorWiaItem2_QueryInterface"},
      {73, "QorWiaDataTransfer_idtGetBandedData"},
      {81, "QorWiaDataCallback_BandedDataCallback"},
      {91, "QorEnumWIA_FORMAT_INFO_Skip"},
      {92, "QorWiaTransferCallback_GetNextStream"},
      {93, "QorWiaTransferCallback_TransferCallback"},
      {99, "QorEnumSTATPROPSTG_QueryInterface"},
      {100, "CQorEnumWiaItem_Reset"},
      {103, "QorEnumWiaItem_GetCount"},
      {104, "QorWiaDataCallback_FileXFerCallback"},
      {105, "UNKNOWN_METHOD_ID"},
      {0xFFFFFFFFu, "UNKNOWN_METHOD_ID"},
  };
  for (const auto& [method, text] : cases) EXPECT_STREQ(GetCOMMethodName(method), text) << method;
}

void CreateA(void*, std::uint32_t, const GUID*, const GUID*, std::uint32_t) {}
void DestroyA(void*, std::uint32_t, std::uint32_t, std::uint32_t) {}
void DispatchA(void*, std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t*, std::uint32_t,
               std::uint32_t) {}

TEST(CApi, RegistrationRefusesNullAndRepeatedCallbacks) {
  EXPECT_EQ(WIA_AddCOMCreateCallback(nullptr, nullptr, 0), kWIABadParameter);
  EXPECT_EQ(WIA_AddCOMCreateCallback(nullptr, &CreateA, 0), kWIASuccess);
  EXPECT_EQ(WIA_AddCOMCreateCallback(nullptr, &CreateA, 0), kWIABadCallback);
  // The registry is shared by the three kinds: the same function for
  // another kind is refused too.
  EXPECT_EQ(WIA_AddCOMDestroyCallback(
                nullptr, reinterpret_cast<WIACOMDestroyCallback>(reinterpret_cast<void (*)()>(&CreateA)), 0),
            kWIABadCallback);
  EXPECT_EQ(WIA_AddCOMDestroyCallback(nullptr, &DestroyA, 0), kWIASuccess);
  EXPECT_EQ(WIA_AddCOMDispatchCallback(nullptr, nullptr, 0), kWIABadParameter);
  EXPECT_EQ(WIA_AddCOMDispatchCallback(nullptr, &DispatchA, 0), kWIASuccess);
  EXPECT_EQ(WIA_AddCOMDispatchCallback(nullptr, &DispatchA, 0), kWIABadCallback);
}

TEST(CApi, NullArgumentsAreRefusedBeforeAnythingIsSent) {
  GUID g{};
  std::uint32_t status = 0, id = 0, size = 0;
  std::uint8_t byte = 0;
  std::uint8_t* reply = nullptr;
  EXPECT_EQ(WIA_COMCreate(nullptr, &g, &status, &id, 0), kWIABadParameter);
  EXPECT_EQ(WIA_COMCreate(&g, nullptr, &status, &id, 0), kWIABadParameter);
  EXPECT_EQ(WIA_COMCreate(&g, &g, nullptr, &id, 0), kWIABadParameter);
  EXPECT_EQ(WIA_COMCreate(&g, &g, &status, nullptr, 0), kWIABadParameter);
  EXPECT_EQ(WIA_COMDestroy(1, nullptr, 0), kWIABadParameter);
  EXPECT_EQ(WIA_COMDispatch(1, 2, nullptr, 0, &status, &reply, &size, 0), kWIABadParameter);
  EXPECT_EQ(WIA_COMDispatch(1, 2, &byte, 1, nullptr, &reply, &size, 0), kWIABadParameter);
  EXPECT_EQ(WIA_COMDispatch(1, 2, &byte, 1, &status, nullptr, &size, 0), kWIABadParameter);
  EXPECT_EQ(WIA_COMDispatch(1, 2, &byte, 1, &status, &reply, nullptr, 0), kWIABadParameter);
  EXPECT_EQ(WIA_FreeMemory(nullptr), kWIABadParameter);
}

TEST(CApi, RequestsWhileDisconnectedAnswerDisconnectedAndLogNothing) {
#if !defined(_WIN32)
  testsupport::EnableAlwaysOnLog();
  testsupport::TakeLogLines();
#endif
  WIAProtocol::GetInstance()->OnDisconnected();
  GUID g{};
  std::uint32_t status = 0, id = 0, size = 0;
  std::uint8_t byte = 0;
  std::uint8_t* reply = nullptr;
  EXPECT_EQ(WIA_COMCreate(&g, &g, &status, &id, 0), kWIADisconnected);
  EXPECT_EQ(WIA_COMDestroy(1, &status, 0), kWIADisconnected);
  EXPECT_EQ(WIA_COMDispatch(1, 93, &byte, 1, &status, &reply, &size, 0), kWIADisconnected);
#if !defined(_WIN32)
  EXPECT_TRUE(testsupport::TakeLogLines().empty());
  testsupport::DisableAlwaysOnLog();
#endif
}

// An engine whose write function hands every packet to the test, and a host
// that answers each dispatch end with a failure status and no bytes.
std::vector<std::vector<BYTE>> g_written;
std::mutex g_writtenLock;
ULONG FailingWrite(ULONG, USHORT, const void*, USHORT, void*, ULONG) { return 1234; }
ULONG AnsweringWrite(ULONG, USHORT, const void* data, USHORT length, void*, ULONG) {
  const auto* bytes = static_cast<const BYTE*>(data);
  {
    std::lock_guard lock(g_writtenLock);
    g_written.emplace_back(bytes, bytes + length);
  }
  if (bytes[0] == _WIA_COMDISPATCHEND::kCode) {
    ULONG sequence;
    std::memcpy(&sequence, bytes + 1, 4);
    // The reply arrives on another thread, as on the dispatcher's reply worker.
    std::thread([sequence] {
      _WIA_COMDISPATCHREPLYBEGIN begin;
      begin.header.sequence = sequence;
      begin.status = 0x80004005u;
      WIAProtocol::GetInstance()->OnCommand(nullptr, &begin, 0);
      _WIA_COMDISPATCHREPLYEND end;
      end.header.sequence = sequence;
      WIAProtocol::GetInstance()->OnCommand(nullptr, &end, 0);
    }).detach();
  }
  return 0;
}

TEST(CApi, HostFailureOfAHostBoundRequestIsLoggedWithTheMethodName) {
  MaxDataSize = 100;
  EngineWriteFunction = &AnsweringWrite;
  WIAProtocol::GetInstance()->OnConnected();
#if !defined(_WIN32)
  testsupport::EnableAlwaysOnLog();
  testsupport::TakeLogLines();
#endif
  const std::uint8_t request[] = {93, 0, 0, 0};
  std::uint32_t status = 0, size = 77;
  std::uint8_t sentinel = 0;
  std::uint8_t* reply = &sentinel;
  EXPECT_EQ(WIA_COMDispatch(5, 93, request, sizeof(request), &status, &reply, &size, 0), kWIASuccess);
  EXPECT_EQ(status, 0x80004005u);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(reply, &sentinel) << "no reply bytes leave the caller's pointer alone";
#if !defined(_WIN32)
  const auto lines = testsupport::TakeLogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].logClass, 2);
  EXPECT_EQ(lines[0].message,
            "DEVICES-TORVE-WIA: Scanning app called Norlek WIA method(QorWiaTransferCallback_TransferCallback) in "
            "client side failed with @WINERR(-2147467259), WIA scanning application might behave unexpectedly.");
  testsupport::DisableAlwaysOnLog();
#endif
  EngineWriteFunction = &DefaultEngineWrite;
}

TEST(CApi, FailedWriteAnswersItsWIAExCode) {
  EngineWriteFunction = &FailingWrite;
  WIAProtocol::GetInstance()->OnConnected();
  // A reply is sent whatever the connection; its write fails 15 times.
  EXPECT_EQ(WIA_COMDestroyReply(3, 0, 0), kWIAZepError);
  EngineWriteFunction = &DefaultEngineWrite;
}

}  // namespace
