// The staff roll and the extras screens drawn on the OpenGL device into the
// virtual screen from the sample game's own pictures (built here with picgen,
// gaf4 and vpak), compared with the stored pictures under
// tests/Game/data/extras/. Rebuild them with KP_UPDATE_GOLDEN=1 and look at
// each before committing it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Common/DirectGraphics/GoldenImageSupport.h"
#include "Common/DirectGraphics/SpriteTestSupport.h"
#include "Common/DirectGraphics/VFS.h"
#include "Common/MainWindow/FrameServices.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/GraphicsTaskDevice.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Game/CdReader/Cd3Writer.h"
#include "Game/Extra/ExtraBGM.h"
#include "Game/Extra/ExtraCG.h"
#include "Game/Extra/ExtraMemory.h"
#include "Game/StaffRole/StaffRoleWork.h"
#include "Lib/app/HdDataFolder.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/ThreadWorker.h"
#include "support/TaskSlot.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The controller's Init takes a root UI. This one does nothing, so no interface state can enter
// the compared pictures.
class NoUi : public IUiRootControl {
 public:
  void Update() override {}
  void PushInputLayer() override {}
  void PopInputLayer() override {}
};

// Time stands still until StepClock adds to it, so a fade reaches the same point on every run
// however long loading or drawing takes.
class Clock : public IFrameServices {
 public:
  DWORD now = 10000;
  DWORD Now() override { return now; }
};

// The sample's pictures packed as the sample packs them, once for the suite.
std::unique_ptr<kptest::TempDir>& Data() {
  // Stays null until BuildData has succeeded, then keeps the folder alive across tests, because
  // each SetUp points the data folders into it.
  static std::unique_ptr<kptest::TempDir> dir;
  return dir;
}

// Runs the sample's tools in the order their outputs are needed: pictures, then containers, then
// the archive and the gallery table. The first tool that fails ends the build with false and
// leaves Data() null, so the next test's SetUp tries again.
bool BuildData() {
  auto dir = std::make_unique<kptest::TempDir>();
  const std::string src = (golden::SourceRoot() / "sample").string();
  const std::string out = (dir->path() / "pic").string();
  const std::string c = dir->path().string();
  fs::create_directories(dir->path() / "pic");
  fs::create_directories(dir->path() / "kp7340");
  for (const char* pic : {"extras.pic", "staffrole.pic", "stage.pic"})
    if (kptest::RunTool("picgen " + src + "/pictures/" + pic + " " + out + " >/dev/null 2>&1") != 0)
      return false;
  // Each row names a container and its pictures, separated by spaces and passed to gaf4 in this
  // order.
  const char* const containers[][2] = {
      {"ExtraCommon.4ag", "extra_tabs.png"},
      {"ExtraCG.4ag", "extra_cg.png extra_cg_sheet.png"},
      {"ExtraBGM.4ag", "extra_bgm.png extra_bgm_titles.png"},
      {"ExtraMemory.4ag", "extra_memory.png extra_memory_spare.png"},
      {"StaffRole.4ag", "roll_sky.png roll_glow.png roll_sheet_a.png roll_sheet_b.png"},
      {"bg0000.4ag", "bg_gate.png bg_hill.png bg_station.png bg_tall.png"},
  };
  std::string members;
  for (const auto& container : containers) {
    std::string pictures;
    std::string list = container[1];
    // Splits the list at spaces. For "extra_cg.png extra_cg_sheet.png" the first space is at 12,
    // so the next name starts at 13. With no space left, find returns npos; substr then stops at
    // the end of the string, and setting at to the size ends the loop.
    for (size_t at = 0; at < list.size();) {
      const size_t space = list.find(' ', at);
      pictures += " " + out + "/" + list.substr(at, space - at);
      at = space == std::string::npos ? list.size() : space + 1;
    }
    if (kptest::RunTool("gaf4 create " + c + "/" + container[0] + pictures + " >/dev/null 2>&1") !=
        0)
      return false;
    // The backgrounds stay out of gd.arc as a loose file, where the HD data folder set in SetUp
    // finds them. The other containers are added as name=path members.
    if (std::string(container[0]) != "bg0000.4ag")
      members += std::string(" ") + container[0] + "=" + c + "/" + container[0];
  }
  if (kptest::RunTool("vpak create " + c + "/gd.arc" + members + " >/dev/null 2>&1") != 0 ||
      kptest::RunTool("cd3 build " + src + "/tables/ExtraCG.CGInfo.txt " + c +
                      "/kp7340/ExtraCG.CGInfo.cd3 >/dev/null 2>&1") != 0)
    return false;
  // Handed over last, so a half-built folder never becomes the shared one.
  Data() = std::move(dir);
  return true;
}

