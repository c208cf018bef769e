// The scene filter set-up before a 3D scene is drawn, and the event map's
// rules for its named targets.
#include <gtest/gtest.h>

#include <cstring>

#include "Common/TaskSystem/TaskInfo.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Game/MainAG/MainAG.h"
#include "Game/ovantaUtility/RenderScene.h"
#include "Game/ovantaUtility/SceneStateCache.h"
#include "Game/slgpart/SLGDefaultFilter.h"

namespace {

// Checks the filter set-up with and without a scene, and the map of named event targets kept in a
// task's work. The filter test goes through shared state, the graphics device and the scene state
// cache, so the fixture releases the cache before the base fixture is torn down. The map test
// needs no device: it hangs a work on a bare task and calls the free functions on it.
class SceneFilterTest : public pictest::PictureTest {
 protected:
  void TearDown() override {
    SharedSceneStateCache().Release();
    PictureTest::TearDown();
  }
};

TEST_F(SceneFilterTest, ANullSceneOnlySetsTheSamplersAndASoftwareDeviceKeepsTheFlagClear) {
  D3D9Recorder* recorder = KpD3D9GetRecorder(g_Graphics.GetDevice());
  // Drops the calls recorded so far, so that the sampler states found below come from
  // SLGSetDefaultFilter.
  recorder->ClearCalls();
  EXPECT_EQ(SLGSetDefaultFilter(nullptr), S_OK);
  bool mip = false;
  for (const D3D9RecordedCall& call : recorder->CallsOf(D3D9CallKind::SetSamplerState))
    if (call.a0 == 1 && call.a1 == D3DSAMP_MIPFILTER) mip = true;
  EXPECT_TRUE(mip);
  EXPECT_FALSE(SharedSceneStateCache().HasBlock());

  CRenderScene scene;
  scene.SetHardwareVertex(true);
  ASSERT_EQ(SLGSetDefaultFilter(&scene), S_OK);
  EXPECT_EQ(scene.GetHardwareVertex(), 0u);  // the test device processes vertices in software
  EXPECT_TRUE(SharedSceneStateCache().HasBlock());
  DWORD lighting = TRUE;
  g_Graphics.GetDevice()->GetRenderState(D3DRS_LIGHTING, &lighting);
  EXPECT_EQ(lighting, FALSE);
}

TEST(EventMap, NamesAreUniqueAndRemovedOnce) {
  CTaskInfo task;
  TWork_CMainAG* work = new TWork_CMainAG;
  task.SetWork(work);
  ASSERT_EQ(RegisterEventAG(&task, "b", "b.cd3", "L1"), S_OK);
  ASSERT_EQ(RegisterEventAG(&task, "a", "a.cd3", ""), S_OK);
  ASSERT_EQ(RegisterEventAG(&task, "b", "other.cd3", "L2"), S_OK);
  ASSERT_EQ(work->entries.size(), 2u);
  EXPECT_STREQ(work->entries.begin()->second->name, "a");
  EXPECT_STREQ(work->entries["b"]->file, "b.cd3");  // the first stays
  // Both over-long strings are refused, and the count of 2 below shows that neither left an entry
  // behind.
  EXPECT_EQ(RegisterEventAG(&task, "n", std::string(64, 'f').c_str(), ""), E_OUTOFMEMORY);
  EXPECT_EQ(RegisterEventAG(&task, std::string(32, 'n').c_str(), "f", ""), E_OUTOFMEMORY);

  EXPECT_EQ(RemoveEventAG(&task, "."), S_OK);  // nothing selected
  EXPECT_EQ(work->entries.size(), 2u);
  EXPECT_EQ(TakeSelectedEventAG(&task, true), 0);
  // The selection is a bare pointer to an entry the map holds, so removing "." must clear it along
  // with the entry.
  work->selected = work->entries["a"].get();
  char file[64], label[40];
  DWORD labelSize = sizeof label;
  ASSERT_EQ(GetSelectedEventAG(&task, file, sizeof file, label, &labelSize), S_OK);
  EXPECT_STREQ(file, "a.cd3");
  EXPECT_EQ(labelSize, 0u);
  EXPECT_EQ(RemoveEventAG(&task, "."), S_OK);
  EXPECT_EQ(work->selected, nullptr);
  EXPECT_EQ(work->entries.size(), 1u);
  EXPECT_EQ(RemoveEventAG(&task, "b"), S_OK);
  EXPECT_EQ(RemoveEventAG(&task, "b"), S_OK);
  EXPECT_TRUE(work->entries.empty());
  // The task outlives the work here, so it must let go of the pointer before the delete.
  task.SetWork(nullptr);
  delete work;
}

}  // namespace
