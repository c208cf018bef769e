// The yes/no question drawn on the OpenGL device from the sample game's own
// dialog picture and table (built here with picgen, gaf4, cd3 and vpak as the
// sample builds them), its focus moved with the keys through the widget
// control as the player moves it: each button's face fills its button and
// lights when focused, every step of the key walk lands on a button of the
// box, and the question with nothing, yes, no and the check box focused is
// compared with the stored picture tests/Common/data/golden_query_dialog.png
// (four bands, one per focus, top to bottom).
//
// To rebuild the stored picture after an intended change, run this test with
// KP_UPDATE_GOLDEN=1, look at the new picture, and commit it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskTestSupport.h"
#include "Common/TextControl/FontTable.h"
#include "Common/TextControl/TextFieldTestSupport.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/LetterboxView.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// "wnd.arc" with the sample's dialog picture and table, once for the suite.
std::unique_ptr<kptest::TempDir>& Data() {
  static std::unique_ptr<kptest::TempDir> dir;
  return dir;
}

bool BuildData() {
  auto dir = std::make_unique<kptest::TempDir>();
  const fs::path src = golden::SourceRoot() / "sample";
  const fs::path out = dir->path() / "pic";
  fs::create_directories(out);
  const std::string q = kptest::QuotePath(dir->path() / "dialog.4ag");
  const std::string table = kptest::QuotePath(dir->path() / "Dialog.rcinfo.cd3");
  if (kptest::RunTool("picgen " + kptest::QuotePath(src / "pictures/wnd.pic") + " " +
                      kptest::QuotePath(out) + " >/dev/null 2>&1") != 0 ||
      kptest::RunTool("gaf4 create " + q + " " + kptest::QuotePath(out / "dialog_frame.png") + " " +
                      kptest::QuotePath(out / "dialog_parts.png") + " >/dev/null 2>&1") != 0 ||
      kptest::RunTool("cd3 build " + kptest::QuotePath(src / "layouts/Dialog.txt") + " " + table +
                      " >/dev/null 2>&1") != 0 ||
      kptest::RunTool(
          "vpak create " + kptest::QuotePath(dir->path() / "wnd.arc") + " " +
          kptest::QuotePath("Dialog.rcinfo.cd3=" + (dir->path() / "Dialog.rcinfo.cd3").string()) +
          " " + kptest::QuotePath("dialog.4ag=" + (dir->path() / "dialog.4ag").string()) +
          " >/dev/null 2>&1") != 0)
    return false;
  Data() = std::move(dir);
  return true;
}

DWORD g_now = 1000;
DWORD Now() { return g_now; }

// The sample's looks of a button face: normal, focused.
constexpr DWORD kNormalFace = 0x304070;
constexpr DWORD kFocusedFace = 0x5070B0;
constexpr DWORD kBackground = 0x203040;

class GoldenQueryDialogTest : public sprite_test::GlobalGraphicsTest {
 protected:
  static void SetUpTestSuite() {
    kptest::FieldFont::Add();
    // The table's face (2) drawn with the grid font.
    SFontTableRow row{};
    row.id = 2;
    std::strcpy(row.face, kptest::kFieldFamily);
    row.charSet = DEFAULT_CHARSET;
    ASSERT_EQ(g_FontTable.RegisterFont(&row, nullptr), S_OK);
  }
  static void TearDownTestSuite() { kptest::FieldFont::Remove(); }

  void SetUp() override {
    unsetenv("KP_D3D9_BACKEND");
    StartDevice(false);
    if (IsSkipped() || HasFatalFailure()) return;
    if (!Data()) {
      ASSERT_TRUE(BuildData());
    }
    SetMainThreadId(GetCurrentThreadId());
    ASSERT_TRUE(controller.Init(&ui, &fakeDevice));
    SetTaskController(&controller);
    SetTaskProcedure(controller.GetRoot(), &TaskNullMove, nullptr);
    g_GameSystemInf.ResetToDefaults();
    g_GameSystemInf.SetInterfaceAnimationEnabled(false);
    ASSERT_TRUE(SetDataFolder(Data()->enginePath().c_str()));
    ASSERT_EQ(InitMessageDialogs(nullptr), S_OK);
    ASSERT_EQ(InitQueryDialogs(nullptr), 1);
    ASSERT_EQ(UploadDialogTextures(), S_OK);
    ASSERT_TRUE(g_UIControl.Create());
    const SLetterboxView whole = {0, 0, 1024, 576, 1.0, 1.0};
    SetInputLetterboxView(&whole);
    input.SetClock(&Now);
    input.SetKeyboardStateSource([](BYTE* keys) -> BOOL {
      std::fill(keys, keys + 256, BYTE(0));
      return TRUE;
    });
    Quiet();
  }
  void TearDown() override {
    if (HasFailure())
      for (const std::string& line : graphics_test::Lines())
        if (line.find("error") != std::string::npos) std::printf("log: %s\n", line.c_str());
    controller.ReleaseAll();
    g_UIControl.Destroy();
    ReleaseDialogTextures();
    if (GetRequestedSystemSe() >= 0) PlayRequestedSystemSe();
    g_GameSystemInf.ResetToDefaults();
    SetTaskController(nullptr);
    SetDataFolder("");
    SetMainThreadId(0);
    g_VFS.ReleaseTarget();
    GlobalGraphicsTest::TearDown();
  }

