// The system tray on the sample layout: the input pass's commands and their
// order, the enable bits, the auto-mode wait, the fades and the buttons'
// pictures. A parent task records the notify-13 commands.
#include "Common/WindowControl/SystemTray.h"

#include <vector>

#include "Common/DirectGraphics/VFS.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Common/WindowControl/WindowLayoutTestSupport.h"
#include "Common/main/MainLoopTestSupport.h"
#include "support/TempDir.h"

namespace {

struct Recorded {
  DWORD command;
  INT_PTR value;
};
// The notify handler is a plain function without access to the fixture, so the record lives in a
// static that SetUp clears for each test.
std::vector<Recorded>& Commands() {
  static std::vector<Recorded> commands;
  return commands;
}
// What the parent replies to the next requests: 0 leaves the command as it is, 1 reports it
// handled, and a failure code makes the input pass fail with it.
INT_PTR& Answer() {
  static INT_PTR answer = 0;
  return answer;
}
// Other notify codes are answered with 0 and not recorded, so the size of Commands() counts
// requests alone. The request is copied because the argument is just a pointer to the sender's
// structure.
INT_PTR RecordNotify(CTaskInfo*, DWORD code, INT_PTR argument) {
  if (code != TASK_NOTIFY_REQUEST) return 0;
  const STaskRequest* request = reinterpret_cast<const STaskRequest*>(argument);
  Commands().push_back({request->kind, request->value});
  return Answer();
}

class SystemTrayTest : public frametest::FrameFixture {
 protected:
  void SetUp() override {
    frametest::FrameFixture::SetUp();
    // A fatal assertion in the base SetUp returns from that function only, so without this check
    // the setup would go on with a half-built fixture.
    if (HasFatalFailure()) return;
    Commands().clear();
    Answer() = 0;
    g_GameSystemInf.ResetToDefaults();
    g_GameSystemInf.SetTrayAutoHide(false);
    dir.write("kp7340/TrayWnd.rcinfo.cd3", [] {
      auto b = windowtest::TableBytes(windowtest::TrayValues());
      return std::string(b.begin(), b.end());
    }());
    pictest::SPictureSpec picture;
    picture.width = 256;
    picture.height = 256;
    auto container = pictest::Build4ag("SystemTray.4ag", {picture});
    dir.write("wnd/SystemTray.4ag", std::string(container.begin(), container.end()));
    // The data folder must be set before the two loads below, which find the table and the picture
    // through it.
    ASSERT_TRUE(SetDataFolder(dir.enginePath().c_str()));
    ASSERT_EQ(LoadSystemTrayLayout(), S_OK);
    ASSERT_EQ(SystemTrayLoadResources(), S_OK);
    ASSERT_TRUE(control.Create());
    // A view at the origin with scale 1 lets the tests give pointer positions directly in the 1024
    // x 576 layout coordinates.
    const SLetterboxView whole = {0, 0, 1024, 576, 1.0, 1.0};
    SetInputLetterboxView(&whole);
    parent = CreateTask(KP_HERE, &parentSlot, "parent");
    ASSERT_NE(parent, nullptr);
    parent->SetNotifyHandler(&RecordNotify);
    LinkTask(controller.GetRoot(), parent, 1);
    PointerAt(0, 0);
  }
  void TearDown() override {
    // Tasks go first, since a living tray still refers to the control and the texture released
    // after it. The input words, modes, settings and data folder are globals and are put back for
    // the next test.
    controller.ReleaseAll();
    control.Destroy();
    SystemTrayReleaseResources();
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    SetAutoMode(false);
    SetSkipMode(false);
    g_GameSystemInf.ResetToDefaults();
    SetDataFolder("");
    frametest::FrameFixture::TearDown();
  }

