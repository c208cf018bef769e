// The choice window's start-up hook: the sample layout and the refusals.
#include "Common/WindowControl/ChoiceWindowLayout.h"

#include <cstring>
#include <filesystem>

#include "Common/Utilitys/PictureTestSupport.h"
#include "Common/WindowControl/WindowLayoutTestSupport.h"

namespace {

// Writes table bytes where LoadChoiceWindowLayout reads them, calls it and checks the global
// g_ChoiceWindowLayout that it fills. That global outlives a test, so each test that looks at its
// values loads a good table first. The last test loads nothing and only compares the sample bytes
// with the fuzz seed.
class ChoiceWindowLayoutTest : public pictest::PictureTest {
 protected:
  void WriteTable(const windowtest::Values& values) {
    Write("wnd/SelectionWnd.rcinfo.cd3", windowtest::TableBytes(values));
  }
};

TEST_F(ChoiceWindowLayoutTest, ReadsTheSampleLayout) {
  WriteTable(windowtest::ChoiceValues());
  ASSERT_EQ(LoadChoiceWindowLayout(), S_OK);
  const SChoiceWindowLayout& l = g_ChoiceWindowLayout;
  EXPECT_EQ(l.buttonWidth, 600);
  EXPECT_EQ(l.buttonHeight, 40);
  EXPECT_EQ(l.StepX(), 0);
  EXPECT_EQ(l.StepY(), 50);
  EXPECT_EQ(l.textX, 30);
  EXPECT_EQ(l.textY, 8);
  EXPECT_EQ(l.frames[0].looks[3].y, 144);
  EXPECT_EQ(l.frames[1].frame.parts[8].x, 32);
  EXPECT_EQ(l.frames[1].frame.maxWidth, -1);
}

TEST_F(ChoiceWindowLayoutTest, MalformedTablesFailAndKeepTheLayout) {
  WriteTable(windowtest::ChoiceValues());
  ASSERT_EQ(LoadChoiceWindowLayout(), S_OK);
  const SChoiceWindowLayout before = g_ChoiceWindowLayout;
  windowtest::Values truncated = windowtest::ChoiceValues();
  // One byte short, so the table ends inside its last value. The other two cases have full length
  // and fail on a value alone: width 0 and height -1.
  truncated.bytes.resize(truncated.bytes.size() - 1);
  for (const windowtest::Values& values :
       {truncated, windowtest::ChoiceValues(0, 40), windowtest::ChoiceValues(600, -1)}) {
    WriteTable(values);
    EXPECT_EQ(LoadChoiceWindowLayout(), static_cast<HRESULT>(0x8007049Cu));
    // A refused table must not leave a half-read layout behind, so the whole object is compared.
    EXPECT_EQ(std::memcmp(&g_ChoiceWindowLayout, &before, sizeof before), 0);
  }
  std::filesystem::remove(m_dir.path() / "wnd/SelectionWnd.rcinfo.cd3");
  EXPECT_TRUE(FAILED(LoadChoiceWindowLayout()));
}

TEST_F(ChoiceWindowLayoutTest, TheFuzzSeedIsTheSampleTable) {
  windowtest::ExpectSeed("choice.cd3", windowtest::TableBytes(windowtest::ChoiceValues()));
}

}  // namespace
