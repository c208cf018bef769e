// The back-log screen: the shown page and its scroll bar, the wheel and the
// switch actions, key moves between records, replaying a record's voice
// through the sound manager (null backend), the fades, the highlight colours
// in the recorded draws, and the entry task over the captured frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Common/BackLogControl/BackLogLayout.h"
#include "Common/BackLogControl/BackLogLayoutText.h"
#include "Common/BackLogControl/BackLogLists.h"
#include "Common/BackLogControl/Record.h"
#include "Common/BackLogControl/RecordInter.h"
#include "Common/BackLogControl/TextRecord.h"
#include "Common/DirectGraphics/Vertex2D.h"
#include "Common/GameRes/SettingsTestConfig.h"
#include "Common/Menu/PopupMenu.h"
#include "Common/SoundControl/SndManager.h"
#include "Common/SoundControl/SndModule.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/SoundControl/SoundStartup.h"
#include "Common/Tasks/InterruptBg.h"
#include "Common/TextControl/TextFieldTestSupport.h"
#include "Common/UserInterface/GsUIFForms.h"
#include "Common/Utilitys/PictureTestSupport.h"
#include "Common/main/MainLoopTestSupport.h"
#include "Game/PartMenu/ShortcutMenuFixture.h"
#include "Lib/app/HdDataFolder.h"
#include "support/SoundTestSupport.h"
#include "support/TaskSlot.h"

namespace {

using namespace AdvSound;

// Colours whose red and blue bytes are equal read the same as device colours.
constexpr DWORD kHighlight[4] = {0x00112211, 0x00334433, 0x00556655, 0x00778877};
// The three text colours differ from one another and from the highlight fills, so a colour found
// in the recorded draws tells which rule chose it.
constexpr DWORD kNoVoiceColour = 0x00204020;
constexpr DWORD kHighlightedColour = 0x00A0C0A0;
constexpr DWORD kVoiceColour = 0x00608060;
constexpr LONG kFade = 200;
// Differs from kFade, so that a test can tell which of the two times a fade was given.
constexpr LONG kVoiceFade = 300;
constexpr LONG kLineX = 100, kFirstY = 60, kPitch = 30, kMargin = 2;

// The layout table with one back and two front decorations.
std::string ScreenLayoutText() {
  // Starts from the default screen and overrides just what the tests measure: margin, fades, line
  // positions, glyph size, font face and colours. The indices are the numbers of the single values
  // in the table.
  kptest::BackLogLayoutSpec spec = kptest::DefaultBackLogLayout();
  for (int i = 0; i < 4; ++i) spec.highlight[i] = kHighlight[i];
  LONG* v = spec.values;
  v[19] = kMargin, v[20] = kFade, v[38] = kLineX, v[39] = kFirstY, v[44] = kPitch,
  v[42] = v[59] = kptest::GridGlyphs::kSize, v[58] = kptest::kFieldFace, v[60] = 400,
  v[54] = kNoVoiceColour, v[55] = kHighlightedColour, v[56] = kVoiceColour, v[62] = kVoiceFade;
  return kptest::BackLogLayoutText(spec);
}

// A one-line text as the text command hands it over.
std::vector<BYTE> OneLine(const char* text) {
  std::vector<BYTE> bytes;
  const DWORD length = static_cast<DWORD>(std::strlen(text));
  // The length comes first as four bytes, lowest first, then the characters without a terminator:
  // "AB" becomes 2 0 0 0 'A' 'B'.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(length >> (8 * i)));
  for (const char* p = text; *p != '\0'; ++p) bytes.push_back(static_cast<BYTE>(*p));
  return bytes;
}

class BackLogScreenTest : public frametest::FrameFixture {
 protected:
  // The font is added once for the whole suite and removed after its last test.
  static void SetUpTestSuite() { kptest::FieldFont::Add(); }
  static void TearDownTestSuite() { kptest::FieldFont::Remove(); }

