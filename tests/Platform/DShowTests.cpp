// The movie graph on FFmpeg: the four kinds of movgen movies under a test
// clock, positions and seeking in frames, completion, the negotiation of
// the frame type, the sound path and its clock, and the wide-text helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "dshow/DShow.h"
#include "dshow/DShowMedia.h"
#include "dsound/DSound.h"
#include "support/MovieFixtures.h"
#include "support/ScopedEnv.h"
#include "win32/Win32Error.h"
#include "win32/Win32Sync.h"
#include "win32/Win32WideText.h"

namespace {

using movietest::CapturingRenderer;
using movietest::WaitFor;

constexpr REFERENCE_TIME kFrame = 10000000 / 30;
// A moment just after the frame's presentation time.
constexpr REFERENCE_TIME Due(LONGLONG frame) { return frame * 10000000 / 30 + 1000; }

// A graph with the capturing renderer connected to the movie's video
// (Connect: no sound path), on a manual clock.
struct TestGraph {
  explicit TestGraph(const std::filesystem::path& movie, bool acceptBottomUp = true,
                     bool render = false) {
    clock = kp::platform::CreateManualClock();
    renderer = new CapturingRenderer(acceptBottomUp);
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    IMediaFilter* filter = nullptr;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter));
    EXPECT_EQ(filter->SetSyncSource(clock), S_OK);
    filter->Release();
    EXPECT_EQ(graph->AddFilter(renderer, u"TextureRenderer-"), S_OK);
    const std::u16string path = movietest::Wide(movietest::EnginePath(movie));
    IBaseFilter* source = nullptr;
    result = graph->AddSourceFilter(path.c_str(), u"SOURCE", &source);
    if (FAILED(result)) return;
    IPin* out = nullptr;
    IPin* in = nullptr;
    EXPECT_EQ(source->FindPin(u"Output", &out), S_OK);
    EXPECT_EQ(renderer->FindPin(u"In", &in), S_OK);
    result = render ? graph->Render(out) : graph->Connect(out, in);
    out->Release();
    in->Release();
    source->Release();
    seeking->SetTimeFormat(&TIME_FORMAT_FRAME);
  }
  ~TestGraph() {
    if (control) control->Stop();
    seeking->Release();
    events->Release();
    control->Release();
    graph->Release();
    renderer->Release();
    clock->Release();
  }
  LONGLONG Position() {
    LONGLONG p = -1;
    seeking->GetCurrentPosition(&p);
    return p;
  }
  // Events until none is queued; the count of EC_COMPLETE.
  int Completions() {
    int n = 0;
    LONG code = 0;
    LONG_PTR a = 0, b = 0;
    while (events->GetEvent(&code, &a, &b, 0) == S_OK)
      if (code == EC_COMPLETE) ++n;
    return n;
  }

  HRESULT result = E_FAIL;
  kp::platform::IManualClock* clock = nullptr;
  CapturingRenderer* renderer = nullptr;
  IGraphBuilder* graph = nullptr;
  IMediaControl* control = nullptr;
  IMediaEvent* events = nullptr;
  IMediaSeeking* seeking = nullptr;
};

class DShowCodecTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DShowCodecTest, FramesComeAtTheirTimesShowingTheirIndex) {
  TestGraph g(movietest::Silent(GetParam()));
  ASSERT_EQ(g.result, S_OK);
  EXPECT_EQ(g.renderer->width, 320);
  EXPECT_EQ(g.renderer->height, 180);  // bottom-up rows first
  LONGLONG duration = 0;
  ASSERT_EQ(g.seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 30);

  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(WaitFor([&] { return g.renderer->Indexes().size() == 1; }));
  Sleep(30);
  EXPECT_EQ(g.renderer->Indexes(), std::vector<int>{0});  // frame 1 is not due yet
  for (int frame = 1; frame < 30; ++frame) {
    g.clock->Set(Due(frame));
    ASSERT_TRUE(WaitFor([&] { return g.renderer->Indexes().size() == size_t(frame) + 1; }))
        << "frame " << frame << ": " << ::testing::PrintToString(g.renderer->Indexes());
    EXPECT_EQ(g.renderer->Indexes().back(), frame);
    // The position moves on just after the renderer has the frame.
    EXPECT_TRUE(WaitFor([&] { return g.Position() == frame; })) << g.Position();
  }
  EXPECT_EQ(g.renderer->lengths.front(), LONG(320 * 3 * 180));
  OAEVENT event = 0;
  ASSERT_EQ(g.events->GetEventHandle(&event), S_OK);
  ASSERT_TRUE(WaitFor(
      [&] { return WaitForSingleObject(reinterpret_cast<HANDLE>(event), 0) == WAIT_OBJECT_0; }));
  EXPECT_EQ(g.Completions(), 1);
}

