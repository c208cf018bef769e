// The sample game's product library kp7365.zidir.so: its nine entry points,
// its folders (the program's folder, or the one KP7365_INSTALL_DIR names,
// with the data folders below it) and its two resources.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <string>

#include "Common/main/Datapath.h"
#include "gdi/Gdi.h"
#include "support/ScopedEnv.h"
#include "win32/Win32.h"

namespace {

std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string folder(path, n > 0 ? static_cast<size_t>(n) : 0);
  folder.resize(folder.rfind('/') + 1);
  for (char& c : folder)
    if (c == '/') c = '\\';
  return folder;
}

TEST(SampleProductLibrary, FoldersNamesAndResources) {
  CDatapath binding;
  int index = 0;
  DWORD error = 0;
  ASSERT_TRUE(binding.Load(&index, &error, "kp7365.zidir.dll")) << index << " " << error;

  SProductNames names = DefaultProductNames();
  binding.QueryNames(&names);
  EXPECT_STREQ(names.frameworkName, "夕暮れの約束");  // the window's title and the boxes' caption
  EXPECT_STREQ(names.instanceName, DefaultProductNames().instanceName);
  EXPECT_STREQ(names.systemFileName, "kp7365-trial-Sys.bin");
  EXPECT_STREQ(binding.QuerySlotBaseName(), "kp7365-trial");
  EXPECT_STREQ(binding.QueryVariableDefinitionMember(), "variable.bin");

  SProductFolders folders{};
  binding.QueryFolders(&folders);
  const std::string install = ProgramFolder();
  EXPECT_EQ(folders.installFolder, install);
  EXPECT_EQ(folders.hdDataFolder, install + "data\\");
  EXPECT_EQ(folders.cdDataFolder, install + "data\\");

  HICON icon = binding.LoadIcon();
  EXPECT_NE(icon, nullptr);
  DestroyIcon(icon);
  HBITMAP bitmap = binding.LoadBootBitmap();
  EXPECT_NE(bitmap, nullptr);
  DeleteObject(bitmap);
}

TEST(SampleProductLibrary, TheEnvironmentNamesAnotherInstallFolder) {
  // The library reads the variable once, when it first answers: a fresh load.
  kptest::ScopedEnv install("KP7365_INSTALL_DIR", "/srv/games/kp7365");
  CDatapath binding;
  int index = 0;
  DWORD error = 0;
  ASSERT_TRUE(binding.Load(&index, &error, "kp7365.zidir.dll"));
  SProductFolders folders{};
  binding.QueryFolders(&folders);
  EXPECT_STREQ(folders.installFolder, "\\srv\\games\\kp7365\\");
  EXPECT_STREQ(folders.hdDataFolder, "\\srv\\games\\kp7365\\data\\");
}

}  // namespace