  void SetUp() override {
    frametest::FrameFixture::SetUp();
    // A failed ASSERT in the base class leaves only the base SetUp, so it has to be asked for
    // here; the same goes for StartSound below.
    if (HasFatalFailure()) return;
    g_GameSystemInf.ResetToDefaults();
    // Both settings change what focus or the wheel does, so they are fixed here; a test that wants
    // the other value sets it itself.
    g_GameSystemInf.SetAutoSelectDefault(false);
    g_GameSystemInf.SetWheelClosesBackLog(false);
    StartSound();
    if (HasFatalFailure()) return;
    // The table has to be in place before BackLogStartup below, which reads the decoration lists
    // from it.
    m_folder.WriteLoose("wnd", "BackLog.rcinfo.cd3", ScreenLayoutText());
    const kptest::TempDir& dir = m_folder.dir();
    const std::string png = pictest::MakePng(256, 256);
    dir.write("src/log.png", png);
    ASSERT_EQ(
        kptest::RunTool("gaf4 create " + kptest::QuotePath(dir.path() / "wnd" / "Log.4ag") + " " +
                        kptest::QuotePath(dir.path() / "src" / "log.png") + " >/dev/null"),
        0);
    ASSERT_EQ(BackLogStartup(), S_OK);
    ASSERT_TRUE(g_UIControl.Create());
    // The history is global, so texts of an earlier test are dropped before the limits are set.
    ClearTextHistory();
    ASSERT_EQ(SetTextHistoryLimits(), S_OK);
    parent = CreateTask(KP_HERE, &parentSlot, "parent");
    ASSERT_NE(parent, nullptr);
    // The parent does nothing itself; it gives the back-log task a place in the tree under the
    // root.
    SetTaskProcedure(parent, &TaskNullMove, nullptr);
    LinkTask(controller.GetRoot(), parent, 1);
  }
  void TearDown() override {
    // The captured log is printed for a failed test only.
    if (HasFailure())
      for (const std::string& line : frametest::LogLines()) std::printf("log: %s\n", line.c_str());
    // The tasks go first, while the widgets, pictures, texts and sounds that their works refer to
    // still exist.
    controller.ReleaseAll();
    g_UIControl.Destroy();
    BackLogShutdown();
    ReleaseBackLogResources();
    ClearTextHistory();
    g_SndManager.ReleaseAll();
    // The manager is global and was given the fixture's controller in StartSound, so it is
    // detached before the fixture goes.
    g_SndManager.Initialize(nullptr, false);
    SoundShutdown();
    // Input words and wheel notches are global as well and would act on the next test's first
    // update.
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    g_MouseWheel.notches = 0;
    g_GameSystemInf.ResetToDefaults();
    SetDataFolder("");
    frametest::FrameFixture::TearDown();
  }

  void StartSound() {
    const std::string tone = kptest::MakeTone(m_sounds, "voice.ogg", 0.2, 22050, 1, 550);
    ASSERT_FALSE(tone.empty());
    // Eight entries, because the tests play voices up to 100008, which is sound 7 of the bank.
    ASSERT_FALSE(kptest::MakeBank(m_sounds, "BV0000", std::vector<std::string>(8, tone)).empty());
    ASSERT_TRUE(SetHdDataFolder(m_sounds.enginePath().c_str()));
    ASSERT_TRUE(SetCdDataFolder(m_sounds.enginePath().c_str()));
    // Voices and effects are switched on at full volume, so that a setting cannot keep a voice
    // from playing.
    for (DWORD c : {SOUND_CHANNEL_SE, SOUND_CHANNEL_VOICE}) {
      g_GameSystemInf.SetChannelEnabled(c, true);
      g_GameSystemInf.SetChannelVolume(c, 255);
    }
    // Four characters, matching the count in m_config below.
    for (DWORD i = 0; i < 4; ++i) {
      g_GameSystemInf.SetCharacterVoiceEnabled(i, true);
      g_GameSystemInf.SetCharacterVolume(i, 255);
    }
    // Sound is started first, then the manager is attached to the controller, and the types and
    // banks are registered with it last.
    ASSERT_TRUE(SoundStartup(kptest::SoundTestWindow()));
    ASSERT_EQ(g_SndManager.Initialize(&controller, true), S_OK);
    ASSERT_TRUE(RegisterSoundTypes(&g_SndManager));
    ASSERT_TRUE(RegisterSoundBanks(&g_SndManager));
  }

  // Texts of one line each, each after its separator. Text i has voice
  // voiceOf(i) (0 none).
  // The first text has two lines and no separator before it: lines 0 and 1;
  // text i > 0 is line 2i + 1.
  template <class VoiceOf>
  void AddTexts(int count, VoiceOf voiceOf) {
    for (int i = 0; i < count; ++i) {
      // Text 0 has two lines and each later text adds a separator and one line, so n texts make 2n
      // lines: 5 give 10 and 50 give 100. Text lines after the first text have odd numbers and
      // separators even ones.
      std::vector<BYTE> lines = OneLine("AB");
      if (i == 0) {
        const std::vector<BYTE> second = OneLine("BA");
        lines.insert(lines.end(), second.begin(), second.end());
      }
      // The line count passed must match the lines packed into the buffer.
      ASSERT_EQ(BackLogRecordText(lines.data(), i == 0 ? 2 : 1, voiceOf(i), 0, kptest::kFieldFace,
                                  0, false, nullptr, 0, 0),
                S_OK);
    }
  }
  void AddTexts(int count) {
    AddTexts(count, [](int) { return 0u; });
  }

