// The staff roll on the frame fixture: "gd.arc" with a "StaffRole.4ag" of
// two backgrounds and two line sheets, a resource table of one short roll,
// and recorded music requests.
#pragma once

#include <string>
#include <vector>

#include "Common/Utilitys/PictureTestSupport.h"
#include "Common/main/MainLoopTestSupport.h"
#include "Game/StaffRole/StaffResources.h"
#include "Game/StaffRole/StaffRole.h"
#include "Game/StaffRole/StaffRoleWork.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/app/VpakWriter.h"
#include "support/TempDir.h"

namespace rolltest {

// Prepares staff-roll tests: an archive of four pictures, a table with one roll and music
// functions that record requests instead of playing. A test either runs frames and looks up the
// roll under the root task, or makes a roll on a loose task and steps it by hand. The music record
// and playing flag are static and outlive a test, so SetUp resets them.
struct MusicCall {
  INT32 operation, number;
  bool loop;
  INT32 fade, volume;
};
inline std::vector<MusicCall>& MusicCalls() {
  static std::vector<MusicCall> calls;
  return calls;
}
inline bool& MusicPlaying() {
  static bool playing = false;
  return playing;
}
// Installed by address as a free function, it has no fixture to write to, so the calls go into the
// static list.
inline HRESULT RecordMusic(INT32 operation, INT32 number, bool loop, INT32 fade, INT32 volume) {
  MusicCalls().push_back({operation, number, loop, fade, volume});
  return S_OK;
}
// One flag answers for all music numbers; a test clears it to have the roll find nothing to fade.
inline bool IsMusicPlaying(INT32) { return MusicPlaying(); }
inline const SStaffRoleMusic kRecordedMusic{&RecordMusic, &IsMusicPlaying};

// Sheets 2 and 3 hold 16-pixel rows of width 101; the backgrounds are 64 x 64.
inline const SStaffRoleLine kLines[] = {
    {50, 2, 0, 0, 101, 16}, {50, 2, 0, 16, 101, 16}, {50, 3, 0, 0, 101, 16}};
constexpr INT32 kLimit = 100;
// Backgrounds from kLimit + 2 on are the entry's extras, here pictures 0 and 1. The second key is
// 1000 ms long, so at 500 ms picture kLimit + 3 has reached x 50.
inline const SStaffRoleKey kKeys[] = {
    {0, kLimit + 3, 0, 0, 0, kLimit + 2, 0, 0, 255},
    {1000, kLimit + 3, 100, 50, 255, kLimit + 2, 10, 20, 255},
};

class RollFixture : public frametest::FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    if (HasFatalFailure()) return;
    MusicCalls().clear();
    MusicPlaying() = true;
    SetStaffRoleMusic(&kRecordedMusic);
    // Lines enter at 100 ms and leave at 1000, the roll ends at 1200, and music 7 fades over 200.
    def = {kLines, 3, kKeys, 2, 512, 1, 1000, 100, 1000, 1200, 200, 7, 1};
    // Pictures 2 and 3 take slots 0 and 1, the extras slots 2 and 3. The table's shared range 0 to
    // -1 is empty.
    entry = {2, 3, {0, 1, -1, -1}, &def};
    table = {1, &entry, kLimit, 0, -1};
    SetStaffRoleResources(&table);
    WriteArchive(false);
    g_InputPlus.SetActionWords(0, 0, 0, 0);
  }
  void TearDown() override {
    // A loose roll is not linked under the controller, so it is released separately, while the
    // table and music are still set.
    if (loose) ReleaseTask(loose, __FILE__, __LINE__);
    controller.ReleaseAll();
    SetStaffRoleResources(nullptr);
    SetStaffRoleMusic(nullptr);
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    SetDataFolder("");
    FrameFixture::TearDown();
  }

  // Pictures 0 and 1 the backgrounds, 2 and 3 the sheets (3 cut short when
  // broken).
  void WriteArchive(bool brokenSheet) {
    pictest::SPictureSpec sheetB = pictest::Picture(128, 32);
    sheetB.broken = brokenSheet;
    const std::vector<BYTE> bytes = pictest::Build4ag(
        "StaffRole.4ag",
        {pictest::Picture(64, 64), pictest::Picture(64, 64), pictest::Picture(128, 32), sheetB});
    CVpakWriter writer;
    ASSERT_EQ(writer.AddBytes("StaffRole.4ag", bytes.data(), bytes.size()), S_OK);
    ASSERT_EQ(writer.Write((dir.enginePath() + "gd.arc").c_str()), S_OK);
    // The folder is set once gd.arc is in it, also when a test writes the archive again with a
    // broken sheet.
    ASSERT_TRUE(SetDataFolder(dir.enginePath().c_str()));
  }

  // A roll work on an unlinked task, set up from the table's first entry.
  CTWork_StaffRole* MakeRoll(HRESULT expected = S_OK) {
    CTaskInfo* task = nullptr;
    CTWork_StaffRole* work = CreateWorkTask<CTWork_StaffRole>(&loose, "CTWork_StaffRole", &task);
    EXPECT_NE(work, nullptr);
    if (!work) return nullptr;
    SStaffRolePictureSet set;
    set.Fill(entry, table);
    EXPECT_EQ(work->Init(task, 0, set), expected);
    return work;
  }

  // The interrupt task's roll while it runs.
  CTWork_StaffRole* RunningRoll() {
    CTWork_StaffRoleInter* inter = nullptr;
    CTWork_StaffRole* roll = nullptr;
    // Null while the game is the root or the roll task is not yet made, so callers check before
    // use.
    if (FAILED(FindTaskWork(controller.GetRoot(), &inter)) || !inter || !inter->rollTask)
      return nullptr;
    return SUCCEEDED(GetTaskWork(inter->rollTask, &roll)) ? roll : nullptr;
  }
  template <class Condition>
  bool FramesUntil(Condition done, int limit = 400) {
    // The condition is tested before each frame and once more after the last, so the effect of the
    // final frame counts.
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      if (!RunFrame()) return done();
    }
    return done();
  }
  bool LogHas(const std::string& part) const {
    for (const std::string& line : frametest::LogLines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  kptest::TempDir dir;
  // The table points to entry and entry to def, so a test can change def after SetUp and the next
  // roll made uses it.
  SStaffRoleDef def{};
  SStaffRoleResource entry{};
  SStaffRoleResourceTable table{};
  CTaskInfo* loose = nullptr;
};

}  // namespace rolltest
