/*
 * Runs the recursive file walk over real temporary folders and checks which files it reports, in
 * what order, and when it stops or refuses a pattern. Record, the callback, appends a (prefix,
 * name) pair to the Found behind the user pointer, and Found's answer decides whether the walk
 * goes on. The prefix comes out of the enumerator's own path buffer, so the tests also show how
 * that buffer grows with each folder level and is restored at the end.
 */
#include "Lib/app/FileEnumerator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/TempDir.h"

namespace {

struct Found {
  std::vector<std::pair<std::string, std::string>> items;  // (prefix, name)
  // Returned for each file: 1 keeps the walk going, 0 ends it.
  int answer = 1;
};

int Record(void* user, const char* name, CFileEnumerator* e, int prefixLength) {
  Found* f = static_cast<Found*>(user);
  // Only the first prefixLength bytes of the buffer are the folder part, and they are copied
  // because the walk rewrites the buffer as it moves on.
  f->items.emplace_back(std::string(e->GetPath(), static_cast<size_t>(prefixLength)), name);
  return f->answer;
}

std::string HostName(const char8_t* utf8) { return reinterpret_cast<const char*>(utf8); }

class FileEnumeratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("top/a.ogg", "a");
    dir.write("top/c.txt", "c");
    dir.write("top/sub/b.ogg", "b");
    // A folder whose name matches "*.ogg": a walk that reported folders would give a third item.
    std::filesystem::create_directories(dir.path() / "top" / "folder.ogg");
    base = dir.enginePath() + "top\\";
  }
  kptest::TempDir dir;
  std::string base;
};

TEST_F(FileEnumeratorTest, ReportsFilesFirstThenSubFoldersWithTheirPrefix) {
  Found f;
  CFileEnumerator e;
  ASSERT_TRUE(e.EnumFilesRecursive((base + "*.ogg").c_str(), &f, Record));
  ASSERT_EQ(2u, f.items.size());
  EXPECT_EQ(base, f.items[0].first);
  EXPECT_EQ("a.ogg", f.items[0].second);
  EXPECT_EQ(base + "sub\\", f.items[1].first);
  EXPECT_EQ("b.ogg", f.items[1].second);
  // The buffer holds the original pattern again afterwards.
  EXPECT_EQ(base + "*.ogg", e.GetPath());
}

TEST_F(FileEnumeratorTest, ACallbackAnswerOfZeroEndsTheWalk) {
  Found f;
  f.answer = 0;
  CFileEnumerator e;
  ASSERT_TRUE(e.EnumFilesRecursive((base + "*.ogg").c_str(), &f, Record));
  ASSERT_EQ(1u, f.items.size());
  EXPECT_EQ("a.ogg", f.items[0].second);
}

TEST_F(FileEnumeratorTest, APatternWithoutBackslashSearchesTheCurrentFolder) {
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path() / "top");
  Found f;
  CFileEnumerator e;
  bool ok = e.EnumFilesRecursive("*", &f, Record);
  // Restored before the ASSERT, since a failed one returns at once and would leave later tests in
  // a folder that is about to vanish.
  std::filesystem::current_path(previous);
  ASSERT_TRUE(ok);
  std::vector<std::string> names;
  for (auto& item : f.items) {
    if (item.second == "a.ogg" || item.second == "c.txt") {
      EXPECT_EQ("", item.first);
    }
    names.push_back(item.first + item.second);
  }
  // The order within a folder is up to the file system, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  // Folders, "." and ".." never reach the callback.
  EXPECT_EQ((std::vector<std::string>{"a.ogg", "c.txt", "sub\\b.ogg"}), names);
}

TEST_F(FileEnumeratorTest, ABackslashTrailByteDoesNotSplitThePattern) {
  // U+8868 is 0x95 0x5C in CP932: its trail byte is a backslash.
  dir.write(HostName(u8"top/表a.ogg"), "x");
  Found f;
  CFileEnumerator e;
  // Splitting at the last 0x5C byte would cut the character in half and search for "*.ogg" in a
  // folder that does not exist.
  ASSERT_TRUE(e.EnumFilesRecursive((base + "\x95\x5C*.ogg").c_str(), &f, Record));
  ASSERT_EQ(1u, f.items.size());
  EXPECT_EQ(base, f.items[0].first);
  // Two literals, because "\x5Ca" would be read as one hex escape.
  EXPECT_EQ(
      "\x95\x5C"
      "a.ogg",
      f.items[0].second);
}

