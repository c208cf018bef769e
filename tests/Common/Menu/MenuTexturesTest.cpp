// The menu picture: "MenuBase.png" of "wnd.arc" loaded into the system
// texture of edge 256 that is the menu texture's source.
#include <gtest/gtest.h>

#include "Common/DirectGraphics/Texture.h"
#include "Common/Menu/MenuTextures.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Lib/app/DataFileFailure.h"
#include "support/CutMember.h"
#include "support/DamagedMember.h"

namespace {

class MenuTexturesTest : public pictest::PictureTest {
 protected:
  void TearDown() override {
    ReleaseMenuTextures();
    pictest::PictureTest::TearDown();
  }
};

TEST_F(MenuTexturesTest, MenuBaseLoadsIntoThe256Texture) {
  Write("wnd/MenuBase.png", pictest::MakePng(40, 30));
  ASSERT_EQ(LoadMenuTextures(), S_OK);
  ASSERT_NE(GetMenuTexture(), nullptr);
  EXPECT_EQ(GetMenuTexture()->GsGetWidth(), kMenuTextureEdge);
  EXPECT_EQ(GetMenuBaseTexture()->GsGetWidth(), kMenuTextureEdge);
  EXPECT_EQ(GetMenuTexture()->GetSource(), GetMenuBaseTexture());
  // Loading again starts over.
  ASSERT_EQ(LoadMenuTextures(), S_OK);
  EXPECT_EQ(GetMenuTexture()->GetSource(), GetMenuBaseTexture());
  ReleaseMenuTextures();
  ReleaseMenuTextures();
  EXPECT_EQ(GetMenuTexture(), nullptr);
  EXPECT_EQ(GetMenuBaseTexture()->GsGetWidth(), 0u);
}

TEST_F(MenuTexturesTest, AMissingPictureFails) {
  EXPECT_TRUE(FAILED(LoadMenuTextures()));
  ReleaseMenuTextures();
  EXPECT_EQ(GetMenuTexture(), nullptr);
}

// A picture whose bytes the decoder refuses, or that ends early, names the
// archive and member it came from; a texture that cannot be made for lack of
// memory names none.
TEST_F(MenuTexturesTest, OnlyAPictureThatCannotBeReadIsNamed) {
  const std::string png = pictest::MakePng(120, 90);
  const std::string archive = Path("wnd.arc");
  for (bool halved : {false, true}) {
    SCOPED_TRACE(halved ? "size halved" : "bytes flipped");
    ASSERT_TRUE(kptest::WriteArchive(archive, {{"MenuBase.png", png}}));
    const std::filesystem::path host = m_dir.path() / "wnd.arc";
    ASSERT_TRUE(halved ? kptest::HalveMemberSize(host, "MenuBase.png")
                       : kptest::FlipMemberBytes(host, "MenuBase.png", std::string::npos, 16));
    LetDataFileFailurePass();
    const HRESULT hr = LoadMenuTextures();
    ASSERT_TRUE(FAILED(hr));
    const SDataFileFailure noted = TakeDataFileFailure(hr);
    EXPECT_EQ(noted.path, archive);
    EXPECT_EQ(noted.member, "MenuBase.png");
  }

  ASSERT_TRUE(kptest::WriteArchive(archive, {{"MenuBase.png", png}}));
  pictest::ExpectLackOfMemoryNamesNone(LoadMenuTextures);
}

}  // namespace
