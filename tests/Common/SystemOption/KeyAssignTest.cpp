// Key and game-pad assignment: the defaults, edits and their refusals, the
// search, the bindings handed to the input object, the display texts and the
// "KyAI" chunk.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/SystemOption/KeyAssignInfo.h"
#include "Lib/app/Crc16.h"
#include "support/TempDir.h"
#include "tests/Common/AllocationBudget.h"
#include "tests/Common/SaveControl/SaveBytes.h"
#include "win32/Win32.h"

namespace {

SKeyAssignKey Key(DWORD code, BYTE shift = 0, BYTE ctrl = 0, BYTE alt = 0) {
  return {code, shift, ctrl, alt};
}
SKeyAssignKey Pad(DWORD pad, DWORD control) { return Key(pad * 256 + control); }

std::vector<std::pair<DWORD, DWORD>> Entries(CKeyAssignInfo& keys, DWORD action = kNoAction) {
  std::vector<std::pair<DWORD, DWORD>> out;
  for (const SKeyAssignEntry* e = keys.FindFirst(action); e != nullptr; e = keys.FindNext())
    out.emplace_back(e->action, e->code);
  return out;
}

TEST(KeyAssignTest, DefaultsHoldThe35EntriesInSetOrder) {
  CKeyAssignInfo keys;
  ASSERT_TRUE(keys.SetDefaults());
  EXPECT_EQ(keys.GetCount(), 35u);
  const auto all = Entries(keys);
  ASSERT_EQ(all.size(), 35u);
  for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1], all[i]) << i;  // action, then code
  const auto up = Entries(keys, 0x8);
  const std::vector<std::pair<DWORD, DWORD>> expectedUp = {{0x8, 38}, {0x8, 0x103}, {0x8, 0x110}};
  EXPECT_EQ(up, expectedUp);
  const auto menu = Entries(keys, 0x200);
  const std::vector<std::pair<DWORD, DWORD>> expectedMenu = {
      {0x200, 32}, {0x200, 93}, {0x200, 0x123}};
  EXPECT_EQ(menu, expectedMenu);
  const SKeyAssignKey backspace = Key(8);
  EXPECT_EQ(keys.FindActionByKey(&backspace), 0x8000u);
  const SKeyAssignKey tab = Key(9);
  EXPECT_EQ(keys.FindActionByKey(&tab), 0x20000u);
  const SKeyAssignKey button3 = Pad(1, 34);
  EXPECT_EQ(keys.FindActionByKey(&button3), 0x1000u);
  const SKeyAssignKey shiftedTab = Key(9, 1);
  EXPECT_EQ(keys.FindActionByKey(&shiftedTab), kNoAction);  // modifiers make another key
}

TEST(KeyAssignTest, EditsFollowTheKeyRules) {
  CKeyAssignInfo keys;
  const SKeyAssignKey a = Key('A');
  const SKeyAssignKey none = Key(kNoKeyCode);
  ASSERT_NE(keys.Add(0x4000, &a), nullptr);
  EXPECT_EQ(keys.Add(0x2000, &a), nullptr);  // the same key for a second action
  EXPECT_EQ(keys.Add(0x4000, &a), nullptr);  // and again for the same action
  EXPECT_EQ(keys.Add(kNoAction, &a), nullptr);
  EXPECT_EQ(keys.Add(0x2000, nullptr), nullptr);
  const SKeyAssignKey ctrlA = Key('A', 0, 1);
  ASSERT_NE(keys.Add(0x2000, &ctrlA), nullptr);  // other modifiers: another key

  // "No key" only for an action without entries, and no key beside it.
  EXPECT_EQ(keys.Add(0x4000, &none), nullptr);
  const SKeyAssignEntry* kept = keys.Add(0x8000, &none);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(keys.Add(0x8000, &none), nullptr);
  const SKeyAssignKey d = Key('D');
  EXPECT_EQ(keys.Add(0x8000, &d), nullptr);
  EXPECT_NE(keys.Add(0x10000, &none), nullptr);  // another action without entries may

  // Modifiers are kept as 0 or 1.
  const SKeyAssignKey weird = Key('B', 7, 0, 9);
  const SKeyAssignEntry* b = keys.Add(0x100, &weird);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->shift, 1);
  EXPECT_EQ(b->alt, 1);

  EXPECT_EQ(keys.IndexOf(kept), 3);  // 0x100, 0x2000, 0x4000, 0x8000
  const SKeyAssignEntry other{0x4000, 'C', 0, 0, 0};
  EXPECT_EQ(keys.IndexOf(&other), -1);

  EXPECT_FALSE(keys.RemoveKey(&none));
  EXPECT_FALSE(keys.RemoveKey(nullptr));
  const SKeyAssignKey missing = Key('Z');
  EXPECT_FALSE(keys.RemoveKey(&missing));
  EXPECT_TRUE(keys.RemoveKey(&ctrlA));
  EXPECT_TRUE(keys.RemoveAction(0x8000));
  EXPECT_FALSE(keys.RemoveAction(0x8000));
  EXPECT_EQ(keys.GetCount(), 3u);

  CKeyAssignInfo copy;
  copy.SetDefaults();
  ASSERT_TRUE(copy.CopyFrom(&keys));
  EXPECT_EQ(Entries(copy), Entries(keys));
  EXPECT_FALSE(copy.CopyFrom(nullptr));
  copy.Clear();
  EXPECT_EQ(copy.FindFirst(kNoAction), nullptr);
}

