// A page of text drawn from shared glyph atlases into the virtual screen on
// the OpenGL device: three lines with ruby over a run that wraps, an indent,
// a colour run, a shadowed style and a short vertical column, compared pixel
// by pixel with the stored picture tests/Common/data/golden_text_page.png.
//
// To rebuild the stored picture after an intended change, run this test with
// KP_UPDATE_GOLDEN=1, look at the new picture, and commit it.
#include <gtest/gtest.h>

#include <vector>

#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/TextControl/TextFieldTestSupport.h"

namespace {

using kptest::Desc;
using kptest::FieldFont;
using kptest::kFieldFace;
using kptest::PlainStyle;

class GoldenTextPageTest : public sprite_test::OpenGLTest {
 protected:
  static void SetUpTestSuite() { FieldFont::Add(); }
  static void TearDownTestSuite() { FieldFont::Remove(); }
  void TearDown() override {
    column.Release();
    page.Release();
    glyphs.Release();
    g_VFS.ReleaseTarget();
    OpenGLTest::TearDown();
  }

  void DrawPage() {
    const UINT edges[] = {256};
    ASSERT_EQ(glyphs.Create(&g_Graphics, 1, edges), S_OK);
    ASSERT_EQ(page.Create(&g_Graphics, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(column.Create(&g_Graphics, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(glyphs.AttachField(&page), S_OK);
    ASSERT_EQ(glyphs.AttachField(&column), S_OK);

    // Rows: "BAAAAA" wraps after four characters under the indent at
    // column 1; ruby over the wrapping run; a red run; a shadowed line.
    page.SetSize(48, 200);
    page.SetLineSpacing(8);
    page.SetPosition(100, 80);
    const STextPosition indent{0, 1};
    ASSERT_EQ(page.AddIndent(&indent), S_OK);
    STextCharStyle shadowed = PlainStyle(0xFFFFFF, TEXT_EFFECT_SHADOW);
    shadowed.shadowX = shadowed.shadowY = 2;
    shadowed.shadowColour = 0x804020;
    shadowed.shadowAlpha = 200;
    const STextFieldDesc first = Desc("BAAAAA\n", TEXT_ALIGN_DEFAULT, PlainStyle(0xE0F0FF));
    ASSERT_EQ(page.AppendText(&first), S_OK);
    const STextFieldDesc second = Desc(
        "\x88\x9F"
        "AB",
        TEXT_ALIGN_DEFAULT, shadowed);
    ASSERT_EQ(page.AppendText(&second), S_OK);
    const STextRubyDesc ruby{0, 3, 2, 1, "BB", kFieldFace, 16, FW_NORMAL, PlainStyle(0x40FFFF)};
    ASSERT_EQ(page.AddRuby(&ruby), S_OK);
    STextStyleRun red{};
    red.line = 0;
    red.column = 4;
    red.count = 2;
    red.style = PlainStyle(0x3030FF);
    red.mask = TEXT_RUN_COLOUR;
    ASSERT_EQ(page.ApplyStyleRun(&red), S_OK);

    // A short column in vertical faces.
    column.SetStyle(TEXT_FIELD_VERTICAL);
    column.SetSize(40, 120);
    column.SetPosition(400, 80);
    const STextFieldDesc vertical = Desc(
        "\x88\x9F\x88\x9F"
        "A",
        TEXT_ALIGN_DEFAULT, PlainStyle(0xB0FFB0, TEXT_EFFECT_ROTATE));
    ASSERT_EQ(column.SetText(&vertical), S_OK);

    ASSERT_EQ(g_VFS.Create(device, 1024, 576), S_OK);
    ASSERT_EQ(g_VFS.BeginRender(), S_OK);
    const D3DVIEWPORT9 viewport{0, 0, 1024, 576, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&viewport), S_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202830u, 1.0f, 0), S_OK);
    {
      SceneScope scene(&g_Graphics);
      ASSERT_EQ(scene.Begin(), S_OK);
      ASSERT_EQ(page.Draw(255), S_OK);
      ASSERT_EQ(column.Draw(255), S_OK);
    }
    ASSERT_EQ(g_VFS.EndRender(), S_OK);
  }

  CTextFieldCharTextureBuffer glyphs;
  CTextField page;
  CTextField column;
};

TEST_F(GoldenTextPageTest, PageMatchesTheStoredPicture) {
  ASSERT_NO_FATAL_FAILURE(DrawPage());
  ASSERT_EQ(page.GetLineCount(), 3u);
  ASSERT_EQ(column.GetLineCount(), 1u);
  IDirect3DSurface9* surface = nullptr;
  ASSERT_EQ(g_VFS.GetSurface(&surface), S_OK);
  const std::vector<DWORD> pixels = Pixels(surface);
  surface->Release();
  golden::ExpectStoredPicture(pixels, 1024, 576, "tests/Common/data/golden_text_page.png");
}

}  // namespace