  // The back-log task under the parent, run to its main state.
  CTWork_Record* Open() {
    // Uses EXPECT because ASSERT cannot leave a function that returns a value. Callers check for
    // null before using the work.
    EXPECT_EQ(LoadBackLogResources(), S_OK);
    EXPECT_EQ(CreateRecordTask(&task, parent, false), S_OK);
    CTWork_Record* work = nullptr;
    EXPECT_EQ(GetTaskWork(task, &work), S_OK);
    if (work == nullptr) return nullptr;
    // Steps of 50 cover the 200 ms fade in four updates; the limit of 20 ends the loop if the main
    // state is not reached.
    for (int i = 0; i < 20 && work->GetState() != BACKLOG_STATE_RUN; ++i) Step(work, 0, 50);
    EXPECT_EQ(work->GetState(), BACKLOG_STATE_RUN);
    return work;
  }
  // One update with these actions pressed (and repeating).
  static HRESULT Step(CTWork_Record* work, DWORD pressed = 0, DWORD elapsed = 16) {
    // The same word serves as the first three; the fourth holds released actions and stays empty.
    // All are cleared after the update, so that one press does not act in later updates or frames.
    g_InputPlus.SetActionWords(pressed, pressed, pressed, 0);
    const HRESULT hr = work->Update(elapsed);
    g_InputPlus.SetActionWords(0, 0, 0, 0);
    return hr;
  }
  static HRESULT Wheel(CTWork_Record* work, LONG notches) {
    // Negative notches turn towards the player, which moves on to newer lines. The count is
    // cleared again so that one turn acts once.
    g_MouseWheel.notches = notches;
    const HRESULT hr = work->Update(16);
    g_MouseWheel.notches = 0;
    return hr;
  }
  static void Notice(GsUIF::CItem* item, DWORD code) {
    GsUIF::SNotice notice{code, item};
    // Goes to the item's parent, as a notice from the item itself would, so the screen's handling
    // is tested without moving a pointer.
    item->SendToParent(GsUIF::kMsgNotify, &notice);
  }
  static void Keys(GsUIF::CItem* item, DWORD keys) {
    // Hands the actions straight to the item, past g_InputPlus, so the result does not depend on
    // the input state.
    GsUIF::SActionRecord actions{keys, keys, keys, 0};
    item->SendMessage(GsUIF::kMsgActions, &actions);
  }
  template <class Condition>
  bool FramesUntil(Condition done) {
    // A condition that is not met ends the wait after 100 frames instead of hanging the test.
    for (int i = 0; i < 100; ++i) {
      if (done()) return true;
      if (!RunFrame()) return false;
    }
    // The last frame may be the one that met the condition.
    return done();
  }

  kptest::TempDir m_sounds;
  // The configuration names four characters, for which StartSound then sets voice and volume.
  settingstest::ScopedConfig m_config{[] {
    settingstest::Config c;
    c.characters = 4;
    return c;
  }()};
  kptest::LayoutFolder m_folder;
  CTaskInfo* parentSlot = nullptr;
  CTaskInfo* parent = nullptr;
  CTaskInfo* task = nullptr;
  CTaskInfo* otherSlot = nullptr;  // a second screen's task, released in the tear-down
};

TEST_F(BackLogScreenTest, TenLinesShowFromTheTopWithTheScrollBarDisabled) {
  AddTexts(5);
  // 2 lines for the first text and 4 * 2 for the others. The page holds 14, so there is nothing to
  // scroll and the top stays at 0.
  ASSERT_EQ(GetTextHistory().GetLineCount(), 10u);
  CTWork_Record* work = Open();
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work->GetTopLine(), 0);
  EXPECT_TRUE(work->GetScrollItem()->IsDisabled());
  LONG up = 0, thumb = 0, down = 0;
  work->GetScrollBarStates(&up, &thumb, &down);
  EXPECT_EQ(up, 3);
  EXPECT_EQ(thumb, 3);
  EXPECT_EQ(down, 3);
  // One record a text, around its lines; the separators have none.
  for (DWORD i = 0; i < 5; ++i) {
    const auto& b = work->GetButton(i);
    const LONG line = i == 0 ? 0 : static_cast<LONG>(2 * i + 1);
    EXPECT_EQ(b.firstLine, line) << i;
    EXPECT_FALSE(b.item->IsDisabled()) << i;
    EXPECT_EQ(b.item->GetX(), kLineX - kMargin);
    EXPECT_EQ(b.item->GetY(), kFirstY + line * kPitch - kMargin);
    EXPECT_EQ(b.item->GetWidth(), 720 + 2 * kMargin);
    EXPECT_EQ(b.item->GetHeight(), 24 + (i == 0 ? kPitch : 0) + 2 * kMargin);
  }
  // A button without a record has first line -1 and is disabled, so it can take neither pointer
  // nor keys.
  EXPECT_EQ(work->GetButton(5).firstLine, -1);
  EXPECT_TRUE(work->GetButton(5).item->IsDisabled());
  // Link 0 of the close button leads back to the last button in use, number 4 of the five texts.
  EXPECT_EQ(work->GetCloseItem()->GetLink(0), 4u);
  EXPECT_EQ(work->GetSlotLine(9), 9);
  // The wheel moves nothing either way (closing at the end is off).
  for (LONG notches : {-1, 1, -3}) {
    ASSERT_EQ(Wheel(work, notches), S_OK);
    EXPECT_EQ(work->GetTopLine(), 0);
    EXPECT_EQ(work->GetState(), BACKLOG_STATE_RUN);
  }
}

