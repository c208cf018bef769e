// Sound, each timed against a plain reference in the same run
// (speed = reference time / our time; 1.0 is the reference's speed, higher is better):
//   decode: 60 s of 44100 Hz stereo Ogg Vorbis through COV (open, two seconds
//           of prefill, then one refill per finished segment on the sound's
//           thread) / bare ov_read of the same stream in 4096-byte requests,
//           in user CPU time of the whole program (aim: speed at least 0.9;
//           speed_with_kernel adds the kernel's time, which the hand-overs
//           between the threads dominate on a loaded virtual machine);
//   mix:    one second mixed by the DirectSound layer from 1, 8 and 32 playing
//           buffers (one case at 22050 Hz, resampled) / a plain loop summing
//           the same number of int16 samples into the clamped output
//           (aim: speed at least 0.5, 32 buffers under 2 ms).
// The sound banks are written with the sndbank tool beside this program.
#include <benchmark/benchmark.h>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <sys/resource.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Lib/dx/DirectSound.h"
#include "Lib/dx/OV.h"
#include "bench/BenchSupport.h"
#include "dsound/DSound.h"
#include "win32/Win32File.h"

namespace {

using kpbench::NowSeconds;
using kpbench::ProcessCpuSeconds;  // user and kernel CPU of every thread

const HWND kWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(1));

std::string ProgramFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  std::string folder(path);
  return folder.substr(0, folder.rfind('/'));
}

struct DecodeFixture {
  std::string ogg;         // host path
  std::string bankEngine;  // engine path
  bool ok = false;
};

const DecodeFixture& SixtySeconds() {
  static const DecodeFixture fixture = [] {
    DecodeFixture f;
    const std::string folder = "/tmp/kp_bench_sound_" + std::to_string(getpid());
    const std::string tool = ProgramFolder() + "/sndbank";
    f.ogg = folder + "/sixty.ogg";
    const std::string bank = folder + "/sixty.bin";
    const std::string command = "mkdir -p " + folder + " && " + tool + " tone " + f.ogg +
                                " --seconds 60 && " + tool + " create " + bank + " " + f.ogg;
    char engine[4096];
    f.ok = std::system(command.c_str()) == 0 &&
           kp::platform::EnginePathFromHostPath(bank.c_str(), engine, sizeof engine);
    f.bankEngine = engine;
    return f;
  }();
  return fixture;
}

void OpenSound() {
  static const bool opened = [] {
    setenv("KP_DSOUND_BACKEND", "null", 1);
    return DirectSoundOpen(kWindow);
  }();
  (void)opened;
}

// Opens the bank's sound and has its thread refill every segment until it stops.
bool DecodeThroughCov(const std::string& bank) {
  COV sound;
  if (sound.Open(bank.c_str(), 0) != 0 || sound.Play() != 0) return false;
  const HANDLE segmentDone = sound.m_events[0];
  while (sound.IsPlaying()) {  // a stopped sound takes no more refills
    const uint64_t unlocks = kp::platform::DirectSoundUnlockCount();
    SetEvent(segmentDone);
    if (!kp::platform::DirectSoundWaitUnlockCount(unlocks + 1, 10000)) break;
  }
  sound.WaitThread(INFINITE);
  return true;
}

int64_t DecodeBare(const std::string& ogg) {
  OggVorbis_File vf;
  if (ov_fopen(ogg.c_str(), &vf) != 0) return -1;
  char buffer[4096];
  int section = 0;
  int64_t total = 0;
  long got;
  while ((got = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section)) > 0) total += got;
  ov_clear(&vf);
  return total;
}

// User CPU seconds of every thread of the program: the decode runs on the
// sound's own thread, and on a shared virtual machine the kernel's cost of
// each hand-over between the threads would otherwise outweigh the work.
double ProcessUserSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec) * 1e-6;
}

