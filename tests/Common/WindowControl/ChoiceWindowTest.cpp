// The choice window on the sample layout with the real worker: its states,
// placement, refusals, skipped animations, cut texts, the result and the
// tray's buttons.
#include "Common/WindowControl/ChoiceWindow.h"

#include <cstring>
#include <thread>
#include <vector>

#include "Common/TextControl/FontTable.h"
#include "Common/WindowControl/DialogTestSupport.h"
#include "Common/WindowControl/SystemTray.h"

namespace {

// Opens choice windows beside a real tray and checks their state order, button placement, result
// and refusals. The fixture writes tables and pictures, loads them, then makes the glyph buffer
// and the tray the windows are opened with. RunTo drives whole frames until a state is reached,
// while Step runs the window's work once with chosen input. The window reports through two
// variables of the fixture: result receives the chosen position, and the task slot turns null on
// release.
SChoiceRecord Choice(const char* text, DWORD kind) {
  SChoiceRecord record{};
  // The record starts zeroed and the copy stops one byte short, so even a text longer than the
  // field stays terminated.
  std::strncpy(record.text, text, sizeof record.text - 1);
  record.kind = kind;
  return record;
}

class ChoiceWindowTest : public dialogtest::DialogFixture {
 protected:
  static void SetUpTestSuite() {
    DialogFixture::SetUpTestSuite();
    SFontTableRow row{};
    row.id = 2;  // the choices' face
    std::strcpy(row.face, kptest::kFieldFamily);
    row.charSet = DEFAULT_CHARSET;
    ASSERT_EQ(g_FontTable.RegisterFont(&row, nullptr), S_OK);
  }

  void SetUp() override {
    dialogtest::DialogFixture::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so it has to be asked
    // for here before its resources are used.
    if (HasFatalFailure()) return;
    auto put = [&](const char* name, const std::vector<BYTE>& bytes) {
      dir.write(name, std::string(bytes.begin(), bytes.end()));
    };
    put("wnd/SelectionWnd.rcinfo.cd3", windowtest::TableBytes(windowtest::ChoiceValues()));
    put("kp7340/TrayWnd.rcinfo.cd3", windowtest::TableBytes(windowtest::TrayValues()));
    pictest::SPictureSpec picture;
    picture.width = picture.height = 256;
    put("wnd/SelectionWnd.4ag", pictest::Build4ag("SelectionWnd.4ag", {picture}));
    put("wnd/SystemTray.4ag", pictest::Build4ag("SystemTray.4ag", {picture}));
    ASSERT_EQ(LoadChoiceWindowLayout(), S_OK);
    ASSERT_EQ(LoadSystemTrayLayout(), S_OK);
    ASSERT_EQ(SystemTrayLoadResources(), S_OK);
    const UINT edge512 = 512;
    ASSERT_EQ(glyphs.Create(&g_Graphics, 1, &edge512), S_OK);
    STrayCreateInfo info{10110, 0x17000000u | 10100, &g_UIControl, 1000, 3};
    ASSERT_EQ(CreateSystemTray(&tray, parent, &info), S_OK);
    tray->Show();
    ASSERT_EQ(SystemTrayEnableButtons(tray, 0), S_OK);
  }
  void TearDown() override {
    // The tasks go first, because the windows were opened with this glyph buffer and the tray was
    // made from the resources released below.
    controller.ReleaseAll();
    glyphs.Release();
    SystemTrayReleaseResources();
    dialogtest::DialogFixture::TearDown();
  }

  CTWork_Dest* Work() {
    CTWork_Dest* work = nullptr;
    // Null covers both no window and a task that yields no work; RunTo tells them apart, noting 0
    // for the first and -1 for the second.
    if (window == nullptr || FAILED(GetTaskWork(window, &work))) return nullptr;
    return work;
  }
  // Runs frames until the window reaches the state, noting the states seen.
  bool RunTo(LONG state) {
    // Frames while the picture job runs are not counted: the worker finishes
    // it in its own time.
    for (int counted = 0, waited = 0; counted < 2000 && waited < 5000000;) {
      CTWork_Dest* work = Work();
      // A released window counts as idle.
      const LONG now = work != nullptr ? work->GetState() : (window == nullptr ? 0 : -1);
      // Only changes are noted, so a state held for many frames appears once. After seen is
      // cleared, the first entry is the state the window is in at that moment.
      if (seen.empty() || seen.back() != now) seen.push_back(now);
      if (now == state) return true;
      // Yielding lets the worker thread run. These frames have their own, much larger limit, so a
      // job that never ends still fails the test.
      if (now == 2) {
        std::this_thread::yield();
        ++waited;
      } else {
        ++counted;
      }
      if (!RunFrame()) return false;
    }
    return false;
  }
  DWORD TrayMask() {
    CTWork_SystemTray* work = nullptr;
    EXPECT_EQ(GetTaskWork(tray, &work), S_OK);
    // Keeps bits 0 to 4, 7 and 8 of the mask; the other bits do not affect the comparisons.
    return work->GetEnabledMask() & 0x19Fu;
  }