  // Makes a shown tray that takes input, with save and load both allowed unless other bits are
  // passed. Its assertions return from this helper alone, so a failed creation does not end the
  // calling test.
  void Create(DWORD saveLoadBits = 3) {
    STrayCreateInfo info{10110, 0x17000000u | 10100, &control, 1000, saveLoadBits};
    ASSERT_EQ(CreateSystemTray(&tray, parent, &info), S_OK);
    ASSERT_EQ(GetTaskWork(tray, &work), S_OK);
    tray->Show();
    work->SwitchInput(true);
  }
  void PointerAt(LONG x, LONG y) {
    // Packs y into the high and x into the low 16 bits; (700, 500) becomes 0x01F402BC. The masks
    // keep a negative x from spilling into y.
    g_InputPlus.SetMousePos((static_cast<DWORD>(y & 0xFFFF) << 16) |
                            static_cast<DWORD>(x & 0xFFFF));
  }
  // Sends a button's notice to the tray item.
  void Notice(DWORD slot, DWORD code) {
    GsUIF::SNotice notice{code, work->GetButton(slot).item};
    work->GetItem()->SendMessage(GsUIF::kMsgNotify, &notice);
  }
  // One input pass with these pressed and released actions.
  LONG Pass(DWORD pressed, DWORD released = 0, DWORD step = 16) {
    // The pressed bits fill three of the four action words and the released bits the last one, as
    // in a frame where the action has just happened. EndFrame then closes the frame, and clearing
    // the words stops the action from repeating in the next pass.
    g_InputPlus.SetActionWords(pressed, pressed, pressed, released);
    LONG command = -1;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(work->UpdateInput(step, true, true, &command), S_OK);
    work->EndFrame();
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    return command;
  }
  std::vector<DWORD> Kinds() const {
    std::vector<DWORD> kinds;
    for (const Recorded& r : Commands()) kinds.push_back(r.command);
    return kinds;
  }