// A copy that runs out of memory part way leaves the target as it was.
TEST(KeyAssignTest, ACopyThatRunsOutOfMemoryChangesNothing) {
  CKeyAssignInfo defaults;
  ASSERT_TRUE(defaults.SetDefaults());
  CKeyAssignInfo target;
  const SKeyAssignKey mine = Key('M');
  ASSERT_NE(target.Add(0x1, &mine), nullptr);
  for (int budget : {0, 1, 20, 34}) {
    SCOPED_TRACE(budget);
    bool copied = true;
    {
      kptest::AllocationBudget limit(budget);
      copied = target.CopyFrom(&defaults);
    }
    EXPECT_FALSE(copied);
    EXPECT_EQ(Entries(target), (std::vector<std::pair<DWORD, DWORD>>{{0x1, 'M'}}));
  }
  {
    kptest::AllocationBudget limit(0);
    EXPECT_EQ(target.Add(0x2, &mine), nullptr);  // refused, not thrown
  }
  ASSERT_TRUE(target.CopyFrom(&defaults));
  EXPECT_EQ(Entries(target), Entries(defaults));
}

// Records the bindings an input object receives.
class RecordingInput : public IKeyBindingTarget {
 public:
  void ClearBindings() override {
    ++clears;
    bindings.clear();
  }
  bool Bind(DWORD action, DWORD device, DWORD key) override {
    bindings.emplace_back(action, device, key);
    return device < 33;
  }
  int clears = 0;
  std::vector<std::tuple<DWORD, DWORD, DWORD>> bindings;
};

TEST(KeyAssignTest, ApplyingHandsTheMouseButtonsAndEveryAssignedKey) {
  CKeyAssignInfo keys;
  const SKeyAssignKey enter = Key(13, 1, 1, 1);
  const SKeyAssignKey button = Pad(2, 40);
  const SKeyAssignKey none = Key(kNoKeyCode);
  keys.Add(0x80, &enter);
  keys.Add(0x80, &button);
  keys.Add(0x100, &none);
  RecordingInput input;
  input.bindings.emplace_back(1, 2, 3);
  ASSERT_TRUE(ApplyKeyAssignment(&input, &keys));
  EXPECT_EQ(input.clears, 1);
  const std::vector<std::tuple<DWORD, DWORD, DWORD>> expected = {
      {0x1, 0, 1}, {0x2, 0, 2}, {0x4, 0, 4}, {0x80, 0, 13}, {0x80, 2, 40}};
  EXPECT_EQ(input.bindings, expected);
  EXPECT_FALSE(ApplyKeyAssignment(nullptr, &keys));
  EXPECT_FALSE(ApplyKeyAssignment(&input, nullptr));
}

