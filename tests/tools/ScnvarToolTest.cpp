// The scnvar tool: build a variable definition file from text, read it with
// the engine's reader and dump it back; refuse lists start-up would refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Lib/app/DataFile.h"
#include "support/TempDir.h"

namespace {

using kptest::QuotePath;

// In C++20 a u8 literal consists of char8_t, which does not convert to std::string, so the bytes
// are reinterpreted unchanged as UTF-8.
std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }
TEST(ScnvarTool, BuildReadAndDump) {
  kptest::TempDir dir;
  const auto source = dir.write("vars.txt", U8(u8"# variables\nlocal 7 nCheat\n"
                                               u8"global 0 nEnding  # kept across plays\n"
                                               u8"\n"
                                               u8"global 19 名前\n"));
  const auto out = dir.path() / "vars.bin";
  ASSERT_EQ(kptest::RunTool("scnvar build " + QuotePath(source) + " " + QuotePath(out)), 0);

  CArchiveReader reader;
  // The file is opened through the engine's own archive reader, so the test covers what the game
  // would load and not only what the tool can read back.
  ASSERT_EQ(OpenLooseFile(&reader, (dir.enginePath() + "vars.bin").c_str()), S_OK);
  CKymVariableDataBase database;
  ASSERT_EQ(ReadVariableDefinitions(&reader, &database), S_OK);
  EXPECT_EQ(database.GetCount(), 3u);
  ASSERT_NE(database.FindByName("nCheat"), nullptr);
  // A local variable's id has the bit 0x8000 set above its index, so local 7 becomes 0x8007. A
  // global's id is the bare index, as with 19 below.
  EXPECT_EQ(database.FindByName("nCheat")->id, 0x8007);
  ASSERT_NE(database.FindByName("名前"), nullptr);  // stored as CP932
  EXPECT_EQ(database.FindByName("名前")->id, 19);

  std::string dump;
  ASSERT_EQ(kptest::RunTool("scnvar dump " + QuotePath(out), &dump), 0);
  // The dump puts globals before locals although the source began with a local, and the source's
  // comments are gone. Names are turned back into UTF-8.
  EXPECT_EQ(dump, U8(u8"# scenario variable definitions: 3\n"
                     u8"global 0 nEnding\n"
                     u8"global 19 名前\n"
                     u8"local 7 nCheat\n"));
}

TEST(ScnvarTool, RefusesWhatStartupWouldRefuse) {
  kptest::TempDir dir;
  const auto out = dir.path() / "vars.bin";
  std::string tooMany;
  // The names all differ and i % 20 keeps every index within 0..19, so each line is acceptable
  // alone. Together they make 21 globals, and g20 takes index 0 a second time.
  for (int i = 0; i < 21; ++i)
    tooMany += "global " + std::to_string(i % 20) + " g" + std::to_string(i) + "\n";
  // Several cases sit just past a limit: index 20 follows the 19 accepted above, and 65 letters
  // exceed the 64 accepted below. A name may not be used twice even when one variable is global
  // and the other local.
  const std::string cases[] = {
      "global 20 nTooFar\n",
      "local 300 nTooFar\n",
      "global 1 nTwice\nlocal 2 nTwice\n",
      "global 1 " + std::string(65, 'n') + "\n",
      "shared 1 nKind\n",
      "global x nIndex\n",
      "global 1\n",
      tooMany,
  };
  for (const std::string& text : cases) {
    const auto source = dir.write("bad.txt", text);
    EXPECT_EQ(kptest::RunTool("scnvar build " + QuotePath(source) + " " + QuotePath(out) +
                              " 2>/dev/null"),
              1)
        << text;
    // This holds only because no valid build has run yet; the one after the loop writes the same
    // path.
    EXPECT_FALSE(std::filesystem::exists(out)) << text;
  }
  const auto name64 = dir.write("ok.txt", "global 1 " + std::string(64, 'n') + "\n");
  EXPECT_EQ(kptest::RunTool("scnvar build " + QuotePath(name64) + " " + QuotePath(out)), 0);

  // A damaged file is not dumped.
  std::string bytes = dir.read("vars.bin");
  // One bit changes and the length stays the same, so the tool has to notice the damage from the
  // contents.
  bytes[bytes.size() - 1] ^= 1;
  dir.write("vars.bin", bytes);
  EXPECT_EQ(kptest::RunTool("scnvar dump " + QuotePath(out) + " 2>/dev/null"), 1);
  // A call without arguments exits with 2, while refused input gives 1.
  EXPECT_EQ(kptest::RunTool("scnvar 2>/dev/null"), 2);
}

}  // namespace