TEST_F(BackLogScreenTest, HundredLinesOpenAtTheNewestPage) {
  AddTexts(50);
  ASSERT_EQ(GetTextHistory().GetLineCount(), 100u);
  CTWork_Record* work = Open();
  ASSERT_NE(work, nullptr);
  // The newest page starts at 100 - 14 = 86.
  EXPECT_EQ(work->GetTopLine(), 86);
  EXPECT_FALSE(work->GetScrollItem()->IsDisabled());
  ASSERT_EQ(Step(work, kInputSwitchLeft), S_OK);  // the repeat word
  // The switch action moves a whole page: 86 - 14 = 72.
  EXPECT_EQ(work->GetTopLine(), 72);
  // A line keeps the slot of its number modulo 14, here 72 % 14 = 2, whatever the top line is.
  EXPECT_EQ(work->GetSlotLine(72 % 14), 72);
  EXPECT_TRUE(work->GetButton(0).item->IsFocused());  // the first record
  // Releasing the switch does nothing; the released word is not the one.
  g_InputPlus.SetActionWords(0, 0, 0, kInputSwitchLeft);
  ASSERT_EQ(work->Update(16), S_OK);
  g_InputPlus.SetActionWords(0, 0, 0, 0);
  EXPECT_EQ(work->GetTopLine(), 72);
  ASSERT_EQ(Wheel(work, -1), S_OK);  // one notch towards the player: a line on
  EXPECT_EQ(work->GetTopLine(), 73);
  // Scrolling by wheel drops the focus, unlike the page switch above, which puts it on the first
  // record.
  EXPECT_EQ(g_UIControl.GetFocus(), nullptr);
  ASSERT_EQ(Step(work, kInputSwitchRight), S_OK);
  // A full page from 73 would be 87; the move stops at the newest page, 86.
  EXPECT_EQ(work->GetTopLine(), 86);
  GsUIF::CScrollBarForm* bar =
      static_cast<GsUIF::CScrollBarForm*>(work->GetScrollItem()->GetFormData());
  EXPECT_EQ(bar->GetPosition(), 86);
  // At the newest page a turn down closes only with the setting on.
  ASSERT_EQ(Wheel(work, -1), S_OK);
  EXPECT_EQ(work->GetState(), BACKLOG_STATE_RUN);
  EXPECT_EQ(work->GetTopLine(), 86);
  g_GameSystemInf.SetWheelClosesBackLog(true);
  ASSERT_EQ(Wheel(work, 1), S_OK);  // upwards it scrolls back
  EXPECT_EQ(work->GetTopLine(), 85);
  // The setting is on, but the newest page was not shown yet, so this notch only scrolls; the next
  // one closes.
  ASSERT_EQ(Wheel(work, -1), S_OK);
  EXPECT_EQ(work->GetTopLine(), 86);
  ASSERT_EQ(Wheel(work, -1), S_OK);
  EXPECT_EQ(work->GetState(), BACKLOG_STATE_CLOSE);
  EXPECT_TRUE(work->IsClosing());
  EXPECT_TRUE(work->GetRootItem()->IsDisabled());
}

TEST_F(BackLogScreenTest, KeyMovesBetweenRecords) {
  AddTexts(5);
  CTWork_Record* work = Open();
  ASSERT_NE(work, nullptr);
  GsUIF::CItem* last = work->GetButton(4).item;
  ASSERT_TRUE(g_UIControl.SetFocus(last, 0));
  Keys(last, kInputDown);  // the history's end is shown
  // Below the last record of the history the focus goes to the close button.
  EXPECT_EQ(g_UIControl.GetFocus(), work->GetCloseItem());
  ASSERT_TRUE(g_UIControl.SetFocus(last, 0));
  Keys(last, kInputUp);
  EXPECT_EQ(g_UIControl.GetFocus(), work->GetButton(3).item);
  GsUIF::CItem* first = work->GetButton(0).item;
  ASSERT_TRUE(g_UIControl.SetFocus(first, 0));
  Keys(first, kInputUp);  // the top of the history: nothing happens
  EXPECT_EQ(g_UIControl.GetFocus(), first);
}