// Builds only the surroundings the screens need and calls their procedures by hand instead of
// running frames, so each test decides how often a task moves, when it draws and how much time
// passes in between.
class ExtrasGolden : public sprite_test::OpenGLTest {
 protected:
  void SetUp() override {
    OpenGLTest::SetUp();
    // A fatal failure or skip in the base SetUp returns only from that function, so it is checked
    // here before anything uses the device.
    if (IsSkipped() || HasFatalFailure()) return;
    if (!Data()) {
      ASSERT_TRUE(BuildData());
    }
    ASSERT_TRUE(SetDataFolder(Data()->enginePath().c_str()));
    ASSERT_TRUE(SetHdDataFolder(Data()->enginePath().c_str()));
    SetMainThreadId(GetCurrentThreadId());
    SetFrameServices(&clock);
    // Restarts the game clock at a fixed tick, so time stepped in one test does not carry into the
    // next.
    g_GameClock = GameClock();
    g_GameClock.TickAt(1000);
    ResetGlobalSave();
    g_GameSystemInf.ResetToDefaults();
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    ASSERT_EQ(g_ThreadWorker.StartWorkerThread(nullptr, 0), static_cast<DWORD>(TWR_OK));
    ASSERT_TRUE(controller.Init(&ui, &taskDevice));
    SetTaskController(&controller);
    ASSERT_EQ(g_VFS.Create(device, 1024, 576), S_OK);
    InstallVirtualScreen(&g_Graphics);
    // From here until EndRender in TearDown the tests draw into the 1024 x 576 virtual screen,
    // which Screen reads back.
    SetVirtualScreenInUse(true);
    ASSERT_EQ(g_VFS.BeginRender(), S_OK);
    // The hub is created directly instead of through StartExtras. The screens only need its task
    // as a parent, and no hub step runs unless a test calls it.
    hub = CreateWorkTask<TWork_CExtra>(&hubSlot, "Extra", &hubTask);
    ASSERT_NE(hub, nullptr);
    hub->music = 1;
  }
  void TearDown() override {
    if (HasFailure())
      for (const std::string& line : graphics_test::Lines())
        if (line.find("error") != std::string::npos) std::printf("log: %s\n", line.c_str());
    // The slots are still null if SetUp stopped early, and rollSlot is filled only by the staff
    // roll test. The tasks go before the virtual screen and the controller they were set up with.
    if (hubSlot) ReleaseTask(hubSlot, __FILE__, __LINE__);
    if (rollSlot) ReleaseTask(rollSlot, __FILE__, __LINE__);
    g_VFS.EndRender();
    g_VFS.ReleaseTarget();
    g_Graphics.SetVirtualScreen(nullptr);
    ResetVirtualScreenSettings();
    controller.ReleaseAll();
    SetTaskController(nullptr);
    g_ThreadWorker.Stop();
    SetFrameServices(nullptr);
    ResetGlobalSave();
    SetDataFolder("");
    SetHdDataFolder("");
    SetMainThreadId(0);
    OpenGLTest::TearDown();
  }

