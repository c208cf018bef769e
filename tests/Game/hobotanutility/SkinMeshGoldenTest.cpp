// The skinned-mesh task drawn on the OpenGL device into the virtual screen, at
// two times of its camera animation, against stored pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "Game/hobotanutility/ModelTestSupport.h"
#include "Game/hobotanutility/SkinMeshTask.h"
#include "support/TaskSlot.h"
#include "tools/common/Tool.h"

namespace {

using namespace scenetest;

using SkinMeshGolden = modeltest::DataSceneFixture<false>;

// Writes an X model and a checkered texture, packs both into one archive and compares two rendered
// frames of the resulting task with stored pictures. The pictures are decoded on a worker thread,
// so frames are pumped until the task reports ready, and only then is its camera animation looked
// up and started. The second picture carries on from the animation time of the first, so the two
// halves cannot be swapped.
TEST_F(SkinMeshGolden, TheModelAtTwoTimesOfItsCameraAnimation) {
  const std::string x = (folder.path() / "model.x").string();
  ASSERT_EQ(kptest::RunTool("xmodel --texture skin.png --segments 4 " + kptest::QuotePath(x)), 0);
  std::string model;
  ASSERT_TRUE(kptool::ReadWholeFile(x, &model));
  // Integer division makes 4 x 4 cells: pixel (0, 0) sums to 0 and gets 0xFF208040, pixel (4, 0)
  // sums to 1 and gets 0xFFF0D040.
  const std::string checks = modeltest::Png(
      16, 16, [](UINT px, UINT py) { return ((px / 4 + py / 4) % 2) ? 0xFFF0D040u : 0xFF208040u; });
  WriteArchive("model.vpak", {{"model.x", model}, {"skin.png", checks}});

  SSkinMeshCreateInfo info;
  std::strcpy(info.archive, "model.vpak");
  std::strcpy(info.xfile, "model.x");
  std::strcpy(info.textureArchive, "model.vpak");
  info.movePriority = info.drawPriority = 10;
  info.meshOptions = 544;
  CTaskInfo*& task = kptest::TaskSlot();
  ASSERT_EQ(CreateSkinMeshTask(&task, parent, info), S_OK);
  // The wait is bounded at 200 rounds, so a load that never ends fails the assertion below instead
  // of hanging.
  for (int i = 0; i < 200 && !IsSkinMeshReady(task); ++i) {
    g_ThreadWorker.Resume();
    Sleep(5);
    Frame(0);
  }
  ASSERT_TRUE(IsSkinMeshReady(task));
  CSkinMeshTaskWork* work = nullptr;
  ASSERT_EQ(GetTaskWork(task, &work), S_OK);
  ASSERT_EQ(work->cameraAnimations.size(), 1u);
  SSkinMeshMessage message;
  message.flags = 1;
  message.animationIndex = work->cameraAnimations[0].animation;
  ASSERT_EQ(StartSkinMeshAnimation(task, message), S_OK);
  // 0.5 s and 1.0 s into the two-second set: the chain bent a quarter and fully.
  for (int i = 0; i < 5; ++i) Frame(100);
  golden::ExpectStoredPicture(DrawFrameIntoVirtualScreen(), 1024, 576,
                              "tests/Common/data/golden_skinmesh_0500.png");
  for (int i = 0; i < 5; ++i) Frame(100);
  golden::ExpectStoredPicture(DrawFrameIntoVirtualScreen(), 1024, 576,
                              "tests/Common/data/golden_skinmesh_1000.png");
}

}  // namespace
