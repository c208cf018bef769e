// The save and load screen over a running adventure, frame by frame: the
// starters' refusals, page loading, saving into a slot (the screen stays
// open), loading, deleting, closing without a choice, the frame and slot
// texts, focus moves, wheel paging and read-only slots.
#include <gtest/gtest.h>

#include <filesystem>

#include "Common/WindowControl/MessageDialog.h"
#include "Game/AdvPart/SaveScreenTestSupport.h"
#include "support/ScopedEnv.h"

namespace {

class SaveLoadScreenTest : public advtest::SaveScreenFixture {
 protected:
  bool SlotFileExists(DWORD index) {
    return GetSaveFileAttributes(index) != INVALID_FILE_ATTRIBUTES;
  }
};

TEST_F(SaveLoadScreenTest, ASecondStartInTheSameFrameIsRefusedAsBusy) {
  LONG result = 5;
  ASSERT_EQ(StartSaveLoadModeForResult(nullptr, &result, false), S_OK);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(StartSaveLoadMode(nullptr, false, false), MAKE_HRESULT_VALUE(0x80040200));
  EXPECT_EQ(StartSaveLoadModeForResult(nullptr, nullptr, false), E_INVALIDARG);
}

TEST_F(SaveLoadScreenTest, ALoadScreenClosedWithBackLeavesMinusOne) {
  LONG result = 5;
  ASSERT_EQ(StartSaveLoadModeForResult(nullptr, &result, false), S_OK);
  CTWork_SaveLoadInter* screen = OpenedScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_FALSE(screen->IsSaveMode());
  // A slot without a file shows its number and "no data".
  EXPECT_EQ(screen->Slot(0).text, "No.01 - no data\nはじめから");
  EXPECT_EQ(screen->Activate(kSaveModeBackId), S_OK);
  EXPECT_EQ(screen->GetState(), 5);
  ASSERT_TRUE(FramesUntil([&] { return controller.GetRootStackDepth() == 0; }));
  EXPECT_EQ(result, -1);
}

TEST_F(SaveLoadScreenTest, SavingWritesTheSlotAndStaysOpenLoadingHandsItBackDeleteRemovesIt) {
  ASSERT_EQ(StartSaveLoadMode(nullptr, false, true), S_OK);
  CTWork_SaveLoadInter* screen = OpenedScreen();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(screen->IsSaveMode());
  // An empty slot says only "no data" here: saving into it starts nothing.
  EXPECT_EQ(screen->Slot(1).text, "No.02 - no data");
  // First activation selects, the second saves (no confirmation).
  ASSERT_EQ(screen->Activate(0), S_OK);
  EXPECT_EQ(screen->GetSelected(), 0);
  ASSERT_EQ(screen->Activate(0), S_OK);
  EXPECT_EQ(screen->GetState(), 11);
  ASSERT_TRUE(FramesUntil([&] { return screen->GetState() == 9; }));
  EXPECT_TRUE(SlotFileExists(1));
  EXPECT_EQ(g_GameSystemInf.GetLastSavedSlot(), 0);
  EXPECT_TRUE(screen->Slot(0).hasData);
  EXPECT_NE(screen->Slot(0).text.find("Play time"), std::string::npos);
  char path[260];
  ASSERT_TRUE(MakeSaveFolderFilePath(path, sizeof path, GetSystemFileName()));
  EXPECT_TRUE(GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(screen->IsEnded());  // the save screen stays open
  // The saved slot shows its own thumbnail; an empty one the transparent one.
  EXPECT_EQ(screen->SmallThumbnailSource(0).GetPartner(), screen->SmallThumbnail(0));
  EXPECT_EQ(screen->SmallThumbnailSource(1).GetPartner(), nullptr);

  // Delete: the slot file and its three copies go.
  for (DWORD copy : {3001u, 2001u, 4001u})
    dir.write("Savedata/adv-a-" + std::to_string(copy) + ".bin", "x");
  ASSERT_EQ(screen->Activate(0), S_OK);
  ASSERT_EQ(screen->GetSelected(), 0);
  ASSERT_EQ(screen->Activate(kSaveModeDeleteId), S_OK);
  EXPECT_EQ(screen->GetState(), 18);
  ASSERT_TRUE(FramesUntil([&] { return screen->GetState() == 9; }));
  for (DWORD index : {1u, 3001u, 2001u, 4001u}) EXPECT_FALSE(SlotFileExists(index)) << index;
  EXPECT_FALSE(screen->Slot(0).hasData);
}

TEST_F(SaveLoadScreenTest, LoadingHandsBackTheSlotNumberOrZeroForAnEmptySlot) {
  ASSERT_EQ(WriteSlotFileNow(2), S_OK);
  for (LONG position : {1, 0}) {
    SCOPED_TRACE(position);
    LONG result = 5;
    ASSERT_EQ(StartSaveLoadModeForResult(nullptr, &result, false), S_OK);
    CTWork_SaveLoadInter* screen = OpenedScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->Activate(position), S_OK);
    ASSERT_EQ(screen->Activate(position), S_OK);
    ASSERT_TRUE(FramesUntil([&] { return controller.GetRootStackDepth() == 0; }));
    EXPECT_EQ(result, position == 1 ? 2 : 0);
  }
}

// A slot whose file cannot be read says it is damaged (not "no data"); loading
// it shows the load failure and marks it unread, the file left as it was.
TEST_F(SaveLoadScreenTest, ADamagedSlotSaysSoAndItsLoadShowsTheFailure) {
  const std::string damaged = "not a slot file";
  dir.write("Savedata/adv-a-0001.bin", damaged);
  LONG result = 5;
  ASSERT_EQ(StartSaveLoadModeForResult(nullptr, &result, false), S_OK);
  CTWork_SaveLoadInter* screen = OpenedScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->Slot(0).text, "No.01 - broken data\nファイルが壊れています");
  EXPECT_FALSE(screen->Slot(0).hasData);
  kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(screen->Activate(0), S_OK);
  ASSERT_EQ(screen->Activate(0), S_OK);
  ASSERT_TRUE(FramesUntil([&] { return controller.GetRootStackDepth() == 0; }));
  const auto boxes = kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "セーブファイルの読み込みに失敗しました。\nファイルが壊れている可能性があります。\n"
            "file=1\n");
  EXPECT_EQ(result, -1);  // no slot handed back, no new game either
  EXPECT_EQ(dir.read("Savedata/adv-a-0001.bin"), damaged);
  ASSERT_EQ(StartSaveLoadModeForResult(nullptr, &result, false), S_OK);
  screen = OpenedScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->Slot(0).broken);
}

