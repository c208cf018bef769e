// The interrupt background: refusals, and the captured picture drawn
// unscaled from the texture's top-left screen-sized area.
#include "Common/Tasks/InterruptBg.h"

#include <algorithm>
#include <cstring>

#include "Common/DirectGraphics/Texture.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/main/MainLoopTestSupport.h"

namespace {

// Runs the interrupt background task inside a recorded frame loop and checks what reaches the
// device. Each drawing test creates a square texture, hands it to a task under the controller's
// root, runs a frame and reads the recorded calls back. The task uses the fixture's texture
// without owning it, so teardown releases the tasks first, then the texture, then the base
// fixture.
class InterruptBg : public frametest::FrameFixture {
 protected:
  void TearDown() override {
    controller.ReleaseAll();
    texture.Release();
    frametest::FrameFixture::TearDown();
  }
  CVTexture texture;
  CTaskInfo* slot = nullptr;
};

TEST_F(InterruptBg, RefusesNullAndEmptyTextures) {
  EXPECT_EQ(CreateInterruptBgTask(&slot, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(CreateInterruptBgTask(&slot, nullptr, &texture), E_INVALIDARG);  // edge 0
  EXPECT_EQ(slot, nullptr);
}

TEST_F(InterruptBg, DrawsTheTopLeftScreenOfTheTextureAtTheOrigin) {
  ASSERT_EQ(texture.Create(&g_Graphics, 2048, 1, 0, false, "bg"), S_OK);
  ASSERT_EQ(CreateInterruptBgTask(&slot, controller.GetRoot(), &texture), S_OK);
  ASSERT_NE(slot, nullptr);
  EXPECT_TRUE(slot->IsActive());
  EXPECT_TRUE(slot->IsVisible());
  EXPECT_EQ(slot->GetPriority(), kInterruptBgMovePriority);
  EXPECT_EQ(slot->GetDrawPriority(), kInterruptBgDrawPriority);
  CTWork_InterruptBg* work = nullptr;
  ASSERT_EQ(GetTaskWork(slot, &work), S_OK);
  EXPECT_STREQ(work->GetName(), "CTWork_InterruptBg");
  // The work keeps the size of the screen, not of the texture: 1024 x 576 although the texture's
  // edge is 2048.
  EXPECT_EQ(work->width, 1024);
  EXPECT_EQ(work->height, 576);

  recorder->ClearCalls();
  ASSERT_TRUE(RunFrame());
  const auto draws = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP);
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_GE(draws[0].data.size(), 4 * sizeof(CTransformVertex));
  CTransformVertex quad[4];
  std::memcpy(quad, draws[0].data.data(), sizeof quad);
  float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f, maxU = 0, maxV = 0;
  for (const CTransformVertex& v : quad) {
    minX = std::min(minX, v.x), minY = std::min(minY, v.y);
    maxX = std::max(maxX, v.x), maxY = std::max(maxY, v.y);
    maxU = std::max(maxU, v.u), maxV = std::max(maxV, v.v);
  }
  // Half a pixel is taken off the corners so that texels land on pixels in Direct3D 9: 0 becomes
  // -0.5 and 1024 becomes 1023.5.
  EXPECT_FLOAT_EQ(minX, -0.5f);
  EXPECT_FLOAT_EQ(minY, -0.5f);
  EXPECT_FLOAT_EQ(maxX, 1023.5f);
  EXPECT_FLOAT_EQ(maxY, 575.5f);
  // Unscaled drawing means one texel per pixel, so the texture coordinates stop at 0.5 and 0.28125
  // instead of 1.
  EXPECT_FLOAT_EQ(maxU, 1024.0f / 2048.0f);
  EXPECT_FLOAT_EQ(maxV, 576.0f / 2048.0f);

  EndTask(slot);
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(slot, nullptr);
}

}  // namespace

namespace {

TEST_F(InterruptBg, AFailedSpriteEndsTheSceneBeforeItIsReported) {
  ASSERT_EQ(texture.Create(&g_Graphics, 1024, 1, 0, false, "bg"), S_OK);
  ASSERT_EQ(CreateInterruptBgTask(&slot, controller.GetRoot(), &texture), S_OK);
  texture.Release();  // the device texture is gone: the sprite fails
  recorder->ClearCalls();
  // The result is not asserted, because the failing sprite is expected to leave an exit error
  // behind.
  RunFrame();
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::BeginScene).size(),
            recorder->CallsOf(D3D9CallKind::EndScene).size());
  EXPECT_TRUE(recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).empty());
  EXPECT_TRUE(HasExitError());  // reported
}

}  // namespace
