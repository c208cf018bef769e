// Named sound channels, each timed against a plain reference in the same run
// (speed = reference time / our time; 1.0 is the reference's speed):
//   update:  one frame step of a sound-manager work holding 32 playing
//            channels / a walk over a std::map of 32 names that takes one
//            lock per entry and reads a word (the least such a step can do);
//   command: a ping posted to a channel player and answered by its thread /
//            a bare event ping-pong between two threads.
// The channels play a looping tone written with the sndbank tool beside this
// program, on the null sound backend (nothing advances its clock, so the
// channels' threads refill nothing while they are timed).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

#include "Common/SoundControl/SoundMg.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/dx/DirectSound.h"
#include "bench/BenchSupport.h"
#include "win32/Win32File.h"
#include "win32/Win32Sync.h"

namespace {

using kpbench::NowSeconds;

constexpr int kChannels = 32;
constexpr int kStepsPerRound = 1000;

std::string BenchProgramFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  const std::string folder(path);
  return folder.substr(0, folder.rfind('/'));
}

// DirectSound on the null backend and an HD data folder holding SoundMg\BGM\bgm_loop.ogg.
bool PrepareChannels() {
  static const bool ready = [] {
    setenv("KP_DSOUND_BACKEND", "null", 1);
    if (!DirectSoundOpen(reinterpret_cast<HWND>(static_cast<uintptr_t>(1)))) return false;
    const std::string folder = "/tmp/kp_bench_channels_" + std::to_string(getpid());
    const std::string command = "mkdir -p " + folder + "/SoundMg/BGM && " + BenchProgramFolder() +
                                "/sndbank tone " + folder + "/SoundMg/BGM/bgm_loop.ogg --seconds 3";
    char engine[4096];
    return std::system(command.c_str()) == 0 &&
           kp::platform::EnginePathFromHostPath(folder.c_str(), engine, sizeof engine) &&
           SetHdDataFolder(engine);
  }();
  return ready;
}

// Runs ours and the reference alternately; the benchmark's time is ours.
template <typename Ours, typename Reference>
void AlternateWith(benchmark::State& state, Ours ours, Reference reference) {
  const auto seconds = [](auto& run) {
    const double start = NowSeconds();
    run();
    return NowSeconds() - start;
  };
  double totals[2] = {0, 0};
  for (auto _ : state) {
    const double mine = seconds(ours);
    totals[0] += mine;
    totals[1] += seconds(reference);
    state.SetIterationTime(mine);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_us"] = totals[0] / n * 1e6;
  state.counters["reference_us"] = totals[1] / n * 1e6;
  state.counters["speed"] = totals[1] / totals[0];
}

void BM_SoundMgUpdateVsLockedMapWalk(benchmark::State& state) {
  if (!PrepareChannels()) {
    state.SkipWithError("no null sound device or tone");
    return;
  }
  CTWork_SoundMg work("CTWork_SoundMgBench", 0);
  for (int i = 0; i < kChannels; ++i) {
    const std::string name = "bgm" + std::to_string(i);
    if (FAILED(work.PlaySound(name.c_str(), 0, "bgm_loop", 0, true, nullptr,
                              {SOUND_MG_PLAY_WHEN_OPENED | SOUND_MG_LOOP, 0, 255}))) {
      state.SkipWithError("a channel could not be made");
      return;
    }
  }
  // Until every channel plays (bounded: a hang is reported, not waited out).
  const double start = NowSeconds();
  bool playing = false;
  while (!playing && NowSeconds() - start < 30) {
    if (FAILED(work.Update())) break;
    playing = true;
    for (int i = 0; i < kChannels; ++i)
      playing = playing && work.IsPlaying(("bgm" + std::to_string(i)).c_str()) == S_OK;
  }
  if (!playing) {
    work.ReleaseChannels();
    state.SkipWithError("the channels did not start");
    return;
  }

  struct Entry {
    CRITICAL_SECTION lock;
    DWORD state = 0x8;
  };
  std::map<std::string, Entry> reference;
  for (int i = 0; i < kChannels; ++i)
    InitializeCriticalSection(&reference["bgm" + std::to_string(i)].lock);
  DWORD sink = 0;
  AlternateWith(
      state,
      [&] {
        for (int s = 0; s < kStepsPerRound; ++s) benchmark::DoNotOptimize(work.Update());
      },
      [&] {
        for (int s = 0; s < kStepsPerRound; ++s)
          for (auto& [name, entry] : reference) {
            EnterCriticalSection(&entry.lock);
            sink += entry.state;
            LeaveCriticalSection(&entry.lock);
            benchmark::DoNotOptimize(name.data());
          }
        benchmark::DoNotOptimize(sink);
      });
  state.counters["step_ns"] = state.counters["ours_us"] * 1e3 / kStepsPerRound;
  for (auto& [name, entry] : reference) DeleteCriticalSection(&entry.lock);
  work.ReleaseChannels();
}
BENCHMARK(BM_SoundMgUpdateVsLockedMapWalk)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

LONG AnswerPing(CAtAnytimeOV_Core*, DWORD event, DWORD, void*, void* answered, DWORD) {
  if (event == AAOV_EVENT_STARTED) SetEvent(static_cast<HANDLE>(answered));
  return 0;
}

struct PingPong {
  HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  volatile bool stop = false;
  static DWORD Run(LPVOID self) {
    auto* p = static_cast<PingPong*>(self);
    while (WaitForSingleObject(p->ping, INFINITE) == WAIT_OBJECT_0 && !p->stop) SetEvent(p->pong);
    return 0;
  }
};

void BM_ChannelCommandVsEventPingPong(benchmark::State& state) {
  if (!PrepareChannels()) {
    state.SkipWithError("no null sound device");
    return;
  }
  constexpr int kRoundTrips = 200;
  const HANDLE answered = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  CAppAtAnytimeOV player;
  if (FAILED(player.Start(&AnswerPing, answered, 0)) ||
      WaitForSingleObject(answered, 10000) != WAIT_OBJECT_0) {
    state.SkipWithError("the player did not start");
    return;
  }
  PingPong pingPong;
  const HANDLE thread = CreateThread(nullptr, 0, &PingPong::Run, &pingPong, 0, nullptr);
  AlternateWith(
      state,
      [&] {
        for (int i = 0; i < kRoundTrips; ++i) {
          player.PostCommand(AAOV_CMD_PING, 1, nullptr);
          WaitForSingleObject(answered, INFINITE);
        }
      },
      [&] {
        for (int i = 0; i < kRoundTrips; ++i) {
          SetEvent(pingPong.ping);
          WaitForSingleObject(pingPong.pong, INFINITE);
        }
      });
  state.counters["round_trip_us"] = state.counters["ours_us"] / kRoundTrips;
  pingPong.stop = true;
  SetEvent(pingPong.ping);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  player.PostCommand(AAOV_CMD_END, 0, nullptr);
  player.WaitThread(INFINITE);
  CloseHandle(answered);
  CloseHandle(pingPong.ping);
  CloseHandle(pingPong.pong);
}
BENCHMARK(BM_ChannelCommandVsEventPingPong)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

}  // namespace