  kptest::TempDir dir;
  GsUIF::CControl control;
  CTaskInfo* parentSlot = nullptr;
  CTaskInfo* parent = nullptr;
  CTaskInfo* tray = nullptr;
  CTWork_SystemTray* work = nullptr;
};

TEST_F(SystemTrayTest, ActionsMapToCommandsInThePassOrder) {
  Create();
  struct Case {
    const char* what;
    DWORD pressed;
    DWORD released;
    LONG command;
  };
  // Two actions pressed together show which one wins. The pairs chain up to hide, settings, save,
  // load, auto, skip, and separately history before menu.
  const Case cases[] = {
      {"auto and skip: auto first", 0x4000 | 0x2000, 0, kTrayAuto},
      {"skip", 0x2000, 0, kTraySkip},
      {"hide before settings", 0x10000 | 0x80000, 0, kTrayHideWindow},
      {"middle button hides", 0x4, 0, kTrayHideWindow},
      {"settings before save", 0x80000 | 0x100000, 0, kTraySettingsKey},
      {"save before load", 0x100000 | 0x200000, 0, kTraySaveKey},
      {"load before auto", 0x200000 | 0x4000, 0, kTrayLoadKey},
      {"history", 0x8000, 0, kTrayHistoryKey},
      {"menu", 0x200, 0, kTrayMenu},
      {"right release", 0, 0x2, kTrayRightButton},
      {"history before menu", 0x8000 | 0x200, 0, kTrayHistoryKey},
      {"nothing", 0, 0, kTrayNone},
  };
  for (const Case& c : cases) {
    Commands().clear();
    EXPECT_EQ(Pass(c.pressed, c.released), c.command) << c.what;
    if (c.command == kTrayNone) {
      EXPECT_TRUE(Commands().empty()) << c.what;
    } else {
      // Comparing the whole list also proves that the losing action sent nothing to the parent.
      EXPECT_EQ(Kinds(), std::vector<DWORD>{static_cast<DWORD>(c.command)}) << c.what;
    }
  }
  // A handled command becomes a click; a failure of the parent is returned.
  Answer() = 1;
  EXPECT_EQ(Pass(0x2000), kTrayClick);
  Answer() = E_FAIL;
  LONG command = 0;
  // Called without Pass, which expects S_OK and would report the wanted failure as an error.
  g_InputPlus.SetActionWords(0x2000, 0x2000, 0, 0);
  EXPECT_EQ(work->UpdateInput(16, true, true, &command), E_FAIL);
}

TEST_F(SystemTrayTest, DisabledBitsFallThrough) {
  Create();
  // Clearing bit 0x1 disables auto, so a pass with auto and skip pressed goes on to skip instead
  // of stopping at the disabled command.
  ASSERT_EQ(SystemTrayEnableButtons(tray, kTrayAllButtons & ~0x1u), S_OK);
  EXPECT_EQ(Pass(0x4000 | 0x2000), kTraySkip);
  EXPECT_EQ(Pass(0x4000), kTrayNone);
  ASSERT_EQ(SystemTrayEnableSkip(tray, false), S_OK);
  EXPECT_EQ(Pass(0x2000 | 0x8000), kTrayHistoryKey);
  ASSERT_EQ(SystemTrayEnableButtons(tray, 3), S_OK);  // after a choice: auto and skip
  // Bits 0x20 and 0x40 stay set although the mask 3 lacks them, giving 0x63. Skip is on again too,
  // despite the SystemTrayEnableSkip call before.
  EXPECT_EQ(work->GetEnabledMask() & kTrayAllButtons, 3u | 0x20u | 0x40u);
  EXPECT_EQ(Pass(0x8000 | 0x4000), kTrayAuto);
  EXPECT_TRUE(work->GetButton(2).item->IsDisabled());
}

TEST_F(SystemTrayTest, ButtonsGiveTheirKeyAndClickCommands) {
  Create();
  struct Case {
    DWORD slot;
    DWORD code;  // 9 click, 10 decide key
    LONG command;
  };
  // Save and history report different commands for a click and for the decide key, so the parent
  // can tell how the button was used.
  for (const Case& c :
       {Case{3, 9, kTraySaveClick}, Case{3, 10, kTraySaveKey}, Case{4, 9, kTrayLoadClick},
        Case{2, 9, kTrayHistoryClick}, Case{2, 10, kTrayHistoryKey}, Case{5, 9, kTraySettingsClick},
        Case{0, 9, kTrayAuto}, Case{6, 10, kTrayHideWindow}}) {
    Notice(c.slot, 2);  // hovered
    Notice(c.slot, c.code);
    EXPECT_EQ(Pass(0), c.command) << c.slot << " " << c.code;
    // The decide key releases the focus.
    EXPECT_EQ(work->GetHovered(), c.code == 10 ? -1 : static_cast<LONG>(c.slot));
    // Ends the hover that a click leaves in place, so the next case starts with no button hovered.
    Notice(c.slot, 6);
  }
}

TEST_F(SystemTrayTest, SaveAndLoadNeedTheirBits) {
  // With creation bits of 0, save (0x8) and load (0x10) are off for this tray's whole life:
  // enabling all buttons later does not bring them back.
  Create(0);
  EXPECT_EQ(work->GetEnabledMask() & (0x8u | 0x10u), 0u);
  ASSERT_EQ(SystemTrayEnableButtons(tray, kTrayAllButtons), S_OK);
  EXPECT_EQ(work->GetEnabledMask() & (0x8u | 0x10u), 0u);
  EXPECT_TRUE(work->GetButton(3).item->IsDisabled());
  EXPECT_TRUE(work->GetButton(4).item->IsDisabled());
  EXPECT_EQ(Pass(0x100000 | 0x200000), kTrayNone);
  // Drawn: the six other buttons only.
  recorder->ClearCalls();
  ASSERT_EQ(work->Draw(), S_OK);
  const auto batches = recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP);
  ASSERT_FALSE(batches.empty());
  // The last batch holds the buttons, six vertices (two triangles) each: 6 * 6 = 36 vertices,
  // where eight buttons would need 48.
  EXPECT_EQ(batches.back().data.size(), 6u * 6u * sizeof(CTransformVertex));
  Create(3);
  EXPECT_EQ(work->GetEnabledMask() & (0x8u | 0x10u), 0x18u);
}

TEST_F(SystemTrayTest, ASecondUpdateInAFrameAnswersWhetherThePassMadeACommand) {
  Create();
  g_InputPlus.SetActionWords(0x2000, 0x2000, 0, 0);
  LONG command = -1;
  ASSERT_EQ(SystemTrayUpdate(tray, &command, true), S_OK);
  EXPECT_EQ(command, kTraySkip);
  ASSERT_EQ(SystemTrayUpdate(tray, &command, true), S_OK);
  // The first update of a frame gives the command itself; a repeat gives just 1 or 0 for whether
  // that pass made one. This 1 is therefore a flag and must not be read as a command number.
  EXPECT_EQ(command, 1);
  EXPECT_EQ(Commands().size(), 1u);  // no second pass
  work->EndFrame();
  g_InputPlus.SetActionWords(0, 0, 0, 0);
  // After EndFrame this update runs a new pass, which finds no action, so the repeat below answers
  // 0.
  ASSERT_EQ(SystemTrayUpdate(tray, &command, true), S_OK);
  ASSERT_EQ(SystemTrayUpdate(tray, &command, true), S_OK);
  EXPECT_EQ(command, 0);
}

