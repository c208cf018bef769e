// The quiz task and the assort select through their commands on a running
// adventure: both selection screens, their results and going back, the
// character table, and the refusals.
#include <filesystem>

#include "Common/GameRes/ApplicationConfig.h"
#include "Common/GameRes/SettingsTestConfig.h"
#include "Common/main/Shutdown.h"
#include "Game/Quiz/QuizTestSupport.h"

namespace {

using quiztest::QuizFixture;

constexpr char kScenario[] = R"(label start
cmd 102 (int 1000000, int 0)
label pick
cmd 173 (int 0, int 0, int 1, int 0, int 1, int 0, int 0, var 0x8002, var 0x8003)
cmd 34 (var 0x8001, int 5)
cmd 102 (int 1000000, int 0)
label given
cmd 173 (int 1, int 0, int 0, int 0, int 0, int 0, int 0, var 0x8002, var 0x8003)
cmd 102 (int 1000000, int 0)
label bad
cmd 173 (int 7, int 0, int 0, int 0, int 0, int 0, int 0, var 0x8002, var 0x8003)
cmd 102 (int 1000000, int 0)
label assort
cmd 174 ()
cmd 34 (var 0x8001, int 9)
cmd 102 (int 1000000, int 0)
)";

class QuizTest : public QuizFixture {
 protected:
  void SetUp() override {
    QuizFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StartAdventure(kScenario);
    SetVar(2, -1);
    SetVar(3, -1);
  }
  CTWork_Quiz* Quiz() {
    CTWork_Quiz* w = nullptr;
    if (controller.GetRootStackDepth() != 1) return nullptr;
    return SUCCEEDED(FindTaskWork(controller.GetRoot(), &w)) ? w : nullptr;
  }
  CCharaSelectCtrlWork* Ctrl() {
    CTWork_Quiz* q = Quiz();
    CCharaSelectCtrlWork* w = nullptr;
    if (q == nullptr || q->control == nullptr) return nullptr;
    return SUCCEEDED(FindTaskWork(q->control, &w)) ? w : nullptr;
  }
  CCharaSelectWork* Chara() {
    CCharaSelectCtrlWork* c = Ctrl();
    CCharaSelectWork* w = nullptr;
    if (c == nullptr || c->charaSelectTask == nullptr) return nullptr;
    return SUCCEEDED(FindTaskWork(c->charaSelectTask, &w)) ? w : nullptr;
  }
  CQuestionSelectWork* Question() {
    CCharaSelectCtrlWork* c = Ctrl();
    CQuestionSelectWork* w = nullptr;
    if (c == nullptr || c->questionSelectTask == nullptr) return nullptr;
    return SUCCEEDED(FindTaskWork(c->questionSelectTask, &w)) ? w : nullptr;
  }
  bool CharaChoosing() {
    return Chara() != nullptr &&
           Ctrl()->charaSelectTask->GetProcedure() == &CharaSelectSteps::Choice;
  }
  bool QuestionTakingInput() {
    CQuestionSelectWork* q = Question();
    return q != nullptr && Ctrl()->state == 0 && q->mode == CQuestionSelectWork::kModeInput &&
           Ctrl()->questionSelectTask->GetProcedure() == &QuestionSelectSteps::Dispatch;
  }
  bool Ended() { return controller.GetRootStackDepth() == 0 && !adventure->IsBusy(); }
  // The empty slot a screen is about to be made in, null before that time:
  // the quiz task's control slot before its first step, the control's screen
  // slots during its intro.
  CTaskInfo** ControlSlot() {
    CTWork_Quiz* q = Quiz();
    CTaskInfo* pending = controller.GetPendingRoot();
    if (pending != nullptr && FAILED(FindTaskWork(pending, &q))) q = nullptr;
    return q != nullptr && q->control == nullptr && q->starts == 0 ? &q->control : nullptr;
  }
  CTaskInfo** CharaSlot() {
    CCharaSelectCtrlWork* c = Ctrl();
    return c != nullptr && c->ownTask->GetProcedure() == &QuizCtrlSteps::Intro ? &c->charaSelectTask
                                                                               : nullptr;
  }
  CTaskInfo** QuestionSlot() {
    CCharaSelectCtrlWork* c = Ctrl();
    return c != nullptr && c->ownTask->GetProcedure() == &QuizCtrlSteps::Intro
               ? &c->questionSelectTask
               : nullptr;
  }
  // The running assort-select command of the scenario (null with a failure).
  CKymWork_AssortSelect* AssortCommand() {
    CTWork_Scenario* scenario = nullptr;
    EXPECT_EQ(GetTaskWork(adventure->GetScenarioTask(), &scenario), S_OK);
    auto* command =
        scenario ? dynamic_cast<CKymWork_AssortSelect*>(scenario->GetCommandWork()) : nullptr;
    EXPECT_NE(command, nullptr);
    return command;
  }
  // A right click on the character select: the quiz ends with 0 and 0.
  void BackOut() {
    ClickAt(10, 10, kInputRightClick);
    ASSERT_TRUE(Until([&] { return Ended(); }, 600));
    EXPECT_EQ(Var(2), 0);
    EXPECT_EQ(Var(3), 0);
  }
};

