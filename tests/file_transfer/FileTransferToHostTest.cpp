// The image file that WIA wrote, sent to the host in blocks as a host
// application receives them: the request bytes, the blocks and their
// percentages, the status that comes back, the refusals of the host, a
// channel that goes away part way, and the file gone afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FileBlockReceiver.h"
#include "HostWire.h"
#include "channel/WIAVirtualChannel.h"
#include "handlers/FileTransferToHost.h"
#include "protocol/WIAProtocol.h"
#include "support/OleName.h"
#include "support/TraceCapture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dromel::WIAProtocol;
using testbed::FileBlockReceiver;
using testbed::FileBlockRequest;
using testbed::wire::Bytes;

constexpr std::uint32_t kRemoteId = 7;
constexpr std::uint32_t kRpcEDisconnected = 0x80010108;
constexpr auto kWait = 20s;

// One host-bound dispatch as the host assembled it from its packets.
struct HostRequest {
  std::uint32_t sequence = 0;
  std::uint32_t objectId = 0;
  std::uint32_t method = 0;
  Bytes data;
};

// The host at the other end of the engine's write function: it joins each
// dispatch's packets and answers it from a thread of its own, through the
// protocol's reply commands, as the dispatcher's reply worker delivers the
// host's answers. Request 104 goes to the receiver. At a chosen request the
// host drops the channel instead of answering.
class TestHost {
 public:
  TestHost() : answerer_([this] { Run(); }) {}
  ~TestHost() {
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
    }
    changed_.notify_all();
    answerer_.join();
  }
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  FileBlockReceiver receiver;

  // The request of this index (0 the first) is not answered: the channel
  // goes away instead.
  void DisconnectAt(std::size_t index) {
    std::lock_guard guard(lock_);
    disconnectAt_ = index;
  }
  std::vector<HostRequest> Requests() const {
    std::lock_guard guard(lock_);
    return requests_;
  }

  void OnPacket(const std::uint8_t* bytes, std::size_t length) {
    const std::span<const std::uint8_t> packet(bytes, length);
    const auto header = testbed::wire::ReadHeader(packet);
    if (!header) return;
    std::lock_guard guard(lock_);
    switch (header->code) {
      case testbed::wire::kDispatchBegin:
        building_ = HostRequest{header->sequence, *testbed::wire::ReadU32(packet, 7),
                                *testbed::wire::ReadU32(packet, 11), {}};
        break;
      case testbed::wire::kDispatchData: {
        const std::uint16_t chunk = *testbed::wire::ReadU16(packet, 7);
        if (building_) building_->data.insert(building_->data.end(), bytes + 9, bytes + 9 + chunk);
        break;
      }
      case testbed::wire::kDispatchEnd:
        if (building_) {
          requests_.push_back(*building_);
          waiting_.push_back(std::move(*building_));
          building_.reset();
          changed_.notify_all();
        }
        break;
      default:
        break;
    }
  }

 private:
  void Run() {
    std::unique_lock guard(lock_);
    for (;;) {
      changed_.wait(guard, [&] { return stopping_ || !waiting_.empty(); });
      if (waiting_.empty()) return;
      const HostRequest request = std::move(waiting_.front());
      waiting_.pop_front();
      const bool drop = disconnectAt_ && *disconnectAt_ == answered_;
      ++answered_;
      guard.unlock();
      if (drop) {
        WIAProtocol::GetInstance()->OnDisconnected();
      } else {
        Reply(request.sequence, request.method == testbed::kFileBlockMethod ? receiver.Answer(request.data) : 0);
      }
      guard.lock();
    }
  }
  static void Reply(std::uint32_t sequence, std::uint32_t status) {
    WIAProtocol& protocol = *WIAProtocol::GetInstance();
    dromel::_WIA_COMDISPATCHREPLYBEGIN begin;
    begin.header.sequence = sequence;
    begin.status = status;
    protocol.OnCommand(nullptr, &begin, 0);
    dromel::_WIA_COMDISPATCHREPLYEND end;
    end.header.sequence = sequence;
    protocol.OnCommand(nullptr, &end, 0);
  }

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::optional<HostRequest> building_;
  std::vector<HostRequest> requests_;
  std::deque<HostRequest> waiting_;
  std::optional<std::size_t> disconnectAt_;
  std::size_t answered_ = 0;
  bool stopping_ = false;
  std::thread answerer_;  // last: starts once everything above exists
};

TestHost* g_host = nullptr;

ULONG HostWrite(ULONG, USHORT, const void* data, USHORT length, void*, ULONG) {
  g_host->OnPacket(static_cast<const std::uint8_t*>(data), length);
  return 0;
}