TEST_F(SystemTrayTest, AnAutoWaitOf3000MsIn16MsFramesSends187Notices) {
  Create();
  ASSERT_EQ(SystemTraySetAutoWait(tray, 3000), S_OK);
  int frames = 0;
  // The cap of 1000 frames makes a wait that never ends fail the count instead of hanging the
  // test.
  while (SystemTrayIsAutoWaiting(tray) && frames < 1000) {
    Pass(0);
    ++frames;
  }
  // After 187 frames 2992 ms have passed and 8 ms remain, so a notice was sent in each. Frame 188
  // reaches 3008 ms and ends the wait without one.
  EXPECT_EQ(frames, 188);
  EXPECT_EQ(Commands().size(), 187u);
  for (const Recorded& r : Commands()) EXPECT_EQ(r.command, static_cast<DWORD>(kTrayAutoWaiting));
}

TEST_F(SystemTrayTest, FadesInNearThePointerAndOutWithAutoHide) {
  Create();
  // States 7 and 8 are the hidden side, 1 to 3 the show, 4 the shown rest, 5 and 6 the hide. A
  // start state and the fade after it take separate RunState calls, which is why the steps below
  // come in pairs.
  EXPECT_EQ(work->GetState(), 7);
  ASSERT_EQ(work->RunState(16), S_OK);
  EXPECT_EQ(work->GetState(), 8);
  EXPECT_EQ(work->GetTransparency(), 255);
  ASSERT_EQ(work->RunState(16), S_OK);
  EXPECT_EQ(work->GetState(), 8);  // the pointer is far away
  PointerAt(700, 500);
  ASSERT_EQ(work->RunState(16), S_OK);
  EXPECT_EQ(work->GetState(), 1);
  ASSERT_EQ(work->RunState(50), S_OK);  // showing: 100 ms
  EXPECT_EQ(work->GetState(), 2);
  // Half of the 100 ms is gone, and 255 is fully transparent: 255 - 127.5 leaves 127 as a whole
  // number.
  EXPECT_EQ(work->GetTransparency(), 127);
  ASSERT_EQ(work->RunState(50), S_OK);
  EXPECT_EQ(work->GetState(), 3);
  EXPECT_EQ(work->GetTransparency(), 0);
  ASSERT_EQ(work->RunState(16), S_OK);
  EXPECT_EQ(work->GetState(), 4);
  // Auto-hide off: it stays.
  PointerAt(0, 0);
  ASSERT_EQ(work->RunState(16), S_OK);
  EXPECT_EQ(work->GetState(), 4);
  // Auto-hide on: the hide takes 200 ms; interrupted half way, the show goes
  // on from there.
  g_GameSystemInf.SetTrayAutoHide(true);
  ASSERT_EQ(work->RunState(16), S_OK);
  EXPECT_EQ(work->GetState(), 5);
  ASSERT_EQ(work->RunState(100), S_OK);
  EXPECT_EQ(work->GetState(), 6);
  EXPECT_EQ(work->GetTransparency(), 127);
  PointerAt(700, 500);
  // Steps of 0 ms drive the change of state without moving the fade, so a jump in transparency
  // could come only from the restart itself.
  ASSERT_EQ(work->RunState(0), S_OK);
  EXPECT_EQ(work->GetState(), 1);
  ASSERT_EQ(work->RunState(0), S_OK);
  EXPECT_EQ(work->GetState(), 2);
  EXPECT_EQ(work->GetTransparency(), 127);  // no jump
  // From 127 the rest of the show takes 50 ms, not a new 100 ms.
  ASSERT_EQ(work->RunState(50), S_OK);
  EXPECT_EQ(work->GetTransparency(), 0);
  EXPECT_EQ(work->SetState(9), E_INVALIDARG);
}