TEST_F(QuizTest, NoCharacterRunsBothScreensAndWritesBothResults) {
  JumpTo("pick");
  ASSERT_TRUE(Until([&] { return CharaChoosing(); }));
  CCharaSelectCtrlWork* ctrl = Ctrl();
  EXPECT_STREQ(ctrl->captionText, kQuizCaptionCharacter);
  EXPECT_EQ(ctrl->param.characters, 0xAu);  // the flags of characters 2 and 4
  EXPECT_EQ(ctrl->param.movePriority, kQuizMovePriority);
  EXPECT_EQ(ctrl->param.drawPriority, kQuizDrawPriority);
  EXPECT_EQ(ctrl->param.progress, nullptr);
  // Badges of the marked characters only; panels rest on the grid.
  CCharaSelectWork* chara = Chara();
  EXPECT_FALSE(chara->panels[0].badge.IsVisible());
  EXPECT_TRUE(chara->panels[1].badge.IsVisible());
  EXPECT_EQ(chara->panels[4].header.x, 70 + 236);
  EXPECT_EQ(chara->panels[4].header.y, 105 + 239);
  // Panel 2 (character 2) lies at (306, 105) and is 202 x 221.
  Pointer(400, 200);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(chara->panels[1].state, SCharaPanel::kStatePointed);
  EXPECT_EQ(chara->panels[0].state, SCharaPanel::kStateNormal);
  ClickAt(400, 200);
  EXPECT_EQ(chara->chosen, 1);
  // The panels gather, the chosen one fades; the caption changes and the
  // question select takes input once the caption is in.
  ASSERT_TRUE(Until([&] { return QuestionTakingInput(); }));
  EXPECT_EQ(Ctrl()->param.character, 2);
  EXPECT_STREQ(Ctrl()->captionText, kQuizCaptionQuestion);
  EXPECT_EQ(Ctrl()->charaSelectTask, nullptr);
  // Slot 1 (question value 4) hangs at x 425..500 from y 102.
  ClickAt(460, 300);
  EXPECT_EQ(Question()->mode, CQuestionSelectWork::kModeChosen);
  ASSERT_TRUE(Until([&] { return Ended(); }, 600));
  EXPECT_EQ(Var(2), 2);
  EXPECT_EQ(Var(3), 4);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(Var(1), 5);
}

TEST_F(QuizTest, BackingOutOfTheCharacterSelectWritesZeroAndZero) {
  JumpTo("pick");
  ASSERT_TRUE(Until([&] { return CharaChoosing(); }));
  BackOut();
}

TEST_F(QuizTest, ACancelOnTheQuestionSelectStartsTheCharacterSelectAgain) {
  g_GameSystemInf.SetInterfaceAnimationEnabled(false);
  JumpTo("pick");
  ASSERT_TRUE(Until([&] { return CharaChoosing(); }));
  ClickAt(100, 200);
  ASSERT_TRUE(Until([&] { return QuestionTakingInput(); }));
  EXPECT_EQ(Ctrl()->param.character, 1);
  ClickAt(10, 10, kInputRightClick);
  ASSERT_TRUE(Until([&] { return Quiz() != nullptr && Quiz()->starts == 2 && CharaChoosing(); }));
  EXPECT_STREQ(Ctrl()->captionText, kQuizCaptionCharacter);
  EXPECT_EQ(controller.GetRootStackDepth(), 1);
  BackOut();
}

