// The skinned-mesh task on the recording device with models xmodel writes,
// packed with their texture into an archive: readiness after the textures, the
// camera animations it lists and plays, the skin following its bones, the
// draws, untextured and default materials, load failures and device loss.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Game/hobotanutility/ModelTestSupport.h"
#include "Game/hobotanutility/SkinMeshTask.h"
#include "tools/common/Tool.h"

namespace {

using namespace scenetest;

class SkinMeshTask : public modeltest::DataSceneFixture<true> {
 protected:
  // "model.vpak" with xmodel's model for the arguments as "model.x" and a
  // 4 x 4 picture "skin.png".
  void WriteModel(const std::string& arguments) {
    const std::string x = (folder.path() / "model.x").string();
    ASSERT_EQ(kptest::RunTool("xmodel " + arguments + " " + kptest::QuotePath(x)), 0);
    std::string model;
    ASSERT_TRUE(kptool::ReadWholeFile(x, &model));
    WriteArchive("model.vpak",
                 {{"model.x", model},
                  {"skin.png", modeltest::Png(4, 4, [](UINT, UINT) { return 0xFF40C080u; })}});
  }

  CTaskInfo* Create(DWORD options = 544) {
    SSkinMeshCreateInfo info;
    std::strcpy(info.archive, "model.vpak");
    std::strcpy(info.xfile, "model.x");
    std::strcpy(info.textureArchive, "model.vpak");
    info.movePriority = 10;
    info.drawPriority = 10;
    info.meshOptions = options;
    CTaskInfo* task = nullptr;
    EXPECT_EQ(CreateSkinMeshTask(&task, parent, info), S_OK);
    return task;
  }

  // Frames until the task is ready (false when it never is).
  bool RunUntilReady(CTaskInfo* task) {
    for (int i = 0; i < 200; ++i) {
      if (IsSkinMeshReady(task)) return true;
      g_ThreadWorker.Resume();
      Sleep(5);  // the worker decodes
      Frame();
    }
    return IsSkinMeshReady(task);
  }

  CSkinMeshTaskWork* Work(CTaskInfo* task) {
    CSkinMeshTaskWork* work = nullptr;
    EXPECT_EQ(GetTaskWork(task, &work), S_OK);
    return work;
  }

  // The draws of one frame.
  std::vector<D3D9RecordedCall> DrawsOfAFrame() {
    recorder->ClearCalls();
    Frame();
    return recorder->CallsOf(D3D9CallKind::DrawIndexedPrimitive);
  }