TEST_F(BackLogScreenTest, KeyMovesPastThePageScrollOneLine) {
  AddTexts(50);
  CTWork_Record* work = Open();
  ASSERT_NE(work, nullptr);
  GsUIF::CItem* first = work->GetButton(0).item;
  ASSERT_TRUE(g_UIControl.SetFocus(first, 0));
  EXPECT_EQ(work->GetButton(0).firstLine, 87);
  Keys(first, kInputUp);
  EXPECT_EQ(work->GetTopLine(), 85);
  EXPECT_EQ(work->GetButton(0).firstLine, 85);
  EXPECT_EQ(g_UIControl.GetFocus(), work->GetButton(0).item);
  const GsUIF::CScrollBarForm* bar =
      static_cast<GsUIF::CScrollBarForm*>(work->GetScrollItem()->GetFormData());
  EXPECT_EQ(bar->GetPosition(), 85);
  GsUIF::CItem* lastButton = work->GetButton(6).item;
  ASSERT_TRUE(g_UIControl.SetFocus(lastButton, 0));
  Keys(lastButton, kInputDown);
  EXPECT_EQ(work->GetTopLine(), 86);
  EXPECT_EQ(g_UIControl.GetFocus(), work->GetButton(6).item);
  EXPECT_EQ(work->GetButton(6).firstLine, 99);
}

TEST_F(BackLogScreenTest, AClickedVoiceWaitsForThePlayingOneToFadeOut) {
  // Texts 0..4 with voices 1..5 of character 1.
  AddTexts(5, [](int i) { return 100001u + static_cast<DWORD>(i); });
  ASSERT_EQ(PlayCharacterVoice(100008), S_OK);
  ASSERT_TRUE(IsVoicePlaying());
  // A sound's number has its type in the top byte and its place in the bank below; voice 100008 is
  // place 7.
  const DWORD playingId = (SOUND_TYPE_VOICE << 24) | 7;
  CTWork_Record* work = Open();
  ASSERT_NE(work, nullptr);
  // Opening stops the playing voice with the layout's voice fade.
  auto fadeOf = [&](DWORD id) {
    // Null stands for both a sound that is gone and one without a fade.
    CSndObject* object = g_SndManager.FindObject(id);
    return object != nullptr
               ? dynamic_cast<CSndModule_FX_Fade*>(object->FindModule(SND_MODULE_KEY_FADE))
               : nullptr;
  };
  CSndModule_FX_Fade* fade = fadeOf(playingId);
  ASSERT_NE(fade, nullptr);
  // The voice fade of 300, not the screen's own 200.
  EXPECT_EQ(fade->GetTime(), static_cast<DWORD>(kVoiceFade));
  EXPECT_TRUE(fade->StopsSoundAtEnd());
  // Ends the fading voice at once, so that the click below meets a fresh one without a fade left
  // over from opening.
  ASSERT_EQ(StopVoices(), S_OK);
  ASSERT_FALSE(IsVoicePlaying());

  ASSERT_EQ(PlayCharacterVoice(100008), S_OK);
  ASSERT_TRUE(IsVoicePlaying());
  const auto& record = work->GetButton(1);
  Notice(record.item, GsUIF::kNoticeClicked);
  EXPECT_EQ(work->GetPendingVoice(), 100002u);
  EXPECT_EQ(work->GetPlayingRecord(),
            static_cast<LONG>(GetTextHistory().GetLine(3)->GetRecordNumber()));
  fade = fadeOf(playingId);
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->GetTime(), static_cast<DWORD>(kVoiceFade));
  EXPECT_EQ(fade->GetEnd(), 0);
  // While the old voice still sounds, the new one waits.
  ASSERT_EQ(Step(work), S_OK);
  EXPECT_EQ(work->GetPendingVoice(), 100002u);
  // Place 1 is voice 100002; no sound object may exist for it while the old voice is heard.
  EXPECT_EQ(g_SndManager.FindObject((SOUND_TYPE_VOICE << 24) | 1), nullptr);
  ASSERT_EQ(StopVoices(), S_OK);
  ASSERT_FALSE(IsVoicePlaying());
  // The update notices that the old voice has ended and starts the waiting one.
  ASSERT_EQ(Step(work), S_OK);
  EXPECT_EQ(work->GetPendingVoice(), 0u);
  CSndObject* replay = g_SndManager.FindObject((SOUND_TYPE_VOICE << 24) | 1);
  ASSERT_NE(replay, nullptr);
  EXPECT_EQ(replay->GetParam(), 1);
  EXPECT_TRUE(IsVoicePlaying());
}

