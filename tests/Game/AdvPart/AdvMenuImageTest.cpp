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
  // The picture's own texture lacks memory.
  pictest::ExpectLackOfMemoryNamesNone([&] { return AdvPart::LoadAdvMenuImage(&video, &system); });
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(system.GsGetWidth(), 128u);
}

}  // namespace