  // Returns the visible 1024 x 576 pixels. The surface may be larger than that, so its real width
  // serves as the row length when the top left part is cut out. The reference from GetSurface is
  // released here.
  std::vector<DWORD> Screen() {
    IDirect3DSurface9* back = nullptr;
    EXPECT_EQ(g_VFS.GetSurface(&back), S_OK);
    std::vector<DWORD> all = Pixels(back);
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    back->Release();
    return golden::TopLeft(all, desc.Width, 1024, 576);
  }
  void Expect(const char* name) {
    golden::ExpectStoredPicture(Screen(), 1024, 576,
                                (std::string("tests/Game/data/extras/") + name + ".png").c_str());
  }
  static TaskResult Move(CTaskInfo* task) { return task->GetProcedure()(task); }
  static TaskResult Draw(CTaskInfo* task) { return task->GetDrawNode()->GetProcedure()(task); }
  // A screen of the hub, run until its input step.
  template <class Creator>
  CTaskInfo* OpenScreen(Creator create, TaskProcedure input) {
    // The screen outlives this call: its slot must too.
    CTaskInfo*& screen = kptest::TaskSlot();
    // The last argument is the fade-in flag: 0 starts the screen without a fade of its own.
    EXPECT_EQ(create(&screen, hubTask, 0), S_OK);
    // Waits for queued picture jobs before each move, so loading advances without the clock. The
    // limit of 50 turns a screen that never reaches its input step into a failed check instead of
    // an endless loop.
    for (int i = 0; screen && i < 50 && screen->GetProcedure() != input; ++i) {
      g_ThreadWorker.WaitJob(THREAD_JOB_NO_HANDLE);
      EXPECT_EQ(Move(screen), TaskResult::Continue);
    }
    EXPECT_EQ(screen ? screen->GetProcedure() : nullptr, input);
    return screen;
  }
  // Moves the frame clock and the game clock by the same amount, so code reading either one sees
  // the same time pass.
  void StepClock(DWORD ms) {
    clock.now += ms;
    const DWORD at = g_GameClock.GetLastTick() + ms;
    g_GameClock.StampFrameEndAt(at);
    g_GameClock.TickAt(at);
  }

  NoUi ui;
  Clock clock;
  CGraphicsTaskDevice taskDevice{&g_Graphics};
  CTaskController controller;
  CTaskInfo* hubSlot = nullptr;
  CTaskInfo* hubTask = nullptr;
  TWork_CExtra* hub = nullptr;
  CTaskInfo* rollSlot = nullptr;
};

TEST_F(ExtrasGolden, TheStaffRollMidScrollAndHalfFaded) {
  CTaskInfo*& task = kptest::TaskSlot();
  CTWork_StaffRole* roll = CreateWorkTask<CTWork_StaffRole>(&rollSlot, "CTWork_StaffRole", &task);
  ASSERT_NE(roll, nullptr);
  SStaffRolePictureSet set;
  set.Fill(GetStaffRoleResources().entries[0], GetStaffRoleResources());
  ASSERT_EQ(roll->Init(task, 0, set), S_OK);
  ASSERT_EQ(roll->Move(), TaskResult::Continue);  // Start
  // The first Move has to come before this step, because it runs Start; the 12 seconds then count
  // as scrolling time.
  StepClock(12000);                               // the title and the first names on their way up
  ASSERT_EQ(roll->Move(), TaskResult::Continue);
  ASSERT_EQ(roll->Draw(), TaskResult::Continue);  // makes the lines ready
  ASSERT_EQ(roll->Move(), TaskResult::Continue);
  ASSERT_EQ(roll->Draw(), TaskResult::Continue);  // now with their reflection
  Expect("staff_roll_scroll");
  // Past the end: the fade runs in steps of the game clock.
  StepClock(21000);
  ASSERT_EQ(roll->Move(), TaskResult::Continue);  // Finish next
  ASSERT_EQ(roll->Move(), TaskResult::Continue);
  // Five steps of 100 ms give the 500 ms of fade checked below, with a Move after each so that the
  // fade follows the clock.
  for (int i = 0; i < 5; ++i) {
    StepClock(100);
    ASSERT_EQ(roll->Move(), TaskResult::Continue);
  }
  ASSERT_EQ(roll->GetFadeElapsed(), 500u);
  ASSERT_EQ(roll->Draw(), TaskResult::Continue);
  Expect("staff_roll_fade");
}