TEST_F(FileEnumeratorTest, FoldersReachedThroughLinksAreNotWalked) {
  // A link back up the tree (and one to the whole file system) would make the
  // walk go on for ever; a linked folder's files are not searched.
  dir.write("elsewhere/e.ogg", "e");
  std::filesystem::create_directory_symlink("..", dir.path() / "top" / "sub" / "up");
  std::filesystem::create_directory_symlink("/", dir.path() / "top" / "root");
  std::filesystem::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "top" / "to");
  Found f;
  CFileEnumerator e;
  ASSERT_TRUE(e.EnumFilesRecursive((base + "*.ogg").c_str(), &f, Record));
  std::vector<std::string> names;
  for (auto& item : f.items) names.push_back(item.first.substr(base.size()) + item.second);
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"a.ogg", "sub\\b.ogg"}), names);
  // The link as the searched folder itself is followed.
  Found linked;
  ASSERT_TRUE(e.EnumFilesRecursive((base + "to\\*.ogg").c_str(), &linked, Record));
  ASSERT_EQ(1u, linked.items.size());
  EXPECT_EQ("e.ogg", linked.items[0].second);
}

TEST(FileEnumerator, PatternsThatDoNotFitAreRefused) {
  Found f;
  CFileEnumerator e;
  std::string tooLong(264, 'a');
  EXPECT_FALSE(e.EnumFilesRecursive(tooLong.c_str(), &f, Record));
  EXPECT_FALSE(e.EnumFilesRecursive("*.ogg", &f, nullptr));
  EXPECT_FALSE(e.EnumFilesRecursive(nullptr, &f, Record));
  EXPECT_TRUE(f.items.empty());
  // The folder part takes 16 bytes, so the pattern is 263 bytes long, one less than the refused
  // 264. A folder that does not exist counts as success with nothing found.
  std::string longest = "\\no-such-folder\\" + std::string(263 - 16, 'a');
  EXPECT_TRUE(e.EnumFilesRecursive(longest.c_str(), &f, Record));
  EXPECT_TRUE(f.items.empty());
}

TEST(FileEnumerator, FoldersBeyondTheBufferArePassedOver) {
  kptest::TempDir dir;
  const std::string segment(40, 'd');
  std::string relative;
  std::string engineBase = dir.enginePath();
  // Each level holds f.ogg; the prefix grows by 41 bytes per level.
  for (int level = 0; level < 8; ++level) {
    dir.write(relative + "f.ogg", "f");
    relative += segment + "/";
  }
  Found f;
  CFileEnumerator e;
  const std::string pattern = "*.ogg";
  ASSERT_TRUE(e.EnumFilesRecursive((engineBase + pattern).c_str(), &f, Record));

  // A level counts while its prefix and the pattern fit in 263 bytes. With a base of 20 bytes, 20
  // + 41 * 5 + 5 = 230 fits and level 6 needs 271, so six files are expected.
  size_t expected = 0;
  for (int level = 0; level < 8; ++level)
    if (engineBase.size() + 41 * level + pattern.size() <= 263) ++expected;
  // Guards the test itself: the temporary path must be short enough to enter a subfolder and long
  // enough to leave some level out.
  ASSERT_GT(expected, 1u);
  ASSERT_LT(expected, 8u);
  ASSERT_EQ(expected, f.items.size());
  // One file per level and files before subfolders, so item i comes from level i.
  for (size_t i = 0; i < f.items.size(); ++i) {
    EXPECT_EQ(engineBase.size() + 41 * i, f.items[i].first.size());
    EXPECT_EQ("f.ogg", f.items[i].second);
  }
  EXPECT_EQ(engineBase + pattern, e.GetPath());
}

}  // namespace
