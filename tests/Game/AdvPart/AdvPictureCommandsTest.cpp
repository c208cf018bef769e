// The adventure's character-picture commands run from a scenario, with a
// character container made by the GAF4 writer (pictures with and without
// origin records, one too wide): groups shown at once or under a cross-fade,
// kept settings, hides, the count rules, the anchor word and the placement
// switch of an existing object.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "Common/AdvObject/AdvObjectHelper.h"
#include "Common/AdvObject/Manager.h"
#include "Common/AdvObject/Object.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/Utilitys/FourAgContainer.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/HdDataFolder.h"
#include "tests/Game/AdvPart/AdvStageTestSupport.h"
#include "window/MessageBox.h"

namespace {

using AdvObject::CObject;
using AdvObject::g_AdvObjectManager;

// Runs character-picture commands through the adventure and checks the objects, log and message
// boxes they leave. Scenario() gives each command a label, the fixture writes a small picture
// container and starts that scenario, and each test calls Run with a label. X() then tells whether
// the script has gone past the command: 1 when it has, 0 while it waits or after it failed. Faded
// commands therefore need frames run until X() is 1 before their result is checked. Bustup() turns
// a buffer number into the managed object that the checks read.
std::string Scenario() {
  advtest::LabelledScenario s;
  // Buffer 3, picture 1 at (100, 200), priority 5.
  s.Add("show", "cmd 151 op=1 (int 0, int 1, int 3, int 1, int 5, int 100, int 200)\n");
  // Eight values, where one group takes seven: the time and then six for the group. The surplus
  // value alone makes the command fail.
  s.Add("eight", "cmd 151 op=1 (int 0, int 1, int 3, int 1, int 5, int 100, int 200, int 0)\n");
  // Eleven groups give 1 + 11 × 6 = 67 values, in step with the count in op, so it is the number
  // of groups that is refused and not a missing value. The buffers run from 1 to 11 and so take in
  // buffer 5, which the refusal test expects to stay empty.
  std::string eleven = "cmd 151 op=11 (int 0";
  for (int i = 1; i <= 11; ++i)
    eleven += ", int 1, int " + std::to_string(i) + ", int 1, int 0, int 0, int 0";
  s.Add("eleven", eleven + ")\n");
  // Picture 2 is 1025 pixels wide, one more than the limit of 1024 named in the expected message.
  s.Add("too_wide", "cmd 151 op=1 (int 0, int 1, int 4, int 2, int 5, int 0, int 0)\n");
  // The first group names buffer 0, which is refused. The second names buffer 5, where the refusal
  // test looks for traces of a set applied in part.
  s.Add("bad_groups",
        "cmd 151 op=2 (int 0, int 1, int 0, int 1, int 0, int 0, int 0,"
        " int 1, int 5, int 0, int 0, int 0, int 0)\n");
  // Picture 4 into buffer 3 with and without the keep flag.
  s.Add("again_keep", "cmd 151 op=1 (int 0, int 5, int 3, int 4, int 6, int 300, int 50)\n");
  // A group begins with its flags: 1 shows the picture, 5 is 1 + 4 and also keeps the settings of
  // the picture already there, and 0 hides the buffer, as in the next scenario.
  s.Add("again", "cmd 151 op=1 (int 0, int 1, int 3, int 4, int 6, int 300, int 50)\n");
  s.Add("hide", "cmd 151 op=1 (int 0, int 0, int 3, int 0, int 0, int 0, int 0)\n");
  // Picture 4 into buffer 3 and buffer 7 hidden, under a 500 ms cross-fade.
  s.Add("fade",
        "cmd 151 op=2 (int 500, int 1, int 3, int 4, int 6, int 10, int 20,"
        " int 0, int 7, int 0, int 0, int 0, int 0)\n");
  s.Add("show_7", "cmd 151 op=1 (int 0, int 1, int 7, int 1, int 2, int 0, int 0)\n");
  s.Add("clear", "cmd 152 (int 0)\n");
  s.Add("clear_fade", "cmd 152 (int 400)\n");
  s.Add("align_1_2", "cmd 153 (int 1, int 2)\n");
  s.Add("align_3_0", "cmd 153 (int 3, int 0)\n");
  // The first value picks the kind of object and the second its number: 1 and 1 mean background 1,
  // while 2 and 7 mean the character picture in buffer 7.
  s.Add("mode_bg", "cmd 146 (int 1, int 1)\n");
  s.Add("mode_bustup", "cmd 146 (int 2, int 7)\n");
  s.Add("mode_zero", "cmd 146 (int 2, int 0)\n");
  return s.str();
}

// Adds the picture container and the buffer lookup to the transition fixture, whose frame loop and
// Transition() let the tests follow a cross-fade.
class AdvPictureCommandsTest : public advtest::AdvTransitionFixture {
 protected:
  // The container is written and its folder made the data folder before the adventure starts, so
  // pictures can be found from the first command on.
  void SetUp() override {
    AdvTransitionFixture::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // tested for here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    // bu0000.4ag: 1 has origin (3, 5), 2 is 1025 pixels wide, 3 has no
    // origin, 4 has origin (1, 2).
    auto spec = [](UINT width, UINT height, bool origin, LONG x, LONG y) {
      pictest::SPictureSpec s;
      s.width = width;
      s.height = height;
      s.origin = origin;
      s.originX = x;
      s.originY = y;
      return s;
    };
    const pictest::SPictureSpec one = spec(8, 8, true, 3, 5), wide = spec(1025, 4, true, 0, 0),
                                plain = spec(8, 8, false, 0, 0), four = spec(16, 8, true, 1, 2);
    // The order of this list fixes the picture numbers: scripts count from 1, so `four` is picture
    // 4. Image ids count from 0 above 20000000, which makes picture 1 id 20000000 and picture 4 id
    // 20000003.
    const std::vector<BYTE> container = pictest::Build4ag("bu0000.4ag", {one, wide, plain, four});
    dir.write("bu0000.4ag", std::string(container.begin(), container.end()));
    ASSERT_TRUE(SetHdDataFolder(dir.enginePath().c_str()));
    StartWithTransitions(Scenario());
  }
  // Character buffers sit ten above their own number in the object manager, so buffer 3 is object
  // 13. The result is null when the buffer holds no picture, and the tests use that to check
  // removal.
  static CObject* Bustup(DWORD n) { return g_AdvObjectManager.FindObject(n + 10); }
  // The object must not be null, so a test checks the lookup first where the picture might be
  // absent.
  static POINT Position(CObject* object) {
    POINT p{};
    object->GetPosition(&p);
    return p;
  }
};

// With a time of 0 the picture is in place as soon as Run returns, and no frame has to be run
// before the checks.
TEST_F(AdvPictureCommandsTest, OneGroupShowsAPictureAtOnceWithItsOriginAndDefaults) {
  ASSERT_TRUE(Run("show"));
  EXPECT_EQ(X(), 1);
  CObject* object = Bustup(3);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetObjectName(), "bustup-3");
  EXPECT_EQ(object->GetImageId(), 20000000);
  EXPECT_TRUE(object->IsShown());
  EXPECT_EQ(object->GetWidth(), 8);
  EXPECT_EQ(Position(object).x, 100);
  EXPECT_EQ(Position(object).y, 200);
  EXPECT_EQ(object->GetRecord().originX, 3);
  EXPECT_EQ(object->GetRecord().originY, 5);
  EXPECT_EQ(object->GetMode() & 0x300Fu, 0x300Fu);  // origin anchors, both edges trimmed
  // The low 24 bits hold the priority from the script and the bits under 0xF000000 the base of the
  // screen, so the two are masked apart.
  EXPECT_EQ(object->GetPriority() & 0xFFFFFFu, 5u);
  EXPECT_NE(object->GetPriority() & 0xF000000u, 0u);  // the active screen's base
}