INSTANTIATE_TEST_SUITE_P(Codecs, DShowCodecTest, ::testing::ValuesIn(movietest::Codecs()));

TEST(DShowTest, SeekingStopAndRestartKeepPositionsInFrames) {
  TestGraph g(movietest::Silent("mpeg4"));
  ASSERT_EQ(g.result, S_OK);
  // The end of the movie, as a one-shot restore asks: frames 28 and 29, then complete.
  LONGLONG current = 28, stop = 29;
  ASSERT_EQ(g.seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop,
                                    AM_SEEKING_AbsolutePositioning),
            S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  g.clock->Set(100 * kFrame);  // stream time counts from the run
  ASSERT_TRUE(WaitFor([&] { return g.Completions() == 1; }))
      << ::testing::PrintToString(g.renderer->Indexes()) << " at " << g.Position();
  EXPECT_EQ(g.renderer->Indexes(), (std::vector<int>{28, 29}));
  LONGLONG gotCurrent = 0, gotStop = 0;
  ASSERT_EQ(g.seeking->GetPositions(&gotCurrent, &gotStop), S_OK);
  EXPECT_EQ(gotCurrent, 29);
  EXPECT_EQ(gotStop, 29);

  // Rewinding a completed movie plays it again from frame 0.
  current = 0;
  stop = 29;
  g.seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop,
                          AM_SEEKING_AbsolutePositioning);
  ASSERT_TRUE(WaitFor([&] { return g.renderer->Indexes().size() == 3; }));
  EXPECT_EQ(g.renderer->Indexes()[2], 0);

  // Stop keeps the position; Run goes on from there.
  OAFilterState state = -1;
  ASSERT_EQ(g.control->Stop(), S_OK);
  g.control->GetState(25, &state);
  EXPECT_EQ(state, State_Stopped);
  EXPECT_EQ(kp::platform::MovieStreamingThreadCount(), 0u);
  const size_t seen = g.renderer->Indexes().size();
  ASSERT_EQ(g.control->Run(), S_OK);
  g.control->GetState(25, &state);
  EXPECT_EQ(state, State_Running);
  g.clock->Advance(kFrame * 2);
  ASSERT_TRUE(WaitFor([&] { return g.renderer->Indexes().size() > seen; }));
  EXPECT_EQ(g.renderer->Indexes()[seen], g.renderer->Indexes()[seen - 1] + 1);
}

TEST(DShowTest, RefusedBottomUpFramesComeTopDown) {
  TestGraph g(movietest::Silent("theora"), false);
  ASSERT_EQ(g.result, S_OK);
  EXPECT_EQ(g.renderer->height, -180);
  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(WaitFor([&] { return !g.renderer->Indexes().empty(); }));
  EXPECT_EQ(g.renderer->Indexes()[0], 0);
  g.clock->Set(Due(5));
  ASSERT_TRUE(WaitFor([&] { return g.renderer->Indexes().size() == 6; }));
  EXPECT_EQ(g.renderer->Indexes()[5], 5);
}

TEST(DShowTest, OpenFailuresAndPins) {
  IGraphBuilder* graph = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void**>(&graph)),
            S_OK);
  kptest::TempDir dir;
  IBaseFilter* source = nullptr;
  const std::u16string missing = movietest::Wide(dir.enginePath() + "none.bin");
  EXPECT_EQ(graph->AddSourceFilter(missing.c_str(), nullptr, &source), HRESULT_FROM_WIN32(2u));
  dir.write("text.bin", std::string(4096, 'x'));
  const std::u16string text = movietest::Wide(dir.enginePath() + "text.bin");
  EXPECT_TRUE(FAILED(graph->AddSourceFilter(text.c_str(), nullptr, &source)));
  EXPECT_EQ(source, nullptr);
  // The extension plays no part: a movie named .bin is found by its content.
  const std::u16string movie = movietest::Wide(movietest::EnginePath(movietest::Silent("vp8")));
  ASSERT_EQ(graph->AddSourceFilter(movie.c_str(), nullptr, &source), S_OK);
  IPin* pin = nullptr;
  EXPECT_EQ(source->FindPin(u"Input", &pin), VFW_E_NOT_FOUND);
  EXPECT_EQ(source->FindPin(u"Output", &pin), S_OK);
  pin->Release();
  source->Release();
  IBasicAudio* audio = nullptr;
  ASSERT_EQ(graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio)), S_OK);
  EXPECT_EQ(audio->put_Volume(0), E_NOTIMPL);  // no sound path
  audio->Release();
  EXPECT_EQ(graph->Release(), 0u);
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(IID_IGraphBuilder, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             &object),
            REGDB_E_CLASSNOTREG);
}

