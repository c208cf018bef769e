// Marker files in the install folder and the virtual-screen settings they switch.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "Common/DirectGraphics/PixelShader.h"
#include "Common/DirectGraphics/VFS.h"
#include "support/TempDir.h"

namespace {

class MarkerFileTest : public ::testing::Test {
 protected:
  // The virtual-screen settings and the documents resolver outlive a test object, so they are put
  // back on both sides of a test and cannot colour the next one.
  void SetUp() override {
    folder = dir.enginePath();
    ResetVirtualScreenSettings();
  }
  void TearDown() override {
    ResetVirtualScreenSettings();
    SetMarkerDocumentsFolderResolver(nullptr);
  }

  kptest::TempDir dir;
  // Ends with a separator, as the tests append file names to it directly.
  std::string folder;
};

TEST_F(MarkerFileTest, OnlyPlainFilesCount) {
  dir.write("plain", "");
  const auto readOnly = dir.write("readonly", "x");
  chmod(readOnly.c_str(), 0444);
  std::filesystem::create_directories(dir.path() / "folder");

  // The result is inverted: 0 means that the marker is there, 1 that it is not.
  EXPECT_EQ(MarkerFileExists(nullptr, "plain", folder.c_str()), 0u);
  EXPECT_EQ(TestMarkerFile(nullptr, "plain", folder.c_str()), 0u);
  EXPECT_EQ(MarkerFileExists(nullptr, "readonly", folder.c_str()), 0u);
  EXPECT_EQ(MarkerFileExists(nullptr, "folder", folder.c_str()), 1u);
  EXPECT_EQ(MarkerFileExists(nullptr, "missing", folder.c_str()), 1u);
  // Names are looked up without regard to ASCII case, like every engine path.
  EXPECT_EQ(MarkerFileExists(nullptr, "PLAIN", folder.c_str()), 0u);

  // Three answers: 1 for a file without any rejected attribute, 0 for something that exists but is
  // rejected, such as a folder, and -1 for a missing path. MarkerFileExists gives 1 for both of
  // the last two.
  EXPECT_EQ(TestFileAttributes((folder + "plain").c_str(), kMarkerFileRejectMask, 0), 1);
  EXPECT_EQ(TestFileAttributes((folder + "folder").c_str(), kMarkerFileRejectMask, 0), 0);
  EXPECT_EQ(TestFileAttributes((folder + "missing").c_str(), kMarkerFileRejectMask, 0), -1);
}

TEST_F(MarkerFileTest, PathsThatDoNotFitAndTheDocumentsFolder) {
  dir.write("plain", "");
  // A path of 260 characters or more is never cut short into another path.
  const std::string longName(300, 'a');
  EXPECT_EQ(MarkerFileExists(nullptr, (longName + "\\..\\plain").c_str(), folder.c_str()), 1u);

  // Without a folder: the documents sub-folder, when one can be found.
  EXPECT_EQ(MarkerFileExists(nullptr, "plain", nullptr), 1u);
  // The resolver lambda captures nothing, so the path it returns must have static storage.
  static std::string documents;
  documents = folder;
  SetMarkerDocumentsFolderResolver([](char* out, size_t size) {
    // Equal length is refused too, because the terminating null needs a byte: a buffer of 260
    // takes at most 259 characters.
    if (documents.size() >= size) return false;
    std::strcpy(out, documents.c_str());
    return true;
  });
  EXPECT_EQ(MarkerFileExists(nullptr, "plain", nullptr), 0u);
  EXPECT_EQ(MarkerFileExists(nullptr, "missing", nullptr), 1u);
  // A resolver that fails counts as having no folder, so even a present marker is not found.
  SetMarkerDocumentsFolderResolver([](char*, size_t) { return false; });
  EXPECT_EQ(MarkerFileExists(nullptr, "plain", nullptr), 1u);
}

TEST_F(MarkerFileTest, MarkersSwitchTheVirtualScreenSettings) {
  D3DTEXTUREFILTERTYPE minFilter, magFilter;
  // Defaults: in use, linear both ways in both modes.
  ApplyVirtualScreenMarkerFiles(folder.c_str());
  EXPECT_TRUE(IsVirtualScreenInUse());
  for (DWORD mode = 0; mode < 2; ++mode) {
    GetVirtualScreenFilters(mode, &minFilter, &magFilter);
    EXPECT_EQ(minFilter, D3DTEXF_LINEAR);
    EXPECT_EQ(magFilter, D3DTEXF_LINEAR);
  }

  struct Case {
    const char* marker;
    bool inUse;
    // Mode 0 answers to the Wnd markers and mode 1 to the Full ones; ScaleDown changes the min
    // filter and ScaleUp the mag filter. VFS_Full_ScaleDown_NONE therefore alters filters[1][0]
    // alone.
    D3DTEXTUREFILTERTYPE filters[2][2];  // [mode][min, mag]
  };
  const D3DTEXTUREFILTERTYPE L = D3DTEXF_LINEAR, N = D3DTEXF_NONE;
  const Case cases[] = {
      {"DisableVFS", false, {{L, L}, {L, L}}},
      {"VFS_Wnd_ScaleDown_NONE", true, {{N, L}, {L, L}}},
      {"VFS_Wnd_ScaleUp_NONE", true, {{L, N}, {L, L}}},
      {"VFS_Full_ScaleDown_NONE", true, {{L, L}, {N, L}}},
      {"VFS_Full_ScaleUP_NONE", true, {{L, L}, {L, N}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marker);
    // Each case gets its own install folder, with one marker as a file and the other four as
    // directories, so exactly one may take effect.
    kptest::TempDir install;
    install.write(c.marker, "");
    // A folder of a marker's name does not count.
    for (const Case& other : cases)
      if (other.marker != c.marker)
        std::filesystem::create_directories(install.path() / other.marker);
    // Starts from the defaults again, so a filter switched by the previous case cannot pass for
    // this one's result.
    ResetVirtualScreenSettings();
    ApplyVirtualScreenMarkerFiles(install.enginePath().c_str());
    EXPECT_EQ(IsVirtualScreenInUse(), c.inUse);
    for (DWORD mode = 0; mode < 2; ++mode) {
      GetVirtualScreenFilters(mode, &minFilter, &magFilter);
      EXPECT_EQ(minFilter, c.filters[mode][0]) << "mode " << mode;
      EXPECT_EQ(magFilter, c.filters[mode][1]) << "mode " << mode;
    }
  }
}

}  // namespace
