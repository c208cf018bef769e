// The wed object's work on the recording device: its defaults and the scene's
// fog, animation keys and their clamps, the save chunk, device loss.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Common/TaskSystem/TaskInfo.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Game/AdvPart/AdvPartWedObject.h"
#include "Game/ovantaUtility/SceneStateCache.h"
#include "Game/ovantaUtility/SceneTestSupport.h"
#include "Lib/app/DataFileFailure.h"
#include "support/TempDir.h"

namespace {

// The fog and bloom figures here are the ones the defaults test expects back: colour 0xFF102030,
// range from 200, bloom power 200. The projection differs on purpose from the work's own defaults,
// so fov 40, near 1 and far 3000 would show if they reached the camera.
const char kScene[] = R"(info
  proj fov 40 near 1 far 3000 fog 1 fogcolour 0xFF102030 fogrange 200 800 bloom 1 3 200 7
end
material op
mesh box
  subset op
    box 0 0 0 100 100 100 0xFFFF0000
  end
end
object box prio 0 flags 0xAF
end
)";

class WedObjectTest : public pictest::PictureTest {
 protected:
  // A failed ASSERT in the base SetUp only returns from that function, so the check stops this one
  // as well. The scene has to be on disk before a test calls Start.
  void SetUp() override {
    PictureTest::SetUp();
    if (HasFatalFailure()) return;
    StartWorker();
    kptest::BuildWed(m_dir, "o3d/gate", kScene);
  }
  // The work goes before the shared cache is released, and both before the base fixture takes down
  // what it set up. The cache is shared between works, so a block left in it would carry over into
  // the next test.
  void TearDown() override {
    work.reset();
    SharedSceneStateCache().Release();
    PictureTest::TearDown();
  }
  // Null params make the work begin from its defaults. Any earlier work is replaced, and the
  // HRESULT is passed back so that tests can expect failures too.
  HRESULT Start(const SWedObjectParams* params = nullptr) {
    work = std::make_unique<CTWork_AdvWedObject>();
    SWedObjectCreateInfo info{"gate", 0, 0x2000000, {0, 0}, params};
    return work->Start(&task, &info);
  }
  void Animation(const std::string& name, const std::string& text) {
    m_dir.write("o3d/anim/" + name + ".def", text);
  }

  // Declared before the work, so it is destroyed after it.
  CTaskInfo task;
  std::unique_ptr<CTWork_AdvWedObject> work;
};

TEST_F(WedObjectTest, WithoutARecordTheCameraStartsAtItsDefaultsAndFogComesFromTheScene) {
  ASSERT_EQ(Start(), S_OK);
  EXPECT_EQ(work->GetState(), DWORD{CTWork_AdvWedObject::STATE_LOADING});
  const SWedObjectParams& p = work->Params();
  EXPECT_FLOAT_EQ(p.eye[2], 1000.0f);
  EXPECT_FLOAT_EQ(p.fov, 45.0f);
  EXPECT_EQ(p.fogColour, 0xFF102030u);
  EXPECT_FLOAT_EQ(p.fogStart, 200.0f);
  EXPECT_EQ(p.bloomPower, 200);
  const CRenderCamera& camera = work->Scene().Camera();
  // The params keep the angle in degrees and the camera in radians: 45 becomes about 0.785.
  EXPECT_NEAR(camera.fov, 45.0f * 3.141592f / 180.0f, 1e-6f);
  EXPECT_FLOAT_EQ(camera.aspect, 1.3333334f);
  EXPECT_FLOAT_EQ(camera.nearZ, 50.0f);
  EXPECT_FLOAT_EQ(camera.farZ, 40000.0f);
  // No textures: ready after one step.
  ASSERT_EQ(work->Step(16), S_OK);
  EXPECT_TRUE(work->IsLoaded());
  EXPECT_EQ(work->GetState(), DWORD{CTWork_AdvWedObject::STATE_READY});
  EXPECT_EQ(work->SetState(5), E_INVALIDARG);
}

TEST_F(WedObjectTest, AMissingSceneFails) {
  work = std::make_unique<CTWork_AdvWedObject>();
  SWedObjectCreateInfo info{"absent", 0, 0, {0, 0}, nullptr};
  EXPECT_TRUE(FAILED(work->Start(&task, &info)));
}

// A scene whose bytes are damaged is named (here the loose file read in the
// member's place); one whose buffers the device has no memory for fails with
// the device's code and names no file.
TEST_F(WedObjectTest, OnlyASceneThatCannotBeReadIsNamed) {
  D3D9Recorder* recorder = KpD3D9GetRecorder(g_Graphics.GetDevice());
  ASSERT_NE(recorder, nullptr);
  for (bool damaged : {true, false}) {
    SCOPED_TRACE(damaged ? "bytes flipped" : "no video memory");
    // Built again on each pass, because the damaged pass overwrites the file in place.
    kptest::BuildWed(m_dir, "o3d/gate", kScene);
    if (damaged) {
      std::string bytes = m_dir.read("o3d/gate.wed");
      // Inverts the second quarter of the file and leaves its start intact; in a file of 400 bytes
      // these would be bytes 100 to 199.
      for (size_t i = bytes.size() / 4; i < bytes.size() / 2; ++i)
        bytes[i] = static_cast<char>(~bytes[i]);
      m_dir.write("o3d/gate.wed", bytes);
    } else {
      recorder->FailCreations(D3DERR_OUTOFVIDEOMEMORY, 1000);
    }
    // Drops any failure noted earlier, so that the one taken after Start can only come from Start.
    LetDataFileFailurePass();
    const HRESULT hr = Start();
    // Creations work again from here, before the clean-up and the next pass.
    recorder->FailCreations(S_OK, 0);
    const SDataFileFailure noted = TakeAnyDataFileFailure();
    if (damaged) {
      EXPECT_TRUE(FAILED(hr));
      EXPECT_NE(noted.path.find("gate.wed"), std::string::npos) << noted.path;
    } else {
      EXPECT_EQ(hr, D3DERR_OUTOFVIDEOMEMORY);
      EXPECT_TRUE(noted.path.empty()) << noted.path;
    }
    // Nothing from this pass may stay in the cache, or the next one would not start from the same
    // state.
    work.reset();
    SharedSceneStateCache().Release();
  }
}