// The burst-marked movie played on the null sound backend's clock: frames
// 30, 150 and 290 each start a tone burst; each frame handed over is kept
// with the samples mixed by then. The streaming thread can be held in the
// renderer, as a thread that runs late.
struct SoundClockPlay {
  static constexpr int kBursts[] = {30, 150, 290};

  SoundClockPlay() {
    const auto movie = movietest::Movie(
        "sync.bin",
        "--codec theora --size 160x90 --frames 300 --audio tone --burst 30 --burst 150 "
        "--burst 290");
    kp::platform::SetDefaultMovieSyncSource(nullptr);
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    renderer = new CapturingRenderer();
    renderer->onFrame = [this](int index) {
      shownAt.emplace(index, mixed.load());
      std::unique_lock<std::mutex> lock(holdMutex);
      if (!holding) return;
      held = true;
      holdChanged.notify_all();
      holdChanged.wait(lock, [this] { return !holding; });
    };
    EXPECT_EQ(graph->AddFilter(renderer, u"r"), S_OK);
    const std::u16string path = movietest::Wide(movietest::EnginePath(movie));
    buffersBefore = kp::platform::DirectSoundLiveBufferCount();
    rendered = graph->RenderFile(path.c_str(), nullptr);
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    kp::platform::DirectSoundNullTakeOutput();
  }
  ~SoundClockPlay() {
    Resume();
    control->Stop();
    control->Release();
    graph->Release();
    renderer->Release();
  }
  // The streaming thread stops in the renderer with the next frame handed
  // over, until Resume.
  void Hold() {
    std::lock_guard<std::mutex> lock(holdMutex);
    holding = true;
    held = false;
  }
  bool WaitHeld() {
    return WaitFor([this] {
      std::lock_guard<std::mutex> lock(holdMutex);
      return held;
    });
  }
  void Resume() {
    std::lock_guard<std::mutex> lock(holdMutex);
    holding = false;
    holdChanged.notify_all();
  }
  bool Advance(int64_t samples) {
    if (!kp::platform::DirectSoundNullAdvance(static_cast<DWORD>(samples))) return false;
    mixed += samples;
    return true;
  }
  // Each burst is heard within one frame (33 ms) of its frame's presentation.
  void ExpectEachBurstWithItsFrame(const std::vector<int16_t>& output) {
    for (int frame : kBursts) {
      const int64_t expected = movgen::BurstStart(frame, 30);
      int64_t onset = -1;
      for (size_t i = static_cast<size_t>(std::max<int64_t>(expected - 4410, 0)) * 2;
           i + 1 < output.size(); i += 2) {
        if (std::abs(output[i]) > 3000) {
          onset = static_cast<int64_t>(i / 2);
          break;
        }
      }
      ASSERT_GE(onset, 0) << "burst of frame " << frame << " not heard";
      heardAt[frame] = onset;
      ASSERT_EQ(shownAt.count(frame), 1u) << "frame " << frame << " not shown";
      EXPECT_LE(std::llabs(onset - shownAt[frame]), 44100 * 33 / 1000)
          << "frame " << frame << ": heard at " << onset << ", shown at " << shownAt[frame];
    }
  }

  kptest::ScopedEnv backend{"KP_DSOUND_BACKEND", "null"};
  IGraphBuilder* graph = nullptr;
  CapturingRenderer* renderer = nullptr;
  IMediaControl* control = nullptr;
  HRESULT rendered = E_FAIL;
  DWORD buffersBefore = 0;
  std::atomic<int64_t> mixed{0};
  std::map<int, int64_t> shownAt;  // frame -> samples mixed when it was handed over
  std::map<int, int64_t> heardAt;  // frame -> samples mixed when its burst began
  std::mutex holdMutex;
  std::condition_variable holdChanged;
  bool holding = false;
  bool held = false;
};

