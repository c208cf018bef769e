// A scene of scene objects drawn by the task controller into the virtual
// screen on the OpenGL device: a background, two character pictures anchored
// at their bottom centre (one at half size turned by 30 degrees, one half
// transparent and added), a clipped picture and an environment picture;
// compared with tests/Common/data/golden_scene_objects.png, then drawn again
// from a fresh manager that restored the saved scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Common/AdvObject/Manager.h"
#include "Common/AdvObject/Object.h"
#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "Common/DirectGraphics/VFS.h"
#include "Lib/app/Crc16.h"
#include "SceneTestSupport.h"

namespace {

using namespace scenetest;
using AdvObject::CObject;

constexpr char kGolden[] = "tests/Common/data/golden_scene_objects.png";

DWORD Clamp255(double v) { return DWORD(std::clamp(v, 0.0, 255.0) + 0.5); }

// A sky over a checkered floor.
DWORD Background(UINT x, UINT y) {
  if (y < 360) return 0xFF000000u | (40 + y / 4) << 16 | (90 + y / 3) << 8 | (200 - y / 8);
  return ((x / 64) + (y / 32)) % 2 == 0 ? 0xFF6A5A40u : 0xFF52442Eu;
}

// A soft-edged figure on transparent pixels, 320 x 480.
PixelFunction Figure(DWORD rgb) {
  return [rgb](UINT x, UINT y) -> DWORD {
    const double head = std::hypot((double(x) - 160) / 60, (double(y) - 90) / 70);
    const double body = std::hypot((double(x) - 160) / 130, (double(y) - 330) / 190);
    const double a = std::clamp((1.0 - std::min(head, body)) * 10.0, 0.0, 1.0);
    const DWORD shade = std::min<DWORD>(y / 4, 100);
    const DWORD colour = (rgb - (shade << 16 | shade << 8 | shade / 2)) & 0xFFFFFFu;
    return Clamp255(a * 255.0) << 24 | colour;
  };
}

// Stripes, for the clipped picture.
DWORD Stripes(UINT x, UINT y) { return ((x + y) / 16) % 2 == 0 ? 0xFFF0D020u : 0xFF20A040u; }

// A translucent band with a bright rim, for the environment layer.
DWORD Band(UINT x, UINT y) {
  if (y < 4 || y >= 60 || x < 4 || x >= 252) return 0xFFFFFFFFu;
  return 0x80000000u | Clamp255(x) << 16 | 0x40 << 8 | Clamp255(255.0 - x);
}

class SceneGoldenImageTest : public OpenGLScene {
 protected:
  void SetUp() override {
    OpenGLScene::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(MakeContainer("bg0000.4ag", {SPicture{1024, 576, &Background}}));
    ASSERT_NO_FATAL_FAILURE(MakeContainer(
        "bu0000.4ag", {SPicture{320, 480, Figure(0xF0C8B0u)}, SPicture{320, 480, Figure(0xB0C8F0u)},
                       SPicture{300, 200, &Stripes}, SPicture{256, 64, &Band}}));
    ASSERT_EQ(g_VFS.Create(device, 1024, 576), S_OK);
  }
  void TearDown() override {
    g_VFS.ReleaseTarget();
    OpenGLScene::TearDown();
  }

  CObject* Picture(DWORD id, DWORD flags, INT32 imageId, INT32 x, INT32 y) {
    CObject* object = manager.CreateObject(id, 0, flags, "picture");
    EXPECT_NE(object, nullptr);
    object->SetImage(imageId, false);
    object->SetValuePair(x, y);
    return object;
  }
};

TEST_F(SceneGoldenImageTest, SceneMatchesTheStoredPictureBeforeAndAfterARestore) {
  g_Graphics.SetClearColor(0x000000);
  Picture(1, 0x00, 10000000, 0, 0);
  CObject* left = Picture(11, 0x10, 20000000, 300, 560);
  left->SetModeBits(0x1 | 0x8);
  left->SetScale(50, 50);
  left->SetRotation(300);
  CObject* right = Picture(12, 0x10, 20000001, 720, 576);
  right->SetModeBits(0x1 | 0x8);
  right->SetOpacity(128);
  right->SetBlendMode(1);
  Picture(13, 0x10, 20000002, 60, 40);
  Picture(121, 0x30, 20000003, 384, 480);
  ASSERT_TRUE(Frame());
  ASSERT_TRUE(Frame());
  for (CObject* object : manager.GetObjects()) WaitForLoad(object);
  ASSERT_TRUE(Frame());  // applied: every picture holds its cells

  // The clip comes from saved data: set it there and restore the scene.
  std::vector<BYTE> bytes;
  ASSERT_EQ(manager.SaveState(&bytes), S_OK);
  const size_t record = 20 + 3 * 137;  // the fourth object's record
  ASSERT_EQ(bytes[record + 4], 13);
  bytes[record + 9] |= 0x08;  // mode 0x800
  const BYTE clip[16] = {80, 0, 0, 0, 50, 0, 0, 0, 0x2C, 1, 0, 0, 200, 0, 0, 0};
  std::copy(std::begin(clip), std::end(clip), bytes.begin() + record + 48);
  WORD crc = 0;
  Crc16Update(bytes.data() + record, 135, &crc);
  bytes[record + 135] = static_cast<BYTE>(crc >> 8);
  bytes[record + 136] = static_cast<BYTE>(crc);
  ASSERT_EQ(manager.RestoreState(&bytes), S_OK);
  ASSERT_EQ(manager.RestoreAllObjects(), S_OK);
  const std::vector<DWORD> first = DrawFrameIntoVirtualScreen();
  ASSERT_FALSE(HasFailure());
  golden::ExpectStoredPicture(first, 1024, 576, kGolden);
  if (IsSkipped()) return;

  ASSERT_EQ(manager.SaveState(&bytes), S_OK);
  manager.DeleteAllObjects();
  ASSERT_EQ(StartManager(&second, &secondBuffer), S_OK);
  ASSERT_EQ(second.RestoreState(&bytes), S_OK);
  ASSERT_EQ(second.RestoreAllObjects(), S_OK);
  EXPECT_EQ(second.GetObjectCount(), 5u);
  golden::ExpectStoredPicture(DrawFrameIntoVirtualScreen(), 1024, 576, kGolden);
}

}  // namespace