TEST(KeyAssignTest, DisplayTexts) {
  struct Case {
    SKeyAssignKey key;
    const char* text;
  };
  const Case cases[] = {
      {Key(65, 0, 1, 1), "Ctrl+Alt+A"},
      {Key(17, 0, 1, 0), "Ctrl"},
      {Key(33, 1, 1, 1), "Ctrl+Shift+Alt+PageUp"},
      {Key('7'), "7"},
      {Key(220), "\\"},
      {Key(226), "BackSlash"},
      {Key(0x07), "[@07]"},
      {Key(kNoKeyCode), "<未設定>"},
      {Pad(2, 40), "GamePad 2 - Button 9"},
      {Pad(1, 0), "GamePad 1 - X(+)"},
      {Pad(32, 31), "GamePad 32 - Pov4 Left"},
      {Pad(3, 63), "GamePad 3 - Button 32"},
      {Pad(4, 64), "GamePad 4 - [@40]"},
      {Pad(33, 1), "no device"},
  };
  for (const Case& c : cases) {
    char text[64];
    EXPECT_TRUE(GetKeyAssignText(text, sizeof text, &c.key)) << c.text;
    EXPECT_STREQ(text, c.text);
  }
  char name[16];
  EXPECT_TRUE(GetKeyName(name, sizeof name, 135));
  EXPECT_STREQ(name, "F24");
  EXPECT_FALSE(GetKeyName(name, sizeof name, 0xE5));
  EXPECT_STREQ(name, "[@e5]");
  EXPECT_TRUE(GetPadControlName(name, sizeof name, 13));
  EXPECT_STREQ(name, "Slider2(+)");
  // A buffer too small is never overrun.
  char tiny[6];
  const SKeyAssignKey long_ = Key(33, 1, 1, 1);
  EXPECT_FALSE(GetKeyAssignText(tiny, sizeof tiny, &long_));
  EXPECT_EQ(std::string(tiny).size(), 5u);
  EXPECT_FALSE(GetKeyAssignText(nullptr, 10, &long_));
}

// ---------------------------------------------------------------------------
// The chunk

class KeyChunkTest : public ::testing::Test {
 protected:
  static std::string Write(const CKeyAssignInfo& keys) {
    HRESULT hr = E_FAIL;
    const std::string bytes =
        savebytes::Written([&keys](HANDLE f) { return keys.WriteChunk(f); }, &hr);
    EXPECT_EQ(hr, S_OK);
    return bytes;
  }
  static HRESULT Read(const std::string& bytes, CKeyAssignInfo* keys) {
    return savebytes::ReadFrom(bytes, [keys](HANDLE f) { return keys->ReadChunk(f); });
  }
  // Rewrites an entry's CRC after a change so that only the change is tested.
  static void Reclose(std::string& bytes, size_t entry) {
    const size_t at = 10 + entry * 17;
    WORD crc = 0;
    Crc16Update(bytes.data() + at, 15, &crc);
    bytes[at + 15] = static_cast<char>(crc >> 8);
    bytes[at + 16] = static_cast<char>(crc);
  }
};

TEST_F(KeyChunkTest, RoundTripsInSetOrder) {
  CKeyAssignInfo keys;
  keys.SetDefaults();
  const SKeyAssignKey shiftQ = Key('Q', 1, 0, 0);
  keys.Add(0x80000, &shiftQ);
  const std::string bytes = Write(keys);
  ASSERT_EQ(bytes.size(), 10u + 36 * 17);
  EXPECT_EQ(bytes.substr(0, 4), "KyAI");
  EXPECT_EQ(bytes.substr(10, 4), "As@:");
  // Modifiers are stored ctrl, shift, alt after the action and the code.
  const std::string entry("As@:\x00\x00\x08\x00Q\x00\x00\x00", 12);
  const size_t at = bytes.find(entry);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(bytes.substr(at + 12, 3), std::string("\x00\x01\x00", 3));
  CKeyAssignInfo back;
  ASSERT_EQ(Read(bytes, &back), S_OK);
  EXPECT_EQ(Entries(back), Entries(keys));
  EXPECT_EQ(back.FindActionByKey(&shiftQ), 0x80000u);

  CKeyAssignInfo empty;
  const std::string none = Write(empty);
  EXPECT_EQ(none.size(), 10u);
  ASSERT_EQ(Read(none, &back), S_OK);
  EXPECT_EQ(back.GetCount(), 0u);
}

