// The in-game message box: its hosts, the check box and the confirmation
// kinds, the closing inputs, the fades, its size and the interrupting form.
#include "Common/WindowControl/MessageDialog.h"

#include "Common/WindowControl/DialogTestSupport.h"
#include "support/TaskSlot.h"

namespace {

constexpr LONG kKind = 3;

class MessageDialogTest : public dialogtest::DialogFixture {
 protected:
  // Opens the child form and runs frames until its box waits for input.
  CTWork_MessageDialog* OpenAndWait(LONG kind = 20, const char* text = "AB") {
    // This helper returns a value, so it has to check with EXPECT: the ASSERT macros use a bare
    // return and would not compile here. Callers therefore test the returned box for null before
    // they use it.
    EXPECT_EQ(OpenMessageDialog(&host, parent, 10, 100, &mouse, text, kind, 0, 0), S_OK);
    CTWork_MessageDialog* box = nullptr;
    EXPECT_TRUE(FramesUntil([&] {
      CTWork_MessageDialogEs* es = nullptr;
      // The host and its box need not exist yet when this runs, so a missing one counts as not
      // ready and another frame is run, not as a failure.
      if (host == nullptr || FAILED(GetTaskWork(host, &es)) || es->boxTask == nullptr) return false;
      return SUCCEEDED(GetTaskWork(es->boxTask, &box)) && box->GetState() == 4;
    }));
    return box;
  }
  CTaskInfo* host = nullptr;
  // Neither 0 nor 1, the values the closing tests expect, so a test can tell a written flag from
  // an untouched one.
  BYTE mouse = 0xEE;
};

// A box made directly under the fixture's parent: "AB" at the screen's
// centre in the given alignment, drawn with a text field of its own.
struct DirectBox {
  CTextField field;
  CTextFieldCharTextureBuffer glyphs;
  CTaskInfo* task = nullptr;
  CTWork_MessageDialog* box = nullptr;
  // Detaches the field while both members are still alive. Members are destroyed in reverse order,
  // so glyphs goes before field.
  ~DirectBox() { glyphs.DetachField(&field); }
};
// Returns void because the ASSERT macros require it. A failed ASSERT leaves this function but not
// the test, so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
void MakeDirectBox(DirectBox* made, CTaskInfo* parent, LONG alignment) {
  const UINT edge512 = 512;
  ASSERT_EQ(made->glyphs.Create(&g_Graphics, 1, &edge512), S_OK);
  ASSERT_EQ(made->field.Create(&g_Graphics, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(made->glyphs.AttachField(&made->field), S_OK);
  SMessageDialogParam param;
  ASSERT_EQ(InitMessageDialogParam(&param), S_OK);
  param.text = "AB";
  // The box is given a pointer to a field that made owns, so made has to outlive the task.
  param.textField = &made->field;
  param.x = 512;
  param.y = 288;
  param.anchor = 1;
  param.alignment = alignment;
  ASSERT_EQ(CreateMessageDialogTask(&made->task, parent, &param), S_OK);
  ASSERT_EQ(GetTaskWork(made->task, &made->box), S_OK);
}

TEST_F(MessageDialogTest, AKindThatIsOffAnswers1AndCreatesNothing) {
  ASSERT_TRUE(ApplyConfirmOptOut(kKind, true));
  EXPECT_EQ(OpenMessageDialog(&host, parent, 10, 100, &mouse, "AB", kKind, 0, 0), 1);
  EXPECT_EQ(host, nullptr);
  EXPECT_EQ(OpenMessageDialogInter(&host, &mouse, "AB", kKind), 1);
  EXPECT_EQ(host, nullptr);
  // Still the starting value: a call answered with 1 leaves the caller's flag alone as well as the
  // task slot.
  EXPECT_EQ(mouse, 0xEE);
  // Kind 20 has not been turned off here, so the answer cannot be 1; the call is refused for the 5
  // passed where the other calls pass 0.
  EXPECT_EQ(OpenMessageDialog(&host, parent, 10, 100, &mouse, "AB", 20, 5, 0), E_INVALIDARG);
}

TEST_F(MessageDialogTest, TickingTheCheckBoxTurnsTheKindOff) {
  CTWork_MessageDialog* box = OpenAndWait(kKind);
  ASSERT_NE(box, nullptr);
  GsUIF::CItem* check = box->GetCheckButton().item;
  ASSERT_NE(check, nullptr);
  EXPECT_FALSE(check->IsDisabled());
  Notice(check, 2);
  Notice(check, 9);  // ticked
  // While the pointer rests on the check box the decide action does not close.
  ASSERT_EQ(Step(box, 0x80, 0x80), S_OK);
  ASSERT_EQ(Step(box, 0x1, 0x1), S_OK);
  EXPECT_EQ(box->GetState(), 4);
  ASSERT_EQ(Step(box, 0x100, 0x100), S_OK);  // cancel closes
  EXPECT_EQ(box->GetState(), 5);
  EXPECT_EQ(mouse, 0);
  // The setting is read once the host has gone, so the test does not depend on the point of
  // closing at which the tick is applied.
  ASSERT_TRUE(FramesUntil([&] { return host == nullptr; }));
  EXPECT_FALSE(g_GameSystemInf.IsConfirmEnabled(kKind));
  EXPECT_EQ(OpenMessageDialog(&host, parent, 10, 100, &mouse, "AB", kKind, 0, 0), 1);
}

TEST_F(MessageDialogTest, KindTwentyHasADisabledCheckBox) {
  CTWork_MessageDialog* box = OpenAndWait(20);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->GetCheckButton().item->IsDisabled());
}

TEST_F(MessageDialogTest, AClickOutsideClosesOnRelease) {
  CTWork_MessageDialog* box = OpenAndWait();
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(Step(box, 0x1, 0x1), S_OK);
  EXPECT_EQ(box->GetState(), 4);
  // The button is still down but no longer newly pressed. The press alone and the hold both leave
  // the box in state 4; the frame with nothing down is what closes it.
  ASSERT_EQ(Step(box, 0x1, 0), S_OK);
  EXPECT_EQ(box->GetState(), 4);
  ASSERT_EQ(Step(box, 0, 0), S_OK);
  EXPECT_EQ(box->GetState(), 5);
  EXPECT_EQ(mouse, 0);
}

TEST_F(MessageDialogTest, DecideClosesAtOnceAndAClickInTheSameFrameMarksTheMouse) {
  CTWork_MessageDialog* box = OpenAndWait();
  ASSERT_NE(box, nullptr);
  // 0x81 is the decide action 0x80 together with the click 0x1. Decide closes without waiting for
  // a release, and the click in the same frame turns the flag to 1 instead of 0.
  ASSERT_EQ(Step(box, 0x81, 0x81), S_OK);
  EXPECT_EQ(box->GetState(), 5);
  EXPECT_EQ(mouse, 1);
}

TEST_F(MessageDialogTest, WithAnimationOffEachFadeTakesOneFrame) {
  g_GameSystemInf.SetInterfaceAnimationEnabled(false);
  DirectBox made;
  ASSERT_NO_FATAL_FAILURE(MakeDirectBox(&made, parent, 0));
  CTWork_MessageDialog* box = made.box;
  // The valid states are 0 to 7, so 8 is the first refused value, and the refusal leaves the
  // current state as it was.
  EXPECT_EQ(box->SetState(8), E_INVALIDARG);  // eight states
  EXPECT_EQ(box->GetState(), 1);
  const LONG states[] = {2, 3, 4};
  for (LONG s : states) {
    ASSERT_EQ(Step(box, 0, 0), S_OK);
    EXPECT_EQ(box->GetState(), s);
  }
  // Cancel puts the box in state 5 within this step. The following steps go 5 to 6, 6 to 7 with
  // alpha 0, and 7 to 0, where the task ends and its slot becomes null.
  ASSERT_EQ(Step(box, 0x100, 0x100), S_OK);
  ASSERT_EQ(Step(box, 0, 0), S_OK);
  EXPECT_EQ(box->GetState(), 6);
  ASSERT_EQ(Step(box, 0, 0), S_OK);
  EXPECT_EQ(box->GetState(), 7);
  EXPECT_EQ(box->GetAlpha(), 0);
  ASSERT_EQ(Step(box, 0, 0), S_OK);
  EXPECT_EQ(box->GetState(), 0);
  EXPECT_EQ(made.task, nullptr);  // ended
  // Runs one more frame after the task's end while made, and with it the text field, is still in
  // scope.
  ASSERT_TRUE(RunFrame());
}

TEST_F(MessageDialogTest, FadesOverTheFadeTimeAndTheClosingRatioIsHeld) {
  CTWork_MessageDialog* box = OpenAndWait();
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(Step(box, 0x100, 0x100), S_OK);
  ASSERT_EQ(Step(box, 0, 0), S_OK);  // state 5: timer 0
  // Half of a fade of 200: 255 * 100 / 200 truncates to 127, which is taken from 255 and leaves
  // 128. The next step of 100 reaches 200, so the state moves on and alpha is 0.
  ASSERT_EQ(Step(box, 0, 0, 100), S_OK);
  EXPECT_EQ(box->GetState(), 6);
  EXPECT_EQ(box->GetAlpha(), 255 - 127);
  ASSERT_EQ(Step(box, 0, 0, 100), S_OK);
  EXPECT_EQ(box->GetState(), 7);
  EXPECT_EQ(box->GetAlpha(), 0);
  // A divisor shorter than the fade holds the ratio at 1.
  LONG alpha = -1;
  float scale = 0;
  // 150 over the divisor 100 would be 1.5; held at 1 it gives alpha 0 and scale 0.9 instead of
  // overshooting. The result is still false because 150 has not reached the fade time of 200.
  DWORD timer = 150;
  EXPECT_FALSE(StepDialogClosing(&timer, 0, 200, 100, &alpha, &scale));
  EXPECT_EQ(alpha, 0);
  EXPECT_FLOAT_EQ(scale, 0.9f);
}

TEST_F(MessageDialogTest, TheBoxIsCentredAroundItsAnchor) {
  CTWork_MessageDialog* box = OpenAndWait(20, "A");
  ASSERT_NE(box, nullptr);
  const LONG small = box->GetWidth();
  EXPECT_EQ(box->GetLeft(), 512 - (small >> 1));
  EXPECT_EQ(box->GetTop(), 288 - (box->GetHeight() >> 1));
  // The text area is 40 narrower than the box, so the expression comes to 20 pixels from the left
  // edge whatever the width is.
  EXPECT_EQ(box->GetTextX(), box->GetLeft() + (small - (small - 40)) / 2);
}

TEST_F(MessageDialogTest, EveryAlignmentPlacesTheTextInsideTheBox) {
  for (LONG alignment = 0; alignment <= 4; ++alignment) {
    DirectBox made;
    ASSERT_NO_FATAL_FAILURE(MakeDirectBox(&made, parent, alignment));
    CTWork_MessageDialog* box = made.box;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Step(box, 0, 0, 500), S_OK);
    ASSERT_EQ(box->Draw(), S_OK);
    EXPECT_GT(made.field.GetPosition().x, box->GetLeft()) << alignment;
    EXPECT_LT(made.field.GetPosition().x, box->GetLeft() + box->GetWidth() / 2) << alignment;
    // made is destroyed at the end of each pass, so the task using its field is ended and a frame
    // is run first.
    EndTask(made.task);
    ASSERT_TRUE(RunFrame());
  }
}

TEST_F(MessageDialogTest, TheTextFieldTakesTheLayoutsAlignment) {
  const LONG alignment = g_MessageDialogLayout.metrics[kDialogAlignment];
  CTWork_MessageDialog* box = OpenAndWait();
  ASSERT_NE(box, nullptr);
  CTWork_MessageDialogEs* es = nullptr;
  ASSERT_EQ(GetTaskWork(host, &es), S_OK);
  // If the layout held the default too, the last check would pass even when the box never set the
  // alignment.
  ASSERT_NE(alignment, static_cast<LONG>(TEXT_ALIGN_DEFAULT));  // a new field holds the default
  EXPECT_EQ(es->textField.GetAlignment(), static_cast<DWORD>(alignment));
}

class WideFrameMessageDialogTest : public MessageDialogTest {
 protected:
  // Set in the constructor because the test framework calls SetUp after it, so the value is in
  // place before the fixture is built up.
  WideFrameMessageDialogTest() { edge = 150; }
};

TEST_F(WideFrameMessageDialogTest, TheBoxIsAtLeastTheFramesMinimumWide) {
  CTWork_MessageDialog* box = OpenAndWait(20, "A");  // frames of 150-pixel edges
  ASSERT_NE(box, nullptr);
  // The two 150-pixel edges alone take 300 of the 304, so the width comes from the frame and not
  // from the single letter.
  EXPECT_EQ(box->GetWidth(), 304);
}

TEST_F(MessageDialogTest, TheInterruptingFormPushesTheRootAndPopsItAgain) {
  // A reference, so &inter below is the address of the slot that TaskSlot returned and not of a
  // variable on this test's stack. The slot is written again later, when the task ends.
  CTaskInfo*& inter = kptest::TaskSlot();
  ASSERT_EQ(OpenMessageDialogInter(&inter, &mouse, "AB", 20), S_OK);
  CTaskInfo*& other = kptest::TaskSlot();
  // The first form is still waiting to become the root here, and a second one is refused with this
  // code without filling its slot.
  EXPECT_EQ(OpenMessageDialogInter(&other, &mouse, "AB", 20), static_cast<HRESULT>(0x80040200u));
  EXPECT_EQ(other, nullptr);
  ASSERT_TRUE(RunFrame());  // the root changes at the end of the frame
  EXPECT_EQ(GetRootStackDepth(), 1);
  CTWork_MessageDialogInter* work = nullptr;
  ASSERT_EQ(GetTaskWork(inter, &work), S_OK);
  CTWork_MessageDialog* box = nullptr;
  ASSERT_TRUE(FramesUntil([&] {
    return work->boxTask != nullptr && SUCCEEDED(GetTaskWork(work->boxTask, &box)) &&
           box->GetState() == 4;
  }));
  ASSERT_NE(work->background.GetTask(), nullptr);
  EXPECT_EQ(work->background.GetTask()->GetDrawPriority(), 0x2000000u);
  ASSERT_EQ(Step(box, 0x3, 0x1), S_OK);  // a click: held until the release
  ASSERT_EQ(Step(box, 0, 0), S_OK);
  ASSERT_TRUE(FramesUntil([&] { return inter == nullptr; }));
  // The slot empties before the stack depth is checked; the extra frame lets the root change back
  // at its end.
  ASSERT_TRUE(RunFrame());
  EXPECT_EQ(GetRootStackDepth(), 0);
  EXPECT_EQ(mouse, 0);  // the host copied its own flag
}

}  // namespace
