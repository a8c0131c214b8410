// Image transfers through the whole stack, as a scanning application runs
// them: idtGetData of a file (the driver reads it and sends it in 64 KiB
// blocks, one in flight) and WIA 2 Download of a feeder's pages (the driver
// reads each page's new bytes out of its memory stream). The host answers
// every request at once and keeps nothing, so what the figures show is the
// driver's.
//
// The baseline of a transfer is the protocol's own limit here: one 64 KiB
// block per answered round trip over a bare hand-off ring as long as a
// block's road (the driver's sending thread writes it through the engine to
// the host peer's reader; the host's answer is delivered from there to the
// driver and routed to the sending thread that waits for it: three
// hand-offs), the block copied once on the way.
//
// Page sizes: A4 at 24 bits per pixel, 600 dpi (about 107 MB) when
// QOR_BENCH_FULL is set (scripts/bench.sh sets it), else 150 dpi (about
// 6.7 MB) so that a brief run stays brief. The growth benchmarks move 10,
// 100 and 1000 MB (a hundredth of that in a brief run): a file as one ever
// longer page off a long bed, a stream as ever more pages of one size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "GoalReport.h"
#include "HopChain.h"
#include "ItemCalls.h"
#include "OwnCpu.h"
#include "PeakMemory.h"
#include "PropertyCalls.h"
#include "StackSession.h"
#include "ThreadCpu.h"
#include "TransferCalls.h"
#include "WiaService.h"
#include "qor/wia_interfaces.h"
#include "qor/wia_properties.h"

