// What the tests of the 3D objects share: the scene fixture with its folder as
// the data folder (and, on OpenGL, the virtual screen made), PNG pictures of a
// pixel function, and archives of named members.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Common/AdvObject/SceneTestSupport.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/VpakWriter.h"

namespace modeltest {

// A PNG of width x height pixels of the function.
inline std::string Png(UINT width, UINT height, scenetest::PixelFunction pixel) {
  std::string png;
  CPngWriter writer;
  writer.Setup(scenetest::AppendPng, scenetest::NoFlush, 0, 0, &png);
  const RECT rect{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  EXPECT_EQ(writer.Write(&rect, scenetest::PixelOf, &pixel, 6), IMAGE_OK);
  return png;
}

// Members p0.png .. p2.png: dark red, green and blue pictures with a white
// band across their middle quarter.
inline std::vector<std::pair<std::string, std::string>> ThreePictures(UINT width, UINT height) {
  std::vector<std::pair<std::string, std::string>> members;
  const DWORD colours[3] = {0xFFC03030u, 0xFF30C030u, 0xFF3030C0u};
  for (int i = 0; i < 3; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "p%d.png", i);
    const DWORD colour = colours[i];
    members.emplace_back(name, Png(width, height, [colour, height](UINT, UINT y) {
                           return y >= height * 3 / 8 && y < height * 5 / 8 ? 0xFFFFFFFFu : colour;
                         }));
  }
  return members;
}

// The scene fixture whose folder is the data folder; on OpenGL the virtual
// screen is made and the clear colour is 0x102040.
template <bool Recording>
class DataSceneFixture : public scenetest::SceneFixture<Recording> {
 protected:
  using Base = scenetest::SceneFixture<Recording>;
  void SetUp() override {
    Base::SetUp();
    if (this->IsSkipped() || this->HasFatalFailure()) return;
    ASSERT_TRUE(SetDataFolder(this->folder.enginePath().c_str()));
    if (!Recording) {
      ASSERT_EQ(g_VFS.Create(this->device, 1024, 576), S_OK);
      g_Graphics.SetClearColor(0x402010);
    }
  }
  void TearDown() override {
    if (!Recording) g_VFS.ReleaseTarget();
    SetDataFolder("");
    Base::TearDown();
  }
  // The archive of that name in the folder with the members (name, bytes).
  void WriteArchive(const char* name,
                    const std::vector<std::pair<std::string, std::string>>& members) {
    CVpakWriter vpak;
    for (const auto& [member, bytes] : members)
      ASSERT_EQ(vpak.AddBytes(member.c_str(), bytes.data(), bytes.size()), S_OK);
    ASSERT_EQ(vpak.Write((this->folder.path() / name).string().c_str()), S_OK);
  }
};

}  // namespace modeltest