TEST_F(SaveLoadScreenTest, ASaveWithoutAThumbnailSourceShowsAnErrorAndGoesBackToIdle) {
  ReleaseSaveThumbnailSource();
  ASSERT_EQ(StartSaveLoadMode(nullptr, false, false), S_OK);
  CTWork_SaveLoadInter* screen = OpenedScreen();
  ASSERT_NE(screen, nullptr);
  kp::platform::TakeRecordedMessageBoxes();
  ASSERT_EQ(screen->Activate(2), S_OK);
  ASSERT_EQ(screen->Activate(2), S_OK);
  ASSERT_TRUE(Frame());  // prompt: an empty slot needs no question
  ASSERT_TRUE(Frame());  // the answer
  ASSERT_TRUE(Frame());  // the save is refused
  EXPECT_EQ(screen->GetState(), 17);
  EXPECT_EQ(kp::platform::TakeRecordedMessageBoxes().size(), 1u);
  EXPECT_FALSE(SlotFileExists(3));
  ASSERT_TRUE(Frame());
  EXPECT_EQ(screen->GetState(), 9);
}

TEST_F(SaveLoadScreenTest, TheScreenDrawsItsFrameAndEachSlotsTextInItsField) {
  ASSERT_EQ(WriteSlotFileNow(2), S_OK);
  LONG result = -1;
  ASSERT_EQ(StartSaveLoadModeForResult(nullptr, &result, false), S_OK);
  CTWork_SaveLoadInter* screen = OpenedScreen();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(Frame());
  // The frame window at (S63, S64), (S65 x S66) of the layout, drawn.
  const CPolyWindow& frame = screen->FrameWindow();
  EXPECT_EQ(frame.GetX(), 0);
  EXPECT_EQ(frame.GetY(), 0);
  EXPECT_EQ(frame.GetWidth(), 1024);
  EXPECT_EQ(frame.GetHeight(), 576);
  EXPECT_GT(frame.GetTriangleCount(), 0u);
  // Each slot's text box: slot position + (S22, S23), S24 x S25, aligned to the end.
  for (DWORD i : {0u, 1u}) {
    SCOPED_TRACE(i);
    const CSaveDataInfo& slot = screen->Slot(i);
    ASSERT_TRUE(slot.textReady);
    EXPECT_EQ(slot.field.GetPosition().x, 190);
    EXPECT_EQ(slot.field.GetPosition().y, 48 + 90 * static_cast<LONG>(i));
    EXPECT_EQ(slot.field.GetBoxWidth(), 400);
    EXPECT_EQ(slot.field.GetBoxHeight(), 64);
    EXPECT_EQ(slot.field.GetAlignment(), 2u);
    EXPECT_FALSE(slot.field.Chars().empty());
  }
  // "no data" and "はじめから" are two lines; a slot with data has more.
  EXPECT_EQ(screen->Slot(0).field.GetLineCount(), 2u);
  EXPECT_GE(screen->Slot(1).field.GetLineCount(), 3u);
}

