// How fast the WIA service makes its test images: the rows alone, and the
// BMP byte stream with its checksum as a transfer reads it, for an A4 page
// at 300 dpi in each depth.
#include <benchmark/benchmark.h>

#include <vector>

#include "WiaTransfer.h"

namespace {

namespace tr = testbed::wia::transfer;

tr::ImageSpec A4(ULONG bitsPerPixel) {
  return tr::SpecForArea(OLESTR("Flatbed Scanner"), OLESTR("Flatbed"), OLESTR("0000\\Root\\Flatbed"), 1, 8267,
                         11692, 300, 300, bitsPerPixel);
}

void BM_PatternRows(benchmark::State& state) {
  const tr::ImageSpec spec = A4(static_cast<ULONG>(state.range(0)));
  const tr::PatternGenerator generator(spec);
  std::vector<BYTE> row(tr::RowStride(spec));
  for (auto _ : state) {
    for (ULONG y = 0; y < spec.height; ++y) generator.Row(y, row.data());
    benchmark::DoNotOptimize(row.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * tr::RowStride(spec) * spec.height);
}
BENCHMARK(BM_PatternRows)->Arg(1)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);

// What every engine does per page: pull the file bytes in 64 KiB writes,
// checksummed on the way.
void BM_ImageReaderWithChecksum(benchmark::State& state) {
  const tr::ImageSpec spec = A4(static_cast<ULONG>(state.range(0)));
  std::vector<BYTE> buffer(64 * 1024);
  for (auto _ : state) {
    tr::ImageReader reader(spec, tr::ImageLayout::BmpFile);
    while (reader.Read(buffer.data(), static_cast<ULONG>(buffer.size())) != 0) {
    }
    benchmark::DoNotOptimize(reader.ChecksumSoFar());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(tr::ImageSize(spec, tr::ImageLayout::BmpFile)));
}
BENCHMARK(BM_ImageReaderWithChecksum)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