// A hover through the widget control ends with the pointer's leave, also when
// the tray's input was off meanwhile (a screen over the page): with auto-hide
// on the tray then hides, with it off (the default) it stays as shown.
TEST_F(SystemTrayTest, AHoverLeftWhileTheInputWasOffStillEndsAndTheTrayHides) {
  for (const bool autoHide : {true, false}) {
    Create();
    g_GameSystemInf.SetTrayAutoHide(autoHide);
    // Goes through the control's own pointer handling, unlike the tests that send notices by hand,
    // then runs the tray's state for 50 ms.
    const auto frame = [this](LONG x, LONG y) {
      PointerAt(x, y);
      ASSERT_TRUE(control.Input(&g_InputPlus, &g_MouseWheel));
      ASSERT_EQ(work->RunState(50), S_OK);
    };
    frame(834, 528);  // onto "save": the tray shows, the button hovered
    // Five frames in all: out of state 7, into the show, two steps of 50 ms for the 100 ms fade,
    // and one more to rest in state 4.
    for (int i = 0; i < 4; ++i) frame(834, 528);
    ASSERT_EQ(work->GetState(), 4) << autoHide;
    ASSERT_EQ(work->GetHovered(), 3) << autoHide;
    work->SwitchInput(false);
    frame(512, 200);
    work->SwitchInput(true);
    // The pointer left during the frame without input; the hover must be gone once input is back,
    // though the pointer never touches the tray again.
    frame(512, 210);
    EXPECT_EQ(work->GetHovered(), -1) << autoHide;
    EXPECT_EQ(control.GetFocus(), nullptr) << autoHide;
    // Six frames of 50 ms outlast the 200 ms hide. The y alternates between 210 and 211, so the
    // pointer keeps moving while staying off the tray.
    for (int i = 0; i < 6; ++i) frame(512, 210 + (i & 1));
    EXPECT_EQ(work->GetState(), autoHide ? 8 : 4) << autoHide;
    // The control is shared by both rounds, so the first tray has to go before the second is
    // created on it.
    StopTaskIfAny(tray);
  }
}

TEST_F(SystemTrayTest, PinRightReleaseWheelAndLeavingTheRow) {
  Create();
  Notice(7, 2);
  Notice(7, 9);
  EXPECT_EQ(Pass(0), kTrayPin);
  // The pin click changes the setting in g_GameSystemInf and still sends its command to the
  // parent.
  EXPECT_TRUE(g_GameSystemInf.IsTrayAutoHide());
  EXPECT_EQ(Kinds(), std::vector<DWORD>{static_cast<DWORD>(kTrayPin)});
  Notice(7, 6);
  Commands().clear();
  EXPECT_EQ(Pass(0, 0x2), kTrayRightButton);
  g_GameSystemInf.SetWheelOpensBackLog(true);
  g_MouseWheel.notches = 1;
  EXPECT_EQ(Pass(0), kTrayHistoryClick);
  // The wheel state is a global that TearDown does not reset, so the notch is taken back here.
  g_MouseWheel.notches = 0;
  Commands().clear();
  GsUIF::SFocusMoveRequest request{GsUIF::kNavDown, nullptr, work->GetButton(0).item};
  // The tray passes a downward focus move on to the parent at once, while handling the message; no
  // input pass is needed.
  work->GetItem()->SendMessage(GsUIF::kMsgFocusMoveRequest, &request);
  ASSERT_EQ(Commands().size(), 1u);
  EXPECT_EQ(Commands()[0].command, static_cast<DWORD>(kTrayFocusLeaving));
  EXPECT_EQ(Commands()[0].value, 0x10);
}

TEST_F(SystemTrayTest, CreationRefusals) {
  STrayCreateInfo info{1, 1, &control, 0, 3};
  EXPECT_EQ(CreateSystemTray(&tray, parent, nullptr), E_INVALIDARG);
  EXPECT_EQ(CreateSystemTray(&tray, parent, &info), E_INVALIDARG);
  SystemTrayReleaseResources();
  // Gives the item id that was refused as 0 above, so the released picture is what remains to stop
  // the creation.
  info.itemId = 1000;
  EXPECT_EQ(CreateSystemTray(&tray, parent, &info), static_cast<HRESULT>(0x80040203u));
  EXPECT_EQ(SystemTrayUpdate(nullptr, nullptr, false), static_cast<HRESULT>(0x80040201u));
  // Without a tray this returns 1, not the failure code that SystemTrayUpdate gives.
  EXPECT_EQ(SystemTrayEnable(nullptr, true), 1);
  EXPECT_FALSE(SystemTrayIsShown(nullptr));
}

}  // namespace
