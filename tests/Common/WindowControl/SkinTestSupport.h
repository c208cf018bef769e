// Skin definition files for the window tests: the sample game's skin in
// tests/Common/data/skin, loaded from text or from its "dtfa compile" output,
// and the picture set and "wnd.arc" built from its pictures with the tools.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/TextControl/TextTestSupport.h"
#include "Common/WindowControl/SkinDatabase.h"
#include "Common/WindowControl/SkinImages.h"
#include "support/TempDir.h"
#include "win32/Win32File.h"
#include "win32/Win32Sync.h"

namespace skin_test {

inline std::filesystem::path SkinDataDir() {
  return std::filesystem::path(KP_TEST_SOURCE_DIR) / "tests/Common/data/skin";
}

inline std::string ReadSkinSource() {
  std::ifstream in(SkinDataDir() / "skin.def", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Compiles a text definition with the dtfa tool; false when it refused.
inline bool CompileDefinition(const std::filesystem::path& source,
                              const std::filesystem::path& out) {
  return kptest::RunTool("dtfa compile " + kptest::QuotePath(source) + " " +
                         kptest::QuotePath(out)) == 0;
}

// Loads a definition file (engine path) into a database.
inline HRESULT LoadFile(AdvWindow::CSkinDatabase& db, const std::string& enginePath,
                        bool compiled) {
  HANDLE file = CreateFileA(enginePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return E_UNEXPECTED;
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  const HRESULT hr = db.Load(file, static_cast<DWORD>(size.QuadPart), compiled);
  CloseHandle(file);
  return hr;
}

// Writes the text to a folder and loads it, as text or compiled.
inline HRESULT LoadText(AdvWindow::CSkinDatabase& db, const kptest::TempDir& dir,
                        const std::string& text, bool compiled) {
  const auto source = dir.write("skin.def", text);
  if (!compiled) return LoadFile(db, dir.enginePath() + "skin.def", false);
  if (!CompileDefinition(source, dir.path() / "skin.bin")) return E_UNEXPECTED;
  return LoadFile(db, dir.enginePath() + "skin.bin", true);
}

}  // namespace skin_test

namespace skin_test {

// Writes "msgwnd.4ag" (the sample picture, with the gaf4 tool) into the
// folder; false when the tool failed.
inline bool WriteSamplePictureSet(const kptest::TempDir& dir) {
  return kptest::RunTool("gaf4 create " + kptest::QuotePath(dir.path() / "msgwnd.4ag") + " " +
                         kptest::QuotePath(SkinDataDir() / "window.png")) == 0;
}

// Loads the sample skin's text into db, and its picture set, written to the
// folder, into pictures.
inline void LoadSampleSkin(AdvWindow::CSkinDatabase& db, AdvWindow::CSkinImageList& pictures,
                           const kptest::TempDir& dir) {
  ASSERT_EQ(LoadText(db, dir, ReadSkinSource(), false), S_OK);
  ASSERT_TRUE(WriteSamplePictureSet(dir));
  HANDLE file =
      CreateFileA((dir.enginePath() + "msgwnd.4ag").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const HRESULT hr = pictures.Load(&g_Graphics, nullptr, file, "msgwnd.4ag", nullptr, nullptr);
  CloseHandle(file);
  ASSERT_EQ(hr, S_OK);
}

// Writes "wnd.arc" with the given members (NAME=FILE of the folder).
inline bool WriteWindowArchive(const kptest::TempDir& dir,
                               const std::vector<std::string>& members) {
  std::string command = "vpak create ";
  command += kptest::QuotePath(dir.path() / "wnd.arc");
  for (const std::string& m : members) {
    std::string member = m;
    member += '=';
    member += (dir.path() / m).string();
    command += ' ';
    command += kptest::QuotePath(member);
  }
  return kptest::RunTool(command) == 0;
}

}  // namespace skin_test
