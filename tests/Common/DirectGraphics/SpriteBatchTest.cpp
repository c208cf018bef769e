// Sprite batches on the recording device: sizes 0, 1, 1000 and 1001, the
// placement of a quad, modes, auto-clear and a temporarily released texture.
#include <gtest/gtest.h>

#include "Common/DirectGraphics/BlendFunc.h"
#include "Common/DirectGraphics/SpriteBatch.h"
#include "Common/DirectGraphics/SpriteTestSupport.h"

namespace {

using sprite_test::CountLines;
using sprite_test::DescribeAll;
using sprite_test::DrawnVertices;
using sprite_test::Lines;

// Tests a batch that collects quads of six vertices and sends them to the device in a single draw.
// Create sets the capacity and must come first, a texture must be set before quads are added, and
// the blend mode in force at that moment decides how a quad's colour is made. With auto-clear on,
// a successful draw forgets both quads and texture, while a draw refused because the texture is
// temporarily released keeps them for another try. The fixture supplies a white 256-pixel texture
// and empties the call and log records, so the counts belong to the test alone.
class SpriteBatchTest : public sprite_test::RecordingTest {
 protected:
  void SetUp() override {
    RecordingTest::SetUp();
    texture = MakeSolidTexture(256, 0xFFFFFFFFu);
    recorder->ClearCalls();
    Lines().clear();
  }
  CVTexture* texture = nullptr;
};

TEST_F(SpriteBatchTest, CapacityIsOneToAThousand) {
  CGsSprite batch;
  EXPECT_EQ(batch.GetCapacity(), 0u);
  EXPECT_EQ(batch.Create(0), E_INVALIDARG);
  EXPECT_EQ(batch.Create(1001), E_INVALIDARG);
  EXPECT_EQ(CountLines("error"), 2u);
  // A refused Create leaves the batch without room, as if it had not been called.
  EXPECT_EQ(batch.GetCapacity(), 0u);
  ASSERT_EQ(batch.Create(1000), S_OK);
  EXPECT_EQ(batch.GetCapacity(), 1000u);
  EXPECT_TRUE(batch.IsAutoClear());
  EXPECT_EQ(batch.GetBlendMode(), 0u);
}

TEST_F(SpriteBatchTest, AThousandQuadsInOneDrawAndNoMore) {
  CGsSprite batch;
  ASSERT_EQ(batch.Create(1000), S_OK);
  ASSERT_EQ(batch.SetTexture(texture), S_OK);
  const RECT source{0, 0, 16, 16};
  // Lays the quads out 64 to a row, 16 pixels apart.
  for (INT i = 0; i < 1000; ++i)
    ASSERT_EQ(batch.AddSprite(i % 64 * 16, i / 64 * 16, &source, 255), S_OK) << i;

  // The 1001st quad: E_FAIL, silent from AddSpriteEx, logged by AddSprite.
  EXPECT_EQ(batch.AddSpriteEx(0, 0, &source, 0, 0, 1, 1, 0, 0xFFFFFF, 255), E_FAIL);
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(batch.AddSprite(0, 0, &source, 255), E_FAIL);
  // 0x80004005 is E_FAIL. The log was empty just before, so this line comes from AddSprite alone.
  EXPECT_EQ(CountLines("hr=0x80004005"), 1u);
  EXPECT_EQ(batch.GetCount(), 1000u);

  ASSERT_EQ(batch.Draw(&g_Graphics, nullptr), S_OK);
  const auto draws = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].a0, static_cast<DWORD>(D3DPT_TRIANGLELIST));
  // Two triangles for each of the 1000 quads, so 6000 vertices; a vertex has 28 bytes: four
  // position floats, the colour and two texture coordinates.
  EXPECT_EQ(draws[0].a1, 2000u);
  EXPECT_EQ(draws[0].data.size(), 6000u * 28u);
  const std::vector<CTransformVertex> v = DrawnVertices<CTransformVertex>(draws[0]);
  // The last quad starts at vertex 5994. 999 % 64 is 39 and 999 / 64 is 15, so its corner is at
  // 624 - 0.5 and 240 - 0.5.
  EXPECT_EQ(v[6 * 999].x, 999 % 64 * 16 - 0.5f);
  EXPECT_EQ(v[6 * 999].y, 999 / 64 * 16 - 0.5f);

  // Auto-clear: empty, texture forgotten, so the next add needs a texture.
  EXPECT_EQ(batch.GetCount(), 0u);
  EXPECT_EQ(batch.GetTexture(), nullptr);
  Lines().clear();
  EXPECT_EQ(batch.AddSprite(0, 0, &source, 255), KP_E_NO_WORK);
  EXPECT_GE(CountLines("error"), 1u);
}