TEST_F(SaveLoadScreenTest, PageButtonsAreEnteredAtTheCurrentPageSlotsAtTheLastFocusedOne) {
  ASSERT_EQ(StartSaveLoadMode(nullptr, false, true), S_OK);
  CTWork_SaveLoadInter* screen = OpenedScreen();
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->SwitchPage(3, false), S_OK);
  ASSERT_TRUE(FramesUntil([&] { return screen->GetState() == 9; }));
  g_UIControl.SetFocus(screen->Button(2), 0);
  ASSERT_EQ(screen->GetFocusedId(), 2);
  ASSERT_EQ(screen->GetHovered(), 2);
  struct Case {
    DWORD direction;
    LONG target, source, expected;
  } cases[] = {
      {GsUIF::kNavLeft, 4, 5, 2},  // from a page button sideways: the last slot
      {GsUIF::kNavRight, 0, 24, 2}, {GsUIF::kNavUp, 4, 7, 4},  // upwards: as linked
      {GsUIF::kNavUp, 24, 25, 8},  // into the pages: the current page's button
      {GsUIF::kNavDown, 5, 4, 8},   {GsUIF::kNavRight, 9, 8, 9},  // from page to page: as linked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    GsUIF::SFocusMoveRequest request{c.direction, screen->Button(c.target),
                                     screen->Button(c.source)};
    screen->Button(c.source)->SendToParent(GsUIF::kMsgFocusMoveRequest, &request);
    EXPECT_EQ(request.candidate, screen->Button(c.expected));
  }
}

TEST_F(SaveLoadScreenTest, WheelNotchesCountModuloTwentyAndPagesWrap) {
  LONG result = -1;
  ASSERT_EQ(StartSaveLoadModeForResult(nullptr, &result, false), S_OK);
  CTWork_SaveLoadInter* screen = OpenedScreen();
  ASSERT_NE(screen, nullptr);
  struct Case {
    LONG notches, page;
  } cases[] = {{21, 19}, {-1, 0}, {20, 0}, {-45, 5}, {3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notches);
    screen->pointerMode = 0;
    g_MouseWheel.notches = c.notches;
    ASSERT_TRUE(Frame());
    g_MouseWheel.notches = 0;
    EXPECT_EQ(screen->GetPage(), c.page);
    EXPECT_EQ(screen->pointerMode, c.notches % 20 != 0 ? 1 : 0);
    ASSERT_TRUE(FramesUntil([&] { return screen->GetState() == 9; }));
  }
}