TEST_F(QuizTest, AGivenCharacterRunsOnlyTheQuestionSelectWithItsTakenQuestionsGreyed) {
  g_GameSystemInf.SetInterfaceAnimationEnabled(false);
  JumpTo("given");
  ASSERT_TRUE(Until([&] { return QuestionTakingInput(); }));
  EXPECT_EQ(Chara(), nullptr);
  EXPECT_STREQ(Ctrl()->captionText, kQuizCaptionQuestion);
  CQuestionSelectWork* q = Question();
  ASSERT_NE(q->param->progress, nullptr);
  // Flags word 20: values 2 and 4 taken, that is slots 3 and 1.
  const LONG greyed[kQuestionSlotCount] = {1, 0, 1, 0, 1};
  for (DWORD i = 0; i < kQuestionSlotCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(q->slots[i].state != SQuestionSlot::kStateGreyed, greyed[i] == 1);
    EXPECT_EQ(q->buttons[i].state != 0, greyed[i] == 1);
    EXPECT_EQ(q->slots[i].header.y, 102 + 394 / 2);  // at rest
  }
  // A right click is no cancel here; a greyed slot is not taken.
  ClickAt(10, 10, kInputRightClick);
  EXPECT_EQ(q->mode, CQuestionSelectWork::kModeInput);
  ClickAt(460, 300);
  EXPECT_EQ(q->mode, CQuestionSelectWork::kModeInput);
  EXPECT_EQ(q->slots[1].state, SQuestionSlot::kStateGreyed);
  // Slot 0 is question 5.
  ClickAt(380, 300);
  ASSERT_TRUE(Until([&] { return Ended(); }, 600));
  EXPECT_EQ(Var(2), 1);
  EXPECT_EQ(Var(3), 5);
}

TEST_F(QuizTest, TheInformationWindowTurnsItsPagesAndClosesAfterTheLast) {
  g_GameSystemInf.SetInterfaceAnimationEnabled(false);
  JumpTo("given");
  ASSERT_TRUE(Until([&] { return QuestionTakingInput(); }));
  CQuestionSelectWork* q = Question();
  // Button 0 (question 0, two pages) at (345, 500).
  ClickAt(380, 520);
  ASSERT_TRUE(Until([&] { return q->mode == CQuestionSelectWork::kModeInput; }));
  ASSERT_NE(q->window, nullptr);
  EXPECT_EQ(q->window->pageCount, 2);
  EXPECT_EQ(q->window->page, 1);
  EXPECT_EQ(q->window->header.scaleX, 1.0f);
  ClickAt(10, 10);
  ASSERT_TRUE(Until([&] { return q->mode == CQuestionSelectWork::kModeInput; }));
  EXPECT_EQ(q->window->page, 2);
  ClickAt(10, 10, kInputRightClick);  // a click of either button
  ASSERT_TRUE(Until([&] { return q->window == nullptr; }));
  EXPECT_EQ(q->chosen, -1);
  // Question 2 has one page: the first click closes it.
  ClickAt(540, 520);
  ASSERT_TRUE(Until([&] { return q->mode == CQuestionSelectWork::kModeInput; }));
  ASSERT_NE(q->window, nullptr);
  EXPECT_EQ(q->window->pageCount, 1);
  ClickAt(10, 10);
  ASSERT_TRUE(Until([&] { return q->window == nullptr; }));
  EXPECT_EQ(controller.GetRootStackDepth(), 1);
}

TEST_F(QuizTest, AScreenThatCannotBeMadeEndsTheQuizAndTheGameGoesOn) {
  // A slot that already holds a task of another work: the screen's work
  // cannot be attached, and its creator gives no task.
  auto stranger = [] {
    CTaskInfo* task = CreateTask(KP_HERE, nullptr, "");
    EXPECT_NE(AttachTaskWork<CTWork_Quiz>(task, "CTWork_Quiz"), nullptr);
    return task;
  };
  enum { kControl, kChara, kQuestion };
  const struct {
    const char* name;
    const char* label;
    int screen;
  } cases[] = {
      {"control", "pick", kControl},
      {"character select", "pick", kChara},
      {"question select", "given", kQuestion},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetVar(2, -1);
    SetVar(3, -1);
    JumpTo(c.label);
    CTaskInfo** slot = nullptr;
    ASSERT_TRUE(Until([&] {
      slot = c.screen == kControl ? ControlSlot()
             : c.screen == kChara ? CharaSlot()
                                  : QuestionSlot();
      return slot != nullptr;
    }));
    *slot = stranger();
    ASSERT_TRUE(Until([&] { return Ended(); }, 600));
    EXPECT_EQ(Var(2), 0);
    EXPECT_EQ(Var(3), 0);
    ASSERT_TRUE(Frame());
  }
}

// The question select's character pictures cannot be read: the quiz ends,
// the game goes on, and the failure leaves no error for the end of the game,
// so that a later normal quit writes the settings and shows no box.
TEST_F(QuizTest, AQuestionSelectWhosePicturesFailEndsTheQuizAndLeavesNoExitError) {
  ASSERT_NO_FATAL_FAILURE(WriteQuizArchive("QC001_01.png"));
  JumpTo("given");
  ASSERT_TRUE(Until([&] { return Ctrl() != nullptr; }));
  ASSERT_TRUE(Until([&] { return Ended(); }, 600));
  EXPECT_EQ(Var(2), 0);
  EXPECT_EQ(Var(3), 0);
  ASSERT_TRUE(Frame());
  EXPECT_FALSE(HasExitError());
  WriteFilesAtDestroy(nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "Savedata" / GetSystemFileName()));
  kp::platform::TakeRecordedMessageBoxes();
  ShowExitErrorBox(nullptr);  // nothing to show
  EXPECT_TRUE(kp::platform::TakeRecordedMessageBoxes().empty());
}

TEST_F(QuizTest, ACharacterOutsideZeroToSixIsRefusedBeforeTheBoot) {
  JumpTo("bad");
  EXPECT_FALSE(Frame());
  EXPECT_EQ(adventure->GetBootedSubPart(), nullptr);
  EXPECT_FALSE(adventure->IsBusy());
}

TEST_F(QuizTest, TheAssortSelectSetsRvToTheChosenWindowPlusOne) {
  const struct {
    LONG y;
    LONG rv;
  } cases[] = {{100, 1}, {300, 2}, {480, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rv);
    JumpTo("assort");
    ASSERT_TRUE(Frame());
    CKymWork_AssortSelect* command = AssortCommand();
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(Until([&] { return command->task != nullptr; }));
    CTaskInfo* screen = command->task;
    ASSERT_TRUE(Until([&] { return screen->GetProcedure() == &AssortSteps::Choice; }));
    // The screen shows the command's pictures and loads none of its own.
    CTWork_AssortSelect* w = nullptr;
    ASSERT_EQ(GetTaskWork(screen, &w), S_OK);
    EXPECT_EQ(w->textures.GetEntryCount(), 0u);
    EXPECT_EQ(w->given[kAssortTexSpare], command->spare);
    ASSERT_NE(w->given[kAssortTexBackground], nullptr);
    EXPECT_EQ(w->background.GetTexture(), w->given[kAssortTexBackground]);
    ClickAt(400, c.y);
    ASSERT_TRUE(Until([&] { return screen->GetProcedure() == &AssortSteps::Confirm; }));
    EXPECT_EQ(w->large.GetTexture(), command->spare);  // the large picture, through the spare
    ClickAt(10, 10);
    // The result stays -1 until the fade has run out.
    EXPECT_EQ(GetAssortSelectResult(screen), -1);
    ASSERT_TRUE(Until([&] { return Var(1) == 9; }));
    EXPECT_EQ(Var(0), c.rv);
    SetVar(1, 0);
  }
}

TEST_F(QuizTest, AnAssortSelectThatLostItsWorkSetsRvZero) {
  SetVar(0, 7);
  JumpTo("assort");
  ASSERT_TRUE(Frame());
  CKymWork_AssortSelect* command = AssortCommand();
  ASSERT_NE(command, nullptr);
  ASSERT_TRUE(Until([&] { return command->task != nullptr; }));
  ReleaseTaskWorkNow(command->task);
  ASSERT_TRUE(Until([&] { return Var(1) == 9; }));
  EXPECT_EQ(Var(0), 0);
}

// --- music and voices ------------------------------------------------------------------

// The quiz on live (null-device) sound with banks of long tones: music 13
// and the characters' voices from the table's words 10 and 11.
class QuizSoundTest : public QuizTest {
 protected:
  void SetUp() override {
    QuizTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string tone = kptest::MakeTone(dir, "long.ogg", 20.0, 22050, 1, 330);
    ASSERT_FALSE(tone.empty());
    ASSERT_FALSE(kptest::MakeBank(dir, "BM0000.bin", std::vector<std::string>(13, tone)).empty());
    ASSERT_FALSE(kptest::MakeBank(dir, "BV0000", std::vector<std::string>(3, tone)).empty());
    ASSERT_TRUE(SetHdDataFolder(dir.enginePath().c_str()));
    ASSERT_TRUE(SetCdDataFolder(dir.enginePath().c_str()));
    for (DWORD c : {SOUND_CHANNEL_BGM, SOUND_CHANNEL_VOICE}) {
      g_GameSystemInf.SetChannelEnabled(c, true);
      g_GameSystemInf.SetChannelVolume(c, 255);
    }
    // The configuration's characters, as start-up loads them, voices on.
    settingstest::Config config;
    config.characters = 6;
    const std::vector<BYTE> table = settingstest::BuildConfigTable(config);
    WriteLoose("kp7340/Application.Config.cd3", table);
    ASSERT_EQ(LoadApplicationConfig(), S_OK);
    for (DWORD c = 0; c < 6; ++c) g_GameSystemInf.EnableCharacterVoice(c);
    ASSERT_TRUE(SoundStartup(kptest::SoundTestWindow()));
    ASSERT_TRUE(AdvSound::RegisterSoundTypes(&AdvSound::g_SndManager));
    ASSERT_TRUE(AdvSound::RegisterSoundBanks(&AdvSound::g_SndManager));
    soundStarted = true;
  }
  void TearDown() override {
    QuizTest::TearDown();
    if (!soundStarted) return;
    AdvSound::g_SndManager.ReleaseAll();
    SoundShutdown();
    ReleaseGameGlobal();
  }
  bool soundStarted = false;
};