TEST_F(SpriteBatchTest, OneQuadIsPlacedLikeASprite) {
  CGsSprite batch;
  ASSERT_EQ(batch.Create(2), S_OK);
  ASSERT_EQ(batch.SetBlendMode(kSpriteBlendAlphaKey), S_OK);
  ASSERT_EQ(batch.SetTexture(texture), S_OK);
  const RECT source{0, 0, 64, 32};
  ASSERT_EQ(batch.AddSprite(10, 20, &source, 300), S_OK);
  const CTransformVertex* v = batch.GetVertices();
  // Left is 10 - 0.5 = 9.5 and right is 64 further on. In the 256-pixel texture a width of 64
  // gives u = 0.25 and a height of 32 gives v = 0.125.
  const float xs[6] = {9.5f, 73.5f, 9.5f, 73.5f, 73.5f, 9.5f};
  const float ys[6] = {19.5f, 19.5f, 51.5f, 19.5f, 51.5f, 51.5f};
  const float us[6] = {0, 0.25f, 0, 0.25f, 0.25f, 0};
  const float vs[6] = {0, 0, 0.125f, 0, 0.125f, 0.125f};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(v[i].x, xs[i]) << i;
    EXPECT_EQ(v[i].y, ys[i]) << i;
    EXPECT_EQ(v[i].u, us[i]) << i;
    EXPECT_EQ(v[i].v, vs[i]) << i;
    EXPECT_EQ(v[i].color, 0xFFFFFFFFu);
  }
  // Zero scale adds nothing.
  EXPECT_EQ(batch.AddSpriteEx(0, 0, &source, 0, 0, 0.00001f, 1, 0, 0xFFFFFF, 255), S_FALSE);
  EXPECT_EQ(batch.GetCount(), 1u);

  const RECT clip{0, 0, 512, 288};
  ASSERT_EQ(batch.Draw(&g_Graphics, &clip), S_OK);
  // The render states always get alpha 255: the key passes only opaque texels.
  const std::vector<std::string> expected = {
      "VS null",   "FVF 0x144",      "RS 27=0",   "RS 19=5",   "RS 20=6",
      "RS 171=1",  "RS 15=1",        "RS 24=255", "RS 25=7",   "TSS 0 1=4",
      "TSS 0 2=2", "TSS 0 3=0",      "TSS 0 4=4", "TSS 0 5=2", "TSS 0 6=0",
      "RS 136=1",  "RS 137=0",       "RS 7=0",    "RS 14=0",   "RS 22=1",
      "RS 128=0",  "VP 0 0 512 288", "TEX 0 set", "DRAW 4 2",  "TEX 0 null"};
  EXPECT_EQ(DescribeAll(recorder->Calls()), expected);
}

