// Software pixel kernels: the Normal blend of a 1024 x 576 picture through the
// rectangle entry points, given as a ratio to memcpy of the same bytes
// measured in the same process (ratio_vs_memcpy = memcpy time / blend time;
// 1.0 is memcpy speed). Plain and SIMD tables, per operator variant.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Common/DataContanier/BlendRect.h"
#include "bench/BenchSupport.h"

namespace {

using kpbench::NowSeconds;

// Measures how close the blend kernels come to plain memory copying. BM_NormalBlend fills a
// Pictures set, describes it in one BlendRectArgs, looks up the kernel by table, operator and
// pixel size, and times memcpy before the blend loop. NormalBlendArgs supplies the combinations,
// and its argument order must match the state.range indices read there.
constexpr int kWidth = 1024, kHeight = 576;

struct Pictures {
  // Must stay declared before the vectors: members are initialised in declaration order, and
  // Size() reads bpp to size the first three.
  int bpp;
  std::vector<BYTE> src, back, out, srcA, backA, outA;
  explicit Pictures(int bytesPerPixel)
      : bpp(bytesPerPixel),
        src(Size()),
        back(Size()),
        out(Size()),
        srcA(kWidth * kHeight),
        backA(kWidth * kHeight),
        outA(kWidth * kHeight) {
    // A fixed seed gives the same bytes in each run; bits 16 to 23 are taken because the low bits
    // of such a generator repeat quickly.
    uint32_t x = 12345;
    for (auto* v : {&src, &back, &out, &srcA, &backA, &outA}) {
      for (auto& b : *v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<BYTE>(x >> 16);
      }
    }
  }
  size_t Size() const { return static_cast<size_t>(kWidth) * kHeight * bpp; }
};

// Seconds for one memcpy of bytes: the best of several timed batches.
double MemcpySeconds(size_t bytes) {
  std::vector<BYTE> a(bytes, 1), b(bytes);
  double best = 1e9;
  for (int batch = 0; batch < 10; ++batch) {
    const int repeats = 20;
    const double t0 = NowSeconds();
    for (int i = 0; i < repeats; ++i) {
      std::memcpy(b.data(), a.data(), bytes);
      benchmark::ClobberMemory();
    }
    // Keeping the smallest batch average drops batches slowed by other load on the machine.
    best = std::min(best, (NowSeconds() - t0) / repeats);
  }
  benchmark::DoNotOptimize(b.data());
  return best;
}

// The values travel as the third benchmark argument. kSourceAlpha passes only a source alpha
// plane, kComposite adds back and output planes, and kOpacity passes none but lowers the opacity
// to 200.
enum Variant { kSourceAlpha, kComposite, kOpacity };

void BM_NormalBlend(benchmark::State& state) {
  const int bpp = static_cast<int>(state.range(0));
  const auto set = state.range(1) ? PixelKernelSet::kSimd : PixelKernelSet::kPlain;
  const auto variant = static_cast<Variant>(state.range(2));
  Pictures p(bpp);
  BlendRectArgs a{};
  a.width = kWidth;
  a.height = kHeight;
  a.bytesPerPixel = bpp;
  a.source = p.src.data();
  a.sourcePitch = kWidth * bpp;
  a.back = p.back.data();
  a.backPitch = kWidth * bpp;
  a.output = p.out.data();
  a.outputPitch = kWidth * bpp;
  a.opacity = variant == kOpacity ? 200 : 256;
  a.redMask = 0xF800;
  a.greenMask = 0x07E0;
  a.blueMask = 0x001F;
  if (variant != kOpacity) {
    a.sourceAlpha = p.srcA.data();
    a.sourceAlphaPitch = kWidth;
  }
  if (variant == kComposite) {
    a.backAlpha = p.backA.data();
    a.backAlphaPitch = kWidth;
    a.outputAlpha = p.outA.data();
    a.outputAlphaPitch = kWidth;
  }
  const SurfaceBlendRectEntry entry = SurfaceBlendRect(set).entry[kPixelBlendNormal][bpp];
  const double memcpySeconds = MemcpySeconds(p.Size());
  const double t0 = NowSeconds();
  for (auto _ : state) {
    entry(a);
    benchmark::ClobberMemory();
  }
  // Mean time of one blend; if memcpy took 0.2 ms and this 0.4 ms, the ratio would be 0.5.
  const double seconds = (NowSeconds() - t0) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * p.Size());
  state.counters["ratio_vs_memcpy"] = memcpySeconds / seconds;
  state.counters["memcpy_ms"] = memcpySeconds * 1e3;
}

// Registers 15 runs: for each of three variants, 4 and 3 bytes per pixel with both tables, and 2
// bytes with the plain table alone.
void NormalBlendArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bpp", "simd", "variant"});
  for (int variant : {kSourceAlpha, kComposite, kOpacity}) {
    for (int bpp : {4, 3}) {
      b->Args({bpp, 0, variant});
      b->Args({bpp, 1, variant});
    }
    b->Args({2, 0, variant});
  }
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_NormalBlend)->Apply(NormalBlendArgs);

}  // namespace
