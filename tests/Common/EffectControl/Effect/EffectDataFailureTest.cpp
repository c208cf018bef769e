// Effects whose data cannot be read end the game with a box that names the
// file and the failure's code: the overlay animation, the petals, the basin's
// light, the full-screen picture sequence, and the background distortions on
// a background the adventure let pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Common/EffectControl/Effect/EffectAnime.h"
#include "Common/EffectControl/Effect/EffectBackground.h"
#include "Common/EffectControl/Effect/EffectFullAnm.h"
#include "Common/EffectControl/Effect/EffectLeaf.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Game/AdvPart/AdvBackgroundCommands.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/HdDataFolder.h"
#include "tests/Common/EffectControl/Effect/EffectTestSupport.h"
#include "win32/Win32.h"
#include "window/MessageBox.h"

namespace {

using effecttest::EffectData;
using effecttest::RecordingEffectTest;

class EffectDataFailureTest : public RecordingEffectTest {
 protected:
  void SetUp() override {
    RecordingEffectTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ClearExitError();
    // A copy of the effects' data that a case may damage.
    for (const auto& entry : std::filesystem::directory_iterator(EffectData::Get().dir().path()))
      if (entry.is_regular_file())
        std::filesystem::copy_file(entry.path(), data.path() / entry.path().filename());
    ASSERT_TRUE(SetDataFolder(data.enginePath().c_str()));
    ASSERT_TRUE(SetHdDataFolder(data.enginePath().c_str()));
  }
  void TearDown() override {
    ClearMissingBackground();
    ClearExitError();
    RecordingEffectTest::TearDown();
  }
  static void ClearExitError() {
    ShowExitErrorBox(nullptr);
    NoteDataFileFailure(nullptr, S_OK);
    kp::platform::TakeRecordedMessageBoxes();
  }
  void CutTo(const char* name, std::uintmax_t size) {
    std::filesystem::resize_file(data.path() / name, size);
  }
  // Moves the effect until it fails (false when it never does).
  bool MoveUntilError() {
    for (int i = 0; i < 20000; ++i) {
      const TaskResult result = Move(slot);
      if (result == TaskResult::Error) return true;
      if (result != TaskResult::Continue) return false;
      Sleep(1);
    }
    return false;
  }
  // The one box the failure shows.
  std::string Box() {
    ShowExitErrorBox(nullptr);
    const std::vector<kp::platform::RecordedMessageBox> boxes =
        kp::platform::TakeRecordedMessageBoxes();
    EXPECT_EQ(boxes.size(), 1u);
    return boxes.empty() ? std::string() : boxes[0].text;
  }
  std::string Named(const char* name) const {
    return "file=\"" + DisplayPath((data.enginePath() + name).c_str()) + "\"";
  }

  kptest::TempDir data;
  CTaskInfo* slot = nullptr;
};

TEST_F(EffectDataFailureTest, AnEffectWhosePicturesCannotBeReadNamesTheirFile) {
  const struct {
    const char* file;
    std::uintmax_t size;
    bool background;
    std::function<HRESULT(CTaskInfo**, CTaskInfo*, CTaskInfo*)> create;
  } cases[] = {
      {"am.bin", 16, false,
       [](CTaskInfo** s, CTaskInfo* scenario, CTaskInfo*) {
         return CreateAnimeEffect(s, scenario, 1);
       }},
      {"kp7360.bin", 16, true,
       [](CTaskInfo** s, CTaskInfo* scenario, CTaskInfo*) {
         return CreateLeafEffect(s, scenario);
       }},
      {"bg0000.4ag", 64, false,
       [](CTaskInfo** s, CTaskInfo*, CTaskInfo* adventure) {
         return CreateFullAnmTask(s, adventure, 1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.background) {
      ASSERT_NO_FATAL_FAILURE(MakeBackground());
    }
    const std::string saved = (data.path() / "saved").string();
    std::filesystem::copy_file(data.path() / c.file, saved);
    CutTo(c.file, c.size);
    ASSERT_EQ(c.create(&slot, scenario, adventure), S_OK);
    if (c.background) {
      ASSERT_EQ(StartEffectTask(slot), S_OK);
    }
    ASSERT_TRUE(MoveUntilError());
    const std::string box = Box();
    EXPECT_NE(box.find(Named(c.file)), std::string::npos) << box;
    EXPECT_EQ(box.find("00000000"), std::string::npos) << box;
    EndTask(slot);
    slot = nullptr;
    effecttest::g_AdvObjectManager.DeleteAllObjects();
    std::filesystem::remove(data.path() / c.file);
    std::filesystem::rename(saved, data.path() / c.file);
  }
}

TEST_F(EffectDataFailureTest, ADistortionOnABackgroundLetPassNamesTheBackgroundsFile) {
  // The adventure went on without its background: the container's failure.
  const HRESULT damaged = static_cast<HRESULT>(0x8007049Cu);
  SetMissingBackground((data.enginePath() + "bg0000.4ag").c_str(), damaged);
  for (bool wave : {true, false}) {
    SCOPED_TRACE(wave ? "wave" : "raster");
    ASSERT_EQ(wave ? CreateWaveEffect(&slot, scenario, 1, 1, 1, 1, 1, 1)
                   : CreateRasterEffect(&slot, scenario),
              S_OK);
    EXPECT_EQ(Move(slot), TaskResult::Error);
    const std::string box = Box();
    EXPECT_NE(box.find(Named("bg0000.4ag")), std::string::npos) << box;
    EXPECT_NE(box.find("[ hr8007049c ]"), std::string::npos) << box;
    EndTask(slot);
    slot = nullptr;
  }
  // Once a background is shown the old failure is not named again; without
  // a background and nothing let pass, the effect's own failure is reported.
  ASSERT_EQ(ShowBackgroundOneAndLoad(1), S_OK);
  ASSERT_NE(effecttest::g_AdvObjectManager.FindObject(1), nullptr);
  effecttest::g_AdvObjectManager.DeleteAllObjects();
  ASSERT_EQ(CreateRasterEffect(&slot, scenario), S_OK);
  EXPECT_EQ(Move(slot), TaskResult::Error);
  const std::string box = Box();
  EXPECT_EQ(box.find("file="), std::string::npos) << box;
  EXPECT_NE(box.find("[ hr80070057 ]"), std::string::npos) << box;
}

}  // namespace