TEST_F(BackLogScreenTest, FadesInAndOutOverTheFadeTime) {
  AddTexts(2);
  // Not through Open, which would run past the fade that is measured here.
  ASSERT_EQ(LoadBackLogResources(), S_OK);
  ASSERT_EQ(CreateRecordTask(&task, parent, false), S_OK);
  CTWork_Record* work = nullptr;
  ASSERT_EQ(GetTaskWork(task, &work), S_OK);
  // A state number outside the range is refused and leaves the opening to run as below.
  EXPECT_EQ(work->SetState(10), E_INVALIDARG);
  EXPECT_FALSE(task->IsVisible());
  EXPECT_EQ(task->GetPriority(), 10u);
  EXPECT_EQ(task->GetDrawPriority(), 0x200000Au);
  struct Expect {
    DWORD elapsed;
    LONG state;
    LONG alpha;
  };
  // The first update only enters the fade, so its 16 do not count. Then alpha is 256 * time / 200,
  // rounded down: 100 gives 128, 199 gives 254 and 200 gives 256, which also ends the fade. The
  // remaining states take one update each, even with no time passing.
  const Expect opening[] = {{16, 2, 0},  {100, 2, 128}, {99, 2, 254},
                            {1, 3, 256}, {0, 4, 256},   {0, 9, 256}};
  for (const Expect& e : opening) {
    ASSERT_EQ(Step(work, 0, e.elapsed), S_OK);
    EXPECT_EQ(work->GetState(), e.state) << e.elapsed;
    EXPECT_EQ(work->GetAlpha(), e.alpha) << e.elapsed;
  }
  EXPECT_TRUE(task->IsVisible());
  EXPECT_FALSE(work->GetRootItem()->IsDisabled());
  ASSERT_EQ(Step(work, kInputCancel), S_OK);
  EXPECT_EQ(work->GetState(), BACKLOG_STATE_CLOSE);
  // The fade-out is the mirror image: 50 of 200 takes 64 off 256 and leaves 192, and 150 more
  // reach 0. The last two updates go through state 8 to 0.
  const Expect closing[] = {{0, 6, 256}, {50, 6, 192}, {150, 7, 0}, {0, 8, 0}, {0, 0, 0}};
  for (const Expect& e : closing) {
    ASSERT_EQ(Step(work, 0, e.elapsed), S_OK);
    EXPECT_EQ(work->GetState(), e.state) << e.elapsed;
    EXPECT_EQ(work->GetAlpha(), e.alpha) << e.elapsed;
  }
  // In state 0 the task has only ended; the next frame frees it and clears the slot, so the work
  // must not be touched after that.
  EXPECT_FALSE(task->IsActive());
  ASSERT_TRUE(RunFrame());  // released with its widgets
  EXPECT_EQ(task, nullptr);

  // With the interface animation off each fade takes one step.
  g_GameSystemInf.SetInterfaceAnimationEnabled(false);
  // (The fixture's slot again: the task outlives this body until the tear-down.)
  ASSERT_EQ(CreateRecordTask(&task, parent, false), S_OK);
  ASSERT_EQ(GetTaskWork(task, &work), S_OK);
  for (LONG state : {2, 3, 4, 9}) {
    // One unit of time would be far too little for a fade of 200, so reaching state 3 on the
    // second update shows that the fade is skipped.
    ASSERT_EQ(Step(work, 0, 1), S_OK);
    EXPECT_EQ(work->GetState(), state);
  }
  // The right button closes the screen as cancel does.
  ASSERT_EQ(Step(work, kInputRightClick), S_OK);
  for (LONG state : {6, 7}) {
    ASSERT_EQ(Step(work, 0, 1), S_OK);
    EXPECT_EQ(work->GetState(), state);
  }
}

// The colours of the vertices of the draws of one kind of vertex.
std::vector<DWORD> DrawColours(D3D9Recorder* recorder, DWORD fvf) {
  std::vector<DWORD> colours;
  // The vertex format decides the stride: the textured vertices are the glyphs and pictures, the
  // ones without texture the plain fills.
  const size_t stride =
      fvf == CTransformVertex::kFVF ? sizeof(CTransformVertex) : sizeof(CTransformVertexNT);
  for (const D3D9RecordedCall& call : recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP)) {
    if (call.fvf != fvf) continue;
    for (size_t at = 0; at + stride <= call.data.size(); at += stride) {
      D3DCOLOR c;
      // The colour follows the four floats of the position, so it lies 16 bytes into the vertex.
      // It is copied out because the recorded bytes need not be aligned for it.
      std::memcpy(&c, call.data.data() + at + 16, sizeof c);
      // Alpha is cut off, so the colours compare equal however opaque the draw was.
      colours.push_back(c & 0xFFFFFF);
    }
  }
  return colours;
}

