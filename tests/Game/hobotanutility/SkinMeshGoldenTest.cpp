// The skinned-mesh task drawn on the OpenGL device into the virtual screen, at
// two times of its camera animation, against stored pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Common/AdvObject/SceneTestSupport.h"
#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "Game/hobotanutility/SkinMeshTask.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/VpakWriter.h"
#include "tools/common/Tool.h"

namespace {

using namespace scenetest;

class SkinMeshGolden : public SceneFixture<false> {
 protected:
  void SetUp() override {
    SceneFixture<false>::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(SetDataFolder(folder.enginePath().c_str()));
    ASSERT_EQ(g_VFS.Create(device, 1024, 576), S_OK);
    g_Graphics.SetClearColor(0x402010);
  }
  void TearDown() override {
    g_VFS.ReleaseTarget();
    SetDataFolder("");
    SceneFixture<false>::TearDown();
  }
};

TEST_F(SkinMeshGolden, TheModelAtTwoTimesOfItsCameraAnimation) {
  const std::string x = (folder.path() / "model.x").string();
  ASSERT_EQ(kptest::RunTool("xmodel --texture skin.png --segments 4 " + kptest::QuotePath(x)), 0);
  std::string model, png;
  ASSERT_TRUE(kptool::ReadWholeFile(x, &model));
  CPngWriter writer;
  writer.Setup(AppendPng, NoFlush, 0, 0, &png);
  const RECT rect{0, 0, 16, 16};
  PixelFunction pixel = [](UINT px, UINT py) {
    return ((px / 4 + py / 4) % 2) ? 0xFFF0D040u : 0xFF208040u;
  };
  ASSERT_EQ(writer.Write(&rect, PixelOf, &pixel, 6), IMAGE_OK);
  CVpakWriter vpak;
  ASSERT_EQ(vpak.AddBytes("model.x", model.data(), model.size()), S_OK);
  ASSERT_EQ(vpak.AddBytes("skin.png", png.data(), png.size()), S_OK);
  ASSERT_EQ(vpak.Write((folder.path() / "model.vpak").string().c_str()), S_OK);

  SSkinMeshCreateInfo info;
  std::strcpy(info.archive, "model.vpak");
  std::strcpy(info.xfile, "model.x");
  std::strcpy(info.textureArchive, "model.vpak");
  info.movePriority = info.drawPriority = 10;
  info.meshOptions = 544;
  CTaskInfo* task = nullptr;
  ASSERT_EQ(CreateSkinMeshTask(&task, parent, info), S_OK);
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
