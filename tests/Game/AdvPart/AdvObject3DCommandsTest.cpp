// The 3D-object commands run from a scenario: the wed object shown on its
// layer (a bad layer logged twice), waited for, made visible, its camera
// moved, its sub-animation played, waited for, skipped and stopped, the
// reserved codes stepped over, its end; a wait without a wed object ends the
// application; the scene's textures let go and restored with the adventure's
// resources; a save with the wed object loads it back and saves the same
// bytes, and a damaged "AdWO" chunk is the scene data damaged; a scene or an
// animation whose reader refuses its archive member names the member.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Common/ErrorReport/ErrorReport.h"
#include "Common/SaveControl/SlotFiles.h"
#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/Tasks/MultiScreenTask.h"
#include "Game/AdvPart/AdvPartWedObject.h"
#include "Game/ovantaUtility/SceneStateCache.h"
#include "Game/ovantaUtility/SceneTestSupport.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/VpakWriter.h"
#include "support/DamagedMember.h"
#include "tests/Game/AdvPart/AdvCommandTestSupport.h"
#include "tests/Game/AdvPart/AdvLoadTestSupport.h"
#include "tests/Game/AdvPart/AdvWedTestSupport.h"

namespace {

using AdvPart::ADV_SLOT_WED_OBJECT;

std::string Scenario() {
  advtest::LabelledScenario s;
  s.Add("show_bad_layer", "cmd 154 (int 7, int 5, str \"gate\", int 1)\n");
  s.Add("show", "cmd 154 (int 2, int 0x10, str \"gate\", int 0)\n");
  s.Add("wait_load", "cmd 155 ()\n");
  s.Add("visible", "cmd 156 (int 1)\n");
  s.Add("hidden", "cmd 156 (int 0)\n");
  s.Add("camera",
        "cmd 158 (int 1, int 2, int 3)\ncmd 159 (int 4, int 5, int 6)\ncmd 160 (int 30)\n");
  s.Add("reserved", "cmd 163 ()\ncmd 164 ()\n");
  s.Add("play_wait", "cmd 161 (str \"pan\", int 0)\ncmd 162 (int 0)\n");
  s.Add("play_wait_skippable", "cmd 161 (str \"pan\", int 0)\ncmd 162 (int 1)\n");
  s.Add("play_loop_wait", "cmd 161 (str \"pan\", int 1)\ncmd 162 (int 0)\n");
  s.Add("play_missing", "cmd 161 (str \"absent\", int 0)\n");
  s.Add("stop", "cmd 165 ()\n");
  s.Add("end", "cmd 157 ()\n");
  return s.str();
}

class AdvObject3DCommandsTest : public advtest::AdvCommandFixture {
 protected:
  void SetUp() override {
    AdvCommandFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    advtest::WriteGateScene(dir);
    dir.write("o3d/anim/pan.def",
              "KeyFrame 0 { CamPosition 0 0 1000 linear; FadeColor 0 0 0 0 linear; }\n"
              "KeyFrame 500 { CamPosition 100 0 1000 linear; FadeColor 10 20 30 128 linear; }\n");
    StartAdventure(Scenario());
  }
  void TearDown() override {
    AdvCommandFixture::TearDown();
    SharedSceneStateCache().Release();
  }
  CTaskInfo* Wed() { return adventure->TaskSlot(ADV_SLOT_WED_OBJECT); }
  DWORD ActiveBase() {
    return dynamic_cast<CMultiScreenTask*>(adventure->GetMultiScreenTask())->GetActiveBase();
  }
  CTWork_AdvWedObject* WedWork() {
    CTWork_AdvWedObject* work = nullptr;
    return SUCCEEDED(GetTaskWork(Wed(), &work)) ? work : nullptr;
  }
  bool RunToEnd(const char* label, int limit = 200) {
    return Run(label) && FramesUntil([&] { return X() == 1; }, limit);
  }
  // Shows the scene, waits for its textures and makes it visible.
  void ShowVisible() {
    ASSERT_TRUE(RunToEnd("show"));
    ASSERT_TRUE(RunToEnd("wait_load"));
    ASSERT_TRUE(RunToEnd("visible"));
    ASSERT_TRUE(FramesUntil([&] { return WedWork() != nullptr && WedWork()->IsLoaded(); }));
  }
};

TEST_F(AdvObject3DCommandsTest, TheWedObjectIsShownWaitedForMovedAndEnded) {
  // Layer 7: logged by the command and by the layer lookup; the first layer,
  // on the screen that is shown.
  ClearLog();
  ASSERT_TRUE(RunToEnd("show_bad_layer"));
  EXPECT_TRUE(LogHas("error : layer=7, priority=0x00000005"));
  EXPECT_TRUE(LogHas("error : layer=7, default=1"));
  ASSERT_NE(Wed(), nullptr);
  EXPECT_EQ(Wed()->GetDrawPriority(), ActiveBase() | 0x2000005u);

  // A second show replaces the first, on layer 2; hidden until made visible.
  ASSERT_TRUE(RunToEnd("show"));
  EXPECT_EQ(Wed()->GetDrawPriority(), ActiveBase() | 0x4000010u);
  const AdvPart::SWedObjectRecord& record = adventure->WedObjectRecord();
  EXPECT_EQ(record.active, 1);
  EXPECT_EQ(record.shown, 0);
  EXPECT_STREQ(record.name, "gate");
  EXPECT_FALSE(Wed()->IsVisible());
  ASSERT_NE(WedWork(), nullptr);
  EXPECT_EQ(WedWork()->Params().fogColour, 0xFF102030u);  // the scene's

  ASSERT_TRUE(RunToEnd("wait_load"));
  EXPECT_EQ(WedObject_IsLoading(Wed()), S_OK);
  ASSERT_TRUE(RunToEnd("visible"));
  EXPECT_TRUE(Wed()->IsVisible());
  EXPECT_EQ(record.shown, 1);
  ASSERT_TRUE(RunToEnd("hidden"));
  EXPECT_FALSE(Wed()->IsVisible());
  EXPECT_EQ(record.shown, 0);

  ASSERT_TRUE(RunToEnd("camera"));
  const SWedObjectParams& p = WedWork()->Params();
  EXPECT_FLOAT_EQ(p.eye[2], 3.0f);
  EXPECT_FLOAT_EQ(p.lookAt[0], 4.0f);
  EXPECT_FLOAT_EQ(p.fov, 30.0f);
  EXPECT_NEAR(WedWork()->Scene().Camera().fov, 30.0f * 3.141592f / 180.0f, 1e-6f);
  ASSERT_TRUE(RunToEnd("reserved", 2));

  ASSERT_TRUE(RunToEnd("end"));
  EXPECT_FALSE(IsTaskActive(Wed()));
  EXPECT_EQ(record.active, 0);
}

TEST_F(AdvObject3DCommandsTest, WaitingForTheSceneWithoutAWedObjectEndsTheApplication) {
  ClearLog();
  EXPECT_FALSE(Run("wait_load"));
  EXPECT_TRUE(LogHas("hr=0x80070057"));  // the lookup of no task
}

TEST_F(AdvObject3DCommandsTest, AnimationsAreWaitedForSkippedAndStopped) {
  ASSERT_NO_FATAL_FAILURE(ShowVisible());
  // Not skippable: skip mode does not end the wait; it ends at the last key.
  SetSkipWaitFlag(1);
  ASSERT_TRUE(Run("play_wait"));
  EXPECT_STREQ(adventure->WedObjectRecord().animationName, "pan");
  EXPECT_TRUE(WedObject_IsAnimationPlaying(Wed()));
  ASSERT_TRUE(Frame(100));
  EXPECT_EQ(X(), 0);
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 40));
  EXPECT_FLOAT_EQ(WedWork()->Params().eye[0], 100.0f);
  EXPECT_EQ(WedWork()->Params().fadeAlpha, 128);

  // Skippable: a skip ends it at its final values and clears it (the
  // script's own waits clear the skip flag, so it is set again here).
  SetSkipWaitFlag(1);
  ASSERT_TRUE(Run("play_wait_skippable"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }, 3));
  SetSkipWaitFlag(0);
  EXPECT_FLOAT_EQ(WedWork()->Params().eye[0], 100.0f);
  EXPECT_EQ(WedWork()->Animation().GetTotalLength(), 0);
  EXPECT_STREQ(adventure->WedObjectRecord().animationName, "");

  // A looping animation is not waited for; the stop holds the camera still.
  ASSERT_TRUE(RunToEnd("play_loop_wait", 1));
  EXPECT_TRUE(WedObject_IsAnimationLooping(Wed()));
  EXPECT_EQ(adventure->WedObjectRecord().animationFlag, 1);
  ASSERT_TRUE(Frame(100));
  ASSERT_TRUE(RunToEnd("stop", 2));
  EXPECT_FALSE(WedObject_IsAnimationPlaying(Wed()));
  const float stopped = WedWork()->Params().eye[0];
  ASSERT_TRUE(Frame(100));
  EXPECT_FLOAT_EQ(WedWork()->Params().eye[0], stopped);
  EXPECT_STREQ(adventure->WedObjectRecord().animationName, "");

  // A missing animation ends the application with its name cleared.
  ClearLog();
  EXPECT_FALSE(Run("play_missing"));
  EXPECT_STREQ(adventure->WedObjectRecord().animationName, "");
}