namespace {

using benchsupport::Goal;
using benchsupport::StackSession;
using benchsupport::ThreadCpu;
namespace transfers = testbed::transfers;
namespace image = testbed::wia::transfer;
using testbed::wia::Service;

constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kHopsOfABlock = 3;
constexpr std::uint16_t kLargestWrite = 65535;
constexpr std::uint16_t kClassicWrite = 1601;  // a 1600-byte chunk
constexpr std::uint32_t kCallbackId = 0x5150;
constexpr std::u16string_view kFeederDevice = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001";
constexpr double kMB = 1024.0 * 1024.0;
constexpr Goal kRateGoal = Goal::RateAtLeast(0.8);
constexpr Goal kCpuGoal = Goal::TimeAtMost(4.0);  // memcpy-equivalents
// Long enough for the largest file the growth benchmarks ask for at 600 dpi.
constexpr const char* kLongFlatbed = "flatbed:length=120";
constexpr std::int32_t kA4Height = 11700;  // thousandths of an inch
constexpr std::int64_t kGrowthSizes[] = {10, 100, 1000};  // MB at full size
constexpr double kStreamPageMB = 10;  // of a growing stream, at full size

bool Full() {
  const char* full = std::getenv("QOR_BENCH_FULL");
  return full != nullptr && *full != '\0' && *full != '0';
}
std::int32_t PageDpi() { return Full() ? 600 : 150; }
double GrowthScale() { return Full() ? 1.0 : 0.01; }

// What a benchmark transfers, and with which largest write.
struct Setup {
  enum class Kind { File, Download };
  Kind kind;
  std::uint16_t maxWriteSize = kLargestWrite;
  int pages = 1;
  std::int32_t rows = 0;  // of each page; 0 for a whole A4 page
};
using Kind = Setup::Kind;

std::int32_t PageRows(const Setup& setup) {
  return setup.rows != 0 ? setup.rows : kA4Height * PageDpi() / 1000;
}

// One page as the service makes it: what its engines do per page runs on
// the driver's thread that made the WIA call, so it is timed on its own
// and counted as the testbed's.
image::ImageSpec PageSpec(const Setup& setup) {
  image::ImageSpec spec = image::SpecForArea(OLESTR("Scanner"), OLESTR("Flatbed"), OLESTR("0000\\Root\\Flatbed"), 1,
                                             8500, kA4Height, static_cast<ULONG>(PageDpi()),
                                             static_cast<ULONG>(PageDpi()), 24);
  spec.height = static_cast<ULONG>(PageRows(setup));
  return spec;
}

// The rows of an A4-wide page of about `megabytes` at the run's resolution.
std::int32_t RowsFor(double megabytes) {
  const double stride = image::RowStride(PageSpec({Kind::File}));
  return std::max<std::int32_t>(1, static_cast<std::int32_t>(std::ceil(megabytes * kMB / stride)));
}

// A growth benchmark's transfer of `megabytes` at full size.
Setup GrowthSetup(Kind kind, std::int64_t megabytes) {
  const double scaled = static_cast<double>(megabytes) * GrowthScale();
  if (kind == Kind::File) return {Kind::File, kLargestWrite, 1, RowsFor(scaled)};
  const auto pages = static_cast<int>(static_cast<double>(megabytes) / kStreamPageMB);
  return {Kind::Download, kLargestWrite, pages, RowsFor(kStreamPageMB * GrowthScale())};
}

// The host's end of a long transfer: every file block, band, stream and
// message answered at once with success, its bytes counted and dropped.
class CountingHost {
 public:
  // Must outlive the peer's use of it: declared before the session.
  void Serve(testbed::ProtocolPeer& peer) {
    for (const std::uint32_t method : {testbed::kBandedDataMethod, testbed::kNextStreamMethod,
                                       testbed::kTransferMessageMethod, testbed::kFileBlockMethod})
      peer.SetDispatchHandler(method, [this](const testbed::DriverRequest& r) -> std::optional<testbed::HostAnswer> {
        bytes_.fetch_add(r.data.size(), std::memory_order_relaxed);
        return testbed::HostAnswer{};
      });
  }
  std::uint64_t Bytes() const { return bytes_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> bytes_{0};
};

// A folder of the benchmark's own for the service's scanned files, set as
// the transfers' folder while it lives.
class ScanFolder {
 public:
  ScanFolder()
      : path_(std::filesystem::temp_directory_path() / ("dromel-bench-" + std::to_string(getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    testbed::wia::TransferOptions options;
    options.folder = path_;
    Service::SetTransferOptions(options);
  }
  ~ScanFolder() {
    Service::SetTransferOptions({});
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScanFolder(const ScanFolder&) = delete;
  ScanFolder& operator=(const ScanFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The transferable item of a session, and the ids reaching it, given back
// when it goes (before the session).
class ScanItem {
 public:
  ScanItem(StackSession& session, const Setup& setup) : client_(session.Client()), kind_(setup.kind) {
    namespace m = testbed::methods;
    std::uint32_t child = 0;
    if (kind_ == Kind::File) {
      const std::uint32_t children = Keep(testbed::items::EnumChildItems(client_, session.RootItem()).objectId);
      child = Keep(testbed::EnumeratorNext(client_, children, m::kItemEnumNext).objectId);
      transfer_ = Keep(testbed::QueryInterface(client_, child, m::kItemQueryInterface, GUID{}, IID_IWiaDataTransfer).objectId);
      storage_ = Keep(testbed::QueryInterface(client_, child, m::kItemQueryInterface, GUID{}, IID_IWiaPropertyStorage).objectId);
    } else {
      const auto manager = client_.CreateDeviceManager(testbed::WiaVersion::Wia2);
      if (!manager.answered || manager.status != 0) throw std::runtime_error("no WIA 2 device manager");
      const auto root = client_.CreateDevice(manager.manager, kFeederDevice);
      const std::uint32_t children = Keep(testbed::items::EnumChildItems2(client_, Require(root.objectId)).objectId);
      for (int i = 0; i < 2; ++i) child = Keep(testbed::EnumeratorNext(client_, children, m::kItem2EnumNext).objectId);
      transfer_ = Keep(testbed::QueryInterface(client_, child, m::kItem2QueryInterface, GUID{}, IID_IWiaTransfer).objectId);
      storage_ = Keep(testbed::QueryInterface(client_, child, m::kItem2QueryInterface, GUID{}, IID_IWiaPropertyStorage).objectId);
    }
    std::vector<std::uint32_t> ids = {WIA_IPA_DEPTH, WIA_IPS_XRES, WIA_IPS_YRES, WIA_IPS_YEXTENT};
    std::vector<testbed::WireValue> values = {testbed::WireValue::I4(24), testbed::WireValue::I4(PageDpi()),
                                              testbed::WireValue::I4(PageDpi()),
                                              testbed::WireValue::I4(PageRows(setup))};
    if (kind_ == Kind::Download) {
      ids.push_back(WIA_IPS_PAGES);
      values.push_back(testbed::WireValue::I4(setup.pages));
    }
    if (testbed::WriteMultiple(client_, storage_, ids, values).status != 0)
      throw std::runtime_error("the item refused its settings");
  }
  ~ScanItem() {
    for (auto id = ids_.rbegin(); id != ids_.rend(); ++id) client_.Destroy(*id);
  }
  ScanItem(const ScanItem&) = delete;
  ScanItem& operator=(const ScanItem&) = delete;

  // One whole transfer; the image bytes the service delivered, 0 when it failed.
  std::uint64_t Transfer() {
    Service::ClearTransferLog();
    const auto answer = kind_ == Kind::File ? transfers::IdtGetData(client_, transfer_, kCallbackId)
                                            : transfers::Download(client_, transfer_, kCallbackId);
    if (!answer.answered || answer.status != 0) return 0;
    std::uint64_t bytes = 0;
    for (const auto& record : Service::TransferLog()) {
      if (record.result != S_OK) return 0;
      bytes += record.bytes;
    }
    return bytes;
  }

 private:
  static std::uint32_t Require(const std::optional<std::uint32_t>& id) {
    if (!id) throw std::runtime_error("an object the scan needs was not handed out");
    return *id;
  }
  std::uint32_t Keep(const std::optional<std::uint32_t>& id) {
    ids_.push_back(Require(id));
    return ids_.back();
  }

  testbed::WiaClient& client_;
  Kind kind_;
  std::uint32_t transfer_ = 0;
  std::uint32_t storage_ = 0;
  std::vector<std::uint32_t> ids_;
};

// The service's own work for `pages` pages, timed alone: generating and
// checksumming the bytes, for a stream checksumming them again in the order
// it writes them, and for a file writing it out (which it does whole
// before the driver reads its first block).
struct ServiceTimes {
  double wall = 0;
  double cpu = 0;
};
ServiceTimes TimeService(const Setup& setup, int pages, const std::filesystem::path& folder) {
  std::vector<BYTE> buffer(kBlock);
  const auto wallStart = std::chrono::steady_clock::now();
  const double start = ThreadCpu::Process();
  for (int page = 0; page < pages; ++page) {
    image::ImageReader reader(PageSpec(setup), image::ImageLayout::BmpFile);
    image::Checksum inWriteOrder;
    std::ofstream file;
    if (setup.kind == Kind::File) file.open(folder / "service-alone.bmp", std::ios::binary);
    while (const ULONG n = reader.Read(buffer.data(), static_cast<ULONG>(buffer.size()))) {
      if (file.is_open()) file.write(reinterpret_cast<const char*>(buffer.data()), n);
      else inWriteOrder.Update(buffer.data(), n);
    }
    benchmark::DoNotOptimize(reader.ChecksumSoFar());
    benchmark::DoNotOptimize(inWriteOrder.Value());
  }
  ServiceTimes times;
  times.cpu = ThreadCpu::Process() - start;
  times.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  std::error_code ignored;
  std::filesystem::remove(folder / "service-alone.bmp", ignored);
  return times;
}

// Copies `bytes` in 64 KiB pieces between buffers larger than any cache.
class Copier {
 public:
  Copier() : from_(kSpan, 0x5A), to_(kSpan) {}
  void Copy(std::uint64_t bytes) {
    for (std::uint64_t done = 0; done < bytes; done += kBlock) {
      std::memcpy(to_.data() + at_, from_.data() + at_, kBlock);
      at_ = (at_ + kBlock) % kSpan;
    }
    benchmark::DoNotOptimize(to_.data());
  }

 private:
  static constexpr std::size_t kSpan = 64 * 1024 * 1024;
  std::vector<std::uint8_t> from_;
  std::vector<std::uint8_t> to_;
  std::size_t at_ = 0;
};

// The protocol's limit for `bytes`: a round trip of the ring and a copy per block.
class BlockLimit {
 public:
  void Move(std::uint64_t bytes) {
    for (std::uint64_t done = 0; done < bytes; done += kBlock) {
      chain_.RoundTrip();
      copier_.Copy(kBlock);
    }
  }

 private:
  benchsupport::HopChain chain_{kHopsOfABlock};
  Copier copier_;
};

benchsupport::StackOptions OptionsFor(const Setup& setup) {
  benchsupport::StackOptions options;
  options.maxWriteSize = setup.maxWriteSize;
  options.devices = std::string(kLongFlatbed) + ",feeder:" + std::to_string(setup.pages);
  options.wait = std::chrono::minutes(5);
  return options;
}

// What every transfer benchmark runs in: the host answering, the whole
// stack, the folder of the service's files and the item set up for one
// setup. Members go in reverse: the item's ids before the session, the
// session before the host it calls.
class TransferRig {
 public:
  explicit TransferRig(const Setup& setup) : session_(OptionsFor(setup)), item_(Served(), setup) {}

  ScanItem& Item() { return item_; }
  const std::filesystem::path& Folder() const { return folder_.Path(); }

 private:
  // The host answers before the item makes its first call.
  StackSession& Served() {
    host_.Serve(session_.Peer());
    return session_;
  }

  CountingHost host_;
  StackSession session_;
  ScanFolder folder_;
  ScanItem item_;
};

// Runs `body` with a rig for `setup`; what fails to set up or to transfer
// ends the benchmark with its reason.
template <class Body>
void WithRig(benchmark::State& state, const Setup& setup, Body&& body) {
  try {
    TransferRig rig(setup);
    body(rig);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// One transfer of a benchmark's loop, its bytes added to `bytes`; false,
// with the benchmark ended, when it failed.
bool CountedTransfer(benchmark::State& state, ScanItem& item, std::uint64_t& bytes) {
  const std::uint64_t moved = item.Transfer();
  if (moved == 0) state.SkipWithError("a transfer failed");
  bytes += moved;
  return moved != 0;
}

// The size of one transfer and its time per MB, which a growth benchmark
// reads down its sizes.
void ReportSize(benchmark::State& state, std::uint64_t bytesPerTransfer, double secondsPerTransfer) {
  const double megabytes = static_cast<double>(bytesPerTransfer) / kMB;
  state.counters["MB"] = megabytes;
  state.counters["ms_per_MB"] = megabytes > 0 ? 1e3 * secondsPerTransfer / megabytes : 0.0;
}

// Throughput against the protocol's limit, with the CPU split beside it.
void RunThroughput(benchmark::State& state, const Setup& setup) {
  WithRig(state, setup, [&](TransferRig& rig) {
    BlockLimit limit;
    std::uint64_t last = 0;
    std::uint64_t total = 0;
    benchsupport::RunAgainstBaseline(
        state, kRateGoal,
        [&] {
          last = rig.Item().Transfer();
          total += last;
          return last != 0;
        },
        [&] { limit.Move(last); });
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
    const double work = state.counters["work_us"] * 1e-6;
    ReportSize(state, last, work);
    // The figure with the service's own share of each call taken out: what
    // the driver's road alone reaches against the same limit.
    const double service = TimeService(setup, setup.pages, rig.Folder()).wall;
    state.counters["service_us"] = service * 1e6;
    state.counters["ratio_less_service"] = work > service ? state.counters["baseline_us"] * 1e-6 / (work - service) : 0.0;
  });
}

// The driver's CPU per byte against a memcpy of the same bytes. The
// testbed's part comes out of the process's CPU in two pieces: the
// service's work per page, timed alone in the same run (it runs on the
// driver's thread that made the WIA call), and what the engine and the host
// peer tally as their own on the threads they share with the driver (the
// engine's copy of each written packet, the host peer's reading and
// answering, less its deliveries into the driver). What is left is the
// driver's, with the benchmark's own waiting thread in it.
void RunCpu(benchmark::State& state, const Setup& setup) {
  WithRig(state, setup, [&](TransferRig& rig) {
    Copier copier;
    double stack = 0;
    double testbed = 0;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
      testbed::OwnCpu::Enable(true);
      const double start = ThreadCpu::Process();
      const bool moved = CountedTransfer(state, rig.Item(), bytes);
      stack += ThreadCpu::Process() - start;
      testbed += testbed::OwnCpu::Seconds();
      testbed::OwnCpu::Enable(false);
      if (!moved) return;
    }
    const auto iterations = static_cast<int>(state.iterations());
    const double service = TimeService(setup, setup.pages * iterations, rig.Folder()).cpu;
    const double copyStart = ThreadCpu::Process();
    copier.Copy(bytes);
    const double memcpySeconds = ThreadCpu::Process() - copyStart;

    const double driver = stack - service - testbed;
    const double megabytes = static_cast<double>(bytes) / kMB;
    benchsupport::BlockTimes times;
    times.work = std::chrono::duration<double>(driver);
    times.baseline = std::chrono::duration<double>(memcpySeconds);
    times.iterations = iterations;
    benchsupport::ReportAgainst(state, kCpuGoal, times);
    state.counters["cpu_ms_per_MB"] = 1e3 * stack / megabytes;
    state.counters["driver_ms_per_MB"] = 1e3 * driver / megabytes;
    state.counters["service_ms_per_MB"] = 1e3 * service / megabytes;
    state.counters["engine_and_host_ms_per_MB"] = 1e3 * testbed / megabytes;
    state.counters["memcpy_ms_per_MB"] = 1e3 * memcpySeconds / megabytes;
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  });
}

// Peak resident growth of one transfer against its bound: a stream holds
// its current page by design, so one page and 64 MB; a file is read a
// block at a time, so 64 MB whatever its size.
void RunMemory(benchmark::State& state, const Setup& setup) {
  WithRig(state, setup, [&](TransferRig& rig) {
    const double page = static_cast<double>(image::ImageSize(PageSpec(setup), image::ImageLayout::BmpFile));
    const double bound = (setup.kind == Kind::Download ? page : 0.0) + 64 * kMB;
    double worst = 0;
    std::uint64_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
      const benchsupport::PeakMemory peak;
      if (!CountedTransfer(state, rig.Item(), bytes)) return;
      worst = std::max(worst, static_cast<double>(peak.Growth()));
    }
    const auto iterations = static_cast<double>(state.iterations());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double ratio = worst / bound;
    state.counters["ratio"] = ratio;
    state.counters["vs_goal"] = ratio;
    state.counters["growth_MB"] = worst / kMB;
    state.counters["bound_MB"] = bound / kMB;
    ReportSize(state, static_cast<std::uint64_t>(static_cast<double>(bytes) / iterations), seconds / iterations);
    state.SetLabel("goal ratio <= 1.00");
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  });
}

void BM_FileTransfer(benchmark::State& state) {
  RunThroughput(state, {Kind::File, static_cast<std::uint16_t>(state.range(0))});
}
BENCHMARK(BM_FileTransfer)->Arg(kLargestWrite)->Arg(kClassicWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamTransfer(benchmark::State& state) {
  RunThroughput(state, {Kind::Download, static_cast<std::uint16_t>(state.range(0)), 3});
}
BENCHMARK(BM_StreamTransfer)->Arg(kLargestWrite)->Arg(kClassicWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileTransferCpu(benchmark::State& state) { RunCpu(state, {Kind::File}); }
BENCHMARK(BM_FileTransferCpu)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamTransferCpu(benchmark::State& state) { RunCpu(state, {Kind::Download, kLargestWrite, 3}); }
BENCHMARK(BM_StreamTransferCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Pages: 1 and 10 side by side (10 full pages is about 1 GB).
void BM_StreamMemory(benchmark::State& state) {
  RunMemory(state, {Kind::Download, kLargestWrite, static_cast<int>(state.range(0))});
}
BENCHMARK(BM_StreamMemory)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole A4 page, the largest the service's own bed makes.
void BM_FileMemory(benchmark::State& state) { RunMemory(state, {Kind::File}); }
BENCHMARK(BM_FileMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Growth: throughput and memory at each size, named by the size in MB at
// full size. A throughput row runs as many transfers as make about the
// largest size, so that every size is timed over as many bytes.
[[maybe_unused]] const bool kGrowthRegistered = [] {
  using Runner = void (*)(benchmark::State&, const Setup&);
  const struct {
    const char* name;
    Kind kind;
    Runner run;
    bool repeat;
  } families[] = {
      {"BM_FileGrowth", Kind::File, RunThroughput, true},
      {"BM_StreamGrowth", Kind::Download, RunThroughput, true},
      {"BM_FileMemoryGrowth", Kind::File, RunMemory, false},
      {"BM_StreamMemoryGrowth", Kind::Download, RunMemory, false},
  };
  const std::int64_t largest = kGrowthSizes[std::size(kGrowthSizes) - 1];
  for (const auto& family : families) {
    for (const std::int64_t megabytes : kGrowthSizes) {
      const Setup setup = GrowthSetup(family.kind, megabytes);
      const std::string name = std::string(family.name) + "/" + std::to_string(megabytes);
      benchmark::RegisterBenchmark(name.c_str(), [run = family.run, setup](benchmark::State& state) { run(state, setup); })
          ->Iterations(family.repeat ? largest / megabytes : 1)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