// Whatever Add accepts, in any order, the chunk written from it reads back:
// every sequence of up to four adds over two actions and four keys ("no key"
// among them) is written and read again.
TEST_F(KeyChunkTest, EverySequenceOfAddsReadsBack) {
  const DWORD actions[] = {0x8, 0x10};
  const SKeyAssignKey keyChoices[] = {Key(kNoKeyCode), Key('A'), Key('A', 1), Key('B')};
  struct AddStep {
    DWORD action;
    SKeyAssignKey key;
  };
  std::vector<AddStep> alphabet;
  for (DWORD action : actions)
    for (const SKeyAssignKey& key : keyChoices) alphabet.push_back({action, key});

  // The chunk depends only on the set: each distinct set is written and read once.
  std::set<std::vector<std::tuple<DWORD, DWORD, BYTE>>> seen;
  const size_t n = alphabet.size();
  for (size_t length = 1; length <= 4; ++length) {
    size_t total = 1;
    for (size_t i = 0; i < length; ++i) total *= n;
    for (size_t code = 0; code < total; ++code) {
      CKeyAssignInfo keys;
      for (size_t i = 0, rest = code; i < length; ++i, rest /= n)
        keys.Add(alphabet[rest % n].action, &alphabet[rest % n].key);
      std::vector<std::tuple<DWORD, DWORD, BYTE>> set;
      keys.ForEachEntry(
          [&set](const SKeyAssignEntry& e) { set.emplace_back(e.action, e.code, e.shift); });
      if (!seen.insert(set).second) continue;
      const std::string bytes = Write(keys);
      CKeyAssignInfo back;
      ASSERT_EQ(Read(bytes, &back), S_OK) << "length " << length << ", sequence " << code;
      EXPECT_EQ(Write(back), bytes);
    }
  }
  EXPECT_GT(seen.size(), 20u);

  // The case the engine once wrote and could not read: "no key", then a key.
  CKeyAssignInfo keys;
  const SKeyAssignKey none = Key(kNoKeyCode);
  const SKeyAssignKey a = Key('A');
  ASSERT_NE(keys.Add(8, &none), nullptr);
  EXPECT_EQ(keys.Add(8, &a), nullptr);
  CKeyAssignInfo back;
  EXPECT_EQ(Read(Write(keys), &back), S_OK);
  EXPECT_EQ(Entries(back), (std::vector<std::pair<DWORD, DWORD>>{{8, kNoKeyCode}}));
}

TEST_F(KeyChunkTest, DamagedChunksAreRefusedAndChangeNothing) {
  CKeyAssignInfo keys;
  keys.SetDefaults();
  const std::string good = Write(keys);
  CKeyAssignInfo target;
  const SKeyAssignKey mine = Key('M');
  target.Add(0x1, &mine);

  // Every flipped byte is caught.
  for (size_t i = 0; i < good.size(); ++i) {
    std::string bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0x20);
    EXPECT_NE(Read(bad, &target), S_OK) << i;
  }
  struct Case {
    const char* name;
    std::string bytes;
    HRESULT expected;
  };
  std::string shift2 = good;
  shift2[10 + 13] = 2;  // entry 0: tag, action, code, ctrl, shift
  Reclose(shift2, 0);
  std::string duplicate = good;
  duplicate.replace(10 + 17, 17, good.substr(10, 17));  // entry 1 repeats entry 0
  std::string huge = good.substr(0, 4);
  huge += std::string("\xFF\xFF\xFF\x7F", 4);
  {
    WORD crc = 0;
    Crc16Update(huge.data(), 8, &crc);
    huge += static_cast<char>(crc >> 8);
    huge += static_cast<char>(crc);
  }
  const Case cases[] = {
      {"shift byte 2", shift2, kSaveErrorBroken},
      {"an entry Add refuses", duplicate, E_FAIL},
      {"count past the file", huge, kSaveErrorEndOfFile},
      {"cut short", good.substr(0, good.size() - 1), kSaveErrorEndOfFile},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.bytes, &target), c.expected) << c.name;
  // The target kept its own entry through every failure.
  ASSERT_EQ(target.GetCount(), 1u);
  EXPECT_EQ(target.FindActionByKey(&mine), 0x1u);

  EXPECT_EQ(keys.WriteChunk(INVALID_HANDLE_VALUE), kSaveErrorBroken);
  EXPECT_EQ(target.ReadChunk(nullptr), E_INVALIDARG);
}

}  // namespace