bool Has(const std::vector<DWORD>& v, DWORD x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

TEST_F(BackLogScreenTest, TheHighlightedRecordIsFilledAndRecoloured) {
  // Text 1 has a voice, text 2 none.
  AddTexts(3, [](int i) { return i == 1 ? 100002u : 0u; });
  CTWork_Record* work = Open();
  ASSERT_NE(work, nullptr);
  // Clears the recorder right before the frame, so that the colours found belong to this one
  // frame.
  recorder->ClearCalls();
  ASSERT_TRUE(RunFrame());
  std::vector<DWORD> fills = DrawColours(recorder, CTransformVertexNT::kFVF);
  std::vector<DWORD> glyphs = DrawColours(recorder, CTransformVertex::kFVF);
  // Without a highlighted record no plain fill is drawn, which lets the later checks take any fill
  // as the highlight.
  EXPECT_TRUE(fills.empty());
  EXPECT_TRUE(Has(glyphs, kVoiceColour));
  EXPECT_TRUE(Has(glyphs, kNoVoiceColour));
  EXPECT_FALSE(Has(glyphs, kHighlightedColour));

  Notice(work->GetButton(1).item, GsUIF::kNoticeFocusedByPointer);
  EXPECT_EQ(work->GetHighlightedRecord(),
            static_cast<LONG>(GetTextHistory().GetLine(3)->GetRecordNumber()));
  recorder->ClearCalls();
  ASSERT_TRUE(RunFrame());
  fills = DrawColours(recorder, CTransformVertexNT::kFVF);
  glyphs = DrawColours(recorder, CTransformVertex::kFVF);
  EXPECT_TRUE(Has(fills, kHighlight[1]));
  EXPECT_TRUE(Has(glyphs, kHighlightedColour));
  // Text 1 is the only one with a voice, so its normal colour is gone from the frame while it is
  // highlighted.
  EXPECT_FALSE(Has(glyphs, kVoiceColour));

  Notice(work->GetButton(1).item, GsUIF::kNoticePressBegan);
  recorder->ClearCalls();
  ASSERT_TRUE(RunFrame());
  // Fill 1 is for a record in focus, fill 2 for one being pressed.
  EXPECT_TRUE(Has(DrawColours(recorder, CTransformVertexNT::kFVF), kHighlight[2]));

  // A record without voice keeps its colour when highlighted.
  Notice(work->GetButton(1).item, GsUIF::kNoticeFocusLeft);
  Notice(work->GetButton(2).item, GsUIF::kNoticeFocusedByKeys);
  recorder->ClearCalls();
  ASSERT_TRUE(RunFrame());
  glyphs = DrawColours(recorder, CTransformVertex::kFVF);
  // Text 1 has its normal voice colour back once the focus has left it.
  EXPECT_TRUE(Has(glyphs, kVoiceColour));
  EXPECT_FALSE(Has(glyphs, kHighlightedColour));
  EXPECT_TRUE(Has(DrawColours(recorder, CTransformVertexNT::kFVF), kHighlight[1]));
}

TEST_F(BackLogScreenTest, OpeningWhileAnotherScreenIsPendingDoesNothing) {
  CTaskInfo* other = CreateTask(KP_HERE, &otherSlot, "other");
  ASSERT_NE(other, nullptr);
  // A root that waits to take over at the end of the frame is not replaced, although OpenBackLog
  // still reports success.
  SetPendingRootTask(other);
  EXPECT_EQ(OpenBackLog(false), S_OK);
  EXPECT_EQ(controller.GetPendingRoot(), other);
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(controller.GetRoot(), other);
  CTWork_RecordInter* work = nullptr;
  // The new root's work is not that of a back-log entry task.
  EXPECT_TRUE(FAILED(GetTaskWork(other, &work)));
}

TEST_F(BackLogScreenTest, TheEntryTaskRunsTheScreenOverTheCapturedFrame) {
  AddTexts(3);
  ASSERT_EQ(OpenBackLog(false), S_OK);
  // Opening only puts the entry task in line; its background and record tasks are made when its
  // procedure first runs, two frames on.
  CTaskInfo* entry = controller.GetPendingRoot();
  ASSERT_NE(entry, nullptr);
  CTWork_RecordInter* inter = nullptr;
  ASSERT_EQ(GetTaskWork(entry, &inter), S_OK);
  EXPECT_STREQ(inter->GetName(), "CTWork_RecordInter");
  EXPECT_EQ(inter->GetScreenPicture()->GsGetWidth(), 1024u);  // the capture's edge
  EXPECT_EQ(entry->GetPriority(), 0u);
  EXPECT_EQ(entry->GetDrawPriority(), 0u);

  ASSERT_TRUE(RunFrame());  // the root changes at the end of the frame
  // The former root is kept on a stack below the entry task and comes back when the screen ends.
  EXPECT_EQ(GetRootStackDepth(), 1);
  EXPECT_EQ(controller.GetRoot(), entry);
  ASSERT_TRUE(RunFrame());  // the entry procedure
  ASSERT_NE(inter->GetBackgroundTask(), nullptr);
  EXPECT_EQ(inter->GetBackgroundTask()->GetDrawPriority(), kInterruptBgDrawPriority);
  ASSERT_NE(inter->GetRecordTask(), nullptr);
  EXPECT_EQ(inter->GetTexture()->GsGetWidth(), 1024u);
  CTWork_Record* work = nullptr;
  ASSERT_EQ(GetTaskWork(inter->GetRecordTask(), &work), S_OK);
  ASSERT_TRUE(FramesUntil([&] { return work->GetState() == BACKLOG_STATE_RUN; }));
  recorder->ClearCalls();
  ASSERT_TRUE(RunFrame());
  // The captured frame is drawn behind the screen: a full-screen quad of the
  // captured texture's top-left area.
  bool background = false;
  for (const D3D9RecordedCall& call : recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP)) {
    // A draw with fewer than four textured vertices cannot be the quad, and the copy below would
    // read past its data.
    if (call.fvf != CTransformVertex::kFVF || call.data.size() < 4 * sizeof(CTransformVertex))
      continue;
    CTransformVertex v[4];
    std::memcpy(v, call.data.data(), sizeof v);
    float maxX = -1, maxY = -1, maxU = -1, maxV = -1;
    for (const CTransformVertex& p : v) {
      maxX = std::max(maxX, p.x), maxY = std::max(maxY, p.y);
      maxU = std::max(maxU, p.u), maxV = std::max(maxV, p.v);
    }
    // The quad covers 1024 x 576 shifted by the half pixel of Direct3D 9, so its far corner is
    // 1023.5, 575.5. The texture is 1024 in both directions, so v ends at 576 / 1024.
    if (maxX == 1023.5f && maxY == 575.5f && maxU == 1.0f && maxV == 576.0f / 1024.0f)
      background = true;
  }
  EXPECT_TRUE(background);

  work->Close(true);
  // The stack is empty again once the fade-out is over and the entry task has given the root back.
  ASSERT_TRUE(FramesUntil([&] { return GetRootStackDepth() == 0; }));
  EXPECT_NE(controller.GetRoot(), entry);
}

