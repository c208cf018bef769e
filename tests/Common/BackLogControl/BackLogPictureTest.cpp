// The back-log picture "Log.4ag" of "wnd.arc": which failure of its load
// names the member.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/BackLogControl/BackLogLayout.h"
#include "Common/BackLogControl/BackLogLayoutText.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Game/CdReader/Cd3Writer.h"
#include "Lib/app/DataFileFailure.h"
#include "support/CutMember.h"
#include "support/DamagedMember.h"

namespace {

class BackLogPictureTest : public pictest::PictureTest {
 protected:
  void TearDown() override {
    ReleaseBackLogResources();
    pictest::PictureTest::TearDown();
  }
  // "wnd.arc" with the layout table and the picture, whose member is then
  // damaged as asked.
  void WriteArchive(bool flipped, bool halved) {
    kp::cd3::Table table;
    std::string error;
    ASSERT_TRUE(kp::cd3::CompileText(kptest::BackLogLayoutText(kptest::DefaultBackLogLayout()),
                                     &table, &error))
        << error;
    std::vector<BYTE> layout;
    ASSERT_TRUE(kp::cd3::WriteTable(table, &layout, &error)) << error;
    const std::vector<BYTE> picture = pictest::Build4ag("Log.4ag", {pictest::Picture(256, 256)});
    ASSERT_TRUE(kptest::WriteArchive(Path("wnd.arc"),
                                     {{"BackLog.rcinfo.cd3", {layout.begin(), layout.end()}},
                                      {"Log.4ag", {picture.begin(), picture.end()}}}));
    const std::filesystem::path host = m_dir.path() / "wnd.arc";
    if (flipped) {
      ASSERT_TRUE(kptest::FlipMemberBytes(host, "Log.4ag", std::string::npos, 16));
    }
    if (halved) {
      ASSERT_TRUE(kptest::HalveMemberSize(host, "Log.4ag"));
    }
  }
};

// A picture whose bytes the reader refuses, or that ends early, names the
// archive and member; one whose texture cannot be made for lack of memory
// names none.
TEST_F(BackLogPictureTest, OnlyAPictureThatCannotBeReadIsNamed) {
  for (bool halved : {false, true}) {
    SCOPED_TRACE(halved ? "size halved" : "bytes flipped");
    WriteArchive(!halved, halved);
    LetDataFileFailurePass();
    const HRESULT hr = LoadBackLogResources();
    ASSERT_TRUE(FAILED(hr));
    const SDataFileFailure noted = TakeDataFileFailure(hr);
    EXPECT_EQ(noted.path, Path("wnd.arc"));
    EXPECT_EQ(noted.member, "Log.4ag");
    EXPECT_EQ(GetBackLogPicture()->GsGetWidth(), 0u);
  }

  WriteArchive(false, false);
  pictest::ExpectLackOfMemoryNamesNone(LoadBackLogResources);
}

}  // namespace
