// The flash's phases, repetitions and failed scenes; the surprise's limits,
// swell, copies and fill.
#include <algorithm>

#include "Common/EffectControl/ScreenEffect/Flash.h"
#include "Common/EffectControl/ScreenEffect/Surprise.h"
#include "tests/Common/EffectControl/ScreenEffect/ScreenEffectTestSupport.h"

namespace {

using screeneffecttest::Draw;
using screeneffecttest::Move;
using screeneffecttest::ScreenEffectFixture;
using screeneffecttest::SetFrameStep;

class Flash : public ScreenEffectFixture {
 protected:
  CTaskWork_Flash* Work() { return WorkOf<CTaskWork_Flash>(slot); }
  // The opacities of the steps until the flash stops.
  std::vector<DWORD> Run(DWORD ms) {
    std::vector<DWORD> opacities;
    SetFrameStep(ms);
    while (slot->IsActive() && opacities.size() < 1000) {
      Move(slot);
      if (slot->IsActive()) opacities.push_back(Work()->GetOpacity());
    }
    return opacities;
  }
  CTaskInfo* slot = nullptr;
};

// Linked in a frame: drawn clear in that frame, at the peak in the next six,
// gone in the frame whose step reaches 100 ms.
TEST_F(Flash, AHoldOf100MsInFrames) {
  frametest::MoveCost() = 12;  // with the frame's shortest sleep: 16 ms frames
  FrameWith([&] {
    ASSERT_EQ(CreateFlashTask(&slot, nullptr, 0xFFFFFF, 128, 1, 0, 100, 0, 1, 10, 100), S_OK);
  });
  std::vector<DWORD> alphas = FillAlphas(0);
  ASSERT_EQ(alphas.size(), 1u);
  EXPECT_EQ(alphas[0], 0u);
  std::vector<DWORD> frames;
  for (int i = 0; i < 8; ++i) {
    const size_t mark = Mark();
    ASSERT_TRUE(RunFrame());
    ASSERT_EQ(g_GameClock.GetClampedStep(), 16u);
    for (DWORD a : FillAlphas(mark)) frames.push_back(a);
  }
  EXPECT_EQ(frames, std::vector<DWORD>(6, 128));
  EXPECT_EQ(slot, nullptr);
}

TEST_F(Flash, PhasesAndRepetitions) {
  // No fade-in: a hold of 0 ms comes first and shows the peak twice.
  ASSERT_EQ(CreateFlashTask(&slot, nullptr, 0, 200, 0, 0, 0, 300, 1, 10, 100), S_OK);
  EXPECT_EQ(Work()->GetPhaseCount(), 2u);
  std::vector<DWORD> o = Run(16);
  ASSERT_GE(o.size(), 4u);
  EXPECT_EQ(o[0], 200u);
  EXPECT_EQ(o[1], 200u);
  EXPECT_EQ(o[2], 200u - 16 * 200 / 300);
  EXPECT_EQ(o.back(), 200u - 288 * 200 / 300);  // the stop leaves out the end value
  EXPECT_TRUE(std::is_sorted(o.rbegin(), o.rend()));

  // Three repetitions rise and fall three times; each phase ends on its end value.
  ASSERT_EQ(CreateFlashTask(&slot, nullptr, 0, 255, 0, 200, 0, 200, 3, 10, 100), S_OK);
  o = Run(16);
  EXPECT_EQ(std::count(o.begin(), o.end(), 255u), 3);
  EXPECT_EQ(std::count(o.begin(), o.end(), 0u), 2);  // between the repetitions
  EXPECT_EQ(Work()->GetRepetitionsDone(), 3u);

  // A phase shorter than a frame is still shown once.
  ASSERT_EQ(CreateFlashTask(&slot, nullptr, 0, 90, 0, 5, 5, 5, 1, 10, 100), S_OK);
  EXPECT_EQ(Run(16), (std::vector<DWORD>{90, 90, 90, 90, 0}));

  EXPECT_EQ(CreateFlashTask(&slot, nullptr, 0, 255, 0, 0, 100, 0, 0, 10, 100), E_INVALIDARG);
}

TEST_F(Flash, NoRepetitionsMakeNoTask) {
  EXPECT_EQ(CreateFlashTask(&slot, nullptr, 0, 255, 0, 0, 100, 0, 0, 10, 100), E_INVALIDARG);
  EXPECT_EQ(slot, nullptr);
}

// A scene that cannot begin (a lost device) skips the frame: the game goes on.
TEST_F(Flash, AFailedSceneSkipsTheFrame) {
  ASSERT_EQ(CreateFlashTask(&slot, nullptr, 0xFF, 255, 0, 0, 100, 0, 1, 10, 100), S_OK);
  ASSERT_EQ(g_Graphics.BeginScene(), S_OK);
  const size_t mark = Mark();
  EXPECT_EQ(Draw(slot), TaskResult::Continue);
  EXPECT_TRUE(FillAlphas(mark).empty());
  ASSERT_EQ(g_Graphics.EndScene(), S_OK);
  EXPECT_FALSE(HasExitError());
}

class Surprise : public ScreenEffectFixture {
 protected:
  CTaskWork_Surprise* Work() { return WorkOf<CTaskWork_Surprise>(slot); }
  HRESULT Create(DWORD duration, DWORD copies, DWORD copyOpacity, DWORD fillOpacity) {
    return CreateSurpriseTask(&slot, nullptr, 0, 100, duration, 0.05f, 0.02f, copyOpacity, 0,
                              copies, 0x8080FF, fillOpacity, 3);
  }
  CTaskInfo* slot = nullptr;
};

TEST_F(Surprise, DurationAndCopiesAreHeld) {
  struct Case {
    DWORD duration, kept;
  };
  for (const Case& c : {Case{40000, 32767}, Case{0, 1}, Case{500, 500}}) {
    ASSERT_EQ(Create(c.duration, 3, 100, 0), S_OK);
    EXPECT_EQ(Work()->GetDuration(), c.kept);
  }
  ASSERT_EQ(Create(500, 20, 100, 0), S_OK);
  EXPECT_EQ(Work()->GetCopyCount(), 17u);
  EXPECT_EQ(Work()->GetCopyOpacity(16), 0u);
  EXPECT_EQ(Work()->GetCopyOpacity(0), 100u - 100 / 17);
}

// The first move only hands over; the swell is 0 at the first and the last
// frame and peaks with the copy opacity in the middle.
TEST_F(Surprise, SwellsAndSubsides) {
  ASSERT_EQ(Create(320, 2, 100, 255), S_OK);
  SetFrameStep(16);
  ASSERT_EQ(Move(slot), TaskResult::Continue);
  EXPECT_EQ(Work()->GetRemaining(), 320);
  size_t mark = Mark();
  ASSERT_EQ(Draw(slot), TaskResult::Continue);
  // Three copies at scale 1 and no visible fill.
  EXPECT_EQ(SpriteAlphas(mark), (std::vector<DWORD>{67, 34, 0}));
  EXPECT_EQ(FillAlphas(mark).size(), 1u);
  DWORD peak = 0;
  while (slot->IsActive()) {
    ASSERT_EQ(Move(slot), TaskResult::Continue);
    peak = std::max(peak, Work()->GetFillOpacity());
    if (Work()->GetRemaining() == 160) {
      EXPECT_EQ(Work()->GetLevel(), 100u);
    }
  }
  EXPECT_EQ(peak, 100u);
  EXPECT_EQ(Work()->GetRemaining(), 0);
  EXPECT_EQ(Work()->GetLevel(), 0u);
  EXPECT_EQ(Work()->GetZoomX(), 0.0f);
}

TEST_F(Surprise, PresetsAndTheirFallback) {
  ASSERT_EQ(CreateSurprisePresetTask(&slot, nullptr, 0, 100, 500, 9), S_OK);
  EXPECT_EQ(Work()->GetParams().copies, 3u);
  EXPECT_EQ(Work()->GetParams().fillOpacity, 0u);
  ASSERT_EQ(CreateSurprisePresetTask(&slot, nullptr, 0, 100, 500, 5), S_OK);
  EXPECT_EQ(Work()->GetParams().fillColour, 0x8080FFu);
  EXPECT_EQ(Work()->GetParams().fillBlendMode, 3u);
  EXPECT_FLOAT_EQ(Work()->GetParams().zoomStepX, 0.10f);
  EXPECT_EQ(Work()->GetCopyCount(), 6u);
  size_t warnings = 0;
  for (const std::string& line : frametest::LogLines())
    warnings += line.find("surprise preset 9") != std::string::npos;
  EXPECT_EQ(warnings, 1u);
}

}  // namespace