  CTextFieldCharTextureBuffer glyphs;
  CTaskInfo* tray = nullptr;
  CTaskInfo* window = nullptr;
  // A value no test expects, so a result that was never written shows up.
  LONG result = -7;
  std::vector<LONG> seen;
};

TEST_F(ChoiceWindowTest, RunsItsStatesAndReturnsThePositionAmongTheShownChoices) {
  // Kind 0 can be selected, kind 1 is shown but disabled, and kind 2 is left out of the window.
  const SChoiceRecord records[] = {Choice("AB", 0), Choice("hidden", 2), Choice("BA", 0),
                                   Choice("AA", 1)};
  ASSERT_EQ(OpenChoiceWindow(&window, parent, 15, 0xF7000005u, 4, records, &glyphs, &result, tray),
            S_OK);
  ASSERT_TRUE(RunTo(kChoiceWaiting));
  EXPECT_EQ(seen, (std::vector<LONG>{1, 2, 3, 4, 5, 6, 7, 8, 9})) << "states";
  CTWork_Dest* work = Work();
  ASSERT_EQ(work->GetShownCount(), 3u);
  // The number counts from one over the whole list, hidden choices included: "BA" is the third
  // record but the second entry shown.
  EXPECT_EQ(work->GetEntry(1).number, 3);
  // Three buttons 40 high and 50 apart reach from 218 to 358, centred on 288; a width of 600 from
  // 212 is centred on 512. The hidden choice leaves no gap.
  const LONG ys[] = {218, 268, 318};
  for (DWORD i = 0; i < 3; ++i) {
    EXPECT_EQ(work->GetEntry(i).button->GetAbsoluteY(), ys[i]) << i;
    EXPECT_EQ(work->GetEntry(i).button->GetAbsoluteX(), 212) << i;
  }
  EXPECT_EQ(work->GetEntry(2).look, 3u);
  EXPECT_TRUE(work->GetEntry(2).button->IsDisabled());
  EXPECT_FALSE(work->GetItem()->IsDisabled());
  EXPECT_FALSE(DestIsBusy(window));
  EXPECT_EQ(DestGetEdgeButton(window, true), work->GetEntry(0).button);
  // The last button for the focus is entry 1, because entry 2 is disabled and is passed over.
  EXPECT_EQ(DestGetEdgeButton(window, false), work->GetEntry(1).button);
  EXPECT_EQ(TrayMask(), 0x19Fu & kTrayAllButtons);  // all the tray's buttons
  // The notice moves the window to state 10 at once, before another frame runs, which is why 10
  // heads the next list of states.
  Notice(work->GetEntry(1).button, 9);
  seen.clear();
  ASSERT_TRUE(RunTo(12));
  // The result counts from zero among the shown choices, so "BA" gives 1 and not its index 2 in
  // the records. It is already written in state 12, while the window still exists.
  EXPECT_EQ(result, 1);
  EXPECT_EQ(TrayMask(), 3u);  // auto and skip only
  EXPECT_TRUE(work->GetItem()->IsDisabled());
  EXPECT_TRUE(DestIsBusy(window));
  ASSERT_TRUE(RunTo(0));
  EXPECT_EQ(seen, (std::vector<LONG>{10, 11, 12, 13, 14, 15, 0}));
  EXPECT_EQ(window, nullptr);  // stopped and released
}

TEST_F(ChoiceWindowTest, RefusesTooManyChoicesAndListsWithoutASelectableOne) {
  std::vector<SChoiceRecord> seven(7, Choice("A", 0));
  EXPECT_EQ(OpenChoiceWindow(&window, parent, 15, 1, 7, seven.data(), &glyphs, &result, tray),
            E_INVALIDARG);
  // Six choices are within the limit, so only the null argument can cause this refusal and the
  // next.
  EXPECT_EQ(OpenChoiceWindow(&window, parent, 15, 1, 6, seven.data(), nullptr, &result, tray),
            E_INVALIDARG);
  EXPECT_EQ(OpenChoiceWindow(&window, parent, 15, 1, 6, seven.data(), &glyphs, nullptr, tray),
            E_INVALIDARG);
  const SChoiceRecord none[] = {Choice("A", 1), Choice("B", 2)};
  // Emptied so that a line logged earlier cannot satisfy the search below.
  frametest::LogLines().clear();
  EXPECT_EQ(OpenChoiceWindow(&window, parent, 15, 1, 2, none, &glyphs, &result, tray), E_FAIL);
  bool logged = false;
  for (const std::string& line : frametest::LogLines())
    logged = logged || line.find("\x91\x49\x91\xf0\x89\xc2\x94\x5c") != std::string::npos;
  EXPECT_TRUE(logged);
  // One selectable choice does not save the list: a single unknown kind refuses all of it.
  const SChoiceRecord badKind[] = {Choice("A", 0), Choice("B", 3)};
  EXPECT_EQ(OpenChoiceWindow(&window, parent, 15, 1, 2, badKind, &glyphs, &result, tray),
            E_INVALIDARG);
  EXPECT_EQ(window, nullptr);
}

TEST_F(ChoiceWindowTest, SkippedAnimationsTakeOneFrameEach) {
  for (bool animationOff : {true, false}) {
    g_GameSystemInf.SetInterfaceAnimationEnabled(!animationOff);
    // Each pass uses one way of skipping alone: first animations switched off with nothing held,
    // then animations on with the action held.
    const DWORD held = animationOff ? 0 : 0x1000;  // else fast-forward held
    const SChoiceRecord records[] = {Choice("AB", 0), Choice("BA", 0)};
    window = nullptr;
    ASSERT_EQ(OpenChoiceWindow(&window, parent, 15, 1, 2, records, &glyphs, &result, tray), S_OK);
    ASSERT_TRUE(RunTo(7));
    CTWork_Dest* work = Work();
    // Step calls the work directly, so one call is exactly one frame of the window: 7 to 8 here,
    // then 8 to waiting.
    ASSERT_EQ(Step(work, held, held), S_OK);
    EXPECT_EQ(work->GetState(), 8) << animationOff;
    ASSERT_EQ(Step(work, held, held), S_OK);
    EXPECT_EQ(work->GetState(), kChoiceWaiting);
    Notice(work->GetEntry(0).button, 10);
    ASSERT_EQ(Step(work, held, held), S_OK);  // 10 -> 11
    ASSERT_EQ(Step(work, held, held), S_OK);
    EXPECT_EQ(work->GetState(), 12) << animationOff;
    // Two steps take the window from 12 to 14, which leaves state 13 a single frame.
    ASSERT_EQ(Step(work, held, held), S_OK);
    ASSERT_EQ(Step(work, held, held), S_OK);
    EXPECT_EQ(work->GetState(), 14) << animationOff;
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(RunTo(0));
  }
}

TEST_F(ChoiceWindowTest, LongTextsAreCutAt44BytesWithoutSplittingACharacter) {
  const std::string fifty(50, 'A');
  const SChoiceRecord records[] = {Choice(fifty.c_str(), 0)};
  ASSERT_EQ(OpenChoiceWindow(&window, parent, 15, 1, 1, records, &glyphs, &result, tray), S_OK);
  EXPECT_EQ(std::strlen(Work()->GetEntry(0).text), 44u);
  struct Case {
    std::string text;
    DWORD kept;
  };
  const std::string pair = "\x82\xa0";  // one double-byte character
  // With 43 letters and a pair, byte 44 would be a lead byte without its trail byte, so 43 are
  // kept. With 42 letters the pair ends exactly at 44 and only "B" is lost. A lone lead byte at
  // the end of a 44-byte text is kept, since nothing has to be cut.
  for (const Case& c : {Case{fifty, 44}, Case{std::string(43, 'A') + pair, 43},
                        Case{std::string(42, 'A') + pair + "B", 44}, Case{"AB", 2},
                        Case{std::string(43, 'A') + "\x82", 44}}) {
    EXPECT_EQ(CutChoiceText(c.text.c_str(), kChoiceTextBytes), c.kept) << c.text.size();
  }
}

TEST_F(ChoiceWindowTest, TheStateTableRefusesStatesOutOfRange) {
  const SChoiceRecord records[] = {Choice("AB", 0)};
  ASSERT_EQ(OpenChoiceWindow(&window, parent, 15, 1, 1, records, &glyphs, &result, tray), S_OK);
  // The valid states run from 0 to 15, so 16 and -1 are the nearest values outside.
  EXPECT_EQ(Work()->SetState(16), E_INVALIDARG);
  EXPECT_EQ(Work()->SetState(-1), E_INVALIDARG);
  EXPECT_EQ(Work()->SetState(15), S_OK);
  EXPECT_EQ(DestEnable(nullptr, true), E_INVALIDARG);
  EXPECT_FALSE(DestIsBusy(nullptr));
}

}  // namespace
