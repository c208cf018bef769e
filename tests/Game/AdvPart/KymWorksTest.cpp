// The command works: their names, the deletion of the previous work, and a
// jump that deletes a dialog work and ends its dialog task.
#include <gtest/gtest.h>

#include "Common/ScenarioControl/ScenarioTestSupport.h"
#include "Game/AdvPart/KymWorks.h"

namespace {

using namespace AdvPart;

// Checks who owns a scenario's command work and how a lookup finds it again by class. Start runs a
// small script and Work gives its scenario work, whose SetCommandWork takes a heap object and
// deletes the one it held before. g_deleted counts the destructor runs of CCountedText for the
// whole process, so a test sets it to 0 before it counts.
int g_deleted = 0;
class CCountedText : public CKymWork_Text {
 public:
  ~CCountedText() override { ++g_deleted; }
};

class KymWorksTest : public scenariotest::ScenarioFixture {};

TEST_F(KymWorksTest, EveryWorkAnswersItsClassNameButTheButtonWork) {
  EXPECT_STREQ(CKymWork_Text().GetName(), "CKymWork_Text");
  EXPECT_STREQ(CKymWork_TextBreak().GetName(), "CKymWork_TextBreak");
  EXPECT_STREQ(CKymWork_TextWndAnimWait().GetName(), "CKymWork_TextWndAnimWait");
  EXPECT_STREQ(CKymWork_Fade().GetName(), "CKymWork_Fade");
  EXPECT_STREQ(CKymWork_Bustup().GetName(), "CKymWork_Bustup");
  EXPECT_STREQ(CKymWork_Button().GetName(), "");
  EXPECT_STREQ(CKymWork_Dialog().GetName(), "CKymWork_Dialog");
  EXPECT_STREQ(CKymWork_Movie().GetName(), "CKymWork_Movie");
  EXPECT_STREQ(CKymWork_Dest().GetName(), "CKymWork_Dest");
  EXPECT_STREQ(CKymWork_Object3DSubAnimWait().GetName(), "CKymWork_Object3DSubAnimWait");
  CKymWork_Dest dest;
  EXPECT_EQ(dest.count, 0u);
  EXPECT_EQ(dest.entries[5].text[0], 0);
}

TEST_F(KymWorksTest, ANewWorkDeletesThePreviousOneOnceAndALookupChecksTheClass) {
  Write("w", "label start\ncmd 200 (int 1)\n");
  CTaskInfo* task = Start("w");
  CTWork_Scenario* work = Work(task);
  g_deleted = 0;
  work->SetCommandWork(new CCountedText);
  work->SetCommandWork(new CKymWork_Fade);
  // The counted work goes when the fade work takes its place: exactly one deletion, where 0 would
  // be a leak.
  EXPECT_EQ(g_deleted, 1);
  CKymWork_Fade* fade = nullptr;
  EXPECT_EQ(GetCommandWorkAs(work->GetCommandWork(), &fade), S_OK);
  CKymWork_Text* text = nullptr;
  EXPECT_EQ(GetCommandWorkAs(work->GetCommandWork(), &text), MAKE_HRESULT_VALUE(0x80040204));
  EXPECT_EQ(text, nullptr);
  // Null takes the place of the fade work, which has no counter, so the count must stay at 1; a 2
  // would mean the text work was deleted again.
  work->SetCommandWork(nullptr);
  EXPECT_EQ(g_deleted, 1);
}

TEST_F(KymWorksTest, AJumpDeletesADialogWorkAndEndsItsTask) {
  Write("w", "label start\ncmd 200 (int 1)\nlabel other\ncmd 200 (int 2)\n");
  CTaskInfo* task = Start("w");
  CTaskInfo* dialog = CreateTask(KP_HERE, nullptr, "dialog");
  SetTaskProcedure(dialog, &TaskNullMove, nullptr);
  LinkTask(nullptr, dialog, 1);
  RunFrame();
  // The task must be seen active before the jump, or the last check, that it is inactive, would
  // prove nothing.
  ASSERT_TRUE(dialog->IsActive());
  auto* work = new CKymWork_Dialog;
  work->dialogTask = dialog;
  Work(task)->SetCommandWork(work);
  ASSERT_EQ(ScenarioTaskJumpToLabel(task, "w", "other", false), S_OK);
  ASSERT_EQ(ScenarioTaskDispatch(task), S_OK);
  EXPECT_EQ(Work(task)->GetCommandWork(), nullptr);
  EXPECT_FALSE(dialog->IsActive());
}

}  // namespace
