// The scene state: its setters and stacks, and the "LSNP" and "CLST" chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Common/GameRes/GameGlobal.h"
#include "Common/GameRes/SettingsTestConfig.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/SaveControl/SaveFileFrame.h"
#include "Lib/app/Crc16.h"
#include "tests/Common/SaveControl/SaveBytes.h"
#include "win32/Win32.h"

namespace {

using settingstest::Logged;
using settingstest::ScopedConfig;
using settingstest::ScopedLogCapture;

// Exercises the scene state in memory and as bytes: setter limits, the title and call stacks, a
// full write and read, and the refusal of damaged chunks. Scenes are written to a byte string,
// which tests can edit and read into another scene. An edited field needs its chunk's CRC
// recomputed, or the reader stops at the CRC and never reaches the field's own check. A refused
// read must leave the receiving scene as it was, including its call stack.
constexpr HRESULT kEmptyStack = MAKE_HRESULT_VALUE(0x80070103);

// The copies do not check lengths, so callers pass names that fit the entry's fields; the longest
// used here has 128 characters.
SCallStackEntry Call(const char* file, const char* label, DWORD position, BYTE restore) {
  SCallStackEntry e{};
  std::strcpy(e.fileName, file);
  std::strcpy(e.label, label);
  e.position = position;
  e.restoreParams = restore;
  return e;
}

class LocalSceneParamTest : public ::testing::Test {
 protected:
  // The mode is set before Reset because Reset picks the default scenario name from it.
  void SetUp() override {
    SetGameMode(GAME_MODE_MAIN);
    m_scene.Reset();
  }
  void TearDown() override { SetGameMode(GAME_MODE_NONE); }

  static std::string Write(const CLocalSceneParam& scene) {
    HRESULT hr = E_FAIL;
    const std::string bytes =
        savebytes::Written([&scene](HANDLE f) { return scene.WriteChunks(f); }, &hr);
    EXPECT_EQ(hr, S_OK);
    return bytes;
  }
  static HRESULT Read(const std::string& bytes, CLocalSceneParam* scene) {
    return savebytes::ReadFrom(bytes, [scene](HANDLE f) { return scene->ReadChunks(f); });
  }
  // Recomputes the CRC over length bytes at from and stores it right behind them, high byte first.
  // For the scene chunk, Reclose(bytes, 0, 742) fills bytes 742 and 743, the last two of its 744.
  static void Reclose(std::string& bytes, size_t from, size_t length) {
    WORD crc = 0;
    Crc16Update(bytes.data() + from, length, &crc);
    bytes[from + length] = static_cast<char>(crc >> 8);
    bytes[from + length + 1] = static_cast<char>(crc);
  }

