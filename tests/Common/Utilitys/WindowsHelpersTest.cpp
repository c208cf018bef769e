// Version numbers from version records, the display adapters of the start-up
// log, and the dialog and window helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Utilitys/WindowsHelpers.h"
#include "Common/main/ProgramVersion.h"
#include "Platform/WindowTestSupport.h"
#include "d3d9/D3D9.h"
#include "productlib/ElfFixture.h"
#include "productlib/TestProduct.h"
#include "support/TempDir.h"

namespace {

// The same value would result from a version of 255, 255, 255, 255, so that version cannot be told
// from a failure. Zero is a valid result.
constexpr DWORD kFailed = 0xFFFFFFFFu;

// The parts are packed from the highest byte down: 254, 255, 128, 9 become FE, FF, 80 and 09,
// which gives 0xFEFF8009. That leaves one byte per part, so 256 has to be refused rather than
// spill into its neighbour.
TEST(FileVersionNumber, PacksTheFourPartsOfFileVersion) {
  kptest::TempDir dir;
  struct Case {
    const char* record;
    DWORD expected;
  } cases[] = {
      {"Translation=0411,04b0\nFileVersion=1, 0, 2, 3", 0x01000203},
      {"Translation=0411,04b0\nFileVersion=1,0,2,3", 0x01000203},
      {"Translation=0411,04b0\nFileVersion=0, 0, 0, 0", 0},
      {"Translation=0411,04b0\nFileVersion=254, 255, 128, 9", 0xFEFF8009},
      {"Translation=0411,04b0\nFileVersion=1.0.2.3", kFailed},  // dots
      {"Translation=0411,04b0\nFileVersion=1, 0, 2", kFailed},  // three parts
      {"Translation=0411,04b0\nFileVersion=1, 0, 2, 3, 4", kFailed},
      {"Translation=0411,04b0\nFileVersion=1, 0, 256, 3", kFailed},  // a part above 255
      {"Translation=0411,04b0\nFileVersion=", kFailed},
      {"Translation=0411,04b0\nProductVersion=1, 0, 2, 3", kFailed},  // no FileVersion
      {"FileVersion=1, 0, 2, 3", kFailed},                            // no translation
      // The first translation names the strings.
      {"Translation=0409,04e4\nTranslation=0411,04b0\nFileVersion=4, 3, 2, 1", 0x04030201},
  };
  for (const Case& c : cases) {
    // Each pass writes its record under the same name, so a result must come from the file as it
    // is now, not from an earlier read of that path.
    dir.write("program", kptest::MakeVersionedElf(c.record));
    EXPECT_EQ(GetFileVersionNumber((dir.enginePath() + "program").c_str()), c.expected) << c.record;
  }
  EXPECT_EQ(GetFileVersionNumber(nullptr), kFailed);
  EXPECT_EQ(GetFileVersionNumber((dir.enginePath() + "missing").c_str()), kFailed);
  // A file that exists but was not built from a version record gives the same result as a missing
  // path.
  dir.write("plain", kptest::MakeElfWithSection("", ""));
  EXPECT_EQ(GetFileVersionNumber((dir.enginePath() + "plain").c_str()), kFailed);
}

TEST(FileVersionNumber, ProgramAndProductLibraryCarryTheirRecords) {
  EXPECT_EQ(ReadProgramVersion(), 0x01000000u);

  HMODULE product = LoadLibraryA("kp7365_test_product.dll");
  ASSERT_NE(product, nullptr);
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(product, path, sizeof path), 0u);
  // Read byte by byte this is version 2, 1, 0, 7.
  EXPECT_EQ(GetFileVersionNumber(path), 0x02010007u);  // TEST_PRODUCT_FILE_VERSION
  FreeLibrary(product);
}

// --- Display adapters -------------------------------------------------------------

class DisplayDevicesTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT leaves the test body early, so a replaced adapter source does not
  // outlast its test.
  void TearDown() override { SetDisplayAdapterSource(nullptr); }
};

