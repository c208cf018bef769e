// A message window on a task tree with the sample skin: the global graphics
// object (recording or OpenGL), a task controller with test doubles, the grid
// font standing in for the skin's faces, and the skin's picture set loaded.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskTestSupport.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/TextControl/FontTable.h"
#include "Common/TextControl/TextFieldTestSupport.h"
#include "Common/WindowControl/AdvWindow.h"
#include "SkinTestSupport.h"

namespace advwindow_test {

using namespace AdvWindow;

// Line records of a binary text script: (u32 length, bytes) per line.
inline std::vector<BYTE> Lines(const std::vector<std::string>& lines) {
  std::vector<BYTE> out;
  for (const std::string& line : lines) {
    const DWORD n = static_cast<DWORD>(line.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(n >> (8 * i)));
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

// The skin record a window takes, from a skin and its pictures.
inline SAdvWindowSkin SkinRecord(const CSkinInfo& skin, CSkinImageList* pictures) {
  return MakeAdvWindowSkin(skin, pictures);
}

class AdvWindowFixture : public sprite_test::GlobalGraphicsTest {
 protected:
  static void SetUpTestSuite() {
    kptest::FieldFont::Add();
    // The skin's faces (Gothic 0, Mincho 2) drawn with the grid font.
    for (DWORD id : {0u, 2u}) {
      SFontTableRow row{};
      row.id = id;
      std::strcpy(row.face, kptest::kFieldFamily);
      row.charSet = DEFAULT_CHARSET;
      ASSERT_EQ(g_FontTable.RegisterFont(&row, nullptr), S_OK);
    }
  }
  static void TearDownTestSuite() { kptest::FieldFont::Remove(); }

  void Start(bool recording) {
    StartDevice(recording);
    if (IsSkipped() || HasFatalFailure()) return;
    SetMainThreadId(GetCurrentThreadId());
    ASSERT_TRUE(controller.Init(&ui, &fakeDevice));
    SetTaskController(&controller);
    SetTaskProcedure(controller.GetRoot(), &TaskNullMove, nullptr);
    savedSpeed = g_GameSystemInf.GetTextSpeed();
    savedAnimation = g_GameSystemInf.IsInterfaceAnimationEnabled();
    ASSERT_NO_FATAL_FAILURE(skin_test::LoadSampleSkin(db, pictures, dir));
    g_AdvTextInfoPacks[0].Clear();
  }
  void TearDown() override {
    if (task) {
      task->Stop();
      task = nullptr;
    }
    controller.ReleaseAll();
    SetTaskController(nullptr);
    SetMainThreadId(0);
    g_GameSystemInf.SetTextSpeed(savedSpeed);
    g_GameSystemInf.SetInterfaceAnimationEnabled(savedAnimation);
    pictures.Release();
    GlobalGraphicsTest::TearDown();
  }

  // Creates the window as the adventure part does and finds its work.
  void MakeWindow() {
    const SAdvWindowCreate record{10, 0x17000000u | 10040,   1, kSkinTextureEdges, nullptr, 200, 0,
                                  4,  &g_AdvTextInfoPacks[0]};
    ASSERT_EQ(CreateAdvWindow(&task, controller.GetRoot(), &record), S_OK);
    ASSERT_EQ(GetTaskWork(task, &work), S_OK);
  }
  void ApplySkin(const char* name = "Default") {
    CSkinDatabase::CSkinData* skin = nullptr;
    ASSERT_GE(db.FindSkin(name, &skin), 0);
    const SAdvWindowSkin record = SkinRecord(*skin, &pictures);
    ASSERT_EQ(AdvWindowSetSkin(task, 0, &record), S_OK);
  }
  void Place(LONG x, LONG y, LONG w, LONG h) {
    const POINT p{x, y};
    const SIZE s{w, h};
    ASSERT_EQ(AdvWindowSetPlacement(task, &p, &s), S_OK);
  }
  HRESULT SetText(const std::vector<std::string>& lines, bool name, WORD startLine = 0) {
    const std::vector<BYTE> bytes = Lines(lines);
    const SAdvWindowText text{
        0,       startLine, 0,       name, DWORD(lines.size()), bytes.data(), nullptr, nullptr,
        nullptr, nullptr,   nullptr, 0};
    return AdvWindowSetText(task, &text);
  }

  static inline const UINT kSkinTextureEdges[1] = {1024};
  kptest::TempDir dir;
  CSkinDatabase db;
  CSkinImageList pictures;
  tasktest::FakeDevice fakeDevice;
  tasktest::FakeUi ui;
  CTaskController controller;
  CTaskInfo* task = nullptr;
  CTWork_AdvWindow* work = nullptr;
  DWORD savedSpeed = 0;
  bool savedAnimation = true;
};

}  // namespace advwindow_test
