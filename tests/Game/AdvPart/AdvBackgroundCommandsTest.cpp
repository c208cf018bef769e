// The adventure's background commands run from a scenario, with background
// containers made by gaf4: the background set and its CG marks, one
// background picture with its checks, colour fills, and picture numbers
// across containers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Common/AdvObject/Manager.h"
#include "Common/AdvObject/Object.h"
#include "Common/EffectControl/Effect/EffectBackground.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/Utilitys/FourAgContainer.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/HdDataFolder.h"
#include "tests/Game/AdvPart/AdvCommandTestSupport.h"
#include "window/MessageBox.h"

namespace {

using AdvObject::CObject;
using AdvObject::g_AdvObjectManager;

std::string Scenario() {
  advtest::LabelledScenario s;
  s.Add("set_86", "cmd 97 (int 3, int 86, int 0)\n");
  s.Add("set_87", "cmd 97 (int 0, int 87, int 0)\n");
  s.Add("set_none", "cmd 97 (int 3, int 0, int 0)\n");
  s.Add("set_missing", "cmd 97 (int 3, int 600, int 0)\n");
  // Background 4 from the second container, then 5 without waiting.
  s.Add("picture",
        "cmd 98 (int 4, int 2, int 7, int 513, int 1, int 0)\n"
        "cmd 98 (int 5, int 0, int 8, int 1, int 0, int 1)\n");
  s.Add("picture_remove", "cmd 98 (int 4, int 0, int 0, int 0, int 0, int 0)\n");
  s.Add("picture_bad",
        "cmd 98 (int 11, int 255, int 0x1000000, int 1, int 0, int 0)\n"
        "cmd 98 (int 3, int 0, int 0, int 600, int 0, int 0)\n");
  // A bust-up set with one number too many fails the script.
  const std::string badSet =
      "cmd 151 op=1 (int 0, int 1, int 3, int 1, int 5, int 100, int 200, int 0)\n";
  s.Add("bad_set", badSet);
  s.Add("set_513_bad_set", "cmd 97 (int 3, int 513, int 0)\n" + badSet);
  s.Add("picture_513_bad_set", "cmd 98 (int 3, int 0, int 0, int 513, int 0, int 0)\n" + badSet);
  s.Add("colour", "cmd 99 (int 6, int 0, int 3, int 0x123456)\n");
  s.Add("colour_bad_layer", "cmd 99 (int 7, int 255, int 3, int 0)\n");
  s.Add("colour_all", "cmd 99 (int 0, int 0, int 0, int 0)\n");
  return s.str();
}

class AdvBackgroundCommandsTest : public advtest::AdvCommandFixture {
 protected:
  void SetUp() override {
    AdvCommandFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // bg0000.4ag holds pictures 1..512 (here 1..87), bg0001.4ag 513 on.
    dir.write("src/p.png", advtest::Png(8, 8));
    const std::string src = (dir.path() / "src").string();
    std::string pictures;
    for (int i = 0; i < 87; ++i) pictures += " " + src + "/p.png";
    ASSERT_EQ(kptest::RunTool("gaf4 create " + (dir.path() / "bg0000.4ag").string() + pictures +
                              " >/dev/null 2>&1"),
              0);
    ASSERT_EQ(kptest::RunTool("gaf4 create " + (dir.path() / "bg0001.4ag").string() + " " + src +
                              "/p.png >/dev/null 2>&1"),
              0);
    ASSERT_TRUE(SetHdDataFolder(dir.enginePath().c_str()));
    StartAdventure(Scenario());
  }
  static CObject* Bg(DWORD n) { return g_AdvObjectManager.FindObject(n); }
};

TEST_F(AdvBackgroundCommandsTest, TheSetShowsMainAndOverlayAndMarksCgsUpTo86) {
  ASSERT_TRUE(Run("set_86"));
  EXPECT_EQ(X(), 1);
  ASSERT_NE(Bg(1), nullptr);
  ASSERT_NE(Bg(2), nullptr);
  EXPECT_EQ(Bg(1)->GetImageId(), 10000000 + 85);
  EXPECT_EQ(Bg(2)->GetImageId(), 10000000 + 2);
  EXPECT_EQ(Bg(1)->GetPriority() & 0xFFFFFFu, 0u);
  EXPECT_EQ(Bg(2)->GetPriority() & 0xFFFFFFu, 1u);
  EXPECT_NE(Bg(1)->GetPriority() & 0xFF000000u, 0u);  // the active screen's base
  EXPECT_TRUE(IsCgViewed(85));
  EXPECT_FALSE(IsCgViewed(2));  // the overlay never marks

  // 87 is no CG; an overlay of 0 leaves background 2 deleted.
  ASSERT_TRUE(Run("set_87"));
  ASSERT_NE(Bg(1), nullptr);
  EXPECT_EQ(Bg(1)->GetImageId(), 10000000 + 86);
  EXPECT_EQ(Bg(2), nullptr);
  EXPECT_FALSE(IsCgViewed(86));

  // Main picture 0 shows nothing, whatever the overlay; a missing one is 0.
  ASSERT_TRUE(Run("set_none"));
  EXPECT_EQ(Bg(1), nullptr);
  EXPECT_EQ(Bg(2), nullptr);
  ClearLog();
  ASSERT_TRUE(Run("set_missing"));
  EXPECT_EQ(X(), 1);
  EXPECT_TRUE(LogHas("指定された画像 600 は存在していません。"));
  EXPECT_EQ(Bg(1), nullptr);
}

TEST_F(AdvBackgroundCommandsTest, OnePictureIsPlacedRemovedOrRefusedAlone) {
  ASSERT_TRUE(Run("picture"));
  EXPECT_EQ(X(), 1);
  ASSERT_NE(Bg(4), nullptr);
  EXPECT_EQ(Bg(4)->GetImageId(), 10000000 + 512);  // entry 0 of bg0001.4ag
  EXPECT_EQ(Bg(4)->GetWidth(), 8);
  EXPECT_EQ(Bg(4)->GetPriority() & 0xFFFFFFu, 7u);
  EXPECT_FALSE(IsCgViewed(511));
  ASSERT_NE(Bg(5), nullptr);
  EXPECT_FALSE(IsCgViewed(0));  // CG flag clear

  ASSERT_TRUE(Run("picture_remove"));
  EXPECT_EQ(Bg(4), nullptr);
  EXPECT_NE(Bg(5), nullptr);

  ClearLog();
  ASSERT_TRUE(Run("picture_bad"));
  EXPECT_EQ(X(), 1);
  EXPECT_TRUE(LogHas(" bg 番号が不正です。 "));
  EXPECT_TRUE(LogHas("レイヤー番号が不正です。 "));
  EXPECT_TRUE(LogHas("描画優先度が不正です。 "));
  EXPECT_TRUE(LogHas("指定された画像 600 が存在しません。"));
  EXPECT_EQ(Bg(3), nullptr);
}

TEST_F(AdvBackgroundCommandsTest, ColourFillsAndTheirRemoval) {
  ASSERT_TRUE(Run("colour"));
  EXPECT_EQ(X(), 1);
  ASSERT_NE(Bg(6), nullptr);
  EXPECT_EQ(Bg(6)->GetWidth(), 1024);
  EXPECT_EQ(Bg(6)->GetHeight(), 576);

  ClearLog();
  ASSERT_TRUE(Run("colour_bad_layer"));
  EXPECT_TRUE(LogHas("レイヤー番号が不正です。 "));
  EXPECT_EQ(Bg(7), nullptr);

  ASSERT_TRUE(Run("picture"));
  ASSERT_TRUE(Run("colour_all"));
  EXPECT_EQ(X(), 1);
  for (DWORD n = 1; n <= 10; ++n) EXPECT_EQ(Bg(n), nullptr) << n;
}

// A background whose container cannot be read is let pass (the page goes
// on, no exit error); an effect that needs it later gets the container's
// failure, named, until a background is set again.
TEST_F(AdvBackgroundCommandsTest, ABackgroundLetPassIsKeptForTheEffectsThatNeedIt) {
  ShowExitErrorBox(nullptr);
  kp::platform::TakeRecordedMessageBoxes();
  std::filesystem::resize_file(dir.path() / "bg0001.4ag", 16);
  ASSERT_TRUE(Run("set_missing"));
  EXPECT_EQ(X(), 1);
  EXPECT_EQ(Bg(1), nullptr);
  EXPECT_FALSE(HasExitError());
  const HRESULT failure = MissingBackgroundFailure(E_INVALIDARG);
  EXPECT_TRUE(FAILED(failure));
  EXPECT_NE(failure, E_INVALIDARG);
  ReportError(KP_HERE, failure);
  ShowExitErrorBox(nullptr);
  const std::vector<kp::platform::RecordedMessageBox> boxes =
      kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  const std::string named =
      "file=\"" + DisplayPath((dir.enginePath() + "bg0001.4ag").c_str()) + "\"";
  EXPECT_NE(boxes[0].text.find(named), std::string::npos) << boxes[0].text;

  // A background shown, or the backgrounds removed by a set, forget it.
  ASSERT_TRUE(Run("set_86"));
  EXPECT_EQ(MissingBackgroundFailure(E_INVALIDARG), E_INVALIDARG);
  ASSERT_TRUE(Run("set_none"));
  EXPECT_EQ(MissingBackgroundFailure(E_INVALIDARG), E_INVALIDARG);
  NoteDataFileFailure(nullptr, S_OK);
}

// A background let pass is not the failure of a later command of the same
// frame: the script error's box is the one it shows alone, naming no file,
// even when the background's container failed with the same code.
TEST_F(AdvBackgroundCommandsTest, AFailureAfterABackgroundLetPassNamesNoFile) {
  ShowExitErrorBox(nullptr);
  kp::platform::TakeRecordedMessageBoxes();
  const auto box = [] {
    ShowExitErrorBox(nullptr);
    const std::vector<kp::platform::RecordedMessageBox> boxes =
        kp::platform::TakeRecordedMessageBoxes();
    return boxes.size() == 1 ? boxes[0].text : "boxes: " + std::to_string(boxes.size());
  };
  EXPECT_FALSE(Run("bad_set"));
  const std::string alone = box();
  EXPECT_EQ(alone.find("file="), std::string::npos) << alone;
  EXPECT_NE(alone.find("[ hr80004005 ]"), std::string::npos) << alone;

  // A container of content the game does not know: its failure has the
  // script error's code, E_FAIL.
  ASSERT_EQ(kptest::RunTool("gaf4 create " + (dir.path() / "bg0001.4ag").string() +
                            " --content-id other " + (dir.path() / "src" / "p.png").string() +
                            " >/dev/null 2>&1"),
            0);
  UINT size[2] = {};
  ASSERT_EQ(Read4agImageSize("bg0001.4ag", 0, size), E_FAIL);
  NoteDataFileFailure(nullptr, S_OK);
  for (const char* label : {"set_513_bad_set", "picture_513_bad_set"}) {
    SCOPED_TRACE(label);
    EXPECT_FALSE(Run(label));
    EXPECT_TRUE(LogHas("bg0001.4ag") || LogHas("513"));
    EXPECT_EQ(box(), alone);
  }
  NoteDataFileFailure(nullptr, S_OK);
}

}  // namespace