TEST_F(DisplayDevicesTest, EachAdapterGivesItsDescriptionAndMemory) {
  SetDisplayAdapterSource([]() -> IDirect3D9* {
    D3D9RecordingConfig config;
    config.adapterCount = 2;
    return KpDirect3DCreate9Recording(&config);
  });
  std::vector<std::string> devices;
  ASSERT_EQ(ListDisplayDevices(&devices), S_OK);
  ASSERT_EQ(devices.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const std::string prefix = "Recording Adapter " + std::to_string(i) + "\t";
    // Comparing only the first prefix.size() characters makes this a "starts with" check; the next
    // line then needs at least one more character after the tab.
    EXPECT_EQ(devices[i].compare(0, prefix.size(), prefix), 0) << devices[i];
    EXPECT_GT(devices[i].size(), prefix.size());  // a memory text follows
  }

  char text[1024];
  // The result is 0 here and also when no adapter can be read, so a caller can tell the two apart
  // only by the text.
  EXPECT_EQ(DescribeDisplayDevices(text, sizeof text), 0);
  EXPECT_EQ(std::string(text), devices[0] + "\n" + devices[1] + "\n");
  // A small buffer takes what fits.
  char small[8];
  // Eight bytes hold seven characters and the terminator, hence "Recordi".
  DescribeDisplayDevices(small, sizeof small);
  EXPECT_EQ(std::string(small), "Recordi");
}

TEST_F(DisplayDevicesTest, WithoutADisplaySystemNothingCanBeListed) {
  SetDisplayAdapterSource([]() -> IDirect3D9* { return nullptr; });
  // The old entry shows that the list is emptied on failure too, not only before new entries are
  // added.
  std::vector<std::string> devices{"stale"};
  // This is REGDB_E_CLASSNOTREG. The cast is needed because the literal is unsigned while HRESULT
  // is signed.
  EXPECT_EQ(ListDisplayDevices(&devices), static_cast<HRESULT>(0x80040154));
  EXPECT_TRUE(devices.empty());
  char text[1024];
  EXPECT_EQ(DescribeDisplayDevices(text, sizeof text), 0);
  EXPECT_STREQ(text, "取得できませんでした");
  // The text is never cut inside a double-byte character.
  char cut[6];
  DescribeDisplayDevices(cut, sizeof cut);
  // Six bytes leave five for text. The fifth would be the first half of the third character, so
  // only two whole characters, four bytes, remain.
  EXPECT_EQ(std::string(cut), std::string("取得できませんでした").substr(0, 4));
}

}  // namespace

// --- Dialog helpers over windows ------------------------------------------------------

namespace {

LRESULT PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

class DialogHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(windowtest::RegisterControlHost(ICC_WIN95_CLASSES, &PlainProc, "KpHelpersTest"));
  }
  // The tests leave their windows open. UnregisterClassA fails while a window of the class exists,
  // so the window system has to go first.
  void TearDown() override {
    kp::platform::ShutdownWindowSystem();
    UnregisterClassA("KpHelpersTest", nullptr);
  }
  // A top-level window with the window rectangle (x, y, width, height).
  HWND MakeWindow(int x, int y, int width, int height, HWND owner = nullptr) {
    HWND w = CreateWindowExA(0, "KpHelpersTest", "helpers", WS_POPUP, x, y, width, height, owner,
                             nullptr, nullptr, nullptr);
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns a handle.
    EXPECT_NE(w, nullptr);
    return w;
  }
  HWND MakeButton(HWND dialog, int id) {
    // For a child window the menu argument carries the control's id, which the dialog item
    // functions look up later. The id is widened to pointer size before it becomes a handle.
    HWND b =
        CreateWindowExA(0, WC_BUTTONA, "check", WS_CHILD | BS_AUTOCHECKBOX, 10, 20, 80, 24, dialog,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    EXPECT_NE(b, nullptr);
    return b;
  }
  static RECT WindowRect(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return r;
  }

  // As a member it is constructed before SetUp and destroyed after TearDown, so it outlives the
  // windows of each test.
  windowtest::OffscreenVideo video_;
};