TEST_F(SaveLoadScreenTest, AReadOnlySlotCannotBeSavedIntoOrDeletedButCanBeLoaded) {
  ASSERT_EQ(WriteSlotFileNow(3), S_OK);
  const std::filesystem::path hostPath = dir.path() / "Savedata" / "adv-a-0003.bin";
  ASSERT_TRUE(std::filesystem::exists(hostPath));
  std::filesystem::permissions(hostPath, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
  const auto written = std::filesystem::last_write_time(hostPath);
  ASSERT_EQ(StartSaveLoadMode(nullptr, false, true), S_OK);
  CTWork_SaveLoadInter* screen = OpenedScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->Slot(2).readOnly);
  ASSERT_TRUE(screen->Slot(2).hasData);
  ASSERT_EQ(screen->Activate(2), S_OK);
  EXPECT_TRUE(screen->Button(kSaveModeExecuteId)->IsDisabled());
  EXPECT_TRUE(screen->Button(kSaveModeDeleteId)->IsDisabled());
  ASSERT_TRUE(Frame());  // drawn with the read-only marker
  // A second activation asks to save: refused with a message, nothing written.
  ASSERT_EQ(screen->Activate(2), S_OK);
  ASSERT_TRUE(Frame());
  EXPECT_EQ(screen->GetState(), 12);
  ASSERT_TRUE(Frame());  // the message becomes the root
  CTWork_MessageDialogInter* message = nullptr;
  ASSERT_EQ(FindTaskWork(controller.GetRoot(), &message), S_OK);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text,
            "No.03 のデータは上書きが禁止されています。\nセーブすることはできません。");
  controller.GetRoot()->Stop();
  ASSERT_TRUE(FramesUntil([&] { return screen->GetState() == 9; }));
  EXPECT_EQ(std::filesystem::last_write_time(hostPath), written);
  ASSERT_TRUE(Frame());
  ASSERT_EQ(screen->Activate(kSaveModeBackId), S_OK);
  ASSERT_TRUE(FramesUntil([&] { return controller.GetRootStackDepth() == 0; }));

  // The load screen loads it.
  LONG result = -1;
  ASSERT_EQ(StartSaveLoadModeForResult(nullptr, &result, false), S_OK);
  screen = OpenedScreen();
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->Activate(2), S_OK);
  EXPECT_FALSE(screen->Button(kSaveModeExecuteId)->IsDisabled());
  EXPECT_TRUE(screen->Button(kSaveModeDeleteId)->IsDisabled());
  ASSERT_EQ(screen->Activate(kSaveModeExecuteId), S_OK);
  ASSERT_TRUE(FramesUntil([&] { return controller.GetRootStackDepth() == 0; }));
  EXPECT_EQ(result, 3);
}

TEST(SaveCommentTest, TheCutKeepsDoubleByteCharactersWhole) {
  std::string text(63, 'a');
  text += "\x82\xa0";  // a double-byte character across the 64th byte
  char out[65];
  CutSaveComment(text.c_str(), out, sizeof out);
  EXPECT_EQ(std::string(out), std::string(63, 'a'));
  CutSaveComment("\x82\xa0\x82\xa2", out, sizeof out);
  EXPECT_EQ(std::string(out), "\x82\xa0\x82\xa2");
}

TEST(SaveCommentTest, WithoutADisplayTheDialogCannotShowAndTheCommentFails) {
  kptest::ScopedEnv display("DISPLAY", nullptr);
  kptest::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  char out[65] = "kept";
  EXPECT_EQ(RunCommentDialog(1, "", out, sizeof out), -1);
  EXPECT_EQ(AskSaveComment(1, "", out, sizeof out), E_FAIL);
  EXPECT_EQ(std::string(out), "kept");
}

// The comment dialog's procedure against a scripted host.
class CScriptedCommentHost : public ICommentDialogHost {
 public:
  void SetCaption(const char* text) override { caption = text; }
  void SetEditText(const char* text) override { edit = text; }
  std::string GetEditText() override { return edit; }
  void LimitEditText(UINT bytes) override { limit = bytes; }
  void SetImeOpen(bool open) override { ime = open; }
  void CentreOnOwner() override { centred = true; }
  void FocusEdit() override { focused = true; }
  void End(INT_PTR result) override { ended = result; }
  std::string caption, edit;
  UINT limit = 0;
  bool ime = false, centred = false, focused = false;
  INT_PTR ended = 0;
};

TEST(SaveCommentTest, TheDialogProcedureFillsAndTakesTheComment) {
  char text[0x10000] = "old comment";
  SCommentDialogRecord record{7, "Title", text, sizeof text};
  CScriptedCommentHost host;
  EXPECT_EQ(CommentDialogProc(&host, COMMENT_INIT, &record), 1);
  EXPECT_EQ(host.caption, "No.07 - Title");
  EXPECT_EQ(host.edit, "old comment");
  EXPECT_EQ(host.limit, 64u);
  EXPECT_TRUE(host.ime && host.centred && host.focused);
  host.edit = std::string(70, 'b');
  EXPECT_EQ(CommentDialogProc(&host, COMMENT_OK, &record), 1);
  EXPECT_EQ(std::string(text), std::string(64, 'b'));
  EXPECT_FALSE(host.ime);
  EXPECT_EQ(host.ended, 1);
  CScriptedCommentHost cancel;
  EXPECT_EQ(CommentDialogProc(&cancel, COMMENT_CANCEL, &record), 1);
  EXPECT_EQ(cancel.ended, 2);
}

}  // namespace