// Runs ours and the reference alternately; the benchmark's time is ours.
// speed compares the given clock (wall time unless said).
template <typename Ours, typename Reference>
void TimeAgainst(benchmark::State& state, Ours ours, Reference reference,
                 double (*clock)() = &NowSeconds) {
  double oursTotal = 0, referenceTotal = 0, oursWall = 0, oursCpu = 0, referenceCpu = 0;
  for (auto _ : state) {
    const double w0 = NowSeconds();
    const double c0 = ProcessCpuSeconds();
    const double t0 = clock();
    ours();
    const double t1 = clock();
    const double c1 = ProcessCpuSeconds();
    const double w1 = NowSeconds();
    reference();
    const double t2 = clock();
    const double c2 = ProcessCpuSeconds();
    oursTotal += t1 - t0;
    referenceTotal += t2 - t1;
    oursCpu += c1 - c0;
    referenceCpu += c2 - c1;
    oursWall += w1 - w0;
    state.SetIterationTime(w1 - w0);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = oursTotal / n * 1e3;
  state.counters["reference_ms"] = referenceTotal / n * 1e3;
  state.counters["speed"] = referenceTotal / oursTotal;
  if (clock != &NowSeconds) {
    state.counters["ours_wall_ms"] = oursWall / n * 1e3;
    state.counters["speed_with_kernel"] = referenceCpu / oursCpu;
  }
}

void BM_DecodeSixtySecondsVsOvRead(benchmark::State& state) {
  OpenSound();
  const DecodeFixture& f = SixtySeconds();
  if (!f.ok || !DecodeThroughCov(f.bankEngine) || DecodeBare(f.ogg) != 60 * 44100 * 4) {
    state.SkipWithError("the 60-second bank could not be made or decoded");
    return;
  }
  TimeAgainst(
      state, [&] { DecodeThroughCov(f.bankEngine); },
      [&] { benchmark::DoNotOptimize(DecodeBare(f.ogg)); }, &ProcessUserSeconds);
}
BENCHMARK(BM_DecodeSixtySecondsVsOvRead)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_MixOneSecondVsPlainSum(benchmark::State& state) {
  OpenSound();
  const auto count = static_cast<int>(state.range(0));
  const auto rate = static_cast<DWORD>(state.range(1));
  constexpr DWORD kFrames = 44100;
  // One second of noise per buffer, at the buffer's own rate.
  std::vector<std::vector<int16_t>> sources(count);
  std::vector<IDirectSoundBuffer*> buffers;
  uint32_t x = 2463534242u;
  for (auto& source : sources) {
    source.resize(size_t{rate} * 2);
    for (int16_t& s : source) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      s = static_cast<int16_t>(static_cast<int32_t>(x >> 16) - 32768) / 8;
    }
    WAVEFORMATEX format = MakePcm16Format(2, rate);
    IDirectSoundBuffer* buffer = nullptr;
    if (!CreateDsBuffer(&buffer, static_cast<DWORD>(source.size() * 2), &format, 0x101E0)) {
      state.SkipWithError("no buffer");
      return;
    }
    void* p = nullptr;
    DWORD n = 0;
    buffer->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
    std::copy(source.begin(), source.end(), static_cast<int16_t*>(p));
    buffer->Unlock(p, n, nullptr, 0);
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    buffers.push_back(buffer);
  }
  // The reference reads 44100 stereo frames from each buffer's samples (wrapping).
  std::vector<int16_t> flat(size_t{kFrames} * 2);
  std::vector<int32_t> acc(flat.size());
  std::vector<int16_t> out(flat.size());
  TimeAgainst(
      state, [&] { kp::platform::DirectSoundNullAdvance(kFrames, false); },
      [&] {
        std::fill(acc.begin(), acc.end(), 0);
        for (const auto& source : sources) {
          for (size_t done = 0; done < acc.size();) {
            const size_t n = std::min(source.size(), acc.size() - done);
            const int16_t* src = source.data();
            int32_t* to = acc.data() + done;
            for (size_t i = 0; i < n; ++i) to[i] += src[i];
            done += n;
          }
        }
        for (size_t i = 0; i < acc.size(); ++i)
          out[i] = static_cast<int16_t>(std::clamp<int32_t>(acc[i], -32768, 32767));
        benchmark::DoNotOptimize(out.data());
      });
  for (IDirectSoundBuffer* b : buffers) b->Release();
}
BENCHMARK(BM_MixOneSecondVsPlainSum)
    ->ArgNames({"buffers", "rate"})
    ->Args({1, 44100})
    ->Args({8, 44100})
    ->Args({32, 44100})
    ->Args({8, 22050})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace
