// Sprite sequences from the script on the adventure fixture: loading and
// showing, layer priorities, the sprite mark, touch areas and their voice,
// and sprites kept through a save and a load.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "Common/SaveControl/SlotFiles.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Game/AdvPart/AdvProcedures.h"
#include "Game/SpritePuy/SpritePuy.h"
#include "support/TaskSlot.h"
#include "tests/Game/AdvPart/AdvCommandTestSupport.h"
#include "tests/Game/AdvPart/AdvLoadTestSupport.h"
#include "tests/Game/SpritePuy/SpriteDefinitionSupport.h"

namespace {

using advtest::AdvCommandFixture;

// The voice requests the sprites make, and a channel that plays until stopped.
struct SVoiceLog {
  std::vector<std::pair<DWORD, DWORD>> plays;  // number, options
  int stops = 0;
  bool playing = false;
};
// The voice port is made of plain function pointers that carry no context, so the log has to be
// global; SetUp() empties it for each test.
SVoiceLog g_voices;

// Marks the channel as playing until RecordStop() is called. No sound ends by itself here, so a
// test alone decides what the next click finds.
HRESULT RecordPlay(CTaskInfo* channels, DWORD number, DWORD options) {
  EXPECT_NE(channels, nullptr);
  g_voices.plays.emplace_back(number, options);
  g_voices.playing = true;
  return S_OK;
}
HRESULT RecordStop(CTaskInfo*) {
  ++g_voices.stops;
  g_voices.playing = false;
  return S_OK;
}
// The answer for "not playing" is 1, which is still a success code, so a caller has to compare
// with S_OK and not use SUCCEEDED().
HRESULT RecordIsPlaying(CTaskInfo*) { return g_voices.playing ? S_OK : 1; }
constexpr SSpriteVoicePort kRecordingPort = {&RecordPlay, &RecordStop, &RecordIsPlaying};

// Keeps the adventure's body of slot 1 (after its header, thumbnails and the
// body's own 6 bytes, before the digest) as a seed of the adv_body target.
void WriteBodySeed(const kptest::TempDir& dir, const char* name) {
  const std::string bytes = dir.read("Savedata/adv-a-0001.bin");
  // Reads a little-endian number from its top byte down. The cast to BYTE keeps a char above 0x7F
  // from being sign-extended into the higher bits.
  auto u32 = [&](size_t at) {
    DWORD v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<BYTE>(bytes[at + i]);
    return v;
  };
  // Two blocks, each after its own length, stand before the body: the first length is at 173, the
  // second right behind the first block. With lengths 100 and 50 the second length is at 277 and
  // the body starts at 181 + 100 + 50 + 6 = 337.
  const size_t body = 181 + u32(173) + u32(177 + u32(173)) + 6;
  std::ofstream out(std::string(KP_TEST_SOURCE_DIR) + "/fuzz/corpus/adv_body/" + name,
                    std::ios::binary);
  // The last 16 bytes are the digest, so they are taken off along with everything before the body.
  out.write(bytes.data() + body, static_cast<std::streamsize>(bytes.size() - 16 - body));
}

class AdvSpriteCommandsTest : public AdvCommandFixture {
 protected:
  void SetUp() override {
    AdvCommandFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    spritetest::Definition wave;
    wave.images = {"wave_a"};
    // The 64x64 picture gives two 32x32 cells, and the looping timeline shows 1 and then 2. Cells
    // count from 1, so a player still at cell 0 has not started.
    wave.cells = {{{1, 32, 32, 0, 0, 0, 0}}, {{1, 32, 32, 32, 0, 0, 0}}};
    wave.timeline = {{200, 1}, {200, 2}};
    wave.loop = 1;
    dir.write(spritetest::DefinitionPath("wave"), spritetest::Table(wave.Text()));
    dir.write("kp7364/wave_a.png", advtest::Png(64, 64));
    // The log is emptied before the port goes in, so nothing from an earlier test is counted.
    g_voices = SVoiceLog{};
    SetSpriteVoicePortForTest(&kRecordingPort);
  }
  void TearDown() override {
    // A test that stops at a failed assertion after Pause() never reaches its own Resume(), so the
    // worker is set going again before anything is taken down.
    g_ThreadWorker.Resume();
    SetSpriteVoicePortForTest(nullptr);
    // Erasing hands the work back to the caller, who must delete it; when none is registered,
    // deleting null does nothing.
    delete EraseGlobalWork(GLOBAL_WORK_SPRITE_PUY_MG);
    AdvCommandFixture::TearDown();
  }
  CTaskInfo* Manager() const { return adventure->TaskSlot(AdvPart::ADV_SLOT_SPRITE_SEQUENCE); }
  // Null when there is no manager yet, no sprite of that name or no sprite work behind the task.
  // The work belongs to its task, so it has to be looked up again after a delete or a load.
  TWork_CSpritePuy* Sprite(const char* name) {
    TWork_CSpritePuyMg* mg = nullptr;
    if (Manager() == nullptr || FAILED(GetTaskWork(Manager(), &mg))) return nullptr;
    CTaskInfo* task = mg->Find(name);
    TWork_CSpritePuy* work = nullptr;
    return task != nullptr && SUCCEEDED(GetTaskWork(task, &work)) ? work : nullptr;
  }
  GsUIF::CItem* Button(const char* name) {
    TWork_CSpritePuyMg* mg = nullptr;
    if (FAILED(GetTaskWork(Manager(), &mg))) return nullptr;
    // Uses find() because operator[] would add an empty entry for an unknown name and so change
    // the manager under test.
    const auto it = mg->buttons.find(name);
    return it != mg->buttons.end() ? it->second : nullptr;
  }
  // Sends the notice to the button's parent as the button itself would, so no pointer position or
  // hit test is involved.
  static void Notice(GsUIF::CItem* button, DWORD code) {
    GsUIF::SNotice notice{code, button};
    button->SendToParent(GsUIF::kMsgNotify, &notice);
  }
  // Runs up to count frames of ms each and stops at the first that fails.
  bool Frames(int count, DWORD ms = 100) {
    for (int i = 0; i < count; ++i)
      if (!Frame(ms)) return false;
    return true;
  }
};

TEST_F(AdvSpriteCommandsTest, ShowAfterLoadRepeatsUntilTheImagesAreThereThenSetsItsValues) {
  advtest::LabelledScenario s;
  s.Add("show",
        "cmd 390 (str \"s1\", str \"wave\")\n"
        "cmd 391 (str \"s1\", int 2000100, int 10, int 20, int 200, int 150, int 50)\n");
  StartAdventure(s.str());
  // With the worker paused the pictures cannot arrive, so the show command is certain to meet a
  // sprite that is not ready.
  g_ThreadWorker.Pause();
  ASSERT_TRUE(Run("show"));
  ASSERT_TRUE(Frames(5, 16));
  TWork_CSpritePuy* sprite = Sprite("s1");
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(X(), 0);
  // Priority 0 marks a sprite that has not been shown. The mark is already negative, because it
  // follows the existence of sprites and not their showing.
  EXPECT_EQ(sprite->drawPriority, 0);
  EXPECT_LT(adventure->GetSpriteSequenceMark(), 0);
  g_ThreadWorker.Resume();
  // The pictures are read in the worker's own time, not the test clock's.
  ASSERT_EQ(g_ThreadWorker.WaitJob(THREAD_JOB_NO_HANDLE), TWR_OK);
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }));
  // From 2000100 the leading 2 becomes 0x4000000 and the remaining 100 becomes 0x64.
  EXPECT_EQ(sprite->drawPriority, 0x4000064);
  EXPECT_EQ(sprite->x, 10.0f);
  EXPECT_EQ(sprite->y, 20.0f);
  EXPECT_EQ(sprite->opacity, 200);
  // The script gives the scale in percent: 150 becomes 1.5 and 50 becomes 0.5.
  EXPECT_EQ(sprite->scaleX, 1.5f);
  EXPECT_EQ(sprite->scaleY, 0.5f);
  // The command sets the values on the sprite's work; one more frame is run before its task is
  // checked for them.
  ASSERT_TRUE(Frame());
  CTaskInfo*& task = kptest::TaskSlot();
  ASSERT_EQ(FindSprite(Manager(), &task, "s1"), S_OK);
  EXPECT_TRUE(task->IsVisible());
  EXPECT_EQ(task->GetDrawPriority(), 0x4000064u);
  EXPECT_EQ(sprite->player.GetCell(), 1u);
}

TEST_F(AdvSpriteCommandsTest, DeletingTheLastSpriteClearsTheMarkAndAnUnknownButtonGoesOn) {
  advtest::LabelledScenario s;
  s.Add("create",
        "cmd 386 (str \"a\", int 1000000, str \"wave\", int 0, int 0, int 255, "
        "int 100, int 100)\n"
        "cmd 386 (str \"b\", int 1000000, str \"wave\", int 0, int 0, int 255, "
        "int 100, int 100)\n");
  s.Add("delete_a", "cmd 387 (str \"a\")\n");
  s.Add("delete_b", "cmd 387 (str \"b\")\ncmd 387 (str \"nobody\")\n");
  s.Add("button", "cmd 388 op=5 (str \"nobody\", int 0, int 0, int 10, int 10)\n");
  s.Add("again",
        "cmd 386 (str \"b\", int 1000000, str \"wave\", int 0, int 0, int 255, "
        "int 100, int 100)\n");
  StartAdventure(s.str());
  ASSERT_TRUE(Run("create"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }));
  EXPECT_LT(adventure->GetSpriteSequenceMark(), 0);
  ASSERT_TRUE(Run("delete_a"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }));
  // One sprite is left, so the mark stays negative; it goes back to 0 only with the last one.
  EXPECT_LT(adventure->GetSpriteSequenceMark(), 0);
  // The block also deletes "nobody", which shows that an unknown name does not hold up the
  // scenario.
  ASSERT_TRUE(Run("delete_b"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }));
  EXPECT_EQ(adventure->GetSpriteSequenceMark(), 0);
  EXPECT_NE(Manager(), nullptr);  // the manager stays

  ClearLog();
  ASSERT_TRUE(Run("button"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }));
  EXPECT_TRUE(LogHas("\"nobody\" not found"));

  // A name registered twice ends the application.
  ASSERT_TRUE(Run("create"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }));
  ClearLog();
  // The failure may come in the run itself or in one of the next three frames, so the loop goes on
  // only while the frames succeed. The name already in use is reported with the code
  // E_OUTOFMEMORY.
  bool ran = Run("again");
  for (int i = 0; i < 3 && ran; ++i) ran = Frame();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(LogHas("\"b\" registered"));
  EXPECT_TRUE(LogHas("0x8007000e [E_OUTOFMEMORY]"));
}

TEST_F(AdvSpriteCommandsTest, TheTouchAreaPlaysTheVoiceOnceLoopedOrStopsIt) {
  advtest::LabelledScenario s;
  s.Add("add",
        "cmd 408 op=100007 (str \"fig\", str \"wave\", int 40, int 100, int 180, int 200)\n"
        "cmd 408 op=100008 (str \"fig2\", str \"wave\", int 300, int 100, int 50, int 50)\n");
  StartAdventure(s.str());
  ASSERT_TRUE(Run("add"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }));
  CTaskInfo* first = Manager();
  ASSERT_NE(first, nullptr);
  EXPECT_LT(adventure->GetSpriteSequenceMark(), 0);
  GsUIF::CItem* button = Button("fig");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->GetX(), 40);
  EXPECT_EQ(button->GetWidth(), 180);
  ASSERT_NE(Button("fig2"), nullptr);
  ASSERT_NE(Sprite("fig"), nullptr);
  // A touch area's command has no priority argument; its sprite gets 0x4000000 plus 900, which is
  // 0x384.
  EXPECT_EQ(Sprite("fig")->drawPriority, 0x4000384);
  // The hold is measured by the sprite's own step, which runs once its
  // pictures are in (loaded by the worker thread, slow on a busy machine).
  for (int i = 0; i < 1000 && Sprite("fig")->player.GetCell() == 0; ++i) {
    Sleep(10);
    ASSERT_TRUE(Frame(0));
  }
  ASSERT_NE(Sprite("fig")->player.GetCell(), 0u);

  // A click plays once; a click while it plays stops it.
  Notice(button, GsUIF::kNoticePressBegan);
  ASSERT_TRUE(Frame(100));
  Notice(button, GsUIF::kNoticeClicked);
  ASSERT_EQ(g_voices.plays.size(), 1u);
  // The number is the op of the command, and the option tells the two ways of playing apart: 1 for
  // once, 3 for looped.
  EXPECT_EQ(g_voices.plays[0], std::make_pair(DWORD{100007}, DWORD{1}));
  Notice(button, GsUIF::kNoticePressBegan);
  // The recorded channel still counts as playing, so this click adds a stop and no second play.
  Notice(button, GsUIF::kNoticeClicked);
  EXPECT_EQ(g_voices.stops, 1);
  EXPECT_EQ(g_voices.plays.size(), 1u);

  // Held for two seconds it plays looped; its release plays nothing.
  Notice(button, GsUIF::kNoticePressBegan);
  // 15 frames of 100 ms make 1500 ms, short of the two seconds; the 8 after them bring it to 2300
  // ms, and the looped play has come.
  ASSERT_TRUE(Frames(15));
  EXPECT_EQ(g_voices.plays.size(), 1u);
  ASSERT_TRUE(Frames(8));
  ASSERT_EQ(g_voices.plays.size(), 2u);
  EXPECT_EQ(g_voices.plays[1], std::make_pair(DWORD{100007}, DWORD{3}));
  Notice(button, GsUIF::kNoticeClicked);
  EXPECT_EQ(g_voices.plays.size(), 2u);
  // The count is still 1, so letting go does not stop the loop that the hold started.
  EXPECT_EQ(g_voices.stops, 1);
  // Leaving the button forgets a press.
  Notice(button, GsUIF::kNoticePressBegan);
  Notice(button, GsUIF::kNoticeFocusLeft);
  // 2500 ms would be enough for a hold, so the missing third play shows that the press was
  // dropped.
  ASSERT_TRUE(Frames(25));
  EXPECT_EQ(g_voices.plays.size(), 2u);
}

// Two sprites saved, one never shown: the load makes both again, waits for
// the shown one's pictures and draws it alone.
TEST_F(AdvSpriteCommandsTest, SpritesComeBackThroughASaveAndALoad) {
  advtest::LabelledScenario s;
  s.Add("place",
        "cmd 408 op=5 (str \"fig\", str \"wave\", int 40, int 100, int 180, int 200)\n"
        "cmd 390 (str \"idle\", str \"wave\")\n"
        "cmd 374 (int 3, var 0x8005)\n");
  StartAdventure(s.str());
  ASSERT_TRUE(Run("place"));
  ASSERT_TRUE(FramesUntil([&] { return X() == 1; }));
  ASSERT_TRUE(Frames(3));
  ASSERT_NE(Sprite("fig"), nullptr);
  ASSERT_NE(Sprite("idle"), nullptr);
  // The script gave 40, so a 77 after the load can only have come from the save file.
  Sprite("fig")->x = 77.0f;
  ASSERT_EQ(WriteSlotFileNow(1), S_OK);
  if (std::getenv("KP_WRITE_SEEDS") != nullptr) WriteBodySeed(dir, "sprites_streams.bin");

  // The set-up waits for the shown sprite's pictures.
  g_ThreadWorker.Pause();
  AdvPart::CTWork_Adventure* loaded = advtest::LoadSlotOne(
      controller, [&] { return Frame(); }, &AdvPart::AdventureProcedures::SetupWaitLoading);
  ASSERT_NE(loaded, nullptr);
  // Without the pictures the procedure must still be the waiting one after five frames.
  ASSERT_TRUE(Frames(5, 16));
  CTaskInfo* task = advtest::PartAdventureTask(controller);
  EXPECT_EQ(task->GetProcedure(), &AdvPart::AdventureProcedures::SetupWaitLoading);
  g_ThreadWorker.Resume();
  ASSERT_EQ(g_ThreadWorker.WaitJob(THREAD_JOB_NO_HANDLE), TWR_OK);
  ASSERT_TRUE(
      FramesUntil([&] { return task->GetProcedure() == &AdvPart::AdventureProcedures::Main; }));
  // The fixture's helpers all go through this pointer, so it has to be the loaded adventure before
  // Sprite() or Manager() is used again.
  adventure = loaded;
  // The load leaves no manager behind in the global work; the lookups below find it in the
  // adventure's own slot.
  EXPECT_EQ(FindGlobalWork(GLOBAL_WORK_SPRITE_PUY_MG), nullptr);
  EXPECT_LT(adventure->GetSpriteSequenceMark(), 0);
  ASSERT_TRUE(Frames(2));
  TWork_CSpritePuy* fig = Sprite("fig");
  TWork_CSpritePuy* idle = Sprite("idle");
  ASSERT_NE(fig, nullptr);
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(fig->x, 77.0f);
  // The voice number is the op the area was made with. It is saved with the sprite, although the
  // button itself is not.
  EXPECT_EQ(fig->voiceNumber, 5);
  EXPECT_EQ(Button("fig"), nullptr);  // touch areas are not saved
  CTaskInfo*& figTask = kptest::TaskSlot();
  CTaskInfo*& idleTask = kptest::TaskSlot();
  ASSERT_EQ(FindSprite(Manager(), &figTask, "fig"), S_OK);
  ASSERT_EQ(FindSprite(Manager(), &idleTask, "idle"), S_OK);
  EXPECT_TRUE(figTask->IsVisible());
  EXPECT_EQ(figTask->GetDrawPriority(), 0x4000384u);
  EXPECT_FALSE(idleTask->IsVisible());
  // Still 0, the value of a sprite that was never shown, which is why it comes back hidden.
  EXPECT_EQ(idle->drawPriority, 0);
  // Without sound the stream's number stays for a later load.
  EXPECT_EQ(adventure->BackgroundStreams().at(5).soundNumber, 3u);
}

}  // namespace