// Opacity, colour and scale are moved off their defaults first, so that keeping them and resetting
// them give different results. Position, priority, image and origin come from the new command in
// both cases.
TEST_F(AdvPictureCommandsTest, AnExistingPictureKeepsItsSettingsOnlyWhenAsked) {
  ASSERT_TRUE(Run("show"));
  Bustup(3)->SetOpacity(100);
  Bustup(3)->SetColour(0x123456);
  Bustup(3)->SetScale(50, 70);
  ASSERT_TRUE(Run("again_keep"));
  CObject* object = Bustup(3);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetImageId(), 20000003);
  EXPECT_EQ(object->GetOpacity(), 100);
  EXPECT_EQ(object->GetColour(), 0x123456u);
  EXPECT_EQ(Position(object).x, 300);
  EXPECT_EQ(Position(object).y, 50);
  EXPECT_EQ(object->GetPriority() & 0xFFFFFFu, 6u);
  EXPECT_EQ(object->GetRecord().originX, 1);

  // The object still carries the altered opacity and colour here, so the defaults seen next can
  // only come from loading without the keep flag.
  ASSERT_TRUE(Run("again"));
  EXPECT_EQ(Bustup(3)->GetOpacity(), 255);
  EXPECT_EQ(Bustup(3)->GetColour(), 0xFFFFFFu);
  POINT scale{};
  Bustup(3)->GetScale(&scale);
  EXPECT_EQ(scale.x, 100);

  ASSERT_TRUE(Run("hide"));  // no fade: gone at once
  EXPECT_EQ(X(), 1);
  EXPECT_EQ(Bustup(3), nullptr);
}