TEST_F(SpriteBatchTest, EmptyBatchDrawsNothingAndForgetsTheTexture) {
  CGsSprite batch;
  ASSERT_EQ(batch.Create(4), S_OK);
  ASSERT_EQ(batch.SetTexture(texture), S_OK);
  // An empty batch gives S_FALSE here but S_OK from Draw below. Both calls drop the texture, so it
  // has to be set again in between.
  EXPECT_EQ(batch.DrawOnDevice(device, nullptr), S_FALSE);
  EXPECT_EQ(batch.GetTexture(), nullptr);
  ASSERT_EQ(batch.SetTexture(texture), S_OK);
  EXPECT_EQ(batch.Draw(&g_Graphics, nullptr), S_OK);
  EXPECT_EQ(batch.GetTexture(), nullptr);
  EXPECT_TRUE(recorder->Calls().empty());

  // Not created, or no texture: 0x80040203.
  CGsSprite unused;
  // The first batch was never created; the second has lost its texture to the empty draws above.
  EXPECT_EQ(unused.DrawOnDevice(device, nullptr), KP_E_NO_WORK);
  EXPECT_EQ(batch.DrawOnDevice(device, nullptr), KP_E_NO_WORK);
  EXPECT_EQ(batch.DrawOnDevice(nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(batch.Draw(nullptr, nullptr), E_INVALIDARG);
}

TEST_F(SpriteBatchTest, ModesWithoutFunctorAreRefused) {
  CGsSprite batch;
  ASSERT_EQ(batch.Create(2), S_OK);
  // Sets mode 2 first, as the value that the refused modes must leave in place.
  ASSERT_EQ(batch.SetBlendMode(kSpriteBlendSub), S_OK);
  for (DWORD mode : {4u, 5u, 7u, 8u, 9u}) {
    EXPECT_EQ(batch.SetBlendMode(mode), E_NOTIMPL) << mode;
    EXPECT_EQ(batch.GetBlendMode(), 2u);
  }
  EXPECT_EQ(batch.SetBlendMode(10), E_INVALIDARG);
  EXPECT_EQ(batch.GetBlendMode(), 2u);
  // Five modes without an implementation and one out of range, with one line for each.
  EXPECT_EQ(CountLines("error"), 6u);

  // Multiplicative quads take the faded colour of their functor.
  ASSERT_EQ(batch.SetBlendMode(kSpriteBlendMulti), S_OK);
  ASSERT_EQ(batch.SetTexture(texture), S_OK);
  ASSERT_EQ(batch.AddSpriteEx(0, 0, nullptr, 0, 0, 1, 1, 0, 0xFF0080, 0), S_OK);
  // At alpha 0 the multiplicative colour has faded fully to white, which leaves the background as
  // it is.
  EXPECT_EQ(batch.GetVertices()[0].color, 0xFFFFFFFFu);
  ASSERT_EQ(batch.AddSpriteEx(0, 0, nullptr, 0, 0, 1, 1, 0, 0xFF0080, 255), S_OK);
  // Vertex 6 opens the second quad. 0xFF0080 holds blue, green, red from the top byte down, so red
  // 0x80 and blue 0xFF change places in the ARGB vertex colour.
  EXPECT_EQ(batch.GetVertices()[6].color, 0xFF8000FFu);
}

TEST_F(SpriteBatchTest, TemporarilyReleasedTextureKeepsTheBatch) {
  CGsSprite batch;
  ASSERT_EQ(batch.Create(8), S_OK);
  ASSERT_EQ(batch.SetTexture(texture), S_OK);
  ASSERT_EQ(batch.AddSprite(0, 0, nullptr, 255), S_OK);
  ASSERT_EQ(texture->ReleaseNow(), S_OK);
  ASSERT_TRUE(texture->IsReleased());
  EXPECT_EQ(batch.DrawOnDevice(device, nullptr), KP_E_NOT_READY_THREAD);
  EXPECT_EQ(CountLines("一時開放中です。"), 1u);
  // Auto-clear does not apply, because nothing was drawn.
  EXPECT_EQ(batch.GetCount(), 1u);
  EXPECT_EQ(batch.GetTexture(), texture);
  EXPECT_TRUE(recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).empty());

  ASSERT_EQ(texture->RestoreReleased(), S_OK);
  ASSERT_EQ(batch.Draw(&g_Graphics, nullptr), S_OK);
  const auto draws = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP);
  ASSERT_EQ(draws.size(), 1u);
  // Compared with the texture's pointer as it is after the restore, since that is the one the draw
  // must bind.
  EXPECT_EQ(draws[0].texture0, texture->GetD3DTexture());
  EXPECT_EQ(batch.GetCount(), 0u);

  // Release frees the vertices but keeps the mode.
  ASSERT_EQ(batch.SetBlendMode(kSpriteBlendAdd), S_OK);
  batch.Release();
  EXPECT_EQ(batch.GetCapacity(), 0u);
  EXPECT_EQ(batch.GetVertices(), nullptr);
  // Mode 1 is kSpriteBlendAdd, set just before the release.
  EXPECT_EQ(batch.GetBlendMode(), 1u);
}

}  // namespace