// The null sound backend's clock drives the frames; every tone burst is
// mixed within one frame (33 ms) of its frame's presentation.
TEST(DShowTest, SoundAndPicturesStayTogetherOnTheSoundClock) {
  SoundClockPlay play;
  ASSERT_EQ(play.rendered, S_OK);
  EXPECT_EQ(kp::platform::DirectSoundLiveBufferCount(), play.buffersBefore + 1);
  ASSERT_EQ(play.control->Run(), S_OK);
  // The player keeps its pictures in step with the sound clock; it cannot
  // make its streaming thread run in time. So the clock moves on only once
  // every frame due by it has been handed over, however late the thread
  // gets to run. The first frame comes once the sound plays.
  const auto handedOver = [&](int64_t frames) {
    return WaitFor([&] { return int64_t(play.renderer->Indexes().size()) >= frames; });
  };
  ASSERT_TRUE(handedOver(1));
  const int64_t total = 44100 * 10 + 4410;
  while (play.mixed < total) {
    ASSERT_TRUE(play.Advance(220));
    // The frames whose time the clock has passed (1470 samples a frame).
    const int64_t due = std::min<int64_t>(300, (play.mixed - 1) / (44100 / 30) + 1);
    ASSERT_TRUE(handedOver(due)) << due << " frames due at " << play.mixed << ", "
                                 << play.renderer->Indexes().size() << " handed over";
  }
  play.ExpectEachBurstWithItsFrame(kp::platform::DirectSoundNullTakeOutput());
}

// A streaming thread that runs late lets the device play past the sound it
// has written: held in the renderer with the first frame while the device
// plays a second, it finds the device half a second past the half second
// written ahead. The pictures then wait for their sound: every burst after
// it is still heard within one frame of its frame's presentation.
// The thread is held because a free one may read the play position while
// the device is part way through that second and refill in time: it is then
// not late, the clock rightly stands near a second, and the thirty frames
// due by it come one a refill (10 ms of sound each) below, up to 300 ms late.
TEST(DShowTest, PicturesWaitForTheirSoundAfterTheDevicePlayedPastIt) {
  SoundClockPlay play;
  ASSERT_EQ(play.rendered, S_OK);
  play.Hold();
  ASSERT_EQ(play.control->Run(), S_OK);
  ASSERT_TRUE(play.WaitHeld());  // the sound plays
  ASSERT_TRUE(play.Advance(44100));
  play.Resume();
  // Then the device plays only what the player has refilled, 10 ms a step.
  while (play.renderer->Indexes().size() < 300 && play.mixed < 44100 * 12) {
    const uint64_t refills = kp::platform::DirectSoundUnlockCount();
    ASSERT_TRUE(play.Advance(441));
    ASSERT_TRUE(kp::platform::DirectSoundWaitUnlockCount(refills + 1, 5000));
  }
  play.ExpectEachBurstWithItsFrame(kp::platform::DirectSoundNullTakeOutput());
  // The device did play past the sound: its burst came at least half a
  // second late.
  ASSERT_EQ(play.heardAt.count(30), 1u);
  EXPECT_GE(play.heardAt[30], movgen::BurstStart(30, 30) + 22050);
}

// A one-second movie whose sound starts late: the silence before the sound
// is the gap, but never more than the movie's own length, and it is handed
// out piece by piece. The tone then follows the silence.
TEST(DShowTest, SilenceBeforeLateSoundIsBoundedByTheMovie) {
  struct Row {
    int delayMs;
    int64_t silentFrames;
  };
  const Row rows[] = {{500, 22050}, {12000, 44100}, {3500000, 44100}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.delayMs);
    const auto movie = movietest::LateSound(r.delayMs);
    std::unique_ptr<kp::dshow::MediaFile> media;
    ASSERT_EQ(kp::dshow::MediaFile::Open(movie.string(), &media), S_OK);
    ASSERT_TRUE(media->HasAudio());
    media->Seek(0);
    std::vector<int16_t> pcm;
    int pulls = 0;
    for (size_t before = 0; media->NextAudio(&pcm, 2205); before = pcm.size()) {
      ASSERT_LE(pcm.size() - before, 2205u * 2);  // never more than asked for
      ASSERT_LT(++pulls, 1000) << "the sound does not end";
    }
    int64_t onset = -1;
    for (size_t i = 0; i < pcm.size(); i += 2) {
      if (std::abs(pcm[i]) > 3000) {
        onset = static_cast<int64_t>(i / 2);
        break;
      }
    }
    // The tone burst starts the sound stream (the encoder's own start-up
    // padding aside).
    EXPECT_GE(onset, r.silentFrames);
    EXPECT_LE(onset, r.silentFrames + 4096);
    EXPECT_LE(static_cast<int64_t>(pcm.size() / 2), r.silentFrames + 44100 + 8192);
  }
}

