// Ini files: the platform's profile reads and the engine's CProfile reader.
#include <gtest/gtest.h>

#include <string>

#include "Lib/app/Profile.h"
#include "support/TempDir.h"
#include "win32/Win32.h"

namespace {

// Holds the awkward forms side by side: blanks around names and values, both kinds of quotes, a
// repeated key, a section repeated in another case, and both line endings.
constexpr char kIni[] =
    "; the sound debug settings\r\n"
    "[Sound]\r\n"
    "Volume = 80 \r\n"
    "  Name=\"  quoted value  \"\r\n"
    "Single='x'\r\n"
    "Negative=-12\r\n"
    "Trailing=34abc\r\n"
    "Word=abc\r\n"
    "Empty=\r\n"
    "Volume=99\r\n"
    "Japanese=音声設定\r\n"
    "[ Other ]\n"
    "Volume=7\n"
    "[sound]\n"
    "Late=1\n";

class ProfileTest : public ::testing::Test {
 protected:
  // The file is written under the temporary folder with a slash and opened through the engine's
  // path with a backslash; both name the same file.
  void SetUp() override {
    m_dir.write("SoundMG/configDebug.ini", kIni);
    m_path = m_dir.enginePath() + "SoundMG\\configDebug.ini";
  }
  const char* path() const { return m_path.c_str(); }
  // Reads through the platform call. size must not exceed the 256 bytes of the local buffer; count
  // receives the call's raw return value, which can differ from the length of the returned text.
  std::string Read(const char* section, const char* key, const char* fallback = nullptr,
                   DWORD size = 64, DWORD* count = nullptr) {
    char out[256];
    DWORD n = GetPrivateProfileStringA(section, key, fallback, out, size, path());
    if (count) *count = n;
    return section && key ? std::string(out) : std::string(out, n);  // lists hold terminators
  }

  kptest::TempDir m_dir;
  std::string m_path;
};

TEST_F(ProfileTest, ValuesAreTrimmedUnquotedAndFoundWithoutCase) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"Sound", "Volume", "80"},  // the first key of a name wins
      {"SOUND", "volume", "80"},         {"Sound", "Name", "  quoted value  "},
      {"Sound", "Single", "x"},          {"Sound", "Empty", ""},
      {"Sound", "Japanese", "音声設定"}, {"Other", "Volume", "7"},
      {"Sound", "Late", "<default>"},  // only the first section of a name is read
      {"Sound", "Missing", "<default>"}, {"Missing", "Volume", "<default>"},
  };
  // Every lookup passes a default, which tells an empty value ("") from a missing key or section.
  for (const Case& c : cases) EXPECT_EQ(Read(c.section, c.key, "<default>"), c.value) << c.key;
}

TEST_F(ProfileTest, DefaultsLoseTrailingBlanksAndCutsKeepWholeCharacters) {
  // Blanks are cut from the end of a default as they are from values in the file.
  EXPECT_EQ(Read("Sound", "Missing", "fallback  \t"), "fallback");
  EXPECT_EQ(Read("Sound", "Missing", nullptr), "");
  // Without a buffer nothing can be copied, so the count is 0.
  EXPECT_EQ(GetPrivateProfileStringA("Sound", "Volume", "d", nullptr, 10, path()), 0u);

  DWORD count = 0;
  // Six bytes hold five characters and the terminator. The quotes are removed before the cut, so
  // the two leading blanks count.
  EXPECT_EQ(Read("Sound", "Name", nullptr, 6, &count), "  quo");
  EXPECT_EQ(count, 5u);
  // "音声設定" is four double-byte characters: five bytes hold two of them.
  EXPECT_EQ(Read("Sound", "Japanese", nullptr, 6, &count), "音声");
  EXPECT_EQ(count, 5u);  // a cut value reports size - 1

  // A missing file gives the default.
  char out[16];
  EXPECT_EQ(GetPrivateProfileStringA("Sound", "Volume", "none", out, sizeof out,
                                     (m_dir.enginePath() + "missing.ini").c_str()),
            4u);
  EXPECT_STREQ(out, "none");
}

TEST_F(ProfileTest, NullNamesListSectionsAndKeys) {
  DWORD count = 0;
  // Three names of five letters with a terminator each make 18. Both spellings of the sound
  // section are listed, though value lookups stop at the first. The explicit length keeps the
  // literal from ending at its first terminator.
  EXPECT_EQ(Read(nullptr, nullptr, nullptr, 64, &count), std::string("Sound\0Other\0sound\0", 18));
  EXPECT_EQ(count, 18u);
  EXPECT_EQ(Read("Other", nullptr), std::string("Volume\0", 7));
  // A list that does not fit is cut and ends with two terminators.
  char out[9];
  // Two of the nine bytes go to the closing terminators, which leaves 9 - 2 = 7 for the list.
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, nullptr, out, sizeof out, path()), 7u);
  EXPECT_EQ(std::string(out, 9), std::string("Sound\0O\0\0", 9));
}

TEST_F(ProfileTest, IntegersReadDecimalsAndTheDefaultForMissingKeys) {
  // A key that exists but holds no number gives 0; the default of 55 is for a missing key. Digits
  // count up to the first other character, so 34abc is 34.
  struct Case {
    const char* key;
    INT expected;
  } cases[] = {
      {"Volume", 80}, {"Negative", -12}, {"Trailing", 34},
      {"Word", 0},    {"Empty", 0},      {"Missing", 55},
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntA("Sound", c.key, 55, path())), c.expected)
        << c.key;
  EXPECT_EQ(
      GetPrivateProfileIntA("Sound", "Volume", 3, (m_dir.enginePath() + "missing.ini").c_str()),
      3u);
}

TEST_F(ProfileTest, CProfileReadsItsSection) {
  CProfile profile;
  // Nothing set yet: defaults.
  EXPECT_EQ(profile.GetInt("Volume"), 0);
  EXPECT_EQ(profile.GetInt("Volume", 9), 9);
  char out[32];
  // The returned length leaves out the terminator.
  EXPECT_EQ(profile.GetString("Volume", out, sizeof out, "d"), 1u);
  EXPECT_STREQ(out, "d");

  ASSERT_EQ(profile.SetFileName(path()), 0);
  EXPECT_STREQ(profile.GetFileName(), path());
  // The section is a plain member and takes effect with the next read; the file name stays set.
  profile.m_section = "Sound";
  EXPECT_EQ(profile.GetInt("Volume"), 80);
  EXPECT_EQ(profile.GetInt("Negative", 5), -12);
  // A missing key gives 0, or the default the caller passes.
  EXPECT_EQ(profile.GetInt("Missing"), 0);
  EXPECT_EQ(profile.GetInt("Missing", 250), 250);
  EXPECT_EQ(profile.GetString("Single", out, sizeof out), 1u);
  EXPECT_STREQ(out, "x");
  EXPECT_EQ(profile.GetString("Missing", out, sizeof out), 0u);
  EXPECT_STREQ(out, "");

  profile.m_section = "Other";
  EXPECT_EQ(profile.GetInt("Volume"), 7);
  // Setting the name of a file that does not exist succeeds; the reads then fall back to their
  // defaults.
  ASSERT_EQ(profile.SetFileName((m_dir.enginePath() + "missing.ini").c_str()), 0);
  EXPECT_EQ(profile.GetInt("Volume", -1), -1);
}

}  // namespace
