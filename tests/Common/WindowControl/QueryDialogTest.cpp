// The in-game yes/no question: answers with the mouse flag and sounds, the
// cancel options, the default focus, sizes, opening twice, the captions,
// the confirmation kinds and the interrupting form.
#include "Common/WindowControl/QueryDialog.h"

#include "Common/SoundControl/StaticSe.h"
#include "Common/WindowControl/DialogTestSupport.h"

namespace {

constexpr LONG kKind = 5;

class QueryDialogTest : public dialogtest::DialogFixture {
 protected:
  CTWork_QueryDialog* OpenAndWait(DWORD options = 0, LONG kind = 20) {
    // EXPECT is used because the helper returns a value, which the ASSERT macros do not allow. The
    // two null pointers ask for the default captions.
    EXPECT_EQ(OpenQueryDialog(&host, parent, 10, 100, &result, &mouse, "AB", nullptr, nullptr,
                              options, kind),
              S_OK);
    CTWork_QueryDialog* box = nullptr;
    EXPECT_TRUE(FramesUntil([&] {
      CTWork_QueryDialogEs* es = nullptr;
      if (host == nullptr || FAILED(GetTaskWork(host, &es)) || es->boxTask == nullptr) return false;
      return SUCCEEDED(GetTaskWork(es->boxTask, &box)) && box->GetState() == 4;
    }));
    // Clears a sound requested while opening, so the sound a test reads later comes from its own
    // input.
    SeClear();
    return box;
  }
  static void SeClear() {
    // A negative value means that no sound is waiting. Playing a waiting one uses up the request.
    if (GetRequestedSystemSe() >= 0) PlayRequestedSystemSe();
  }
  CTaskInfo* host = nullptr;
  // Differs from the answers 1, 0 and -1, so an unwritten result can be recognised.
  LONG result = 77;
  BYTE mouse = 0;
};

TEST_F(QueryDialogTest, AKindThatIsOffAnswers1ButANullResultIsRefusedFirst) {
  ASSERT_TRUE(ApplyConfirmOptOut(kKind, true));
  // The kind is already off, yet the null result gives E_INVALIDARG and not 1, so the arguments
  // are checked before the kind.
  EXPECT_EQ(
      OpenQueryDialog(&host, parent, 10, 100, nullptr, &mouse, "AB", nullptr, nullptr, 0, kKind),
      E_INVALIDARG);
  EXPECT_EQ(
      OpenQueryDialog(&host, parent, 10, 100, &result, &mouse, "AB", nullptr, nullptr, 0, kKind),
      1);
  EXPECT_EQ(host, nullptr);
  EXPECT_EQ(result, 77);
  EXPECT_EQ(OpenQueryDialogInter(nullptr, nullptr, &mouse, "AB", nullptr, nullptr, 0, 20),
            E_INVALIDARG);
  // This form was opened without a task slot, so the pending root is where a wrongly created task
  // would show.
  EXPECT_EQ(controller.GetPendingRoot(), nullptr);
  EXPECT_EQ(OpenQueryDialogInter(nullptr, &result, &mouse, "AB", nullptr, nullptr, 0, kKind), 1);
  EXPECT_EQ(controller.GetPendingRoot(), nullptr);
}

TEST_F(QueryDialogTest, AnswersWithTheMouseFlagAndSounds) {
  struct Case {
    const char* what;
    DWORD id;
    DWORD code;
    LONG result;
    BYTE mouse;
  };
  for (const Case& c : {Case{"yes by click", CTWork_QueryDialog::kYes, 9, 1, 1},
                        Case{"yes by decide", CTWork_QueryDialog::kYes, 10, 1, 0},
                        Case{"no by click", CTWork_QueryDialog::kNo, 9, 0, 1}}) {
    CTWork_QueryDialog* box = OpenAndWait();
    ASSERT_NE(box, nullptr) << c.what;
    // The same button answers with the same result for both codes; the code decides the flag, 1
    // for the click code 9 and 0 for the decide code 10.
    Notice(box->GetButton(c.id)->item, c.code);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(mouse, c.mouse) << c.what;
    EXPECT_EQ(GetRequestedSystemSe(), 1) << c.what;
    EXPECT_EQ(box->GetState(), 5) << c.what;
    // The next pass opens into the same host pointer, so the old dialog has to be gone first.
    ASSERT_TRUE(FramesUntil([&] { return host == nullptr; })) << c.what;
    result = 77;
  }
}

TEST_F(QueryDialogTest, CancelOnlyWhenAllowed) {
  struct Case {
    const char* what;
    DWORD options;
    DWORD pressed;
    LONG result;
    BYTE mouse;
    // The look expected on the no button afterwards: a cancel that answers 0 changes it to 2, as
    // if no had been chosen, while one that answers -1 leaves it at 0.
    LONG noLook;
  };
  for (const Case& c : {Case{"right click", kQueryCancel, 0x2, 0, 1, 2},
                        Case{"cancel action", kQueryCancel, 0x100, 0, 0, 2},
                        Case{"minus one", kQueryCancel | kQueryCancelMinusOne, 0x100, -1, 0, 0}}) {
    CTWork_QueryDialog* box = OpenAndWait(c.options);
    ASSERT_NE(box, nullptr);
    // Neither 0 nor 1, so both expected values prove that the cancel wrote the flag.
    mouse = 9;
    ASSERT_EQ(Step(box, c.pressed, c.pressed), S_OK);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(mouse, c.mouse) << c.what;
    EXPECT_EQ(box->GetButton(CTWork_QueryDialog::kNo)->look, c.noLook) << c.what;
    EXPECT_EQ(GetRequestedSystemSe(), 2) << c.what;
    ASSERT_TRUE(FramesUntil([&] { return host == nullptr; }));
    result = 77;
    SeClear();
  }
  CTWork_QueryDialog* box = OpenAndWait(0);
  // Right click and cancel action together: without the cancel option neither closes the box nor
  // writes a result.
  ASSERT_EQ(Step(box, 0x102, 0x102), S_OK);
  EXPECT_EQ(box->GetState(), 4);
  EXPECT_EQ(result, 77);
}

TEST_F(QueryDialogTest, DefaultFocusFollowsTheOptionsUnlessTheMouseAnsweredLast) {
  g_GameSystemInf.SetAutoSelectDefault(true);
  CTWork_QueryDialog* box = OpenAndWait(kQueryFocusYes);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(g_UIControl.GetFocus(), box->GetButton(CTWork_QueryDialog::kYes)->item);
  // Answering by click leaves mouse at 1, and the next OpenAndWait passes the same byte. That is
  // why the no button does not get the focus there, although the option asks for it.
  Notice(box->GetButton(CTWork_QueryDialog::kNo)->item, 9);
  ASSERT_TRUE(FramesUntil([&] { return host == nullptr; }));
  box = OpenAndWait(kQueryFocusNo);
  EXPECT_NE(g_UIControl.GetFocus(), box->GetButton(CTWork_QueryDialog::kNo)->item);  // mouse 1
  // Answering by decide sets mouse back to 0, so the third dialog focuses its default button
  // again.
  Notice(box->GetButton(CTWork_QueryDialog::kNo)->item, 10);
  ASSERT_TRUE(FramesUntil([&] { return host == nullptr; }));
  box = OpenAndWait(kQueryFocusNo);
  EXPECT_EQ(g_UIControl.GetFocus(), box->GetButton(CTWork_QueryDialog::kNo)->item);
}

TEST_F(QueryDialogTest, ButtonWidthsOpeningTwiceAndTheDefaultCaptions) {
  CTWork_QueryDialog* box = OpenAndWait();
  ASSERT_NE(box, nullptr);
  CTWork_QueryDialogEs* es = nullptr;
  ASSERT_EQ(GetTaskWork(host, &es), S_OK);
  EXPECT_EQ(es->yes, "はい");
  EXPECT_EQ(es->no, "いいえ");
  const LONG bw = box->GetButtonWidth();
  EXPECT_GE(bw, 100);
  // Two buttons, the gap of 20 between them and a margin of 20 on each side: with the smallest
  // button width of 100 that is at least 260.
  EXPECT_GE(box->GetWidth(), 2 * bw + 20 + 2 * 20);
  EXPECT_EQ(box->GetButton(CTWork_QueryDialog::kYes)->item->GetWidth(), bw);
  EXPECT_EQ(box->GetButton(CTWork_QueryDialog::kNo)->item->GetX() -
                box->GetButton(CTWork_QueryDialog::kYes)->item->GetX(),
            bw + 20);
  EXPECT_EQ(box->SetState(8), E_INVALIDARG);  // eight states
  EXPECT_EQ(box->GetState(), 4);
  LONG other = 0;
  // The box is already open, so a second Open fails. The call after it also lacks a result pointer
  // and gets E_INVALIDARG instead, so the argument check comes before the check for an open box.
  EXPECT_EQ(box->Open(host, "AB", nullptr, nullptr, &other, nullptr, nullptr, 120, 0), E_FAIL);
  EXPECT_EQ(box->Open(host, "AB", nullptr, nullptr, nullptr, nullptr, nullptr, 120, 0),
            E_INVALIDARG);
}

TEST_F(QueryDialogTest, TheTextAndCaptionFieldsTakeTheLayoutsAlignment) {
  const LONG alignment = g_QueryDialogLayout.metrics[kDialogAlignment];
  ASSERT_NE(alignment, static_cast<LONG>(TEXT_ALIGN_DEFAULT));  // a new field holds the default
  CTWork_QueryDialog* box = OpenAndWait();
  ASSERT_NE(box, nullptr);
  // Fields 0 to 2 are the text and the two captions; index 3 is past the end and gives null.
  for (DWORD i = 0; i < 3; ++i) {
    ASSERT_NE(box->GetField(i), nullptr) << i;
    EXPECT_EQ(box->GetField(i)->GetAlignment(), static_cast<DWORD>(alignment)) << i;
  }
  EXPECT_EQ(box->GetField(3), nullptr);
}

TEST_F(QueryDialogTest, TickingTheCheckBoxTurnsTheKindOff) {
  CTWork_QueryDialog* box = OpenAndWait(0, kKind);
  ASSERT_NE(box, nullptr);
  GsUIF::CItem* check = box->GetButton(CTWork_QueryDialog::kCheck)->item;
  EXPECT_FALSE(check->IsDisabled());
  Notice(check, 9);
  EXPECT_EQ(box->GetState(), 4);  // the check box never answers
  Notice(box->GetButton(CTWork_QueryDialog::kYes)->item, 9);
  ASSERT_TRUE(FramesUntil([&] { return host == nullptr; }));
  EXPECT_EQ(result, 1);
  // Checked after the host has closed: the tick alone does not end the dialog, and the yes answer
  // is still delivered as usual.
  EXPECT_FALSE(g_GameSystemInf.IsConfirmEnabled(kKind));
  EXPECT_EQ(
      OpenQueryDialog(&host, parent, 10, 100, &result, &mouse, "AB", nullptr, nullptr, 0, kKind),
      1);
}

TEST_F(QueryDialogTest, WithAnimationOffTheFadesTakeOneFrame) {
  g_GameSystemInf.SetInterfaceAnimationEnabled(false);
  CTWork_QueryDialog* box = OpenAndWait();
  ASSERT_NE(box, nullptr);
  // The answer puts the box in state 5 at once, so two steps are enough to reach 7.
  Notice(box->GetButton(CTWork_QueryDialog::kNo)->item, 9);
  ASSERT_EQ(Step(box, 0, 0), S_OK);  // 5 -> 6
  ASSERT_EQ(Step(box, 0, 0), S_OK);
  EXPECT_EQ(box->GetState(), 7);
}

TEST_F(QueryDialogTest, TheInterruptingFormPushesTheRootAndPopsItAgain) {
  ASSERT_EQ(OpenQueryDialogInter(nullptr, &result, &mouse, "AB", nullptr, nullptr, 0, 20), S_OK);
  // The first form is still pending, so the second is refused and the pending root read below is
  // the first one.
  EXPECT_EQ(OpenQueryDialogInter(nullptr, &result, &mouse, "AB", nullptr, nullptr, 0, 20),
            static_cast<HRESULT>(0x80040200u));
  // No task slot was passed, so the task is taken from the controller. This has to happen before
  // the frame that makes it the root.
  CTaskInfo* inter = controller.GetPendingRoot();
  ASSERT_NE(inter, nullptr);
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(GetRootStackDepth(), 1);
  CTaskWork_QueryDialogInter* work = nullptr;
  ASSERT_EQ(GetTaskWork(inter, &work), S_OK);
  CTWork_QueryDialog* box = nullptr;
  ASSERT_TRUE(FramesUntil([&] {
    return work->boxTask != nullptr && SUCCEEDED(GetTaskWork(work->boxTask, &box)) &&
           box->GetState() == 4;
  }));
  ASSERT_NE(work->background.GetTask(), nullptr);
  Notice(box->GetButton(CTWork_QueryDialog::kYes)->item, 9);
  EXPECT_EQ(result, 1);  // written straight to the caller
  EXPECT_EQ(mouse, 1);
  // With no slot to watch, the end is seen by the root stack returning to depth 0.
  ASSERT_TRUE(FramesUntil([&] { return GetRootStackDepth() == 0; }));
}

}  // namespace
