// The menu picture: "MenuBase.png" of "wnd.arc" loaded into the system
// texture of edge 256 that is the menu texture's source.
#include <gtest/gtest.h>

#include "Common/DirectGraphics/Texture.h"
#include "Common/Menu/MenuTextures.h"
#include "Common/Utilitys/PictureTestSupport.h"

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

}  // namespace