// Buffer 3 changes its picture and buffer 7 is hidden in one set, which shows that loads and hides
// take effect together under a single fade.
TEST_F(AdvPictureCommandsTest, AFadeAppliesTheLoadsUnderOneCrossFade) {
  ASSERT_TRUE(Run("show"));
  ASSERT_TRUE(Run("show_7"));
  ASSERT_NE(Bustup(7), nullptr);
  ASSERT_TRUE(Run("fade"));
  EXPECT_EQ(X(), 0);
  // The old picture shows until the load is applied; buffer 7 stays for now.
  EXPECT_EQ(Bustup(3)->GetWidth(), 8);
  EXPECT_NE(Bustup(7), nullptr);
  // The transition is sampled on each frame and the result accumulated, since it need not be
  // active any more on the frame where X() becomes 1.
  bool crossFade = false;
  ASSERT_TRUE(FramesUntil([&] {
    crossFade = crossFade || IsTaskActive(Transition());
    return X() == 1;
  }));
  EXPECT_TRUE(crossFade);
  EXPECT_EQ(Bustup(3)->GetImageId(), 20000003);
  EXPECT_EQ(Bustup(3)->GetWidth(), 16);
  EXPECT_EQ(Position(Bustup(3)).x, 10);
  EXPECT_EQ(Bustup(7), nullptr);
}

// Turning effects off removes the transition but not the wait: X() is still 0 after Run, and the
// set is applied over the following frames.
TEST_F(AdvPictureCommandsTest, WithScreenEffectsOffAFadeAppliesWithoutATransition) {
  g_GameSystemInf.SetScreenEffectFlags(0);
  ASSERT_TRUE(Run("show"));
  ASSERT_TRUE(Run("fade"));
  EXPECT_EQ(X(), 0);
  ASSERT_TRUE(FramesUntil([&] {
    // Checked inside the predicate so that a transition appearing on any single frame fails the
    // test.
    EXPECT_EQ(Transition(), nullptr);
    return X() == 1;
  }));
  EXPECT_EQ(Bustup(3)->GetImageId(), 20000003);
}

// A time of 0 empties both buffers within the command. With 400 ms the picture must outlive the
// start of the command, because the cross-fade has to capture the old screen first.
TEST_F(AdvPictureCommandsTest, ClearRemovesEveryPictureAtOnceOrUnderACrossFade) {
  ASSERT_TRUE(Run("show"));
  ASSERT_TRUE(Run("show_7"));
  ASSERT_TRUE(Run("clear"));
  EXPECT_EQ(X(), 1);
  EXPECT_EQ(Bustup(3), nullptr);
  EXPECT_EQ(Bustup(7), nullptr);

  ASSERT_TRUE(Run("show"));
  ASSERT_TRUE(Run("clear_fade"));
  EXPECT_EQ(X(), 0);
  EXPECT_TRUE(IsTaskActive(Transition()));
  EXPECT_NE(Bustup(3), nullptr);  // deleted once the cross-fade has its capture
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }));
  EXPECT_EQ(Bustup(3), nullptr);
}

// The two values are packed into one word, the second shifted up by two bits: 1 + 2 × 4 = 9. A
// first value of 3 is not stored as it is but ends up as 0.
TEST_F(AdvPictureCommandsTest, AlignStoresTheAnchorWord) {
  ASSERT_TRUE(Run("align_1_2"));
  EXPECT_EQ(X(), 1);
  EXPECT_EQ(g_LocalSceneParam.GetBustupFlags(), 9u);
  ASSERT_TRUE(Run("align_3_0"));
  EXPECT_EQ(g_LocalSceneParam.GetBustupFlags(), 0u);
}