TEST_F(ExtrasGolden, AGalleryPageWithLockedOpenAndPointedCellsAndTheViewer) {
  SetCgViewed(0);
  SetCgViewed(1);  // the gate and the hill open, the station and the tower locked
  CTaskInfo* screen = OpenScreen(&CreateExtraCGTask, &ExtraCGInputMove);
  ASSERT_NE(screen, nullptr);
  TWork_CExtraCG* w = nullptr;
  ASSERT_EQ(GetTaskWork(screen, &w), S_OK);
  // The pointed states are set by hand after loading. No move runs before the draw, so no input
  // can change them.
  w->pointedCell = 2;
  w->pointedTab = 3;
  ASSERT_EQ(Draw(screen), TaskResult::Continue);
  Expect("gallery_page");
  // The hill's entry in the viewer, its second variation pointed.
  w->openEntry = 1;
  // openEntry counts from 0, so 1 is the second entry, and it must be set before the opening step
  // runs. Opening takes time, so the clock is stepped until the viewer's own procedure is in
  // place.
  SetTaskProcedure(screen, &ExtraCGOpenMove, nullptr);
  ASSERT_EQ(Move(screen), TaskResult::Continue);
  for (int i = 0; i < 5; ++i) {
    StepClock(100);
    ASSERT_EQ(Move(screen), TaskResult::Continue);
  }
  ASSERT_EQ(screen->GetProcedure(), &ExtraCGViewerMove);
  w->pointedVariation = 1;
  w->closeState = 2;
  ASSERT_EQ(Draw(screen), TaskResult::Continue);
  Expect("gallery_viewer");
  EndTask(screen);
}

TEST_F(ExtrasGolden, TheMusicRoomAndTheMemoryScreen) {
  CTaskInfo* music = OpenScreen(&CreateExtraBGMTask, &ExtraBGMInputMove);
  ASSERT_NE(music, nullptr);
  TWork_CExtraBGM* m = nullptr;
  ASSERT_EQ(GetTaskWork(music, &m), S_OK);
  m->pointedTrack = 12;
  m->buttonState = 1;
  ASSERT_EQ(Draw(music), TaskResult::Continue);
  Expect("music_room");
  EndTask(music);

  // Flags 0 and 2 open memories 1 and 3, so the picture shows open and locked memories together,
  // with the pointed one, number 3, open.
  SetMemoryUnlocked(0);
  SetMemoryUnlocked(2);
  CTaskInfo* memory = OpenScreen(&CreateExtraMemoryTask, &ExtraMemoryInputMove);
  ASSERT_NE(memory, nullptr);
  TWork_CExtraMemory* r = nullptr;
  ASSERT_EQ(GetTaskWork(memory, &r), S_OK);
  r->pointedMemory = 3;
  ASSERT_EQ(Draw(memory), TaskResult::Continue);
  Expect("memory_screen");

  // The hub's captured music room over the memory screen, halfway through
  // its fade-out.
  ASSERT_EQ(Draw(memory), TaskResult::Continue);
  ASSERT_EQ(hub->capture.Create(&g_Graphics, 1024, g_Graphics.GetBackBufferFormat()), S_OK);
  m = nullptr;
  music = OpenScreen(&CreateExtraBGMTask, &ExtraBGMInputMove);
  ASSERT_EQ(Draw(music), TaskResult::Continue);
  // The capture must be taken while the music room is the last thing drawn. The captureVideo
  // texture then takes its content from the capture through SetSource and Update, before the
  // memory screen is drawn over the virtual screen again.
  ASSERT_EQ(g_Graphics.CaptureScreenToTexture(&hub->capture), S_OK);
  ASSERT_EQ(g_Graphics.CreateTexture(&hub->captureVideo, 1024, 1, g_Graphics.GetBackBufferFormat(),
                                     false, "UnKnown"),
            S_OK);
  ASSERT_EQ(hub->captureVideo->SetSource(&hub->capture), S_OK);
  ASSERT_EQ(hub->captureVideo->Update(true), S_OK);
  EndTask(music);
  ASSERT_EQ(Draw(memory), TaskResult::Continue);
  StartExtrasPictureFade(hubTask);
  // Four steps make 400 ms, half of the 800 ms fade, so alpha drops from 255 to 128. A single Move
  // is enough because alpha follows the elapsed time, not the number of moves.
  for (int i = 0; i < 4; ++i) StepClock(100);
  ASSERT_EQ(Move(hubTask), TaskResult::Continue);
  EXPECT_EQ(hub->alpha, 128);
  ASSERT_EQ(ExtraHubDraw(hubTask), TaskResult::Continue);
  Expect("hub_capture_fade");
  EndTask(memory);
}

}  // namespace