  // The pointer rests: the control's next frames have no pointer activity.
  void Quiet() {
    g_now += 100;
    input.UpdateIdleTime();
  }
  // One frame of the control with a key pressed.
  void Key(DWORD action) {
    input.SetActionWords(action, action, action, 0);
    ASSERT_TRUE(g_UIControl.Input(&input, &wheel));
    input.SetActionWords(0, 0, 0, 0);
    Quiet();
  }

  // A question with the check box, opened and taking input.
  CTWork_QueryDialog* Open(LONG* check) {
    SQueryDialogParam param;
    EXPECT_EQ(InitQueryDialogParam(&param), S_OK);
    param.atlas = 256;
    param.anchor = 1;
    param.text =
        "AB\x88\x9F"
        "BA";
    param.yes = "AA";
    param.no = "ABBA";
    param.result = &result;
    param.checkFlag = check;
    param.options = kQuerySilent;
    param.movePriority = 10;
    param.itemId = 120;
    EXPECT_EQ(CreateQueryDialogTask(&boxTask, controller.GetRoot(), &param), S_OK);
    CTWork_QueryDialog* box = nullptr;
    EXPECT_EQ(GetTaskWork(boxTask, &box), S_OK);
    for (int i = 0; box != nullptr && i < 8 && box->GetState() != 4; ++i)
      EXPECT_EQ(box->RunState(16), S_OK);
    EXPECT_TRUE(box != nullptr && box->GetState() == 4);
    return box;
  }

  // The screen with the question drawn over a plain background.
  std::vector<DWORD> Draw(CTWork_QueryDialog* box) {
    std::vector<DWORD> pixels;
    EXPECT_EQ(g_VFS.Create(device, 1024, 576), S_OK);
    EXPECT_EQ(g_VFS.BeginRender(), S_OK);
    const D3DVIEWPORT9 viewport{0, 0, 1024, 576, 0.0f, 1.0f};
    EXPECT_EQ(device->SetViewport(&viewport), S_OK);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | kBackground, 1.0f, 0), S_OK);
    {
      SceneScope scene(&g_Graphics);
      EXPECT_EQ(scene.Begin(), S_OK);
      EXPECT_EQ(box->DrawWindow(), S_OK);
      EXPECT_EQ(box->DrawButtons(), S_OK);
    }
    EXPECT_EQ(g_VFS.EndRender(), S_OK);
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(g_VFS.GetSurface(&surface), S_OK);
    if (surface != nullptr) {
      pixels = Pixels(surface);
      surface->Release();
    }
    return pixels;
  }

  static DWORD At(const std::vector<DWORD>& pixels, LONG x, LONG y) {
    return pixels[size_t(y) * 1024 + size_t(x)] & 0xFFFFFFu;
  }
  static bool Near(DWORD a, DWORD b) {
    for (int shift : {0, 8, 16})
      if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > golden::kTolerance)
        return false;
    return true;
  }

  tasktest::FakeDevice fakeDevice;
  tasktest::FakeUi ui;
  CTaskController controller;
  CInputPlus input;
  CMouseWheel wheel{};
  CTaskInfo* boxTask = nullptr;
  LONG result = 77;
};

// Each button's face spans its whole button in every look: the same colour
// a few pixels inside either end, the outermost corner pixels rounded off,
// and the caption centred between the ends.
TEST_F(GoldenQueryDialogTest, EachFaceFillsItsButtonAndLightsWhenFocused) {
  LONG check = 0;
  CTWork_QueryDialog* box = Open(&check);
  ASSERT_NE(box, nullptr);
  for (DWORD focused : {CTWork_QueryDialog::kYes, CTWork_QueryDialog::kNo}) {
    ASSERT_TRUE(g_UIControl.SetFocus(box->GetButton(focused)->item, 0));
    const std::vector<DWORD> pixels = Draw(box);
    ASSERT_EQ(pixels.size(), size_t(1024) * 576);
    for (DWORD id : {CTWork_QueryDialog::kYes, CTWork_QueryDialog::kNo}) {
      const GsUIF::CItem* item = box->GetButton(id)->item;
      const LONG left = item->GetAbsoluteX(), top = item->GetAbsoluteY();
      // The frame keeps the picture cell's 39 rows.
      const LONG right = left + item->GetWidth() - 1, bottom = top + 38;
      const DWORD face = id == focused ? kFocusedFace : kNormalFace;
      const LONG high = top + 4, middle = (top + bottom) / 2;  // above the caption; its row
      const LONG across[][2] = {{left + 8, high},   {left + 30, high}, {(left + right) / 2, high},
                                {right - 30, high}, {right - 8, high}, {left + 1, middle},
                                {right - 1, middle}};
      for (const auto& p : across)
        EXPECT_TRUE(Near(At(pixels, p[0], p[1]), face))
            << "button " << id << " focus " << focused << " at " << p[0] << ", " << p[1] << ": "
            << std::hex << At(pixels, p[0], p[1]);
      for (LONG x : {left, right})
        for (LONG y : {top, bottom})
          EXPECT_FALSE(Near(At(pixels, x, y), face))
              << "a square corner at " << x << ", " << y << ", button " << id;
    }
  }
}