TEST_F(WedObjectTest, AnimationKeysAreClampedAndEndAtTheirFinalValues) {
  ASSERT_EQ(Start(), S_OK);
  EXPECT_EQ(work->Play(), E_ABORT);  // nothing loaded
  // CamFov is given in hundredths of a degree, so the keys are 45 and 200 degrees. The second
  // key's fov, near and far all lie outside the allowed ranges.
  Animation(
      "wide",
      "KeyFrame 0 { CamFov 4500 linear; CamRange 10 100 linear; }\n"
      "KeyFrame 1000 { CamFov 20000 linear; CamRange -5 70000 linear; FadeColor 1 2 3 128 none; }\n");
  ASSERT_EQ(work->LoadAnimation("wide", false), S_OK);
  EXPECT_EQ(work->GetAnimationKind(), 0);  // only the text form exists
  ASSERT_EQ(work->Play(), S_OK);
  EXPECT_TRUE(work->IsPlaying());
  ASSERT_EQ(work->Step(500), S_OK);
  // Halfway between 45 and 200 is 122.5. The clamp therefore works on the interpolated value and
  // not on the key; a key cut to 180 first would give 112.5 here.
  EXPECT_NEAR(work->Params().fov, 122.5f, 0.5f);
  // 500 + 600 passes the last key at 1000, which ends the animation and leaves the final values,
  // clamped.
  ASSERT_EQ(work->Step(600), S_OK);
  EXPECT_FALSE(work->IsPlaying());
  EXPECT_FLOAT_EQ(work->Params().fov, 180.0f);
  EXPECT_FLOAT_EQ(work->Params().nearZ, 0.0f);
  EXPECT_FLOAT_EQ(work->Params().farZ, 60000.0f);
  // Red is the lowest byte, so 1 2 3 becomes 0x030201; the fourth number goes to the separate
  // alpha.
  EXPECT_EQ(work->Params().fadeColour, 0x030201u);
  EXPECT_EQ(work->Params().fadeAlpha, 128);
  EXPECT_FLOAT_EQ(work->Scene().Camera().farZ, 60000.0f);
  EXPECT_TRUE(FAILED(work->LoadAnimation("absent", false)));
}

TEST_F(WedObjectTest, TheSaveChunkRoundTripsAndRefusesAFlippedByte) {
  SWedObjectParams params{};
  params.backgroundColour = 0x11223344;
  params.eye[1] = -5.5f;
  params.fov = 33.0f;
  params.bloomBlur = 6;
  params.fadeColour = 0x00ABCDEF;
  params.fadeAlpha = 0x80;
  params.spare[0] = 9;  // not saved
  const std::string path = Path("w.bin");
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_EQ(WriteWedObjectParams(file, &params), S_OK);
  EXPECT_EQ(GetFileSize(file, nullptr), kWedObjectChunkSize);
  CloseHandle(file);
  std::string bytes = m_dir.read("w.bin");
  EXPECT_EQ(bytes.substr(0, 4), "AdWO");
  file = OpenRead(path);
  SWedObjectParams read{};
  ASSERT_EQ(ReadWedObjectParams(file, &read), S_OK);
  CloseHandle(file);
  // The spare field reads back as zero, so the expected copy is zeroed before the whole structs
  // are compared.
  params.spare[0] = 0;
  EXPECT_EQ(std::memcmp(&read, &params, sizeof params), 0);
  // Offset 0 lies in the tag, the other two further into the chunk. Each round flips one bit in a
  // fresh copy of the good bytes.
  for (size_t i : {size_t{0}, size_t{40}, size_t{74}}) {
    std::string flipped = bytes;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x10);
    m_dir.write("f.bin", flipped);
    file = OpenRead(Path("f.bin"));
    EXPECT_EQ(ReadWedObjectParams(file, &read), static_cast<HRESULT>(0x8007049C)) << i;
    CloseHandle(file);
  }
  EXPECT_EQ(WriteWedObjectParams(file, nullptr), E_INVALIDARG);
}

TEST_F(WedObjectTest, DeviceLossReleasesAndRestoresTheSharedBlock) {
  ASSERT_EQ(Start(), S_OK);
  ASSERT_EQ(work->Step(16), S_OK);
  // The device handlers are given only the task and reach the work through it, so it is attached
  // by hand.
  task.SetWork(work.get());
  EXPECT_TRUE(SharedSceneStateCache().HasBlock());
  EXPECT_TRUE(CTaskInfo::CallLostDeviceHandler(&task));
  EXPECT_FALSE(SharedSceneStateCache().HasBlock());
  EXPECT_TRUE(CTaskInfo::CallResetDeviceHandler(&task));
  EXPECT_TRUE(SharedSceneStateCache().HasBlock());
  // The fixture owns the work and frees it in TearDown, so the task must not keep the pointer.
  task.SetWork(nullptr);
}

}  // namespace
