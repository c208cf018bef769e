// The xmodel tool: its options shape the file (vertex count, normals,
// materials, sets, camera name), and wrong arguments are refused.
#include <gtest/gtest.h>

#include <string>

#include "support/TempDir.h"
#include "tools/common/Tool.h"

namespace {

using kptest::QuotePath;

// The search moves on by one character, so overlapping matches count, and so do matches inside
// longer words: "Material" is also found in "MeshMaterialList".
size_t Count(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

TEST(XmodelTool, OptionsShapeTheFile) {
  kptest::TempDir dir;
  const auto path = dir.path() / "m.x";
  std::string x;
  ASSERT_EQ(kptest::RunTool("xmodel --segments 4 --vertices 1000 --sets 3 --no-normals "
                            "--camera camera --texture t.png " +
                            QuotePath(path)),
            0);
  ASSERT_TRUE(kptool::ReadWholeFile(path.string(), &x));
  // A backward search limited to position 0 can match only at the start, so this tests for a
  // prefix.
  EXPECT_EQ(x.rfind("xof 0303txt 0032\n", 0), 0u);
  EXPECT_NE(x.find(" Mesh Tube {\n  1000;\n"), std::string::npos);  // 5 rings of 200
  // One SkinWeights block is expected for each of the 4 segments, and below it one camera
  // reference for each of the 3 sets.
  EXPECT_EQ(Count(x, "SkinWeights"), 4u);
  EXPECT_EQ(Count(x, "AnimationSet Bend"), 3u);
  EXPECT_EQ(Count(x, "{camera}"), 3u);
  EXPECT_EQ(Count(x, "MeshNormals"), 0u);
  EXPECT_NE(x.find("\"t.png\";"), std::string::npos);

  // The second run writes to the same path, and ReadWholeFile clears the string first, so the
  // counts below see the new file alone.
  ASSERT_EQ(kptest::RunTool("xmodel --no-materials --sets 0 " + QuotePath(path)), 0);
  ASSERT_TRUE(kptool::ReadWholeFile(path.string(), &x));
  EXPECT_EQ(Count(x, "Material"), 0u);
  EXPECT_EQ(Count(x, "AnimationSet"), 0u);
  EXPECT_EQ(Count(x, "MeshNormals"), 1u);
}

TEST(XmodelTool, WrongArgumentsAreRefused) {
  kptest::TempDir dir;
  const std::string out = QuotePath(dir.path() / "m.x");
  EXPECT_EQ(kptest::RunTool("xmodel 2>/dev/null"), 2);  // no output file
  // The last entry, a.x, is a valid name by itself; it is refused because the output path follows
  // it.
  for (const char* args : {"--segments 0", "--segments 65", "--sides 2", "--sets 9", "--length -1",
                           "--frobnicate", "a.x"}) {
    EXPECT_EQ(kptest::RunTool(std::string("xmodel ") + args + " " + out + " 2>/dev/null"), 2)
        << args;
  }
  // The texture name is written between double quotes in the file, so a quote inside it would end
  // the string early. This gives status 1, not the 2 of wrong arguments.
  EXPECT_EQ(kptest::RunTool("xmodel --texture 'a\"b' " + out + " 2>/dev/null"), 1);
}

}  // namespace