TEST_F(BackLogScreenTest, TheResourcesLoadOnceAndTheLayoutEveryTime) {
  ASSERT_EQ(LoadBackLogResources(), S_OK);
  EXPECT_EQ(GetBackLogPicture()->GsGetWidth(), 256u);
  EXPECT_EQ(GetBackLogLayout().Value(BACKLOG_VOICE_FADE_TIME), kVoiceFade);
  // The picture stays without its file; the layout is read again.
  m_folder.dir().write("wnd/Log.4ag", "");
  ASSERT_EQ(LoadBackLogResources(), S_OK);
  ReleaseBackLogResources();
  ReleaseBackLogResources();
  EXPECT_TRUE(FAILED(LoadBackLogResources()));
  EXPECT_EQ(GetBackLogPicture()->GsGetWidth(), 0u);
}

TEST_F(BackLogScreenTest, TheWorksAreNamedAndCheckedByClass) {
  CTaskWorkAlloc<CTWork_Record> records;
  CTaskWorkAlloc<CTWork_RecordInter> inters;
  CTaskWorkAlloc<GsMenu::CTWork_PopupMenu> menus;
  const struct {
    ITaskWorkAlloc* allocator;
    const char* name;
  } works[] = {{&records, "CTWork_Record"},
               {&inters, "CTWork_RecordInter"},
               {&menus, "GsMenu::CTWork_PopupMenu"}};
  for (const auto& w : works) {
    ITaskWork* work = w.allocator->CreateWork();
    ASSERT_NE(work, nullptr);
    EXPECT_STREQ(work->GetName(), w.name);
    // CreateWork hands the object to the caller, so the test deletes it.
    delete work;
  }
  CTaskInfo*& slot = kptest::TaskSlot();
  CTaskInfo* bare = CreateTask(KP_HERE, &slot, "bare");
  ASSERT_NE(bare, nullptr);
  CTWork_Record* record = nullptr;
  // Three failures are told apart: a task without any work, a null argument, and further below a
  // work of another class, which also leaves the output null.
  EXPECT_EQ(GetTaskWork(bare, &record), static_cast<HRESULT>(0x80040203));
  EXPECT_EQ(GetTaskWork(static_cast<CTaskInfo*>(nullptr), &record), E_INVALIDARG);
  ASSERT_NE(SetupTaskWork(bare, &ReleaseTaskWork, &records, "CTWork_Record"), nullptr);
  EXPECT_EQ(GetTaskWork(bare, &record), S_OK);
  GsMenu::CTWork_PopupMenu* menu = nullptr;
  EXPECT_EQ(GetTaskWork(bare, &menu), static_cast<HRESULT>(0x80040204));
  EXPECT_EQ(menu, nullptr);
  EXPECT_EQ(GetTaskWork(bare, static_cast<GsMenu::CTWork_PopupMenu**>(nullptr)), E_INVALIDARG);
  // The task was not linked into a tree, so no controller would release it.
  ReleaseTask(bare, __FILE__, __LINE__);
}

}  // namespace