TEST_F(QuizSoundTest, MusicThirteenPlaysThroughAndTheChosenCharactersVoiceHoldsTheScreen) {
  using namespace AdvSound;
  JumpTo("pick");
  ASSERT_TRUE(Until([&] { return CharaChoosing(); }));
  EXPECT_TRUE(IsBgmPlaying(13));
  EXPECT_EQ(GetSoundState(13, SOUND_TYPE_BGM), 2);  // looping, no fade
  ClickAt(400, 200);  // character 2: voice 100002, that is character 1's voice 2
  ASSERT_TRUE(Until([&] { return IsVoiceNumberPlaying(2); }));
  // The select stays, its last fade held, while the voice speaks.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(Frame());
  ASSERT_NE(Chara(), nullptr);
  EXPECT_EQ(Ctrl()->charaSelectTask->GetProcedure(), &CharaSelectSteps::Ending);
  EXPECT_TRUE(IsVoiceNumberPlaying(2));
  // Any press cuts the voice short; the question select follows.
  ClickAt(10, 10);
  EXPECT_FALSE(IsVoicePlaying());
  ASSERT_TRUE(Until([&] { return QuestionTakingInput(); }));
  EXPECT_TRUE(IsBgmPlaying(13));
  ClickAt(460, 300);
  ASSERT_TRUE(Until([&] { return Ended(); }, 600));
  EXPECT_EQ(Var(3), 4);
  EXPECT_FALSE(IsBgmPlaying(0));  // every music stopped
}

TEST_F(QuizSoundTest, BackingOutStopsTheMusic) {
  JumpTo("pick");
  ASSERT_TRUE(Until([&] { return CharaChoosing(); }));
  EXPECT_TRUE(AdvSound::IsBgmPlaying(13));
  BackOut();
  EXPECT_FALSE(AdvSound::IsBgmPlaying(0));
}

// --- the character table ---------------------------------------------------------------

TEST_F(QuizFixture, TheCharacterTableReadsSixEntriesAndRefusesOthers) {
  struct Case {
    const char* name;
    std::string text;
    HRESULT hr;
  };
  const Case cases[] = {
      {"six", quiztest::CharaTableText(), S_OK},
      {"five", quiztest::CharaTableText(5), KP_E_BROKEN_DATA},
      {"seven", quiztest::CharaTableText(7), KP_E_BROKEN_DATA},
      {"ten words", quiztest::CharaTableText(6, 10), KP_E_BROKEN_DATA},
      {"no data",
       "rec 1 11 none\nrec 1 11 none\nrec 1 11 none\nrec 1 11 none\nrec 1 11 none\n"
       "rec 1 11 none\n",
       KP_E_BROKEN_DATA},
      {"past the data",
       "rec 1 11 {u32 1 2 3}\nrec 1 11 {u32 1 2 3}\nrec 1 11 {u32 1 2 3}\n"
       "rec 1 11 {u32 1 2 3}\nrec 1 11 {u32 1 2 3}\nrec 1 11 {u32 1 2 3}\n",
       KP_E_BROKEN_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseGameCharacterTable();
    dir.write("QG/QuizChara.cd3", advtest::Cd3(c.text));
    EXPECT_EQ(LoadGameCharacterTable(), c.hr);
    EXPECT_EQ(GameCharacterTable() != nullptr, c.hr == S_OK);
  }
  ReleaseGameCharacterTable();
  dir.write("QG/QuizChara.cd3", advtest::Cd3(quiztest::CharaTableText()));
  ASSERT_EQ(LoadGameCharacterTable(), S_OK);
  EXPECT_EQ(GameCharacterEntry(1)->Flags(), 20u);
  EXPECT_EQ(GameCharacterEntry(6)->CharaSelectVoice(), 100006u);
  EXPECT_EQ(GameCharacterEntry(3)->QuestionSelectVoice(), 200003u);
  EXPECT_EQ(GameCharacterEntry(0), nullptr);
  EXPECT_EQ(GameCharacterEntry(7), nullptr);
}

}  // namespace