// Tab (next group) and shift-Tab (previous group) go round the groups of
// the box, the arrows between the buttons of a row; no step lands outside
// the box, on nothing or on a disabled check box.
TEST_F(GoldenQueryDialogTest, EveryStepOfTheKeyWalkLandsOnAButtonOfTheBox) {
  struct Step {
    DWORD key;
    LONG focused;  // the button focused after the key
  };
  const LONG yes = CTWork_QueryDialog::kYes, no = CTWork_QueryDialog::kNo,
             check = CTWork_QueryDialog::kCheck;
  struct Case {
    const char* what;
    bool withCheck;
    bool strayItem;  // a focusable item of another screen, on every layer, after the box
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"with the check box",
       true,
       false,
       {{kInputNextGroup, yes},
        {kInputNextGroup, check},
        {kInputNextGroup, yes},
        {kInputRight, no},
        {kInputNextGroup, yes},
        {kInputPreviousGroup, yes},
        {kInputDown, check},
        {kInputPreviousGroup, yes},
        {kInputLeft, no},
        {kInputPreviousGroup, yes}}},
      {"without it",
       false,
       false,
       {{kInputNextGroup, yes},
        {kInputNextGroup, yes},
        {kInputRight, no},
        {kInputNextGroup, yes},
        {kInputPreviousGroup, yes}}},
      {"over another screen's item",
       true,
       true,
       {{kInputNextGroup, yes},
        {kInputNextGroup, check},
        {kInputNextGroup, yes},
        {kInputPreviousGroup, yes}}},
  };
  for (const Case& c : cases) {
    GsUIF::CItem* stray = nullptr;
    if (c.strayItem) {
      GsUIF::SItemCreateInfo info{};
      info.id = 200;
      info.style = GsUIF::kStyleFocusable | GsUIF::kStyleTabStop;
      info.width = info.height = 10;
      stray = g_UIControl.CreateItem(g_UIControl.GetRootItem(), "Button", &info, nullptr);
      ASSERT_NE(stray, nullptr);
    }
    LONG flag = 0;
    CTWork_QueryDialog* box = Open(c.withCheck ? &flag : nullptr);
    ASSERT_NE(box, nullptr) << c.what;
    EXPECT_EQ(g_UIControl.GetFocus(), nullptr) << c.what;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      ASSERT_NO_FATAL_FAILURE(Key(c.steps[i].key));
      EXPECT_EQ(g_UIControl.GetFocus(), box->GetButton(DWORD(c.steps[i].focused))->item)
          << c.what << ", step " << i;
      EXPECT_EQ(box->GetButton(DWORD(c.steps[i].focused))->look, 1) << c.what << ", step " << i;
    }
    boxTask->Stop();
    for (int i = 0; i < 4 && boxTask != nullptr; ++i) ASSERT_TRUE(controller.Frame());
    ASSERT_EQ(boxTask, nullptr) << c.what;
    if (stray != nullptr) g_UIControl.DeleteItem(stray);
  }
}

TEST_F(GoldenQueryDialogTest, TheQuestionWithEachFocusMatchesTheStoredPicture) {
  LONG check = 0;
  CTWork_QueryDialog* box = Open(&check);
  ASSERT_NE(box, nullptr);
  const GsUIF::CItem* root = box->GetButton(CTWork_QueryDialog::kYes)->item->GetParent();
  const LONG top = root->GetAbsoluteY() - 8;
  const LONG rows = box->GetHeight() + 16;
  std::vector<DWORD> bands;
  // Nothing, then yes, the check box and no, as the keys reach them.
  for (DWORD key : {0u, DWORD(kInputNextGroup), DWORD(kInputNextGroup), DWORD(kInputUp)}) {
    if (key != 0) {
      ASSERT_NO_FATAL_FAILURE(Key(key));
    }
    const std::vector<DWORD> pixels = Draw(box);
    ASSERT_EQ(pixels.size(), size_t(1024) * 576);
    bands.insert(bands.end(), pixels.begin() + size_t(top) * 1024,
                 pixels.begin() + size_t(top + rows) * 1024);
  }
  EXPECT_EQ(g_UIControl.GetFocus(), box->GetButton(CTWork_QueryDialog::kNo)->item);
  golden::ExpectStoredPicture(bands, 1024, UINT(rows) * 4,
                              "tests/Common/data/golden_query_dialog.png");
}

}  // namespace
