// The exported C API: argument checks, the callback registry, status texts,
// method names, and a host-bound dispatch answered with a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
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
  // Codes 0 to 7 have texts of their own. 8 is the first value past them, and an HRESULT such as
  // 0x80004005 is no status code either; both must still yield a readable text, since EXPECT_STREQ
  // fails on a null pointer.
  const std::pair<ULONG, const char*> cases[] = {
      {0, "Success"},      {1, "Unknown error"}, {2, "Runtime error"}, {3, "ZEP error"},
      {4, "Disconnected"}, {5, "Bad parameter"}, {6, "Bad callback"},  {7, "Unsupported"},
      {8, "Invalid status code"}, {9, "Invalid status code"}, {0x80004005u, "Invalid status code"},
  };
  for (const auto& [code, text] : cases) EXPECT_STREQ(GetStatusText(code), text) << code;
}

TEST(COMMethodNames, NamesFollowTheHandlerClasses) {
  // The rows sample the ids instead of listing them all. 104 is the last known id and 105 the
  // first unknown one. Ids 81 and 104 both belong to QorWiaDataCallback, so the ids of one class
  // need not be adjacent.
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

// The registration test needs only the addresses of these three stubs; their bodies are never
// meant to run.
void CreateA(void*, std::uint32_t, const GUID*, const GUID*, std::uint32_t) {}
void DestroyA(void*, std::uint32_t, std::uint32_t, std::uint32_t) {}
void DispatchA(void*, std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t*, std::uint32_t,
               std::uint32_t) {}

TEST(CApi, RegistrationRefusesNullAndRepeatedCallbacks) {
  // The order of these calls matters: CreateA has to be accepted once before its second
  // registration, or its use for another kind, can be refused. A null function is a different
  // error from a repeated one.
  EXPECT_EQ(WIA_AddCOMCreateCallback(nullptr, nullptr, 0), kWIABadParameter);
  EXPECT_EQ(WIA_AddCOMCreateCallback(nullptr, &CreateA, 0), kWIASuccess);
  EXPECT_EQ(WIA_AddCOMCreateCallback(nullptr, &CreateA, 0), kWIABadCallback);
  // The registry is shared by the three kinds: the same function for
  // another kind is refused too.
  EXPECT_EQ(WIA_AddCOMDestroyCallback(
                nullptr, reinterpret_cast<WIACOMDestroyCallback>(reinterpret_cast<void (*)()>(&CreateA)), 0),
            kWIABadCallback);
  // A function not seen before is accepted for the destroy kind, so the refusal above was due to
  // the repeated address and not to the kind.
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
  // Each call leaves out one required pointer and passes the others, so a refusal can be traced to
  // that one argument.
  EXPECT_EQ(WIA_COMCreate(nullptr, &g, &status, &id, 0), kWIABadParameter);
  EXPECT_EQ(WIA_COMCreate(&g, nullptr, &status, &id, 0), kWIABadParameter);
  EXPECT_EQ(WIA_COMCreate(&g, &g, nullptr, &id, 0), kWIABadParameter);
  EXPECT_EQ(WIA_COMCreate(&g, &g, &status, nullptr, 0), kWIABadParameter);
  EXPECT_EQ(WIA_COMDestroy(1, nullptr, 0), kWIABadParameter);
  // A null request is refused even though its length is 0: an empty request still needs a pointer.
  EXPECT_EQ(WIA_COMDispatch(1, 2, nullptr, 0, &status, &reply, &size, 0), kWIABadParameter);
  EXPECT_EQ(WIA_COMDispatch(1, 2, &byte, 1, nullptr, &reply, &size, 0), kWIABadParameter);
  EXPECT_EQ(WIA_COMDispatch(1, 2, &byte, 1, &status, nullptr, &size, 0), kWIABadParameter);
  EXPECT_EQ(WIA_COMDispatch(1, 2, &byte, 1, &status, &reply, nullptr, 0), kWIABadParameter);
  EXPECT_EQ(WIA_FreeMemory(nullptr), kWIABadParameter);
}

TEST(CApi, RequestsWhileDisconnectedAnswerDisconnectedAndLogNothing) {
#if !defined(_WIN32)
  testsupport::EnableAlwaysOnLog();
  // Drops the lines captured earlier, so that the check for an empty log at the end speaks only of
  // the three calls below.
  testsupport::TakeLogLines();
#endif
  // The protocol object is shared by the whole process and may have been left connected by another
  // test, so the state is set here explicitly.
  WIAProtocol::GetInstance()->OnDisconnected();
  GUID g{};
  std::uint32_t status = 0, id = 0, size = 0;
  std::uint8_t byte = 0;
  std::uint8_t* reply = nullptr;
  EXPECT_EQ(WIA_COMCreate(&g, &g, &status, &id, 0), kWIADisconnected);
  EXPECT_EQ(WIA_COMDestroy(1, &status, 0), kWIADisconnected);
  // Method 93 is the one whose failing host status is logged in the HostBoundDispatch tests; a
  // dispatch refused for lack of a connection must not produce that line.
  EXPECT_EQ(WIA_COMDispatch(1, 93, &byte, 1, &status, &reply, &size, 0), kWIADisconnected);
#if !defined(_WIN32)
  EXPECT_TRUE(testsupport::TakeLogLines().empty());
  testsupport::DisableAlwaysOnLog();
#endif
}

// An engine whose write function hands every packet to the test, and a host
// that answers each dispatch end with the status and the number of reply
// bytes the test sets.
std::vector<std::vector<BYTE>> g_written;
std::mutex g_writtenLock;
// AnsweringWrite copies this and g_replyBytes when a dispatch end is written, so a test sets them
// before its call, and a later change affects only later dispatches.
std::atomic<ULONG> g_hostStatus{0x80004005u};
std::atomic<std::size_t> g_replyBytes{0};
// The host's answering threads, joined when each test ends: a thread still
// sending when the process exits can be stopped holding a lock the exit needs.
std::vector<std::thread> g_answering;
std::mutex g_answeringLock;
// The threads are moved out under the lock and joined without it, so a write that adds another
// thread in the meantime is not held up by the joins.
void JoinAnswering() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(g_answeringLock);
    threads.swap(g_answering);
  }
  for (std::thread& t : threads) t.join();
}
// The value is arbitrary apart from not being 0, which is what AnsweringWrite returns for success.
// Callers see a WIAEx code instead of this number.
ULONG FailingWrite(ULONG, USHORT, const void*, USHORT, void*, ULONG) { return 1234; }
// Keeps a copy of each packet, because the buffer belongs to the caller, and starts an answer only
// for a dispatch end. The write itself reports success at once, while the reply may still be on
// its way.
ULONG AnsweringWrite(ULONG, USHORT, const void* data, USHORT length, void*, ULONG) {
  const auto* bytes = static_cast<const BYTE*>(data);
  {
    std::lock_guard lock(g_writtenLock);
    g_written.emplace_back(bytes, bytes + length);
  }
  if (bytes[0] == _WIA_COMDISPATCHEND::kCode) {
    ULONG sequence;
    // The sequence number follows the one-byte command code, so it is not aligned for a ULONG and
    // has to be copied out.
    std::memcpy(&sequence, bytes + 1, 4);
    // The reply arrives on another thread, as on the dispatcher's reply worker.
    std::thread answer([sequence, status = g_hostStatus.load(), total = g_replyBytes.load()] {
      WIAProtocol& protocol = *WIAProtocol::GetInstance();
      _WIA_COMDISPATCHREPLYBEGIN begin;
      begin.header.sequence = sequence;
      begin.status = status;
      // The begin packet announces the full length before any data; the chunks below add up to
      // exactly this number.
      begin.dataLength = static_cast<ULONG>(total);
      protocol.OnCommand(nullptr, &begin, 0);
      // A chunk's length must fit in a USHORT, and 65526 does. A total of 16777217 goes out as 256
      // full chunks and one of 2561 bytes, a total of 3 as one chunk, and a total of 0 as none, so
      // the end directly follows the begin.
      const std::vector<BYTE> chunk(0xFFFF - 9, 0x42);
      for (std::size_t sent = 0; sent < total;) {
        _WIA_COMDISPATCHREPLYDATA part;
        part.header.sequence = sequence;
        part.chunkLength = static_cast<USHORT>(std::min(chunk.size(), total - sent));
        // The part only refers to the bytes in the vector, which therefore has to outlive the
        // OnCommand call.
        part.chunk = std::span<const BYTE>(chunk).first(part.chunkLength);
        protocol.OnCommand(nullptr, &part, 0);
        sent += part.chunkLength;
      }
      _WIA_COMDISPATCHREPLYEND end;
      end.header.sequence = sequence;
      protocol.OnCommand(nullptr, &end, 0);
    });
    // The thread object must be kept somewhere until it is joined, as destroying a joinable
    // std::thread terminates the process.
    std::lock_guard lock(g_answeringLock);
    g_answering.push_back(std::move(answer));
  }
  return 0;
}

class HostBoundDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    MaxDataSize = 100;
    // Set before OnConnected, so that whatever is written from the connection onwards reaches the
    // test.
    EngineWriteFunction = &AnsweringWrite;
    WIAProtocol::GetInstance()->OnConnected();
#if !defined(_WIN32)
    testsupport::EnableAlwaysOnLog();
    testsupport::TakeLogLines();
#endif
  }
  void TearDown() override {
    // Comes first, so that no answer is still being delivered while the log capture, the write
    // function and the host's settings are put back.
    JoinAnswering();
#if !defined(_WIN32)
    testsupport::DisableAlwaysOnLog();
#endif
    EngineWriteFunction = &DefaultEngineWrite;
    g_hostStatus = 0x80004005u;
    g_replyBytes = 0;
  }
  // Gives each captured line as its log class, a space and the message, and takes the lines away,
  // so each call returns only what is new. On Windows the result is always empty, which is why
  // callers check kCanObserveTraces first.
  static std::vector<std::string> Log() {
    std::vector<std::string> messages;
#if !defined(_WIN32)
    for (const auto& l : testsupport::TakeLogLines()) messages.push_back(std::to_string(l.logClass) + " " + l.message);
#endif
    return messages;
  }
};

// Only a failure of the host (a negative status) is logged, with the method's name.
TEST_F(HostBoundDispatch, OnlyANegativeHostStatusIsLoggedWithTheMethodName) {
  const struct Case {
    // The sign bit decides: 0x80000000 is the lowest negative value and 0x7FFFFFFF the highest
    // that is not negative. The log shows the signed form, so 0x80004005 appears as -2147467259.
    ULONG hostStatus;
    const char* line;  // "" for none
  } cases[] = {
      {0x80004005u,
       "2 DEVICES-TORVE-WIA: Scanning app called Norlek WIA method(QorWiaTransferCallback_TransferCallback) in "
       "client side failed with @WINERR(-2147467259), WIA scanning application might behave unexpectedly."},
      {0x80000000u,
       "2 DEVICES-TORVE-WIA: Scanning app called Norlek WIA method(QorWiaTransferCallback_TransferCallback) in "
       "client side failed with @WINERR(-2147483648), WIA scanning application might behave unexpectedly."},
      {0, ""},
      {1, ""},  // S_FALSE: the host's application cancelled, which is no failure
      {0x7FFFFFFFu, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hostStatus);
    g_hostStatus = c.hostStatus;
    const std::uint8_t request[] = {93, 0, 0, 0};
    // 77 and the sentinel's address are values the call would not produce by itself: size must be
    // overwritten with 0, while reply must stay as it is.
    std::uint32_t status = 0, size = 77;
    std::uint8_t sentinel = 0;
    std::uint8_t* reply = &sentinel;
    // The call succeeds even when the host reports a failure, because the exchange itself worked;
    // the host's result is handed over in status.
    EXPECT_EQ(WIA_COMDispatch(5, 93, request, sizeof(request), &status, &reply, &size, 0), kWIASuccess);
    EXPECT_EQ(status, c.hostStatus);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(reply, &sentinel) << "no reply bytes leave the caller's pointer alone";
    if (!testsupport::kCanObserveTraces) continue;
    EXPECT_EQ(Log(), *c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
  }
}

// A reply beyond the ceiling fails the call as a runtime error; the
// connection stands, and the next call is answered.
TEST_F(HostBoundDispatch, ReplyBeyondTheCeilingIsARuntimeErrorNotADisconnection) {
  g_hostStatus = 0;
  // One byte over the limit, the smallest reply that has to be refused.
  g_replyBytes = kMaxExchangeBytes + 1;
  const std::uint8_t request[] = {93, 0, 0, 0};
  std::uint32_t status = 0x5EED, size = 77;
  std::uint8_t sentinel = 0;
  std::uint8_t* reply = &sentinel;
  EXPECT_EQ(WIA_COMDispatch(5, 93, request, sizeof(request), &status, &reply, &size, 0), kWIARuntimeError);
  EXPECT_EQ(status, 0x5EEDu) << "left as the caller set it";
  EXPECT_EQ(reply, &sentinel);
  if (testsupport::kCanObserveTraces) {
    const auto log = Log();
    ASSERT_EQ(log.size(), 1u);
    // The sequence number in the message depends on earlier requests, so only the text before and
    // after it is compared. An rfind from position 0 that returns 0 means the line starts with
    // that text.
    EXPECT_EQ(log[0].rfind("2 DEVICES-TORVE-WIA: Reply data of seq number ", 0), 0u) << log[0];
    EXPECT_NE(log[0].find(" exceeds 16777216 bytes, the request fails."), std::string::npos) << log[0];
  }
  EXPECT_TRUE(WIAProtocol::GetInstance()->IsConnected());

  // The first answering thread is joined only in TearDown and may still be sending chunks here.
  // They carry the old sequence number and must not end up in this reply.
  g_replyBytes = 3;
  EXPECT_EQ(WIA_COMDispatch(5, 93, request, sizeof(request), &status, &reply, &size, 0), kWIASuccess);
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(size, 3u);
  EXPECT_EQ(std::vector<BYTE>(reply, reply + size), (std::vector<BYTE>{0x42, 0x42, 0x42}));
  // Now reply points to memory handed out by the API, which the caller gives back here; before
  // this call it pointed to the sentinel on the stack.
  EXPECT_EQ(WIA_FreeMemory(reply), kWIASuccess);
}

TEST(CApi, FailedWriteAnswersItsWIAExCode) {
  EngineWriteFunction = &FailingWrite;
  WIAProtocol::GetInstance()->OnConnected();
  // A reply is sent whatever the connection; its write fails 15 times.
  EXPECT_EQ(WIA_COMDestroyReply(3, 0, 0), kWIAZepError);
  // A plain TEST has no TearDown, so the failing write function is taken out here before other
  // tests run.
  EngineWriteFunction = &DefaultEngineWrite;
}

}  // namespace