using testsupport::OleName;

Bytes Pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

class FileTransferToHost : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<TestHost>();
    g_host = host_.get();
    dromel::MaxDataSize = 1600;
    dromel::EngineWriteFunction = &HostWrite;
    WIAProtocol::GetInstance()->OnConnected();
    folder_ = fs::temp_directory_path() /
              ("qor-filexfer-" + std::to_string(GetCurrentProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
#if !defined(_WIN32)
    testsupport::EnableAlwaysOnLog();
    testsupport::TakeLogLines();
#endif
  }
  void TearDown() override {
#if !defined(_WIN32)
    testsupport::DisableAlwaysOnLog();
#endif
    dromel::EngineWriteFunction = &dromel::DefaultEngineWrite;
    host_.reset();
    g_host = nullptr;
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  fs::path MakeFile(const fs::path& name, const Bytes& bytes) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // The transfer on a thread of its own, so that a transfer that never
  // ends fails the test instead of hanging it.
  static std::uint32_t Transfer(const fs::path& path) {
    const auto name = OleName(path);
    std::packaged_task<std::uint32_t()> task([&] { return dromel::TransferFileToHost(name.c_str(), kRemoteId, 0); });
    auto result = task.get_future();
    std::thread runner(std::move(task));
    if (result.wait_for(kWait) != std::future_status::ready) {
      std::cerr << "the file transfer did not end\n";
      std::abort();
    }
    runner.join();
    return result.get();
  }

  static std::vector<std::string> FailureLines() {
    std::vector<std::string> lines;
#if !defined(_WIN32)
    for (const auto& l : testsupport::TakeLogLines())
      if (l.logClass == 2) lines.push_back(l.message);
#endif
    return lines;
  }

  TestHost& host() { return *host_; }
  std::unique_ptr<TestHost> host_;
  fs::path folder_;
};

// The request of the example: remote id 7, 75 percent, the bytes "abc".
TEST_F(FileTransferToHost, BlockRequestIsByteExactAndAnsweredWithTheHostsStatus) {
  host().receiver.RefuseBlock(0, 0x1234);
  const BYTE abc[] = {0x61, 0x62, 0x63};
  EXPECT_EQ(dromel::SendFileXFerCallback(2, 0, 75, 0, 3, 0, 0, abc, kRemoteId, 0), 0x1234u);
  const auto requests = host().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].objectId, kRemoteId);
  EXPECT_EQ(requests[0].method, 104u);
  const Bytes expected = {0x08, 0x68, 0x00, 0x07, 0x00, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00, 0x02,
                          0x00, 0x00, 0x00, 0x00, 0x02, 0x4B, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                          0x00, 0x02, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,
                          0x00, 0x00, 0x00, 0x0E, 0x03, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63};
  EXPECT_EQ(requests[0].data, expected);
}

struct BlockCase {
  const char* what;
  std::size_t size;
  std::vector<std::int32_t> lengths;
  std::vector<std::int32_t> percents;
};
const BlockCase kBlockCases[] = {
    {"two full blocks and 1000 bytes", 2 * 65536 + 1000, {65536, 65536, 1000}, {74, 99, 100}},
    {"one full block", 65536, {65536}, {100}},
    {"one byte beyond a block", 65537, {65536, 1}, {99, 100}},
    {"an empty file", 0, {}, {}},
};

TEST_F(FileTransferToHost, FileGoesOutInBlocksWithTheirPercentagesThenTheEndMessageAndIsDeleted) {
  for (const BlockCase& c : kBlockCases) {
    SCOPED_TRACE(c.what);
    host_ = std::make_unique<TestHost>();
    g_host = host_.get();
    const Bytes original = Pattern(c.size);
    const fs::path path = MakeFile("scan.bmp", original);
    EXPECT_EQ(Transfer(path), 0u);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(host().receiver.File(), original);
    EXPECT_EQ(host().receiver.Malformed(), 0u);

    const auto requests = host().receiver.Requests();
    ASSERT_EQ(requests.size(), c.lengths.size() + 1);
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(requests[i].remoteId, kRemoteId);
      EXPECT_EQ(requests[i].message, 2);
      EXPECT_EQ(requests[i].status, 0);
      EXPECT_EQ(requests[i].percentComplete, c.percents[i]);
      EXPECT_EQ(requests[i].offset, 0);
      EXPECT_EQ(requests[i].length, c.lengths[i]);
      EXPECT_EQ(requests[i].reserved, 0);
      EXPECT_EQ(requests[i].resLength, 0);
      EXPECT_EQ(requests[i].data.size(), static_cast<std::size_t>(c.lengths[i]));
    }
    const FileBlockRequest& end = requests.back();
    EXPECT_EQ(end.message, 4);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.percentComplete, 100);
    EXPECT_EQ(end.length, 0);
    EXPECT_TRUE(end.data.empty());
    for (const HostRequest& r : host().Requests()) {
      EXPECT_EQ(r.objectId, kRemoteId);
      EXPECT_EQ(r.method, 104u);
    }
    EXPECT_TRUE(FailureLines().empty());
  }
}

