// The "KyAI" chunk byte by byte: a hand-made file that the writer must give
// and the reader must take.
#include <gtest/gtest.h>

#include "Common/SystemOption/KeyAssignInfo.h"
#include "tests/Common/SaveControl/SaveBytes.h"

namespace {

using savebytes::Bytes;

// Head section (tag, entry count), then one section per entry in set order:
// tag, action, code, ctrl, shift, alt.
std::string Fixture() {
  Bytes b;
  b.Begin().Tag("KyAI").U32(3).End();
  b.Begin().Tag("As@:").U32(0x8).U32(38).U8(0).U8(0).U8(0).End();
  b.Begin().Tag("As@:").U32(0x80000).U32('Q').U8(0).U8(1).U8(0).End();
  b.Begin().Tag("As@:").U32(0x80000).U32(0x105).U8(1).U8(0).U8(1).End();
  EXPECT_EQ(b.size(), 10u + 3 * 17);
  return b.str();
}

TEST(KeyAssignLayoutTest, TheChunkMatchesTheHandMadeBytes) {
  CKeyAssignInfo keys;
  const SKeyAssignKey padCtrlAlt = {0x105, 0, 1, 1};  // code, shift, ctrl, alt
  const SKeyAssignKey shiftQ = {'Q', 1, 0, 0};
  const SKeyAssignKey up = {38, 0, 0, 0};
  ASSERT_NE(keys.Add(0x80000, &padCtrlAlt), nullptr);
  ASSERT_NE(keys.Add(0x80000, &shiftQ), nullptr);
  ASSERT_NE(keys.Add(0x8, &up), nullptr);
  HRESULT hr = E_FAIL;
  EXPECT_EQ(savebytes::Written([&keys](HANDLE f) { return keys.WriteChunk(f); }, &hr), Fixture());
  EXPECT_EQ(hr, S_OK);

  CKeyAssignInfo back;
  ASSERT_EQ(savebytes::ReadFrom(Fixture(), [&back](HANDLE f) { return back.ReadChunk(f); }), S_OK);
  ASSERT_EQ(back.GetCount(), 3u);
  EXPECT_EQ(back.FindActionByKey(&up), 0x8u);
  EXPECT_EQ(back.FindActionByKey(&shiftQ), 0x80000u);
  EXPECT_EQ(back.FindActionByKey(&padCtrlAlt), 0x80000u);
  const SKeyAssignKey plainQ = {'Q', 0, 0, 0};
  EXPECT_EQ(back.FindActionByKey(&plainQ), kNoAction);
}

}  // namespace
