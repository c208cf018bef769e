// The font table at start-up: a font left out warns, naming the file behind
// it, and start-up goes on with nothing left noted for a later report; any
// other failure ends start-up through the exit-error record.
#include <gtest/gtest.h>

#include <string>

#include "Common/ErrorReport/ErrorReport.h"
#include "Common/TextControl/FontTable.h"
#include "Common/TextControl/TextTestSupport.h"
#include "Common/TextControl/UserDefinedChars.h"
#include "Common/main/Boot.h"
#include "Lib/app/DataFileFailure.h"
#include "support/TempDir.h"
#include "window/MessageBox.h"

namespace {

constexpr HRESULT kFontLeftOut = MAKE_HRESULT_VALUE(0x80040202);

class BootFontTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseFontTable();
    ReleaseUserDefinedChars();
    TakeAnyDataFileFailure();
    kp::platform::ClearMessageBoxAnswers();
    kp::platform::TakeRecordedMessageBoxes();
    // Both private fonts; definitions lists only the second, so the first
    // has no digest to be checked against and is left out.
    for (const auto& [name, code] : {std::pair{"eudc1.bin", 0x41u}, {"eudc2.bin", 0x889Fu}})
      ASSERT_FALSE(
          kptest::WriteGridFont(
              dir_, name, kptest::GridText(8, 1, {{code, std::vector<std::string>(8, "XX......")}}))
              .empty());
    const auto spec = dir_.write("eudd.spec", "double 0 eudc2.bin\n");
    ASSERT_EQ(kptest::RunTool("eudc def " + kptest::QuotePath(spec) + " " +
                              kptest::QuotePath(dir_.path() / "eudd.def")),
              0);
    ASSERT_EQ(InitUserDefinedChars(dir_.enginePath().c_str()), S_OK);
  }
  void TearDown() override {
    ReleaseFontTable();
    ReleaseUserDefinedChars();
    TakeAnyDataFileFailure();
    kp::platform::TakeRecordedMessageBoxes();
  }
  kptest::TempDir dir_;
};

TEST_F(BootFontTable, AFontLeftOutWarnsNamingItsFileAndLeavesNothingForALaterReport) {
  EXPECT_EQ(BuildFontTable(dir_.enginePath().c_str()), S_OK);
  const auto boxes = kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.rfind("フォントテーブルの構築に失敗しました。", 0), 0u);
  EXPECT_NE(boxes[0].text.find("eudd.def"), std::string::npos) << boxes[0].text;
  EXPECT_EQ(boxes[0].type & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));
  // Told once: a later failure of the same code is not taken for this one.
  EXPECT_EQ(DataFileFailurePath(kFontLeftOut), "");
  EXPECT_EQ(TakeAnyDataFileFailure().path, "");
  EXPECT_NE(g_FontTable.Find(FACE_PRIVATE_DOUBLE_BYTE), nullptr);
}

TEST_F(BootFontTable, AnotherFailureIsReportedAndReturned) {
  dir_.write("eudc2.bin", dir_.read("eudc2.bin") + "x");
  const HRESULT hr = BuildFontTable(dir_.enginePath().c_str());
  EXPECT_TRUE(FAILED(hr));
  EXPECT_NE(hr, kFontLeftOut);
  EXPECT_TRUE(HasExitError());
  kp::platform::UseScriptedMessageBoxes(IDOK);
  ShowExitErrorBox(nullptr);
  EXPECT_FALSE(HasExitError());
}

}  // namespace