// The host refuses the second of three blocks: no third block, the end
// message tells the host why, and the host's answer to it is the status.
TEST_F(FileTransferToHost, RefusedBlockEndsTheBlocksAndTheEndMessageCarriesTheRefusal) {
  constexpr std::uint32_t kRefusal = 0x80070070;  // ERROR_DISK_FULL as an HRESULT
  const struct {
    std::uint32_t endAnswer;
    std::size_t lines;  // the error line: after the block, and twice for a refused end
  } cases[] = {{0, 1}, {0x80004005, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endAnswer);
    host_ = std::make_unique<TestHost>();
    g_host = host_.get();
    host().receiver.RefuseBlock(1, kRefusal);
    host().receiver.RefuseEnd(c.endAnswer);
    const fs::path path = MakeFile("scan.bmp", Pattern(2 * 65536 + 1000));
    EXPECT_EQ(Transfer(path), c.endAnswer);
    const auto requests = host().receiver.Requests();
    ASSERT_EQ(requests.size(), 3u) << "two blocks and the end message";
    EXPECT_EQ(requests[1].message, 2);
    EXPECT_EQ(requests[2].message, 4);
    EXPECT_EQ(static_cast<std::uint32_t>(requests[2].status), kRefusal);
    EXPECT_FALSE(fs::exists(path));
    if (testsupport::kCanObserveTraces) {
      // Besides the C API's own line for each negative status.
      const std::string kStart = "DEVICES-TORVE-WIA: an error occurred during the file transfer, error is: ";
      const std::string kEnd = ". WIA scanning will fail unexpectedly.";
      std::size_t transferLines = 0;
      for (const auto& line : FailureLines()) {
        if (line.rfind(kStart, 0) != 0) continue;
        ++transferLines;
        EXPECT_EQ(line.substr(line.size() - kEnd.size()), kEnd) << line;
      }
      EXPECT_EQ(transferLines, c.lines);
    }
  }
}

TEST_F(FileTransferToHost, FileThatCannotBeOpenedAnswers1006AndSendsNothing) {
  const fs::path path = folder_ / "missing.bmp";
  EXPECT_EQ(Transfer(path), 1006u);
  EXPECT_TRUE(host().Requests().empty());
  if (testsupport::kCanObserveTraces) {
    EXPECT_EQ(FailureLines(), std::vector<std::string>{
                                  "DEVICES-TORVE-WIA: Failed to open a file which will be transferred through "
                                  "virtual channel, file name is: " +
                                  path.string() + ". WIA scanning will fail unexpectedly."});
  }
}

// A request that never reached the host is no accepted block: the blocks
// stop, the transfer fails, and the file is still deleted.
TEST_F(FileTransferToHost, ChannelThatGoesAwayStopsTheBlocksAndFailsTheTransfer) {
  const struct {
    const char* what;
    bool connected;
    std::size_t dropAt;
    std::size_t reached;  // requests the host received
  } cases[] = {
      {"gone before the first block", false, 0, 0},
      {"gone at the second block", true, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_ = std::make_unique<TestHost>();
    g_host = host_.get();
    if (c.connected) {
      WIAProtocol::GetInstance()->OnConnected();
      host().DisconnectAt(c.dropAt);
    } else {
      WIAProtocol::GetInstance()->OnDisconnected();
    }
    const fs::path path = MakeFile("scan.bmp", Pattern(3 * 65536));
    EXPECT_EQ(Transfer(path), kRpcEDisconnected);
    EXPECT_EQ(host().Requests().size(), c.reached) << "nothing after the channel went";
    EXPECT_FALSE(fs::exists(path));
  }
}

TEST_F(FileTransferToHost, WideNameOutsideTheCodePageIsOpenedAndDeletedByThatName) {
  const fs::path name = fs::path(u8"scan-\u00C4\u03A9-\u65E5\u672C.bmp");
  const Bytes original = Pattern(70000);
  const fs::path path = MakeFile(name, original);
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(Transfer(path), 0u);
  EXPECT_EQ(host().receiver.File(), original);
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
