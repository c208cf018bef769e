// The adventure menu's picture: "MenuItemAdv.png" of "wnd.arc" into a texture
// made at its size, and what a failure to load it names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Game/AdvPart/AdvProcedures.h"
#include "Lib/app/DataFileFailure.h"
#include "support/CutMember.h"
#include "support/DamagedMember.h"

namespace {

class AdvMenuImageTest : public pictest::PictureTest {
 protected:
  void TearDown() override {
    if (video) g_Graphics.DeleteTexture(video);
    video = nullptr;
    system.Release();
    pictest::PictureTest::TearDown();
  }
  CVTexture* video = nullptr;
  CSTexture system;
};

// A picture whose bytes the decoder refuses, or that ends early, names the
// archive and member it came from; an intact one whose texture cannot be
// made for lack of memory names none.
TEST_F(AdvMenuImageTest, OnlyAPictureThatCannotBeReadIsNamed) {
  const std::string png = pictest::MakePng(120, 90);
  const std::string archive = Path("wnd.arc");
  const std::filesystem::path host = m_dir.path() / "wnd.arc";
  for (bool halved : {false, true}) {
    SCOPED_TRACE(halved ? "size halved" : "bytes flipped");
    ASSERT_TRUE(kptest::WriteArchive(archive, {{"MenuItemAdv.png", png}}));
    ASSERT_TRUE(halved ? kptest::HalveMemberSize(host, "MenuItemAdv.png")
                       : kptest::FlipMemberBytes(host, "MenuItemAdv.png", std::string::npos, 16));
    LetDataFileFailurePass();
    const HRESULT hr = AdvPart::LoadAdvMenuImage(&video, &system);
    ASSERT_TRUE(FAILED(hr));
    const SDataFileFailure noted = TakeDataFileFailure(hr);
    EXPECT_EQ(noted.path, archive);
    EXPECT_EQ(noted.member, "MenuItemAdv.png");
    EXPECT_EQ(video, nullptr);
  }

  ASSERT_TRUE(kptest::WriteArchive(archive, {{"MenuItemAdv.png", png}}));
  D3D9Recorder* recorder = KpD3D9GetRecorder(g_Graphics.GetDevice());
  ASSERT_NE(recorder, nullptr);
  recorder->FailCreations(D3DERR_OUTOFVIDEOMEMORY, 1);  // the picture's own texture
  LetDataFileFailurePass();
  EXPECT_EQ(AdvPart::LoadAdvMenuImage(&video, &system), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_TRUE(TakeAnyDataFileFailure().path.empty());
  ASSERT_EQ(AdvPart::LoadAdvMenuImage(&video, &system), S_OK);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(system.GsGetWidth(), 128u);
}

}  // namespace