// The same movies in a graph on the null sound backend's clock, for the
// texture movie (a renderer of ours) and the full-screen one (the video
// window): the movie completes only once its last picture has been handed
// over and the bounded silence and the sound have been played, and the stop
// ends its streaming.
TEST(DShowTest, AMovieWhoseSoundStartsLateEndsAfterTheMovieAndItsSound) {
  kptest::ScopedEnv backend("KP_DSOUND_BACKEND", "null");
  kp::platform::SetDefaultMovieSyncSource(nullptr);
  for (bool window : {false, true}) {
    SCOPED_TRACE(window ? "video window" : "renderer");
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    CapturingRenderer* renderer = window ? nullptr : new CapturingRenderer();
    if (renderer != nullptr) {
      ASSERT_EQ(graph->AddFilter(renderer, u"r"), S_OK);
    }
    const std::u16string path =
        movietest::Wide(movietest::EnginePath(movietest::LateSound(3500000)));
    ASSERT_EQ(graph->RenderFile(path.c_str(), nullptr), S_OK);
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    const DWORD playingBefore = kp::platform::DirectSoundPlayingBufferCount();
    kp::platform::DirectSoundNullTakeOutput();
    ASSERT_EQ(control->Run(), S_OK);
    // The null device plays only what the player has written: it starts once
    // the movie's sound plays, and each step waits for the player to refill
    // what the step played, however late its streaming thread gets to run
    // (a device that runs on would replay old sound and move the sound's end
    // later). It plays until the movie completes.
    ASSERT_TRUE(
        WaitFor([&] { return kp::platform::DirectSoundPlayingBufferCount() > playingBefore; }));
    const auto completed = [&] {
      LONG code = 0;
      LONG_PTR a = 0, b = 0;
      while (events->GetEvent(&code, &a, &b, 0) == S_OK)
        if (code == EC_COMPLETE) return true;
      return false;
    };
    bool complete = false;
    // (Steps of 50 ms: well inside the half second the ring is filled ahead.)
    for (int64_t played = 0; !complete && played < 44100 * 10; played += 2205) {
      const uint64_t refills = kp::platform::DirectSoundUnlockCount();
      ASSERT_TRUE(kp::platform::DirectSoundNullAdvance(2205));
      ASSERT_TRUE(kp::platform::DirectSoundWaitUnlockCount(refills + 1, 5000))
          << "no refill after " << played + 2205 << " samples";
      complete = completed();
    }
    ASSERT_TRUE(complete) << "not complete after 10 seconds of sound";
    // What had been presented when the movie completed: every picture, and
    // the silence (the movie's second) with the burst that starts the sound
    // after it, and the rest of its second of sound.
    const std::vector<int16_t> heard = kp::platform::DirectSoundNullTakeOutput();
    if (renderer != nullptr) {
      ASSERT_FALSE(renderer->Indexes().empty());
      EXPECT_EQ(renderer->Indexes().back(), 29);
    } else {
      kp::platform::VideoWindowFrame frame;
      ASSERT_TRUE(kp::platform::TakeVideoWindowFrame(nullptr, &frame));
      EXPECT_EQ(frame.frameNumber, 29);
    }
    int64_t onset = -1;
    for (size_t i = 0; i < heard.size(); i += 2) {
      if (std::abs(heard[i]) > 3000) {
        onset = static_cast<int64_t>(i / 2);
        break;
      }
    }
    EXPECT_GE(onset, 44100);
    EXPECT_LE(onset, 44100 + 4096);
    EXPECT_GE(static_cast<int64_t>(heard.size() / 2), 44100 * 2);
    EXPECT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(kp::platform::MovieStreamingThreadCount(), 0u);
    events->Release();
    control->Release();
    graph->Release();
    if (renderer != nullptr) renderer->Release();
  }
  EXPECT_EQ(kp::platform::MovieGraphCount(), 0u);
}

TEST(DShowWideTextTest, MultiByteToWideCharAndAccess) {
  WCHAR wide[16];
  // "ムービー" in CP932 and a plain name.
  const char katakana[] = "\x83\x80\x81\x5B\x83\x72\x81\x5B";
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, katakana, -1, wide, 16), 5);
  EXPECT_EQ(std::u16string(wide), u"ムービー");
  EXPECT_EQ(MultiByteToWideChar(932, 0, "kp0001.bin", -1, nullptr, 0), 11);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "kp0001.bin", -1, wide, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "\x83", 1, wide, 16), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", -1, wide, 16), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  kptest::TempDir dir;
  dir.write("m.bin", "x");
  EXPECT_EQ(_access_s((dir.enginePath() + "m.bin").c_str(), 0), 0);
  EXPECT_EQ(_access_s((dir.enginePath() + "none.bin").c_str(), 0), ENOENT);
  EXPECT_EQ(_access_s(nullptr, 0), EINVAL);
}

}  // namespace
