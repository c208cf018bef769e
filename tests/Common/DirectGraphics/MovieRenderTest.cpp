// The texture renderer filter (media types, the copy of frames into
// textures of three formats) and the two players on movgen movies.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Common/DirectGraphics/GraphicsTestSupport.h"
#include "Common/DirectGraphics/MovieRender.h"
#include "Common/DirectGraphics/Texture.h"
#include "dsound/DSound.h"
#include "support/MovieFixtures.h"
#include "win32/Win32Sync.h"

namespace {

// A moment just after the frame's presentation time.
constexpr REFERENCE_TIME Due(LONGLONG frame) { return frame * 10000000 / 30 + 1000; }

// The format block is static, so the returned type stays usable after the call, but the next call
// overwrites it. Use each type before asking for another.
AM_MEDIA_TYPE VideoType(const GUID& subtype, LONG width, LONG height, bool withInfo = true) {
  static VIDEOINFOHEADER info;
  info = VIDEOINFOHEADER{};
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biBitCount = 24;
  AM_MEDIA_TYPE type{};
  type.majortype = MEDIATYPE_Video;
  type.subtype = subtype;
  // The video header is attached in both cases, so with withInfo false the format GUID alone is
  // what makes the type unacceptable.
  type.formattype = withInfo ? FORMAT_VideoInfo : FORMAT_WaveFormatEx;
  type.cbFormat = sizeof info;
  type.pbFormat = reinterpret_cast<BYTE*>(&info);
  return type;
}

// A media sample over a byte vector. The reference counts are fixed and Release frees nothing, so
// it can live on the stack but must outlast the render call that uses it.
class Sample : public IMediaSample {
 public:
  explicit Sample(std::vector<BYTE> bytes) : bytes_(std::move(bytes)) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetPointer(BYTE** p) override {
    *p = bytes_.data();
    return S_OK;
  }
  LONG GetSize() override { return static_cast<LONG>(bytes_.size()); }
  LONG GetActualDataLength() override { return static_cast<LONG>(bytes_.size()); }
  HRESULT GetTime(REFERENCE_TIME* s, REFERENCE_TIME* e) override {
    *s = *e = 0;
    return S_OK;
  }

 private:
  std::vector<BYTE> bytes_;
};

// A DIB frame of width x height: pixel (x, y) of the picture (top row y = 0)
// is blue x, green y, red 200.
std::vector<BYTE> Frame(LONG width, LONG height, bool topDown) {
  // DIB rows are padded to a multiple of four bytes: width 642 needs 1926 bytes and takes 1928,
  // width 1 needs 3 and takes 4.
  const LONG stride = (width * 3 + 3) & ~3;
  // The padding keeps 0xEE, so a reader that steps by the unpadded width soon picks up wrong
  // colours.
  std::vector<BYTE> rows(static_cast<size_t>(stride) * height, 0xEE);
  for (LONG y = 0; y < height; ++y) {
    // Without topDown the last picture row is stored first: of 24 rows, picture row 20 is stored
    // as row 3.
    const LONG row = topDown ? y : height - 1 - y;
    for (LONG x = 0; x < width; ++x) {
      BYTE* p = &rows[static_cast<size_t>(row) * stride + x * 3];
      // The coordinates are cut to their low byte, so x = 300 gives blue 44 and columns 256 apart
      // look alike.
      p[0] = static_cast<BYTE>(x);
      p[1] = static_cast<BYTE>(y);
      p[2] = 200;
    }
  }
  return rows;
}

class MovieRenderTest : public graphics_test::RecordingGraphicsTest {
 protected:
  void SetUp() override {
    RecordingGraphicsTest::SetUp();
    ASSERT_EQ(CreateDevice(), S_OK);
    // The fixture holds the reference that the renderer is created with and gives it back in
    // TearDown.
    renderer = new CVideoTextureRenderer(nullptr, &created);
  }
  void TearDown() override {
    renderer->Release();
    // Repeated here because a failed assertion leaves a test early, and its clock would then stay
    // installed for the next one.
    kp::platform::SetDefaultMovieSyncSource(nullptr);
    RecordingGraphicsTest::TearDown();
  }
  // Reads one pixel of level 0 in the texture's own format. Two-byte formats fill only the low
  // half of the result, so an R5G6B5 texel compares as a plain 16-bit value.
  DWORD Texel(CSTexture& texture, LONG x, LONG y) {
    void* bits = nullptr;
    INT pitch = 0;
    EXPECT_EQ(texture.Lock(0, nullptr, 0, &bits, &pitch), S_OK);
    const BYTE* p = static_cast<BYTE*>(bits) + static_cast<size_t>(y) * pitch;
    D3DSURFACE_DESC desc{};
    texture.GetLevelDesc(&desc);
    DWORD v = 0;
    std::memcpy(&v, p + x * KpD3DFormatBytes(desc.Format), KpD3DFormatBytes(desc.Format));
    texture.Unlock(0);
    return v;
  }