TEST_F(AdvObject3DCommandsTest, TheScenesTexturesGoAndComeBackWithTheAdventuresResources) {
  ASSERT_NO_FATAL_FAILURE(ShowVisible());
  CVTexture* texture = WedWork()->Scene().Textures().GetEntry(0).video;
  ASSERT_NE(texture, nullptr);
  // Forced: the adventure's main procedure leaves them to the caller.
  ASSERT_EQ(adventure->ReleaseResources(true), S_OK);
  ASSERT_TRUE(Frame());
  EXPECT_TRUE(texture->IsReleased());
  ASSERT_EQ(adventure->RestoreResources(true), S_OK);
  EXPECT_FALSE(texture->IsReleased());
  EXPECT_EQ(WedWork()->Scene().Data().materials["op"].textures[0], texture);
}

// The wed object's parameters are saved as "AdWO" after the adventure's
// other sections; the load makes the object again with them, shown as it
// was, and saves the same bytes.
TEST_F(AdvObject3DCommandsTest, AWedObjectComesBackThroughALoadAndSavesTheSame) {
  ASSERT_NO_FATAL_FAILURE(ShowVisible());
  ASSERT_TRUE(RunToEnd("camera"));
  ASSERT_EQ(WriteSlotFileNow(1), S_OK);
  const std::string saved = advtest::SlotBody(dir, 1);
  const size_t chunk = saved.find("AdWO");
  ASSERT_NE(chunk, std::string::npos);
  EXPECT_EQ(saved.size() - chunk, kWedObjectChunkSize + 4 + 2);  // then an empty stream list

  // A changed byte in the chunk is the scene data damaged.
  {
    std::string broken = saved;
    broken[chunk + 20] = static_cast<char>(broken[chunk + 20] ^ 1);
    dir.write("broken.bin", broken);
    HANDLE file =
        CreateFileA((dir.enginePath() + "broken.bin").c_str(), GENERIC_READ, FILE_SHARE_READ,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    AdvPart::CTWork_Adventure fresh;
    AdvPart::AdventureProcedures::UseTasks(&fresh, adventure->GetMultiScreenTask(),
                                           adventure->GetScenarioTask());
    EXPECT_EQ(fresh.LoadState(file), MAKE_HRESULT_VALUE(0x80040205));
    CloseHandle(file);
    AdvPart::AdventureProcedures::UseTasks(&fresh, nullptr, nullptr);
  }

  adventure = advtest::LoadSlotOne(
      controller, [&] { return Frame(); }, &AdvPart::AdventureProcedures::Main);
  ASSERT_NE(adventure, nullptr);
  ASSERT_NE(WedWork(), nullptr);
  EXPECT_TRUE(Wed()->IsVisible());
  EXPECT_TRUE(WedWork()->IsLoaded());
  EXPECT_EQ(Wed()->GetDrawPriority(), ActiveBase() | 0x4000010u);
  EXPECT_FLOAT_EQ(WedWork()->Params().eye[2], 3.0f);
  EXPECT_FLOAT_EQ(WedWork()->Params().fov, 30.0f);
  EXPECT_NEAR(WedWork()->Scene().Camera().fov, 30.0f * 3.141592f / 180.0f, 1e-6f);
  ASSERT_EQ(WriteSlotFileNow(2), S_OK);
  EXPECT_EQ(advtest::SlotBody(dir, 2), saved);
  SetResumeSlot(0);
  // The body reader's fuzz seed (renewed with KP_WRITE_SEEDS set).
  if (std::getenv("KP_WRITE_SEEDS") != nullptr) {
    std::ofstream out(std::string(KP_TEST_SOURCE_DIR) + "/fuzz/corpus/adv_body/wed_object.bin",
                      std::ios::binary);
    out.write(saved.data(), static_cast<std::streamsize>(saved.size()));
  }
}

// The scene and its animation as members of "o3d.arc" (no loose files), one
// of them damaged so that the member opens and only its reader can tell.
struct SRefusedMember {
  const char* name;
  const char* member;
  bool halved;  // its size halved, else bytes inside it inverted
  const char* label;
};

void PrintTo(const SRefusedMember& c, std::ostream* out) { *out << c.name; }

class AdvObject3DRefusedMemberTest : public AdvObject3DCommandsTest,
                                     public ::testing::WithParamInterface<SRefusedMember> {};

TEST_P(AdvObject3DRefusedMemberTest, TheBoxAndTheLogNameTheArchiveAndTheMember) {
  const SRefusedMember& c = GetParam();
  namespace fs = std::filesystem;
  const fs::path archive = dir.path() / "o3d.arc";
  CVpakWriter writer;
  ASSERT_EQ(writer.AddFile("gate.wed", (dir.enginePath() + "o3d\\gate.wed").c_str()), S_OK);
  ASSERT_EQ(writer.AddFile("anim\\pan.def", (dir.enginePath() + "o3d\\anim\\pan.def").c_str()),
            S_OK);
  ASSERT_EQ(writer.Write((dir.enginePath() + "o3d.arc").c_str()), S_OK);
  fs::remove(dir.path() / "o3d" / "gate.wed");
  fs::remove(dir.path() / "o3d" / "anim" / "pan.def");
  if (std::string(c.member) != "gate.wed") {
    ASSERT_NO_FATAL_FAILURE(ShowVisible());
  }
  if (c.halved) {
    ASSERT_TRUE(kptest::HalveMemberSize(archive, c.member));
  } else {
    ASSERT_TRUE(kptest::FlipMemberBytes(archive, c.member, std::string::npos, 16));
  }
  ShowExitErrorBox(nullptr);
  kp::platform::TakeRecordedMessageBoxes();
  ClearLog();
  EXPECT_FALSE(Run(c.label) && FramesUntil([&] { return X() == 1; }, 20));
  ShowExitErrorBox(nullptr);
  const std::vector<kp::platform::RecordedMessageBox> boxes =
      kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  const std::string named = "file=\"" + DisplayPath((dir.enginePath() + "o3d.arc").c_str()) +
                            "\"\nmember=\"" + c.member + "\"";
  EXPECT_NE(boxes[0].text.find(named), std::string::npos) << boxes[0].text;
  EXPECT_TRUE(LogHas(std::string("file=\"o3d.arc\", content=\"") + c.member + "\""));
}

INSTANTIATE_TEST_SUITE_P(
    Members, AdvObject3DRefusedMemberTest,
    ::testing::Values(SRefusedMember{"SceneHalved", "gate.wed", true, "show"},
                      SRefusedMember{"SceneFlipped", "gate.wed", false, "show"},
                      SRefusedMember{"AnimationHalved", "anim\\pan.def", true, "play_wait"}),
    [](const ::testing::TestParamInfo<SRefusedMember>& info) {
      return std::string(info.param.name);
    });

}  // namespace
