// The message window on a task tree with the sample skin and the recording
// device: texts with and without a name line, sizes, the name frame, wait
// icons, open and close with and without fades, and the interface functions.
#include <gtest/gtest.h>

#include "AdvWindowTestSupport.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "support/TaskSlot.h"

namespace {

using namespace advwindow_test;

class AdvWindowTest : public AdvWindowFixture {
 protected:
  void SetUp() override {
    Start(true);
    if (HasFatalFailure()) return;
    MakeWindow();
  }
};

TEST_F(AdvWindowTest, CreatedClosedAndInvisibleWithBothTexts) {
  EXPECT_STREQ(work->GetName(), "CTWork_AdvWindow");
  EXPECT_TRUE(task->IsActive());
  EXPECT_TRUE(task->IsVisible());
  EXPECT_FALSE(AdvWindowIsOpen(task));
  EXPECT_EQ(work->GetState(), CTWork_AdvWindow::kStateCreated);
  EXPECT_EQ(work->GetSkinNumber(), -1);
  EXPECT_EQ(work->MessageRender().GetAlpha(), 0u);
  EXPECT_EQ(work->MessageText().GetAlpha(), 0);
  EXPECT_EQ(AdvWindowGetTextInfoPack(task), &g_AdvTextInfoPacks[0]);

  const SAdvWindowCreate noPack{10, 0, 1, kSkinTextureEdges, nullptr, 200, 0, 4, nullptr};
  CTaskInfo*& other = kptest::TaskSlot();
  EXPECT_EQ(CreateAdvWindow(&other, controller.GetRoot(), &noPack), E_INVALIDARG);
  const SAdvWindowCreate noLines{10,  0, 1, kSkinTextureEdges,     nullptr,
                                 200, 0, 0, &g_AdvTextInfoPacks[0]};
  EXPECT_EQ(CreateAdvWindow(&other, controller.GetRoot(), &noLines), E_INVALIDARG);
}

TEST_F(AdvWindowTest, NameLineGoesToTheNameFrame) {
  ApplySkin();
  Place(100, 400, 800, 160);
  g_GameSystemInf.SetTextSpeed(0);

  // A name line and a message.
  ASSERT_EQ(SetText({"B", "AAA", "AB"}, true), S_OK);
  EXPECT_NE(work->GetFlags() & CTWork_AdvWindow::kFlagNameLine, 0u);
  EXPECT_EQ(work->NameText().GetTypedCharCount(), 1);
  DWORD length = 0;
  ASSERT_EQ(AdvWindowGetTextLength(task, &length), S_OK);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(work->MessageText().Field().GetLineCount(), 2u);

  // Without a name line the name frame goes away.
  ASSERT_EQ(AdvWindowRequestClear(task), S_OK);
  ASSERT_EQ(SetText({"AA"}, false), S_OK);
  EXPECT_EQ(work->GetFlags() & CTWork_AdvWindow::kFlagNameLine, 0u);
  ASSERT_EQ(AdvWindowGetTextLength(task, &length), S_OK);
  EXPECT_EQ(length, 2u);

  // A name alone leaves the (cleared) message empty.
  ASSERT_EQ(AdvWindowRequestClear(task), S_OK);
  ASSERT_EQ(SetText({"BB"}, true), S_OK);
  EXPECT_NE(work->GetFlags() & CTWork_AdvWindow::kFlagNameLine, 0u);
  EXPECT_EQ(work->MessageText().Field().GetLineCount(), 0u);
  EXPECT_EQ(work->NameText().GetTypedCharCount(), 2);
  EXPECT_EQ(AdvWindowSetText(task, nullptr), E_INVALIDARG);
}

TEST_F(AdvWindowTest, TypingSpeedClearsAndContinuedTexts) {
  ApplySkin();
  Place(100, 400, 800, 160);
  // Speed 0 shows everything at once.
  g_GameSystemInf.SetTextSpeed(0);
  ASSERT_EQ(SetText({"AAA"}, false), S_OK);
  EXPECT_TRUE(AdvWindowIsTypingDone(task));

  // A text continued after a break appends its lines after the ones shown
  // (the page's last line goes on).
  g_GameSystemInf.SetTextSpeed(50);
  ASSERT_EQ(SetText({"AAA", "AB"}, false, 1), S_OK);
  EXPECT_EQ(work->MessageText().Field().Chars().size(), 5u);
  EXPECT_FALSE(AdvWindowIsTypingDone(task));
  ASSERT_EQ(AdvWindowFinishText(task), S_OK);
  EXPECT_TRUE(AdvWindowIsTypingDone(task));

  // After a clear request the next text starts on an empty page.
  ASSERT_EQ(AdvWindowRequestClear(task), S_OK);
  ASSERT_EQ(SetText({"B"}, false), S_OK);
  EXPECT_EQ(work->MessageText().Field().GetLineCount(), 1u);
  EXPECT_EQ(work->GetFlags() & CTWork_AdvWindow::kFlagClearRequested, 0u);

  // The typing moves with the window's updates.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(work->Update(50), S_OK);
  EXPECT_TRUE(AdvWindowIsTypingDone(task) || work->MessageText().GetVisible() > 0);
  RECT bounds{};
  ASSERT_EQ(AdvWindowGetTextBounds(task, &bounds), S_OK);
  EXPECT_GE(bounds.left, 124);  // inside the text margin of x 100 + 24
  EXPECT_EQ(AdvWindowGetTextBounds(task, nullptr), E_INVALIDARG);
}

TEST_F(AdvWindowTest, SizesWithAndWithoutASkin) {
  // Without a skin: the default size is unknown, the old size stays.
  const SIZE given{300, 90};
  ASSERT_EQ(AdvWindowSetPosition(task, nullptr, &given), S_OK);
  EXPECT_EQ(AdvWindowSetPosition(task, nullptr, nullptr), S_OK);
  const SIZE negative{-1, 50};
  EXPECT_EQ(AdvWindowSetPosition(task, nullptr, &negative), E_FAIL);
  POINT p{};
  SIZE s{};
  ASSERT_EQ(AdvWindowGetPosition(task, &p, &s), S_OK);
  EXPECT_EQ(s.cx, 300);
  EXPECT_EQ(AdvWindowSetPlacement(task, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(AdvWindowGetPosition(task, nullptr, &s), E_INVALIDARG);

  // With a skin: null or negative takes the skin's default size.
  ApplySkin();
  ASSERT_EQ(AdvWindowSetPosition(task, nullptr, &negative), S_OK);
  ASSERT_EQ(AdvWindowGetPosition(task, &p, &s), S_OK);
  EXPECT_EQ(s.cx, 800);
  EXPECT_EQ(s.cy, 160);
  ASSERT_EQ(work->SetSize(nullptr), S_OK);
  EXPECT_EQ(work->SetPosition(nullptr), E_INVALIDARG);

  // A skin without a name window can be placed too.
  ApplySkin("Plain");
  Place(10, 20, 640, 120);
}

TEST_F(AdvWindowTest, NameFrameFollowsItsAnchors) {
  CSkinDatabase::CSkinData* skin = nullptr;
  ASSERT_GE(db.FindSkin("Default", &skin), 0);
  SAdvWindowSkin record = SkinRecord(*skin, &pictures);
  record.nameX = SSkinAnchor{kSkinAnchorCenter, 0};
  ASSERT_EQ(AdvWindowSetSkin(task, 1, &record), S_OK);
  Place(100, 400, 301, 160);
  EXPECT_EQ(work->NameRender().GetPosition().x, 250);
  EXPECT_EQ(work->NameRender().GetPosition().y, 400 - 40);
  EXPECT_EQ(work->NameRender().GetSize().cx, 301);

  record.nameY.origin = 3;
  EXPECT_EQ(AdvWindowSetSkin(task, 1, &record), E_INVALIDARG);
  record.nameY.origin = 0;
  record.pictures = nullptr;
  EXPECT_EQ(AdvWindowSetSkin(task, 1, &record), E_INVALIDARG);
  EXPECT_EQ(AdvWindowSetSkin(task, 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(work->GetSkinNumber(), 1);
}

TEST_F(AdvWindowTest, WaitIconDefinitionsComeFromTheSkin) {
  const SSkinWaitIcon* icon = nullptr;
  CSkinVTextureList* textures = nullptr;
  EXPECT_EQ(AdvWindowGetWaitIconDef(task, &icon, &textures, true, 0), KP_E_NO_WORK);
  ApplySkin();
  CSkinDatabase::CSkinData* skin = db.GetSkin(0);
  ASSERT_EQ(AdvWindowGetWaitIconDef(task, &icon, &textures, true, 6), S_OK);
  EXPECT_EQ(icon, &skin->GetWaitIcons()[6]);
  ASSERT_EQ(AdvWindowGetWaitIconDef(task, &icon, &textures, false, 3), S_OK);
  EXPECT_EQ(icon, &skin->GetHiddenWaitIcons()[3]);
  EXPECT_EQ(icon->sourceX, 48);
  EXPECT_EQ(textures->GetCount(), 1u);
  EXPECT_EQ(AdvWindowGetWaitIconDef(task, &icon, &textures, true, 7), E_INVALIDARG);
  EXPECT_EQ(AdvWindowGetWaitIconDef(task, nullptr, &textures, true, 0), E_INVALIDARG);
}

TEST_F(AdvWindowTest, OpeningAndClosingWithFades) {
  ApplySkin();
  Place(100, 400, 800, 160);
  g_GameSystemInf.SetInterfaceAnimationEnabled(true);
  EXPECT_EQ(work->FinishMotion(), S_FALSE);  // no motion: nothing changes
  EXPECT_EQ(work->GetState(), CTWork_AdvWindow::kStateCreated);

  ASSERT_EQ(AdvWindowShow(task, true), S_OK);
  EXPECT_TRUE(AdvWindowIsOpen(task));  // open at once, while the fade runs
  EXPECT_TRUE(AdvWindowIsMoving(task));
  EXPECT_EQ(work->GetState(), CTWork_AdvWindow::kStateRequested);
  ASSERT_EQ(work->Update(0), S_OK);
  EXPECT_EQ(work->GetState(), CTWork_AdvWindow::kStateMoving);
  ASSERT_EQ(work->Update(100), S_OK);
  EXPECT_EQ(work->MessageRender().GetAlpha(), 64u);
  // Showing an open window changes nothing, also while it fades in.
  ASSERT_EQ(AdvWindowShow(task, true), S_OK);
  EXPECT_EQ(work->MessageRender().GetAlpha(), 64u);

  // A close during the open finishes the open first, then fades out from 256.
  ASSERT_EQ(AdvWindowHide(task, true), S_OK);
  EXPECT_FALSE(AdvWindowIsOpen(task));
  EXPECT_EQ(work->MessageRender().GetAlpha(), 256u);
  ASSERT_EQ(work->Update(0), S_OK);
  ASSERT_EQ(work->Update(100), S_OK);
  EXPECT_EQ(work->NameText().GetAlpha(), 128);
  ASSERT_EQ(work->Update(100), S_OK);
  EXPECT_EQ(work->MessageText().GetAlpha(), 0);
  EXPECT_FALSE(AdvWindowIsMoving(task));
  EXPECT_EQ(work->GetState(), CTWork_AdvWindow::kStateIdle);

  // Requests: bad kinds, and the two that are not used.
  EXPECT_EQ(work->Request(4, nullptr), E_INVALIDARG);
  EXPECT_EQ(work->Request(CTWork_AdvWindow::kRequestOpenFade, nullptr), E_INVALIDARG);
  EXPECT_EQ(work->Request(CTWork_AdvWindow::kRequestOpen, nullptr), E_NOTIMPL);
  EXPECT_TRUE(work->IsOpen());
  EXPECT_EQ(work->Request(CTWork_AdvWindow::kRequestClose, nullptr), E_NOTIMPL);
  EXPECT_EQ(work->GetState(), CTWork_AdvWindow::kStateCloseRequested);
  ASSERT_EQ(work->Update(0), S_OK);
  ASSERT_EQ(work->Update(0), S_OK);  // no motion: settled
  EXPECT_EQ(work->GetState(), CTWork_AdvWindow::kStateIdle);
  EXPECT_EQ(work->SetState(6), E_INVALIDARG);
}

TEST_F(AdvWindowTest, WithoutAnimationWindowsOpenAndCloseAtOnce) {
  ApplySkin();
  Place(100, 400, 800, 160);
  g_GameSystemInf.SetInterfaceAnimationEnabled(false);
  ASSERT_EQ(AdvWindowShow(task, true), S_OK);
  EXPECT_TRUE(AdvWindowIsOpen(task));
  EXPECT_FALSE(AdvWindowIsMoving(task));
  EXPECT_EQ(work->MessageRender().GetAlpha(), 255u);
  EXPECT_EQ(work->MessageText().GetAlpha(), 255);
  ASSERT_EQ(AdvWindowHide(task, true), S_OK);
  EXPECT_FALSE(AdvWindowIsOpen(task));
  EXPECT_EQ(work->NameRender().GetAlpha(), 0u);
  ASSERT_EQ(AdvWindowHide(task, true), S_OK);  // not open: nothing to do
  AdvWindowFinishMotion(task);
  AdvWindowFinishMotion(nullptr);
  EXPECT_EQ(AdvWindowShow(nullptr, false), E_INVALIDARG);
  EXPECT_FALSE(AdvWindowIsOpen(nullptr));
  EXPECT_FALSE(AdvWindowIsTaskShown(nullptr));
  EXPECT_TRUE(AdvWindowIsTaskShown(task));
}

TEST_F(AdvWindowTest, QueriesAndRequestsOfTheInterface) {
  INT face = -5;
  EXPECT_EQ(AdvWindowGetMessageFontFace(task, &face), E_FAIL);
  EXPECT_EQ(AdvWindowGetNameFontFace(task, &face), E_FAIL);
  EXPECT_EQ(AdvWindowGetMessageFontFace(task, nullptr), E_INVALIDARG);
  ApplySkin();
  ASSERT_EQ(AdvWindowGetMessageFontFace(task, &face), S_OK);
  EXPECT_EQ(face, 0);
  ASSERT_EQ(AdvWindowGetNameFontFace(task, &face), S_OK);
  EXPECT_EQ(face, 2);
  EXPECT_EQ(AdvWindowSetMode(task, 1), E_NOTIMPL);
  EXPECT_EQ(AdvWindowSetMode(nullptr, 1), E_INVALIDARG);
  DWORD length = 0;
  EXPECT_EQ(AdvWindowGetTextLength(task, nullptr), E_INVALIDARG);
  EXPECT_EQ(AdvWindowGetTextLength(nullptr, &length), E_INVALIDARG);

  // A task without a work.
  CTaskInfo* other = CreateTask(KP_HERE, nullptr, "other");
  EXPECT_EQ(AdvWindowSetMode(other, 0), KP_E_NO_WORK);
  ReleaseTask(other, __FILE__, __LINE__);
}

TEST_F(AdvWindowTest, RestoringTextFromThePackAndOnInactiveTasks) {
  ApplySkin();
  Place(100, 400, 800, 160);
  g_GameSystemInf.SetTextSpeed(0);
  CAdvTextInfoPack& pack = g_AdvTextInfoPacks[0];
  pack.Clear();
  ASSERT_EQ(pack.Page().stream.AppendText("B\nAAAA"), S_OK);
  pack.SetNameLine(true);
  ASSERT_EQ(AdvWindowRestoreText(task), S_OK);
  EXPECT_EQ(work->NameText().GetTypedCharCount(), 1);
  EXPECT_EQ(work->MessageText().GetTypedCharCount(), 4);

  // An inactive window is left alone.
  ASSERT_EQ(AdvWindowResetText(task), S_OK);
  SetTaskActive(task, false);
  EXPECT_EQ(AdvWindowRestoreText(task), S_OK);
  EXPECT_EQ(work->MessageText().Field().GetLineCount(), 0u);
  EXPECT_EQ(AdvWindowResetText(task), S_OK);
  EXPECT_EQ(AdvWindowRestoreText(nullptr), E_INVALIDARG);
  pack.Clear();
}

TEST_F(AdvWindowTest, TexturesAreReleasedAndRestored) {
  ApplySkin();
  Place(100, 400, 800, 160);
  const UINT before = recorder->DefaultPoolResourceCount();
  ASSERT_EQ(AdvWindowReleaseTextures(task), S_OK);
  ASSERT_EQ(g_Graphics.ProcessReleaseRequests(), S_OK);
  EXPECT_LT(recorder->DefaultPoolResourceCount(), before);
  ASSERT_EQ(AdvWindowRestoreTextures(task), S_OK);
  EXPECT_EQ(recorder->DefaultPoolResourceCount(), before);
  ASSERT_EQ(AdvWindowSetPlainText(task, true), S_OK);
  ASSERT_EQ(AdvWindowRelayoutText(task), S_OK);
}

TEST_F(AdvWindowTest, TaskProceduresDrawTheFramesOfAnOpenWindow) {
  ApplySkin();
  Place(100, 400, 800, 160);
  g_GameSystemInf.SetTextSpeed(0);
  g_GameSystemInf.SetInterfaceAnimationEnabled(false);
  ASSERT_EQ(SetText({"B", "AAB"}, true), S_OK);
  ASSERT_EQ(AdvWindowShow(task, false), S_OK);
  controller.Frame();  // linked this frame: runs from the next one
  recorder->ClearCalls();
  controller.Frame();
  // Message frame (one indexed draw), its ornament, name frame, texts.
  EXPECT_EQ(recorder->CallsOf(D3D9CallKind::DrawIndexedPrimitiveUP).size(), 2u);
  EXPECT_GE(recorder->CallsOf(D3D9CallKind::DrawPrimitiveUP).size(), 1u);
}

}  // namespace
