/*
 * Checks that the cache owns the objects added to it and deletes each one once, on replacement,
 * removal or destruction. The test objects push their tag onto a shared list when destroyed, so
 * the list shows which deletions happened and in what order. Caches live in inner scopes so that
 * their destructors have run before the final comparison, and each test clears the list first
 * because it outlives them.
 */
#include "Lib/user/DataCache.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> g_deleted;

struct Data : CDataCache::IData {
  explicit Data(int tag) : tag(tag) {}
  ~Data() override { g_deleted.push_back(tag); }
  int tag;
};

TEST(DataCache, DestroyingAnEmptyCacheFreesNothing) {
  g_deleted.clear();
  { CDataCache cache; }
  EXPECT_TRUE(g_deleted.empty());
}

TEST(DataCache, DestructionDeletesEachObjectOnceSmallestIdFirst) {
  g_deleted.clear();
  {
    CDataCache cache;
    // Ids go in as 30, 10, 20, 5, so the order 5, 10, 30 at the end cannot come from insertion.
    ASSERT_EQ(S_OK, cache.Add(30, new Data(30)));
    ASSERT_EQ(S_OK, cache.Add(10, new Data(10)));
    ASSERT_EQ(S_OK, cache.Add(20, nullptr));  // an entry that holds nothing
    ASSERT_EQ(S_OK, cache.Add(5, new Data(5)));
    EXPECT_EQ(nullptr, cache.Find(20));
    EXPECT_EQ(10, static_cast<Data*>(cache.Find(10))->tag);
    EXPECT_TRUE(g_deleted.empty());
  }
  EXPECT_EQ((std::vector<int>{5, 10, 30}), g_deleted);
}

TEST(DataCache, ReplaceAndRemove) {
  g_deleted.clear();
  {
    CDataCache cache;
    cache.Add(1, new Data(1));
    Data* second = new Data(2);
    cache.Add(1, second);  // replaces and deletes the first object
    EXPECT_EQ((std::vector<int>{1}), g_deleted);
    EXPECT_EQ(second, cache.Find(1));
    cache.Add(1, second);  // the same object again is kept
    EXPECT_EQ((std::vector<int>{1}), g_deleted);

    cache.Add(7, new Data(7));
    EXPECT_TRUE(cache.Remove(7));
    EXPECT_FALSE(cache.Remove(7));
    EXPECT_EQ(nullptr, cache.Find(7));
    EXPECT_EQ((std::vector<int>{1, 7}), g_deleted);
  }
  // Object 2 comes last because it stays in the cache until the scope ends.
  EXPECT_EQ((std::vector<int>{1, 7, 2}), g_deleted);
}

}  // namespace