TEST_F(DialogHelpersTest, TooltipsKeepTheirTimingAndTools) {
  HWND dialog = MakeWindow(0, 0, 300, 200);
  HWND button = MakeButton(dialog, 1001);
  HWND tooltip = CreateTooltipWindow(nullptr, dialog);
  ASSERT_NE(tooltip, nullptr);
  EXPECT_EQ(GetParent(tooltip), dialog);
  EXPECT_EQ(SendMessageA(tooltip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), 30000);
  EXPECT_EQ(SendMessageA(tooltip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), 200);
  EXPECT_EQ(SendMessageA(tooltip, TTM_GETMAXTIPWIDTH, 0, 0), 1024);

  EXPECT_TRUE(AddTooltip(tooltip, button, "ヒント"));
  EXPECT_FALSE(AddTooltip(nullptr, button, "x"));
  EXPECT_FALSE(AddTooltip(tooltip, nullptr, "x"));
  EXPECT_FALSE(AddTooltip(tooltip, button, nullptr));
  // A count of one proves that the three refused calls above registered nothing.
  ASSERT_EQ(SendMessageA(tooltip, TTM_GETTOOLCOUNT, 0, 0), 1);
  char text[KP_TOOLTIP_TEXT_LIMIT];
  TOOLINFOA info{};
  info.cbSize = sizeof info;
  // The tooltip copies its text into the caller's buffer, so the pointer must be set before the
  // query, as must cbSize.
  info.lpszText = text;
  ASSERT_TRUE(SendMessageA(tooltip, TTM_ENUMTOOLSA, 0, reinterpret_cast<LPARAM>(&info)));
  EXPECT_EQ(info.hwnd, button);
  EXPECT_EQ(info.uFlags, TTF_SUBCLASS);
  EXPECT_EQ(info.rect.right - info.rect.left, 80);  // the control's client rectangle
  EXPECT_EQ(info.rect.bottom - info.rect.top, 24);
  EXPECT_STREQ(text, "ヒント");
}

TEST_F(DialogHelpersTest, CheckBoxesFollowTheFlag) {
  HWND dialog = MakeWindow(0, 0, 300, 200);
  MakeButton(dialog, 1001);
  MakeButton(dialog, 1002);
  struct Step {
    int id;
    int flag;
    bool checked1001;
    bool checked1002;
  } steps[] = {{1001, 7, true, false}, {1002, 1, true, true}, {1001, 0, false, true}};
  // The steps build on each other: each changes one box and checks both, so a change to the wrong
  // box shows up. The flag 7 shows that values other than 1 also check a box.
  for (const Step& s : steps) {
    SetDlgItemCheck(dialog, s.id, s.flag);
    EXPECT_EQ(IsDlgItemChecked(dialog, 1001), s.checked1001);
    EXPECT_EQ(IsDlgItemChecked(dialog, 1002), s.checked1002);
  }
  // An indeterminate box is not checked; a missing item never is.
  SendDlgItemMessageA(dialog, 1002, BM_SETCHECK, BST_INDETERMINATE, 0);
  EXPECT_FALSE(IsDlgItemChecked(dialog, 1002));
  SetDlgItemCheck(dialog, 1003, 1);
  EXPECT_FALSE(IsDlgItemChecked(dialog, 1003));
}