// The command goes on in all three cases; a wrong kind of object or a number of 0 costs only a log
// line.
TEST_F(AdvPictureCommandsTest, BustupModeTakesTheOriginOfACharacterPictureOnly) {
  ASSERT_EQ(CreateBgObject(&g_AdvObjectManager, 1, 1, 0, 1, 0), S_OK);
  ClearLog();
  ASSERT_TRUE(Run("mode_bg"));
  EXPECT_EQ(X(), 1);
  EXPECT_TRUE(LogHas("オブジェクト 1( 1, 1 ) の画像はバストアップ用ではありません。"));

  ASSERT_TRUE(Run("show_7"));
  CObject* object = Bustup(7);
  // Showing picture 1 has already set the mode bits, the trims and the origin, so they are wiped
  // here. What is found after the command must then be its own work, with 3 as the x origin stored
  // in the picture.
  object->SetModeBits(0);
  object->SetTrim(false, false);
  const POINT none{0, 0};
  object->SetPairFromRecord(&none);
  ASSERT_TRUE(Run("mode_bustup"));
  EXPECT_EQ(object->GetMode() & 0x300Fu, 0x300Fu);
  EXPECT_EQ(object->GetRecord().originX, 3);

  ClearLog();
  ASSERT_TRUE(Run("mode_zero"));
  EXPECT_EQ(X(), 1);
  EXPECT_TRUE(LogHas("ID に 0 を指定することはできません。"));
}

// One refused command: the scenario label to run and the log text it must leave.
struct RefusedSet {
  const char* label;
  const char* message;  // null: none asked
};
// GoogleTest finds this by argument-dependent lookup and prints the label for a failing case
// instead of the bytes of the struct.
void PrintTo(const RefusedSet& c, std::ostream* out) { *out << c.label; }

class AdvPictureRefusalTest : public AdvPictureCommandsTest,
                              public ::testing::WithParamInterface<RefusedSet> {};

// Buffer 3 is filled first so that there is something a refused set could disturb. It must keep
// its image, and buffer 5, named by two of the sets, must stay empty.
TEST_P(AdvPictureRefusalTest, TheSetFailsBeforeAnythingChanges) {
  ASSERT_TRUE(Run("show"));
  ClearLog();
  EXPECT_FALSE(Run(GetParam().label));
  EXPECT_EQ(X(), 0);
  if (GetParam().message != nullptr) {
    EXPECT_TRUE(LogHas(GetParam().message));
  }
  ASSERT_NE(Bustup(3), nullptr);
  EXPECT_EQ(Bustup(3)->GetImageId(), 20000000);
  EXPECT_EQ(Bustup(5), nullptr);
}

// The label also becomes the test name, so labels must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdvPictureRefusalTest,
    ::testing::Values(
        RefusedSet{"eight", nullptr}, RefusedSet{"eleven", nullptr},
        RefusedSet{"too_wide",
                   "第 1 バストアップの画像番号 2 の画像のサイズが 1024 を超えています。"},
        RefusedSet{"bad_groups", "第 1 バストアップのバッファ番号の指定が間違っています。"}),
    [](const ::testing::TestParamInfo<RefusedSet>& info) { return std::string(info.param.label); });

// A bust-up whose container cannot be read fails the set with the
// container's own failure, and the box names the container.
TEST_F(AdvPictureCommandsTest, ASetWhosePictureCannotBeReadFailsWithItsContainersFailure) {
  // Reports and boxes left from earlier are drained first, so that the single box expected below
  // belongs to this failure.
  ShowExitErrorBox(nullptr);
  kp::platform::TakeRecordedMessageBoxes();
  // Cutting the file to 16 bytes leaves it in place but unreadable as a container, which is a
  // different case from a missing file.
  std::filesystem::resize_file(dir.path() / "bu0000.4ag", 16);
  UINT size[2] = {};
  // The expected code is obtained by reading the same picture directly; index 0 here is picture 1
  // of the script.
  const HRESULT expected = Read4agImageSize("bu0000.4ag", 0, size);
  ASSERT_TRUE(FAILED(expected));
  // If the container failed with plain E_FAIL, the test could not tell its own code from a general
  // one.
  ASSERT_NE(expected, E_FAIL);
  EXPECT_FALSE(Run("show"));
  EXPECT_EQ(Bustup(5), nullptr);
  ShowExitErrorBox(nullptr);
  const std::vector<kp::platform::RecordedMessageBox> boxes =
      kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  char code[32];
  // The cast to unsigned matches %08x and prints a failed HRESULT as its eight hex digits.
  std::snprintf(code, sizeof code, "[ hr%08x ]", static_cast<unsigned>(expected));
  EXPECT_NE(boxes[0].text.find(code), std::string::npos) << boxes[0].text;
  const std::string named =
      "file=\"" + DisplayPath((dir.enginePath() + "bu0000.4ag").c_str()) + "\"";
  EXPECT_NE(boxes[0].text.find(named), std::string::npos) << boxes[0].text;
}

}  // namespace