  // Starts as a failure, so the check for S_OK passes only if the constructor reported its result.
  HRESULT created = E_FAIL;
  CVideoTextureRenderer* renderer = nullptr;
};

TEST_F(MovieRenderTest, AcceptsOnlyRgb24FramesThatFitTheTexture) {
  EXPECT_EQ(created, S_OK);
  EXPECT_STREQ(renderer->GetName(), "VideoTextureRenderer");
  // The limit of 1024 is inclusive and applies to the size of the height without its sign, because
  // a negative height only marks a top-down frame.
  struct Case {
    GUID subtype;
    LONG width, height;
    bool info;
    HRESULT expected;
  } cases[] = {
      {MEDIASUBTYPE_RGB24, 1024, 576, true, S_OK},   {MEDIASUBTYPE_RGB24, 1024, -1024, true, S_OK},
      {MEDIASUBTYPE_RGB24, 1, 1, true, S_OK},        {MEDIASUBTYPE_RGB24, 1025, 576, true, E_FAIL},
      {MEDIASUBTYPE_RGB24, 640, 1025, true, E_FAIL}, {MEDIASUBTYPE_RGB24, 640, -1025, true, E_FAIL},
      {MEDIASUBTYPE_RGB32, 640, 360, true, E_FAIL},  {MEDIASUBTYPE_YUY2, 640, 360, true, E_FAIL},
      {MEDIASUBTYPE_RGB24, 640, 360, false, E_FAIL},
  };
  for (const Case& c : cases) {
    AM_MEDIA_TYPE type = VideoType(c.subtype, c.width, c.height, c.info);
    EXPECT_EQ(renderer->CheckMediaType(&type), c.expected) << c.width << "x" << c.height;
  }
  EXPECT_EQ(renderer->CheckMediaType(nullptr), E_POINTER);
}

TEST_F(MovieRenderTest, CopiesFramesOfAnyWidthIntoEachFormat) {
  struct Case {
    D3DFORMAT format;
    DWORD pixel;  // of blue 10, green 20, red 200
  } formats[] = {{D3DFMT_A8R8G8B8, 0xFFC8140Au},
                 {D3DFMT_X8R8G8B8, 0x00C8140Au},
                 {D3DFMT_R5G6B5, (200u >> 3) << 11 | (20u >> 2) << 5 | (10u >> 3)}};
  for (const Case& f : formats) {
    // The widths cover three paddings: none for 1024, two bytes for 642 and one byte for 1.
    for (LONG width : {1024L, 642L, 1L}) {
      for (bool topDown : {false, true}) {
        CSTexture texture;
        ASSERT_EQ(texture.Create(&graphics, 1024, f.format), S_OK);
        // Cleared first so that texels the copy does not touch can be recognised below.
        texture.FillColorARGB(0);
        const LONG height = 24;
        AM_MEDIA_TYPE type = VideoType(MEDIASUBTYPE_RGB24, width, topDown ? -height : height);
        // The type has to be set before the sample is rendered, since the row stride and the row
        // order both come from it.
        ASSERT_EQ(renderer->SetMediaType(&type), S_OK);
        EXPECT_EQ(renderer->GetSourceStride(), (width * 3 + 3) & ~3);
        renderer->SetTarget(&texture);
        Sample sample(Frame(width, height, topDown));
        ASSERT_EQ(renderer->DoRenderSample(&sample), S_OK);
        // A frame one pixel wide has no column 10, so column 0 is read there.
        const LONG x = width > 10 ? 10 : 0;
        // Blue equals the column, so x replaces the low byte of the 32-bit value. In R5G6B5 red
        // 200, green 20 and blue 10 give 25, 5 and 1, which pack to 0xC8A1.
        const DWORD expected = f.format == D3DFMT_R5G6B5
                                   ? (200u >> 3) << 11 | (20u >> 2) << 5 | (x >> 3)
                                   : (f.pixel & 0xFFFFFF00u) | static_cast<DWORD>(x);
        EXPECT_EQ(Texel(texture, x, 20), expected)
            << "format " << f.format << " width " << width << (topDown ? " top-down" : "");
        // Only the colour bits are compared, so the check does not depend on what alpha holds. At
        // full width there is no column to the right to look at.
        if (width < 1024) {
          EXPECT_EQ(Texel(texture, width, 0) & 0xFFFFFF, 0u) << "past the frame's right edge";
        }
      }
    }
  }
}

TEST_F(MovieRenderTest, ReadsNoFurtherThanTheSample) {
  CSTexture texture;
  ASSERT_EQ(texture.Create(&graphics, 1024, D3DFMT_A8R8G8B8), S_OK);
  texture.FillColorARGB(0);
  AM_MEDIA_TYPE type = VideoType(MEDIASUBTYPE_RGB24, 642, 100);
  ASSERT_EQ(renderer->SetMediaType(&type), S_OK);
  renderer->SetTarget(&texture);
  // Half the rows: the bottom half of the picture (stored first) arrives.
  std::vector<BYTE> rows = Frame(642, 100, false);
  // Keeps 50 of the 100 stored rows. A bottom-up frame begins with the lowest picture row, so
  // these are picture rows 50 to 99.
  rows.resize(rows.size() / 2);
  Sample sample(rows);
  ASSERT_EQ(renderer->DoRenderSample(&sample), S_OK);
  // The type still announces 100 rows, so the copy has to be limited by the length of the sample;
  // row 10 keeps its cleared value.
  EXPECT_EQ(Texel(texture, 5, 10), 0u);           // a row that was not in the sample
  EXPECT_EQ(Texel(texture, 5, 60), 0xFFC83C05u);  // green 60, blue 5
}

TEST_F(MovieRenderTest, PlaysMovieIntoTheTextureAtEachCodec) {
  kp::platform::IManualClock* clock = kp::platform::CreateManualClock();
  // Installed before any player is opened, so that the movies follow the time set by the test and
  // not real time.
  kp::platform::SetDefaultMovieSyncSource(clock);
  for (const std::string& codec : movietest::Codecs()) {
    CSTexture texture;
    ASSERT_EQ(texture.Create(&graphics, 1024, D3DFMT_A8R8G8B8), S_OK);
    CMovieRender player;
    const std::string path = movietest::EnginePath(movietest::Silent(codec));
    // Counted before Open, so the comparison does not depend on buffers that others may hold.
    const DWORD buffers = kp::platform::DirectSoundLiveBufferCount();
    ASSERT_EQ(player.Open(&texture, path.c_str(), false), S_OK) << codec;
    EXPECT_EQ(kp::platform::DirectSoundLiveBufferCount(), buffers);  // no sound path
    clock->Set(0);
    ASSERT_EQ(player.Run(), S_OK);
    for (LONGLONG frame : {3LL, 11LL, 29LL}) {
      // Times are in units of 100 ns at 30 frames per second: frame 3 is due at 1000000, and the
      // clock is set to 1001000, inside that frame and clear of rounding at its start.
      clock->Set(Due(frame));
      LONGLONG at = -1;
      // The position need not have moved when Set returns, so it is polled until the wanted frame
      // is reported.
      ASSERT_TRUE(movietest::WaitFor([&] {
        return SUCCEEDED(player.GetCurrentFrame(&at)) && at == frame;
      })) << codec
          << " frame " << frame;
      // The index drawn into the texture is the position read back.
      const int shown = movgen::ReadIndexFrame(
          320, 180, [&](int x, int y) { return static_cast<int>(Texel(texture, x, y) & 0xFF); });
      EXPECT_EQ(shown, frame) << codec;
    }
    // Play once: the completion ends it; loop: every completion rewinds.
    bool ended = false;
    // One play is left: the completion takes loops down to 0 and sets ended. A starting value of 0
    // would mean looping for ever.
    DWORD loops = 1;
    ASSERT_TRUE(movietest::WaitFor([&] {
      player.PollEvents(&ended, &loops);
      return ended;
    })) << codec;
    EXPECT_EQ(loops, 0u);
  }
  // The source is unset before the clock is released, so that it never points at a released clock.
  kp::platform::SetDefaultMovieSyncSource(nullptr);
  clock->Release();
}

TEST_F(MovieRenderTest, LoopsForEverAndSeeksToTheEnd) {
  kp::platform::SetDefaultMovieFreeRunning(true);
  CSTexture texture;
  ASSERT_EQ(texture.Create(&graphics, 1024, D3DFMT_A8R8G8B8), S_OK);
  CMovieRender player;
  const std::string path = movietest::EnginePath(movietest::Silent("mpeg1"));
  ASSERT_EQ(player.Open(&texture, path.c_str(), false), S_OK);
  ASSERT_EQ(player.Run(), S_OK);
  bool ended = false;
  // Here 0 is the starting value, which stands for endless repetition; it must neither change nor
  // end the movie.
  DWORD loops = 0;
  int rewinds = 0;
  LONGLONG before = 0;
  ASSERT_TRUE(movietest::WaitFor([&] {
    LONGLONG at = 0;
    player.GetCurrentFrame(&at);
    // Position only falls when the movie starts over, so each drop counts as one rewind.
    // PollEvents must run in the same loop, because handling the completion is what rewinds.
    if (at < before) ++rewinds;
    before = at;
    EXPECT_EQ(player.PollEvents(&ended, &loops), S_OK);
    return rewinds >= 2;
  }));
  EXPECT_FALSE(ended);
  EXPECT_EQ(loops, 0u);

  // The end of a movie (a fresh graph, as a restore makes) completes at once.
  const std::string avi = movietest::EnginePath(movietest::Silent("mpeg4"));
  // The player still has the first movie open; Open replaces its graph without a separate close.
  ASSERT_EQ(player.Open(&texture, avi.c_str(), false), S_OK);
  ASSERT_EQ(player.SeekToEnd(), S_OK);
  // One play, so that this completion sets ended, which is still false from the endless loop
  // above.
  loops = 1;
  ASSERT_EQ(player.Run(), S_OK);
  ASSERT_TRUE(movietest::WaitFor([&] {
    player.PollEvents(&ended, &loops);
    return ended;
  }));
  LONGLONG at = 0;
  ASSERT_EQ(player.GetCurrentFrame(&at), S_OK);
  // The movie has 30 frames, so 29 is the last index.
  EXPECT_EQ(at, 29);
  kp::platform::SetDefaultMovieFreeRunning(false);
}

TEST_F(MovieRenderTest, OpenRefusesWhatItCannotPlay) {
  CSTexture texture;
  ASSERT_EQ(texture.Create(&graphics, 1024, D3DFMT_A8R8G8B8), S_OK);
  CMovieRender player;
  kptest::TempDir dir;
  EXPECT_EQ(player.Open(nullptr, "x", false), E_INVALIDARG);
  // Error 2 is the system's file-not-found code, so a missing file can be told from one that
  // exists but cannot be played.
  EXPECT_EQ(player.Open(&texture, (dir.enginePath() + "kp0001.bin").c_str(), false),
            HRESULT_FROM_WIN32(2u));
  dir.write("junk.bin", std::string(1000, '\x01'));
  EXPECT_TRUE(FAILED(player.Open(&texture, (dir.enginePath() + "junk.bin").c_str(), false)));
  EXPECT_EQ(player.GetGraph(), nullptr);  // nothing kept
  // Frames above 1024 are refused when the graph is built.
  const auto wide = movietest::Movie("wide.bin", "--codec mpeg4 --size 1280x720 --frames 2");
  EXPECT_TRUE(FAILED(player.Open(&texture, movietest::EnginePath(wide).c_str(), false)));
  // None of the failed attempts may leave a graph behind.
  EXPECT_EQ(kp::platform::MovieGraphCount(), 0u);
}

TEST_F(MovieRenderTest, WindowPlayerRepeatsAndRestoresItsState) {
  kp::platform::SetDefaultMovieFreeRunning(true);
  CDShowRender player;
  // With no movie open, Run has nothing to do and says so with S_FALSE, and PollEvents returns 1.
  EXPECT_EQ(player.Run(), S_FALSE);
  EXPECT_EQ(player.PollEvents(), 1);
  const LONG rect[4] = {0, 72, 1280, 720};
  // The owner window and rectangle are given before Open, and the failed Open that follows does
  // not require setting them again.
  player.SetOwner(graphics_test::FakeWindow(), rect);
  kptest::TempDir dir;
  EXPECT_EQ(player.Open((dir.enginePath() + "none.bin").c_str(), false), HRESULT_FROM_WIN32(2u));
  EXPECT_FALSE(player.IsOpen());
  const std::string path = movietest::EnginePath(movietest::Silent("vp8"));
  ASSERT_EQ(player.Open(path.c_str(), false), S_OK);
  EXPECT_FALSE(player.HasAudio());
  EXPECT_EQ(player.SetVolume(0), S_FALSE);
  {
    // Asked for sound, a silent movie has no volume to set either.
    CDShowRender sounding;
    // A second player in its own scope, destroyed before the first one starts to run.
    sounding.SetOwner(graphics_test::FakeWindow(), rect);
    ASSERT_EQ(sounding.Open(path.c_str(), true), S_OK);
    EXPECT_EQ(sounding.SetVolume(-100), S_FALSE);
  }
  ASSERT_EQ(player.Run(), S_OK);
  EXPECT_TRUE(player.IsRunning());
  EXPECT_TRUE(kp::platform::IsVideoWindowRunning(graphics_test::FakeWindow()));
  // A completed movie is rewound and reported once.
  INT polled = 0;
  // The value 2 reports a completion that was rewound. Waiting stops at the first one, and the
  // player goes on running.
  ASSERT_TRUE(movietest::WaitFor([&] { return (polled = player.PollEvents()) == 2; }));
  kp::platform::VideoWindowFrame frame;
  ASSERT_TRUE(movietest::WaitFor(
      [&] { return kp::platform::TakeVideoWindowFrame(graphics_test::FakeWindow(), &frame); }));
  EXPECT_EQ(frame.width, 320);
  EXPECT_EQ(frame.position.top, 72);
  // A row of 320 pixels takes 960 bytes, already a multiple of four, so the frame has no padding
  // and is 172800 bytes long.
  EXPECT_EQ(frame.rows.size(), size_t(320 * 3 * 180));

  // Saving stops playback but remembers that the movie was running, which is why the restore below
  // resumes it without another call to Run.
  ASSERT_EQ(player.SaveState(), S_OK);
  EXPECT_FALSE(player.IsRunning());
  const LONG moved[4] = {0, 0, 1024, 576};
  ASSERT_EQ(player.RestoreState(moved), S_OK);
  EXPECT_TRUE(player.IsOpen());
  EXPECT_TRUE(player.IsRunning());
  // The rectangle passed to RestoreState replaces the one from SetOwner, whose second value was
  // 72.
  EXPECT_EQ(player.GetWindowRect()[1], 0);
  player.Stop();
  EXPECT_FALSE(player.IsRunning());
  player.Release();
  // After Release the player answers as it did before anything was opened.
  EXPECT_EQ(player.PollEvents(), 1);
  kp::platform::SetDefaultMovieFreeRunning(false);
}

}  // namespace
