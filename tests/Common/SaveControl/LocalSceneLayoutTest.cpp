// The "LSNP" and "CLST" chunks byte by byte: a hand-made file that the
// writer must give and the reader must take.
#include <gtest/gtest.h>

#include <string>

#include "Common/SaveControl/LocalSceneParam.h"
#include "tests/Common/SaveControl/SaveBytes.h"

namespace {

using savebytes::Bytes;

const BYTE kDigest[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void FillScene(CLocalSceneParam& scene) {
  scene.SetSaveTitle("Older", 5);
  ASSERT_EQ(scene.PushSaveTitle(), S_OK);
  scene.SetSaveTitle("Title A", 7);
  ASSERT_EQ(scene.SetScenarioFileName("chapter03"), S_OK);
  scene.SetScenarioPosition(0x1234);
  scene.SetScenarioDigest(kDigest);
  ASSERT_EQ(scene.SetRestorePointName("point"), S_OK);
  scene.SetSceneValue(77);
  ASSERT_EQ(scene.SetTextScale(250), S_OK);
  scene.SetTextColor(0x00FF00);
  scene.SetTextDecorationColor(0x112233);
  scene.SetTextSecondDecorationColor(0x445566);
  scene.SetBustupFlags(5);
  const SCallStackEntry first = {"one", "l1", 10, 1};
  const SCallStackEntry second = {"two", "l2", 0x20304, 0};
  ASSERT_EQ(scene.PushCallStack(&first), S_OK);
  ASSERT_EQ(scene.PushCallStack(&second), S_OK);
}

// "LSNP" (744 bytes): tag, version 1, title (36), scenario name (128),
// position, task reference (0), digest (16), restore point (128), eleven
// words, the title stack (10 × 37), its count, CRC. "CLST": tag, 0, count,
// CRC; then per entry file name (128), label (128), position, restore flag,
// CRC.
std::string Fixture() {
  Bytes b;
  b.Begin().Tag("LSNP").U32(1).Text("Title A", 36).Text("chapter03", 128).U32(0x1234).U32(0);
  b.Raw(std::string(reinterpret_cast<const char*>(kDigest), 16)).Text("point", 128);
  for (DWORD word : {0u, 77u, 0u, 0u, 250u, 0x00FF00u, 0x112233u, 0x445566u, 0u, 0u, 5u})
    b.U32(word);
  b.Text("Older", 37).Zeros(9 * 37).U32(1).End();
  EXPECT_EQ(b.size(), 744u);
  b.Begin().Tag("CLST").U32(0).U32(2).End();
  b.Begin().Text("one", 128).Text("l1", 128).U32(10).U8(1).End();
  b.Begin().Text("two", 128).Text("l2", 128).U32(0x20304).U8(0).End();
  EXPECT_EQ(b.size(), 744u + 14 + 2 * 263);
  return b.str();
}

TEST(LocalSceneLayoutTest, TheChunksMatchTheHandMadeBytes) {
  CLocalSceneParam scene;
  FillScene(scene);
  HRESULT hr = E_FAIL;
  EXPECT_EQ(savebytes::Written([&scene](HANDLE f) { return scene.WriteChunks(f); }, &hr),
            Fixture());
  EXPECT_EQ(hr, S_OK);

  CLocalSceneParam back;
  ASSERT_EQ(savebytes::ReadFrom(Fixture(), [&back](HANDLE f) { return back.ReadChunks(f); }), S_OK);
  // Every field read lands where the pinned writer takes it from.
  EXPECT_EQ(savebytes::Written([&back](HANDLE f) { return back.WriteChunks(f); }, &hr), Fixture());
  EXPECT_STREQ(back.GetScenarioFileName(), "chapter03");
  EXPECT_EQ(back.GetTextScale(), 250u);
  EXPECT_EQ(back.GetCallStackSize(), 2u);
}

}  // namespace
