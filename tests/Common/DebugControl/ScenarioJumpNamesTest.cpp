/*
 * Lays out a CDFiles folder and a CDFiles.arc in a temporary directory and checks the list
 * CollectScenarioJumpNames makes of them: extension dropped, duplicates merged, earlier contents
 * replaced.
 */
#include "Common/DebugControl/ScenarioJumpNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Lib/app/VpakWriter.h"
#include "support/TempDir.h"

namespace {

using Names = std::vector<std::string>;

TEST(ScenarioJumpNames, TheFolderAndTheArchiveAreMergedSortedAndLongNamesSkipped) {
  kptest::TempDir dir;
  dir.write("CDFiles/main.cd3", "x");
  dir.write("CDFiles/hill.cd3", "x");
  dir.write("CDFiles/notes.txt", "x");
  // 129 characters is one more than a listed name may have; 128 still passes. The long name also
  // goes into the archive, so both sources are checked.
  const std::string tooLong(129, 'a');
  dir.write("CDFiles/" + tooLong + ".cd3", "x");
  dir.write("CDFiles/" + std::string(128, 'b') + ".cd3", "x");
  CVpakWriter archive;
  ASSERT_EQ(archive.AddBytes("main.cd3", "x", 1), S_OK);   // in both: once
  ASSERT_EQ(archive.AddBytes("Beach.CD3", "x", 1), S_OK);  // the extension in any case
  ASSERT_EQ(archive.AddBytes("vars.def", "x", 1), S_OK);
  ASSERT_EQ(archive.AddBytes((tooLong + ".cd3").c_str(), "x", 1), S_OK);
  ASSERT_EQ(archive.Write((dir.enginePath() + "CDFiles.arc").c_str()), S_OK);

  Names names;
  ASSERT_TRUE(CollectScenarioJumpNames(dir.enginePath().c_str(), &names));
  // Capitals sort first: ignoring case, the b name would precede "Beach".
  EXPECT_EQ(names, (Names{"Beach", std::string(128, 'b'), "hill", "main"}));
}

TEST(ScenarioJumpNames, NoneFoundGivesNoNamesAndADamagedArchiveFails) {
  kptest::TempDir dir;
  Names names{"old"};
  EXPECT_TRUE(CollectScenarioJumpNames(dir.enginePath().c_str(), &names));
  EXPECT_TRUE(names.empty());
  dir.write("CDFiles.arc", "not an archive");
  dir.write("CDFiles/main.cd3", "x");
  EXPECT_FALSE(CollectScenarioJumpNames(dir.enginePath().c_str(), &names));
  // The folder's names are delivered even though the call fails.
  EXPECT_EQ(names, Names{"main"});
}

}  // namespace
