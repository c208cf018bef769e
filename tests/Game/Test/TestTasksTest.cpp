// The developer test tasks on the recording device: the model test loads
// "tiny_4anim_.x" of "model.vpak", plays its animation set 1 and then draws an
// empty scene of its own; the 3D fade test fades its quad in over 2000 ms and
// out over 2000 ms once bit 16 of its flags is set.
#include "Game/Test/TestTasks.h"

#include <string>

#include "Game/hobotanutility/ModelTestSupport.h"
#include "Game/hobotanutility/SkinMeshTask.h"
#include "support/TaskSlot.h"
#include "tools/common/Tool.h"

namespace {

class DevTestTasks : public modeltest::DataSceneFixture<true> {
 protected:
  // Builds the model with the command line tool and packs it with its texture. The ASSERT macros
  // return only from this helper, so a failure here does not stop the calling test by itself.
  void WriteModel() {
    const std::string x = (folder.path() / "model.x").string();
    ASSERT_EQ(kptest::RunTool("xmodel --texture skin.png --sets 2 " + kptest::QuotePath(x)), 0);
    std::string model;
    ASSERT_TRUE(kptool::ReadWholeFile(x, &model));
    // The texture's member name must equal the one given to --texture, since that is the name
    // written for the model.
    WriteArchive(kModelTestArchive,
                 {{kModelTestXFile, model},
                  {"skin.png", modeltest::Png(4, 4, [](UINT, UINT) { return 0xFF40C080u; })}});
  }
  // Tests the condition before each frame, so it may run no frame at all, and gives up after 300.
  // The final call to done() reports whether the last frame was enough.
  template <class Condition>
  bool FramesUntil(Condition done) {
    for (int i = 0; i < 300 && !done(); ++i) {
      // The worker is resumed and given 5 ms before the frame, so that the frame can pick up what
      // was loaded meanwhile.
      g_ThreadWorker.Resume();
      Sleep(5);
      Frame();
    }
    return done();
  }
};

TEST_F(DevTestTasks, ModelTestPlaysSetOneOnceLoaded) {
  WriteModel();
  // A reference to the pointer that creation fills in. The check at the end of the test relies on
  // seeing it become null once the task has ended.
  CTaskInfo*& task = kptest::TaskSlot();
  ASSERT_EQ(CreateHobotanTestTask(&task, parent), S_OK);
  CHobotanTestWork* work = nullptr;
  ASSERT_EQ(GetTaskWork(task, &work), S_OK);
  EXPECT_STREQ(work->GetName(), "CHobotanTestWork");
  // Creating the test task does not yet give a mesh task; that appears during later frames.
  // Playing starts later still, hence the second wait below.
  ASSERT_TRUE(FramesUntil([&] { return work->mesh != nullptr; }));
  CSkinMeshTaskWork* mesh = nullptr;
  ASSERT_EQ(GetTaskWork(work->mesh, &mesh), S_OK);
  EXPECT_EQ(mesh->info.meshOptions, kModelTestMeshOptions);
  ASSERT_TRUE(FramesUntil([&] { return mesh->playing; }));
  EXPECT_EQ(mesh->animationSet, 1u);
  ASSERT_NE(mesh->selected, nullptr);
  EXPECT_EQ(mesh->selected->set, 1u);
  EXPECT_EQ(task->GetProcedure(), &TaskNullMove);
  // Its own draw is an empty scene.
  recorder->ClearCalls();
  ASSERT_TRUE(Frame());
  EXPECT_FALSE(recorder->CallsOf(D3D9CallKind::BeginScene).empty());
  EndTask(task);
  // EndTask alone is not expected to clear the pointer; a frame runs first.
  ASSERT_TRUE(Frame());
  EXPECT_EQ(task, nullptr);
}

TEST_F(DevTestTasks, ModelTestWithoutItsModelNeverPlays) {
  CTaskInfo*& task = kptest::TaskSlot();
  ASSERT_EQ(CreateHobotanTestTask(&task, parent), S_OK);
  for (int i = 0; i < 20; ++i) Frame();
  CHobotanTestWork* work = nullptr;
  ASSERT_EQ(GetTaskWork(task, &work), S_OK);
  CSkinMeshTaskWork* mesh = nullptr;
  // The mesh task may be missing or may have no work to give, and both are accepted. Only a
  // reachable mesh is checked for not playing.
  if (work->mesh != nullptr && SUCCEEDED(GetTaskWork(work->mesh, &mesh))) {
    EXPECT_FALSE(mesh->playing);
  }
}

TEST(SpriteFactor, FadesInThenOutOverTheDuration) {
  CSpriteFactor sprite(256, 128);
  EXPECT_STREQ(sprite.GetName(), "SpriteFactor");
  EXPECT_EQ(sprite.Left(), 384);
  EXPECT_EQ(sprite.GetAlpha(), 255);
  // The ramp is elapsed * 255 / 2000, rounded down. At 11000 that is 1000 * 255 / 2000 = 127; at
  // 13000 the fade out is halfway and gives 255 - 127 = 128. The end of the fade in, 12000, still
  // counts as running, and only 14000 reports false.
  sprite.StartFade(10000, kTest3DFadeDuration);
  const struct {
    DWORD at;
    BYTE alpha;
    bool running;
  } cases[] = {{10000, 0, true},   {11000, 127, true}, {11999, 254, true}, {12000, 255, true},
               {13000, 128, true}, {13999, 1, true},   {14000, 0, false}};
  for (const auto& c : cases) {
    // The step comes first because it computes the alpha that the next line reads.
    EXPECT_EQ(sprite.StepFade(c.at), c.running) << c.at;
    EXPECT_EQ(sprite.GetAlpha(), c.alpha) << c.at;
  }
}

TEST_F(DevTestTasks, Test3DFadesOnItsFlagAndReturnsToWaiting) {
  MakeContainer("pic.4ag", {scenetest::Flat(64, 64, 0xFF8080FFu)});
  CTaskInfo*& task = kptest::TaskSlot();
  ASSERT_EQ(CreateTest3DTask(&task, parent, nullptr, "pic.4ag", 0), E_INVALIDARG);  // no archive
  // The container was made as a loose file, while the task reads from an archive, so its bytes are
  // read back and packed under the same name.
  std::string container;
  ASSERT_TRUE(kptool::ReadWholeFile((folder.path() / "pic.4ag").string(), &container));
  WriteArchive("pics.vpak", {{"pic.4ag", container}});
  ASSERT_EQ(CreateTest3DTask(&task, parent, "pics.vpak", "pic.4ag", 0), S_OK);
  TWork_CTest3D* work = nullptr;
  ASSERT_EQ(GetTaskWork(task, &work), S_OK);
  EXPECT_STREQ(work->GetName(), "Test3D.Yj");
  // The entry can be null before the load begins, so that test must stay first. The fade is
  // requested only once the picture has its video texture.
  ASSERT_TRUE(FramesUntil([&] {
    STextureLoadEntry* entry = work->textures.GetTextureEntry(0);
    return entry != nullptr && entry->loaded && entry->pair.video != nullptr;
  }));
  work->flags |= kTest3DFadeFlag;
  // A frame of zero length lets the task take the flag and start the fade with no time elapsed,
  // which is why the alpha is exactly 0.
  ASSERT_TRUE(Frame(0));
  EXPECT_EQ(work->flags & kTest3DFadeFlag, 0u);
  EXPECT_EQ(work->sprite.GetAlpha(), 0);
  // The fade runs on the clamped clock (at most 100 ms a frame).
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(Frame(100));
  EXPECT_EQ(work->sprite.GetAlpha(), 127);
  recorder->ClearCalls();
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(Frame(100));
  EXPECT_EQ(work->sprite.GetAlpha(), 255);
  EXPECT_FALSE(recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).empty());
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(Frame(100));
  EXPECT_EQ(work->sprite.GetAlpha(), 0);
  // Back to waiting for the flag.
  ASSERT_TRUE(Frame(16));
  // The flag is cleared only when the waiting step takes it, so seeing it cleared a second time
  // proves that the task went back to waiting.
  work->flags |= kTest3DFadeFlag;
  ASSERT_TRUE(Frame(16));
  EXPECT_EQ(work->flags & kTest3DFadeFlag, 0u);
}

}  // namespace