  D3DXMATRIX View() {
    D3DXMATRIX view;
    device->GetTransform(D3DTS_VIEW, &view);
    return view;
  }
};

TEST_F(SkinMeshTask, ReadyAfterItsTexturesThenDrawsBlendedAndPlaysItsCamera) {
  WriteModel("--texture skin.png --sets 2");
  CTaskInfo* task = Create();
  ASSERT_NE(task, nullptr);
  EXPECT_FALSE(IsSkinMeshLoaded(task));
  ASSERT_TRUE(RunUntilReady(task));
  CSkinMeshTaskWork* work = Work(task);
  // One camera animation a set, found by its frame's name.
  ASSERT_EQ(work->cameraAnimations.size(), 2u);
  EXPECT_EQ(work->cameraAnimations[1].set, 1u);
  EXPECT_FALSE(work->playing);
  // The textured material's picture is bound; every draw blends.
  const auto draws = DrawsOfAFrame();
  ASSERT_FALSE(draws.empty());
  bool textured = false, untextured = false;
  for (const D3D9RecordedCall& draw : draws) {
    EXPECT_FALSE(draw.blended.empty());
    (draw.texture0 ? textured : untextured) = true;
  }
  EXPECT_TRUE(textured);
  EXPECT_TRUE(untextured);  // the second material names no texture file

  // Selecting set 1's camera plays it: the controller moves by the frames'
  // time, the camera follows the animation, the skin its bones.
  const D3DXMATRIX still = View();
  const auto before = DrawsOfAFrame();
  SSkinMeshMessage message;
  message.flags = 1;
  message.setIndex = 1;
  message.animationIndex = work->cameraAnimations[1].animation;
  message.extra = 7;
  ASSERT_EQ(StartSkinMeshAnimation(task, message), S_OK);
  EXPECT_TRUE(work->playing);
  ASSERT_NE(work->selected, nullptr);
  EXPECT_EQ(work->selected->extra, 7u);
  for (int i = 0; i < 30; ++i) Frame(50);
  EXPECT_NEAR(work->model.controller->GetTime(), 30 * 0.05, 0.2);
  EXPECT_NE(View(), still);
  const auto after = DrawsOfAFrame();
  ASSERT_EQ(after.size(), before.size());
  bool moved = false;
  for (size_t i = 0; i < after.size(); ++i) moved |= after[i].blended != before[i].blended;
  EXPECT_TRUE(moved);
}

TEST_F(SkinMeshTask, WithoutACameraAnimationItNeverPlays) {
  WriteModel("--camera Eye");
  CTaskInfo* task = Create();
  ASSERT_TRUE(RunUntilReady(task));
  CSkinMeshTaskWork* work = Work(task);
  EXPECT_TRUE(work->cameraAnimations.empty());
  SSkinMeshMessage message;
  message.flags = 1;
  ASSERT_EQ(OnSkinMeshMessage(task, message), S_OK);
  EXPECT_FALSE(work->playing);
  const double time = work->model.controller->GetTime();
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(work->model.controller->GetTime(), time);
}

TEST_F(SkinMeshTask, LowerCaseCameraIsFoundAndFlagBitZeroIsNeeded) {
  WriteModel("--camera camera");
  CTaskInfo* task = Create();
  ASSERT_TRUE(RunUntilReady(task));
  CSkinMeshTaskWork* work = Work(task);
  ASSERT_EQ(work->cameraAnimations.size(), 1u);
  SSkinMeshMessage message;
  message.animationIndex = work->cameraAnimations[0].animation;
  ASSERT_EQ(OnSkinMeshMessage(task, message), S_OK);
  EXPECT_FALSE(work->playing);
  message.flags = 1;
  ASSERT_EQ(OnSkinMeshMessage(task, message), S_OK);
  EXPECT_TRUE(work->playing);
}

TEST_F(SkinMeshTask, WithoutMaterialsOrNormalsItDrawsGreyWithComputedNormals) {
  WriteModel("--no-materials --no-normals");
  CTaskInfo* task = Create();
  ASSERT_TRUE(RunUntilReady(task));
  recorder->ClearCalls();
  Frame();
  const auto materials = recorder->CallsOf(D3D9CallKind::SetMaterial);
  ASSERT_FALSE(materials.empty());
  const auto draws = recorder->CallsOf(D3D9CallKind::DrawIndexedPrimitive);
  ASSERT_FALSE(draws.empty());
  for (const D3D9RecordedCall& draw : draws) {
    EXPECT_EQ(draw.texture0, nullptr);
    EXPECT_TRUE(draw.blendedFvf & D3DFVF_NORMAL);
  }
  D3DMATERIAL9 material{};
  device->GetMaterial(&material);
  EXPECT_FLOAT_EQ(material.Diffuse.r, 0.5f);
  EXPECT_FLOAT_EQ(material.Ambient.g, 0.5f);
}

TEST_F(SkinMeshTask, APictureMissingFromTheArchiveLeavesItsMaterialUntextured) {
  WriteModel("--texture missing.png");
  CTaskInfo* task = Create();
  ASSERT_TRUE(RunUntilReady(task));
  const auto draws = DrawsOfAFrame();
  ASSERT_FALSE(draws.empty());
  for (const D3D9RecordedCall& draw : draws) EXPECT_EQ(draw.texture0, nullptr);
}

TEST_F(SkinMeshTask, LoadFailuresAreLoggedAndTheTaskDrawsNothing) {
  struct Case {
    const char* arguments;  // null: the member is no X file
    const char* logged;
  } cases[] = {
      {"--stray-bone", "ボーン行列のメモリ確保に失敗しました"},
      {nullptr, "Xファイルの読み込みに失敗しました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    if (c.arguments) {
      WriteModel(c.arguments);
    } else {
      WriteArchive("model.vpak", {{"model.x", "xof 0303txt 0032 broken {"}});
    }
    CTaskInfo* task = Create();
    ASSERT_TRUE(RunUntilReady(task));
    EXPECT_TRUE(Logged(c.logged));
    EXPECT_EQ(Work(task)->model.root, nullptr);
    EXPECT_TRUE(DrawsOfAFrame().empty());
    EndTask(task);
    Frame();
  }
}

TEST_F(SkinMeshTask, ItDrawsAgainAfterTheDeviceIsLostAndRestored) {
  WriteModel("--texture skin.png");
  CTaskInfo* task = Create();
  ASSERT_TRUE(RunUntilReady(task));
  const size_t draws = DrawsOfAFrame().size();
  ASSERT_GT(draws, 0u);
  // The frame loop restores a lost device before it runs the tasks again.
  recorder->SimulateDeviceLost();
  recorder->SimulateDeviceRestorable();
  ASSERT_EQ(g_Graphics.RestoreDevice(true), S_OK);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(DrawsOfAFrame().size(), draws);
}

}  // namespace