  ScopedConfig m_config;  // entry scenario "opening"
  CLocalSceneParam m_scene;
};

TEST_F(LocalSceneParamTest, ResetGivesTheDefaultsOfTheGameMode) {
  EXPECT_STREQ(m_scene.GetScenarioFileName(), "opening");
  EXPECT_EQ(m_scene.GetTextScale(), 100u);
  EXPECT_EQ(m_scene.GetTextColor(), 0xFFFFFFu);
  EXPECT_EQ(m_scene.GetCallStackSize(), 0u);
  SetGameMode(GAME_MODE_QUIZ);
  m_scene.Reset();
  EXPECT_STREQ(m_scene.GetScenarioFileName(), "main-q");
  // With no game mode there is no entry scenario to choose, and Reset falls back to a fixed name.
  SetGameMode(GAME_MODE_NONE);
  m_scene.Reset();
  EXPECT_STREQ(m_scene.GetScenarioFileName(), "xxxxxxxx");
  EXPECT_EQ(InitLocalSaveData(), S_OK);
}

TEST_F(LocalSceneParamTest, SettersAndTheTitleStackOfTen) {
  ScopedLogCapture log;
  // Both ends of the range 10 to 1000 are accepted. The values just outside are refused and leave
  // the last good scale, 1000, in place.
  EXPECT_EQ(m_scene.SetTextScale(10), S_OK);
  EXPECT_EQ(m_scene.SetTextScale(1000), S_OK);
  EXPECT_EQ(m_scene.SetTextScale(9), E_INVALIDARG);
  EXPECT_EQ(m_scene.SetTextScale(1001), E_INVALIDARG);
  EXPECT_EQ(m_scene.GetTextScale(), 1000u);
  EXPECT_EQ(m_scene.SetCurrentWindowIndex(1), E_INVALIDARG);
  EXPECT_EQ(m_scene.SetCurrentWindowIndex(0), S_OK);
  // Only the low four bits are kept, so 0xFF reads back as 0xF.
  m_scene.SetBustupFlags(0xFF);
  EXPECT_EQ(m_scene.GetBustupFlags(), 0xFu);
  // A name of 128 characters just fits. One more is refused, and the earlier name survives instead
  // of being cut, unlike a title, which is shortened.
  EXPECT_EQ(m_scene.SetScenarioFileName(std::string(128, 'f').c_str()), S_OK);
  EXPECT_EQ(m_scene.SetScenarioFileName(std::string(129, 'g').c_str()),
            STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(m_scene.GetScenarioFileName()), std::string(128, 'f'));
  EXPECT_EQ(m_scene.SetRestorePointName(nullptr), E_INVALIDARG);

  // Titles: at most 36 bytes; ten can be stacked.
  char title[kSaveTitleSize];
  m_scene.SetSaveTitle("a title that is longer than thirty-six bytes", 100);
  m_scene.GetSaveTitle(title);
  EXPECT_EQ(std::string(title), std::string("a title that is longer than thirty-s"));
  for (int i = 0; i < 10; ++i) {
    const std::string text = "title " + std::to_string(i);
    m_scene.SetSaveTitle(text.c_str(), text.size());
    ASSERT_EQ(m_scene.PushSaveTitle(), S_OK) << i;
  }
  EXPECT_EQ(m_scene.PushSaveTitle(), E_FAIL);
  EXPECT_EQ(m_scene.GetSaveTitleStackCount(), 10u);
  // Popping makes the stacked title the current one again, so the titles come back from 9 down to
  // 0.
  for (int i = 9; i >= 0; --i) {
    ASSERT_EQ(m_scene.PopSaveTitle(), S_OK);
    m_scene.GetSaveTitle(title);
    EXPECT_EQ(std::string(title), "title " + std::to_string(i));
  }
  EXPECT_EQ(m_scene.PopSaveTitle(), kEmptyStack);
  EXPECT_TRUE(Logged("error"));

  // The call stack pops the last pushed entry.
  SCallStackEntry out{};
  EXPECT_EQ(m_scene.PopCallStack(&out), kEmptyStack);
  EXPECT_EQ(m_scene.PushCallStack(nullptr), E_INVALIDARG);
  const SCallStackEntry a = Call("a", "la", 1, 1);
  const SCallStackEntry b = Call("b", "lb", 2, 0);
  m_scene.PushCallStack(&a);
  m_scene.PushCallStack(&b);
  ASSERT_EQ(m_scene.PopCallStack(&out), S_OK);
  EXPECT_STREQ(out.fileName, "b");
  EXPECT_EQ(m_scene.GetCallStackSize(), 1u);
}

TEST_F(LocalSceneParamTest, ChunksRoundTrip) {
  // Titles and names at their full length leave no room for a terminator in their file fields, so
  // the reader has to end the strings itself.
  m_scene.SetSaveTitle(std::string(36, 'T').c_str(), 36);
  m_scene.PushSaveTitle();
  m_scene.SetSaveTitle("第三章", 6);
  m_scene.SetScenarioFileName("chapter03");
  m_scene.SetScenarioPosition(0x1234);
  const BYTE digest[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  m_scene.SetScenarioDigest(digest);
  m_scene.SetRestorePointName(std::string(128, 'r').c_str());
  m_scene.SetSceneValue(77);
  m_scene.SetTextScale(250);
  m_scene.SetTextColor(0x00FF00);
  m_scene.SetTextDecorationColor(0x112233);
  m_scene.SetTextSecondDecorationColor(0x445566);
  m_scene.SetBustupFlags(5);
  const SCallStackEntry calls[3] = {Call("one", "l1", 10, 1), Call("two", "l2", 20, 0),
                                    Call(std::string(128, 'x').c_str(), "l3", 30, 1)};
  for (const SCallStackEntry& c : calls) m_scene.PushCallStack(&c);
  // The running task is not written: the field holds 0 in the file.
  int fakeTask = 0;
  // Any non-null pointer will do, since the test only needs to see that it is neither written nor
  // restored.
  m_scene.SetScenarioTask(reinterpret_cast<CTaskInfo*>(&fakeTask));

  const std::string bytes = Write(m_scene);
  // The call list header takes 14 bytes: tag, a zero word, count and CRC. Each entry takes 128 +
  // 128 + 4 + 1 + 2 = 263, so three entries make 1547 bytes in all.
  ASSERT_EQ(bytes.size(), 744u + 14 + 3 * 263);
  EXPECT_EQ(bytes.substr(0, 8), std::string("LSNP\x01\x00\x00\x00", 8));
  // The task field follows the tag (4), version (4), title (36), scenario name (128) and position
  // (4), which puts it at 176.
  EXPECT_EQ(bytes.substr(176, 4), std::string(4, '\0'));
  EXPECT_EQ(bytes.substr(744, 4), "CLST");

  CLocalSceneParam back;
  ASSERT_EQ(Read(bytes, &back), S_OK);
  EXPECT_EQ(back.GetScenarioTask(), nullptr);
  char title[kSaveTitleSize];
  back.GetSaveTitle(title);
  EXPECT_STREQ(title, "第三章");
  ASSERT_EQ(back.PopSaveTitle(), S_OK);
  back.GetSaveTitle(title);
  EXPECT_EQ(std::string(title), std::string(36, 'T'));
  EXPECT_STREQ(back.GetScenarioFileName(), "chapter03");
  EXPECT_EQ(back.GetScenarioPosition(), 0x1234u);
  EXPECT_EQ(std::memcmp(back.GetScenarioDigest(), digest, 16), 0);
  EXPECT_EQ(std::string(back.GetRestorePointName()), std::string(128, 'r'));
  EXPECT_EQ(back.GetSceneValue(), 77u);
  EXPECT_EQ(back.GetTextScale(), 250u);
  EXPECT_EQ(back.GetTextColor(), 0x00FF00u);
  EXPECT_EQ(back.GetTextDecorationColor(), 0x112233u);
  EXPECT_EQ(back.GetTextSecondDecorationColor(), 0x445566u);
  EXPECT_EQ(back.GetBustupFlags(), 5u);
  ASSERT_EQ(back.GetCallStackSize(), 3u);
  SCallStackEntry out{};
  // Entries are written in push order, so popping the scene that was read gives them back from
  // last to first.
  for (int i = 2; i >= 0; --i) {
    ASSERT_EQ(back.PopCallStack(&out), S_OK);
    EXPECT_STREQ(out.fileName, calls[i].fileName) << i;
    EXPECT_STREQ(out.label, calls[i].label) << i;
    EXPECT_EQ(out.position, calls[i].position) << i;
    EXPECT_EQ(out.restoreParams, calls[i].restoreParams) << i;
  }
}

TEST_F(LocalSceneParamTest, DamagedChunksAreRefusedAndChangeNothing) {
  ScopedLogCapture log;
  const SCallStackEntry call = Call("main", "label", 5, 1);
  m_scene.PushCallStack(&call);
  const std::string good = Write(m_scene);

  // The target gets a name and a call entry that differ from the good file, so even a partly
  // applied read would show at the end.
  CLocalSceneParam target;
  target.Reset();
  target.SetScenarioFileName("untouched");
  const SCallStackEntry mine = Call("mine", "here", 1, 0);
  target.PushCallStack(&mine);

  std::string version2 = good;
  version2[4] = 2;
  Reclose(version2, 0, 742);
  std::string titles11 = good;
  // The title count is the last word before the CRC, at 742 - 4 = 738. Eleven is one more than the
  // stack can hold.
  titles11[738] = 11;
  Reclose(titles11, 0, 742);
  std::string scale5 = good;
  // The eleven words start at 324, so the fifth is at 340. The default scale of 100 fits in one
  // byte, so changing that byte gives exactly 5, below the minimum of 10.
  scale5[324 + 16] = 5;  // the text scale, fifth of the eleven words
  Reclose(scale5, 0, 742);
  std::string countPast = good;
  countPast[744 + 8] = 100;  // more call entries than the file holds
  // The CRC of the call list header covers its 12 bytes only, not the entries. With it valid, the
  // reader accepts the count of 100 and runs into the end of the file.
  Reclose(countPast, 744, 12);
  struct Case {
    const char* name;
    std::string bytes;
    HRESULT expected;
  };
  // The expected code tells which part refused the file: damaged for the scene chunk, broken for
  // the call list, and end of file when bytes run out.
  const Case cases[] = {
      {"scene tag", "LSNX" + good.substr(4), kSaveErrorDamaged},
      {"scene version 2", version2, kSaveErrorDamaged},
      {"title stack of 11", titles11, kSaveErrorDamaged},
      {"text scale 5", scale5, kSaveErrorDamaged},
      {"call tag", good.substr(0, 744) + "CLSX" + good.substr(748), kSaveErrorBroken},
      {"call count past the file", countPast, kSaveErrorEndOfFile},
      {"cut", good.substr(0, good.size() - 1), kSaveErrorEndOfFile},
  };
  // All cases share one target without a reset, so a change made by any of them would remain for
  // the checks at the end.
  for (const Case& c : cases) EXPECT_EQ(Read(c.bytes, &target), c.expected) << c.name;
  EXPECT_TRUE(Logged("invalid format version : 2"));
  // Flips one bit in each byte without mending the CRC. A flipped call count must also give the
  // broken code rather than end of file, so the header's CRC has to be checked before the count is
  // used.
  for (size_t i = 0; i < good.size(); ++i) {
    std::string bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0x10);
    const HRESULT hr = Read(bad, &target);
    EXPECT_EQ(hr, i < 744 ? kSaveErrorDamaged : kSaveErrorBroken) << i;
  }
  // The target is exactly as it was.
  EXPECT_STREQ(target.GetScenarioFileName(), "untouched");
  ASSERT_EQ(target.GetCallStackSize(), 1u);
  SCallStackEntry out{};
  target.PopCallStack(&out);
  EXPECT_STREQ(out.fileName, "mine");
  EXPECT_EQ(target.WriteChunks(INVALID_HANDLE_VALUE), E_INVALIDARG);
}

}  // namespace