TEST_F(DialogHelpersTest, WindowsAreCentredOverOthersAndTheScreen) {
  HWND parent = MakeWindow(100, 60, 401, 301);
  HWND child = MakeWindow(0, 0, 100, 51, parent);
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));

  // Integer halves: 100 + 200 - 50 and 60 + 150 - 25.
  CenterWindowOnParent(child);
  RECT r = WindowRect(child);
  EXPECT_EQ(r.left, 250);
  EXPECT_EQ(r.top, 185);
  EXPECT_EQ(r.right - r.left, 100);

  // Sticking out of the work area: shifted back in; a window larger than the
  // work area keeps its left and top edges inside.
  SetWindowPos(parent, nullptr, work.right - 50, work.bottom - 40, 0, 0, SWP_NOSIZE);
  // Unclamped, the child's left edge would be work.right - 50 + 200 - 50, or 100 past the right
  // edge, and its top 85 below the bottom edge.
  CenterWindowOnParent(child);
  r = WindowRect(child);
  EXPECT_EQ(r.right, work.right);
  EXPECT_EQ(r.bottom, work.bottom);
  const LONG workWidth = work.right - work.left, workHeight = work.bottom - work.top;
  HWND large = MakeWindow(0, 0, workWidth + 100, workHeight + 60, parent);
  CenterWindowOnParent(large);
  r = WindowRect(large);
  EXPECT_EQ(r.left, work.left);
  EXPECT_EQ(r.top, work.top);

  // Centred over another window without clamping.
  SetWindowPos(parent, nullptr, -300, -200, 0, 0, SWP_NOSIZE);
  // The window to centre over comes first, the one to move second. The expected corner (-150, -75)
  // lies at negative coordinates and must stay there.
  CenterWindowOver(parent, child);
  r = WindowRect(child);
  EXPECT_EQ(r.left, -300 + 200 - 50);
  EXPECT_EQ(r.top, -200 + 150 - 25);

  CenterWindowOnScreen(child, TRUE);
  r = WindowRect(child);
  // The centre comes from the maximum tracking size, not from the work area; 50 and 25 are the
  // integer halves of the child's 100 by 51.
  EXPECT_EQ(r.left, GetSystemMetrics(SM_CXMAXTRACK) / 2 - 50);
  EXPECT_EQ(r.top, GetSystemMetrics(SM_CYMAXTRACK) / 2 - 25);
  EXPECT_EQ(r.bottom - r.top, 51);
}

TEST_F(DialogHelpersTest, ClientRectangleOnTheScreen) {
  HWND w = CreateWindowExA(0, "KpHelpersTest", "framed", WS_OVERLAPPEDWINDOW, 40, 30, 300, 200,
                           nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  RECT client{}, onScreen{};
  GetClientRect(w, &client);
  GetClientRectOnScreen(w, &onScreen);
  POINT origin{0, 0};
  ClientToScreen(w, &origin);
  EXPECT_EQ(onScreen.left, origin.x);
  EXPECT_EQ(onScreen.top, origin.y);
  // GetClientRect puts the origin at 0, 0, so client.right and client.bottom are already the width
  // and height.
  EXPECT_EQ(onScreen.right - onScreen.left, client.right);
  EXPECT_EQ(onScreen.bottom - onScreen.top, client.bottom);
  EXPECT_GT(origin.x, 40);  // inside the frame
}

}  // namespace

TEST(DrawRectOutline, DrawsTheFourEdgesInsideTheRightAndBottom) {
  constexpr int kSize = 8;
  DWORD pixels[kSize * kSize] = {};
  // The last argument is the length of a row in bytes, four for each DWORD pixel.
  HDC dc = kp::platform::CreatePixelDC(pixels, kSize, kSize, kSize * 4);
  ASSERT_NE(dc, nullptr);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0xFF, 0x20, 0x10));
  HGDIOBJ previous = SelectObject(dc, pen);
  ASSERT_NE(previous, nullptr);
  // Right and bottom are exclusive: the outline covers columns 1 to 5 and rows 2 to 6.
  const RECT rect{1, 2, 6, 7};
  EXPECT_TRUE(DrawRectOutline(&rect, dc));
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const bool edge =
          (y == 2 || y == 6) ? (x >= 1 && x <= 5) : (y > 2 && y < 6 && (x == 1 || x == 5));
      // Pixels hold red in the high byte, 0xFF2010, while RGB() packs red lowest. Pixels inside
      // and outside the outline must stay 0, so a filled rectangle would fail.
      EXPECT_EQ(pixels[y * kSize + x], edge ? 0xFF2010u : 0u) << x << "," << y;
    }
  POINT at{};
  GetCurrentPositionEx(dc, &at);
  // Drawing leaves the current position at the rectangle's top left corner, which matters to later
  // LineTo calls on the same DC.
  EXPECT_EQ(at.x, 1);
  EXPECT_EQ(at.y, 2);
  EXPECT_FALSE(DeleteObject(pen));  // still selected
  // Putting the old pen back releases the new one, and only then can it be deleted.
  SelectObject(dc, previous);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteDC(dc));
}
