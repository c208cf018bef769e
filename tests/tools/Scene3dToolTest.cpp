// The scene3d tool: its text form round-trips through dump, the digest
// modes, and mistakes named by line.
#include <gtest/gtest.h>

#include <string>

#include "support/TempDir.h"
#include "tools/common/Tool.h"

namespace {

using kptest::QuotePath;

// The text leaves out trailing operands and the digests statement on purpose, so that the dump has
// defaults to fill in. A change to the script lines here must be matched in the strings that the
// round-trip test looks for.
const char kSource[] = R"(version 0x10001
layout top
info
  proj fov 45 near 1 far 2000 fog 1 fogcolour 0xFF808080 fogrange 100 900
end
texture "a name"
material m flags 0x10100 image1 "a name"
mesh box fvf 0x252
  vertex 0 0 0 0 0 -1 0xFF00FF00 0 0 0 0
  subset m
    box 0 0 0 10 20 30 0xFFFFFFFF
    script
      texStep 100 30 0.25 0
      cmd 99 5
    end
  end
end
object box prio -1 flags 0x23 pos 1 2 3 rot 0 90 0 scale 2 2 2
  script
    rotate 500 2 0 360 0
    skip
  end
end
map
  point p pos 1 2 3
  node count 3 lines 2
end
)";

// The built files are compared and not the texts, because the dump spells out what the source left
// to defaults and so differs from it.
TEST(Scene3dTool, DumpGivesTextThatBuildsTheSameFile) {
  kptest::TempDir dir;
  dir.write("a.txt", kSource);
  ASSERT_EQ(kptest::RunTool("scene3d build " + QuotePath(dir.path() / "a.txt") + " " +
                            QuotePath(dir.path() / "a.wed")),
            0);
  std::string text;
  ASSERT_EQ(kptest::RunTool("scene3d dump " + QuotePath(dir.path() / "a.wed"), &text), 0);
  // The source names no digest mode, so "right" is the default. The version comes back padded to
  // eight digits.
  EXPECT_NE(text.find("version 0x00010001\nlayout top\ndigests right\n"), std::string::npos)
      << text;
  // The source gives "cmd 99 5", and the five operands it omits are dumped as zeros. The texStep
  // line gains two zeros in the same way.
  EXPECT_NE(text.find("cmd 99 5 0 0 0 0 0"), std::string::npos);
  EXPECT_NE(text.find("texStep 100 30 0.25 0 0 0"), std::string::npos);
  dir.write("b.txt", text);
  ASSERT_EQ(kptest::RunTool("scene3d build " + QuotePath(dir.path() / "b.txt") + " " +
                            QuotePath(dir.path() / "b.wed")),
            0);
  EXPECT_EQ(dir.read("a.wed"), dir.read("b.wed"));
}

TEST(Scene3dTool, DigestModesShowInTheDump) {
  kptest::TempDir dir;
  for (const char* mode : {"right", "spoilt", "upper", "none"}) {
    dir.write("d.txt", std::string("digests ") + mode + "\ntexture t\n");
    ASSERT_EQ(kptest::RunTool("scene3d build " + QuotePath(dir.path() / "d.txt") + " " +
                              QuotePath(dir.path() / "d.wed")),
              0);
    std::string text;
    ASSERT_EQ(kptest::RunTool("scene3d dump " + QuotePath(dir.path() / "d.wed"), &text), 0);
    // The newline after the mode makes the search match the whole word, not just the beginning of
    // a longer one.
    EXPECT_NE(text.find(std::string("digests ") + mode + "\n"), std::string::npos) << mode << "\n"
                                                                                   << text;
  }
}

TEST(Scene3dTool, MistakesAreRefusedAndNothingIsWritten) {
  kptest::TempDir dir;
  // In turn: a vertex with too few numbers, an unknown script command, a block without its end, a
  // refused proj line, an unknown digest mode and an unknown statement.
  for (const char* source :
       {"mesh m\n  vertex 1 2\nend\n", "object o\n  script\n    fly 10\n  end\nend\n", "mesh m\n",
        "info\n  proj bytes 177\nend\n", "digests maybe\n", "teapot\n"}) {
    dir.write("e.txt", source);
    EXPECT_EQ(kptest::RunTool("scene3d build " + QuotePath(dir.path() / "e.txt") + " " +
                              QuotePath(dir.path() / "e.wed")),
              kptool::kFailure)
        << source;
    // All sources aim at the same e.wed, so a single file left behind would fail every later round
    // as well.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "e.wed")) << source;
  }
  // A missing argument has its own exit status, apart from that of a file which cannot be used.
  EXPECT_EQ(kptest::RunTool("scene3d build only-one"), kptool::kWrongArguments);
  dir.write("junk.wed", "VERA");
  EXPECT_EQ(kptest::RunTool("scene3d dump " + QuotePath(dir.path() / "junk.wed")),
            kptool::kFailure);
}

}  // namespace
