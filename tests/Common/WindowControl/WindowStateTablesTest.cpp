// The message window's state and request tables, run one row at a time, and
// what each block of the skin definition does when it ends (text and compiled
// forms).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "AdvWindowTestSupport.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/WindowControl/SkinDatabase.h"
#include "SkinTestSupport.h"

namespace {

using namespace advwindow_test;

class MessageWindowTables : public AdvWindowFixture {
 protected:
  void SetUp() override {
    Start(true);
    if (HasFatalFailure()) return;
    MakeWindow();
    if (HasFatalFailure()) return;
    ApplySkin();
    Place(100, 400, 800, 160);
    g_GameSystemInf.SetInterfaceAnimationEnabled(true);
  }
};

TEST_F(MessageWindowTables, EachStateWithoutAMotion) {
  // state -> the state after one update
  const struct {
    INT state;
    INT next;
  } rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, 5}, {4, 5}, {5, 1}};
  for (const auto& row : rows) {
    ASSERT_EQ(work->SetState(row.state), S_OK) << row.state;
    ASSERT_EQ(work->Update(16), S_OK) << row.state;
    EXPECT_EQ(work->GetState(), row.next) << row.state;
    EXPECT_FALSE(work->IsMoving()) << row.state;
  }
  for (INT bad : {-1, 6, 7}) {
    EXPECT_EQ(work->SetState(bad), E_INVALIDARG) << bad;
    EXPECT_EQ(work->GetState(), 1) << bad;
  }
}

TEST_F(MessageWindowTables, EachRequest) {
  const DWORD open = kAdvWindowOpenMs, close = kAdvWindowCloseMs;
  const struct {
    DWORD kind;
    const DWORD* duration;
    HRESULT hr;
    bool open;
    INT state;
    bool moving;
  } rows[] = {
      {CTWork_AdvWindow::kRequestOpenFade, &open, S_OK, true, 3, true},
      {CTWork_AdvWindow::kRequestOpen, nullptr, E_NOTIMPL, true, 3, false},
      {CTWork_AdvWindow::kRequestCloseFade, &close, S_OK, false, 3, true},
      {CTWork_AdvWindow::kRequestClose, nullptr, E_NOTIMPL, false, 4, false},
  };
  for (const auto& row : rows) {
    ASSERT_EQ(work->SetState(CTWork_AdvWindow::kStateIdle), S_OK);
    EXPECT_EQ(work->Request(row.kind, row.duration), row.hr) << row.kind;
    EXPECT_EQ(work->IsOpen(), row.open) << row.kind;
    EXPECT_EQ(work->GetState(), row.state) << row.kind;
    EXPECT_EQ(work->IsMoving(), row.moving) << row.kind;
    // Every request settles through state 5 back to 1: a fade after its
    // duration, no motion at once.
    ASSERT_EQ(work->Update(0), S_OK);
    EXPECT_EQ(work->GetState(), 5) << row.kind;
    const DWORD length = row.duration ? *row.duration : 0;
    if (length > 1) {
      ASSERT_EQ(work->Update(length - 1), S_OK);
      EXPECT_EQ(work->GetState(), 5) << row.kind;
      EXPECT_TRUE(work->IsMoving()) << row.kind;
      ASSERT_EQ(work->Update(1), S_OK);
    } else {
      ASSERT_EQ(work->Update(0), S_OK);
    }
    EXPECT_EQ(work->GetState(), 1) << row.kind;
    EXPECT_FALSE(work->IsMoving()) << row.kind;
    if (row.moving) {
      EXPECT_EQ(work->MessageRender().GetAlpha(), row.open ? 256u : 0u) << row.kind;
    }
  }
  // Kinds past the table and fades without a duration are refused.
  EXPECT_EQ(work->Request(4, nullptr), E_INVALIDARG);
  EXPECT_EQ(work->Request(CTWork_AdvWindow::kRequestOpenFade, nullptr), E_INVALIDARG);
  EXPECT_EQ(work->Request(CTWork_AdvWindow::kRequestCloseFade, nullptr), E_INVALIDARG);
}

// --- the skin blocks' ends --------------------------------------------------------

using AdvWindow::CSkinInfo;

class SkinBlockEnds : public ::testing::TestWithParam<bool> {
 protected:
  HRESULT Load(const std::string& text) { return skin_test::LoadText(db, dir, text, GetParam()); }
  kptest::TempDir dir;
  AdvWindow::CSkinDatabase db;
};

INSTANTIATE_TEST_SUITE_P(Forms, SkinBlockEnds, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Compiled" : "Text"; });

const AdvWindow::SSkinVariableLayer* VariableLayer(const AdvWindow::CWindowSkinInfo* w) {
  for (DWORD i = 0; i < w->GetLayerCount(); ++i)
    if (w->GetLayer(i)->kind == AdvWindow::kSkinLayerVariable)
      return static_cast<const AdvWindow::SSkinVariableLayer*>(w->GetLayer(i));
  return nullptr;
}
const AdvWindow::SSkinFixedLayer* FixedLayer(const AdvWindow::CWindowSkinInfo* w) {
  for (DWORD i = 0; i < w->GetLayerCount(); ++i)
    if (w->GetLayer(i)->kind == AdvWindow::kSkinLayerFixed)
      return static_cast<const AdvWindow::SSkinFixedLayer*>(w->GetLayer(i));
  return nullptr;
}

TEST_P(SkinBlockEnds, EachBlockEndStoresOrClearsWhatItCollected) {
  const struct {
    const char* block;
    const char* body;  // inside Skin "A"
    std::function<bool(const CSkinInfo&)> check;
  } rows[] = {
      // Text of both windows: the collected settings reach the window.
      {"Text (MessageWindow)", "MessageWindow { Text { TextFontSize 31; } }",
       [](const CSkinInfo& s) { return s.GetMessageWindow()->Text().textFontSize == 31; }},
      {"Text (NameWindow)", "NameWindow { Text { TextFontSize 29; } }",
       [](const CSkinInfo& s) {
         return s.GetNameWindow()->Text().textFontSize == 29 &&
                s.GetMessageWindow()->Text().textFontSize != 29;
       }},
      // MessageWindow: the window is let go, so the name window's text does not reach it.
      {"MessageWindow", "MessageWindow { MinSize 5 6; } NameWindow { Text { TextFontSize 27; } }",
       [](const CSkinInfo& s) {
         return s.GetMessageWindow()->GetMinSize().cx == 5 &&
                s.GetMessageWindow()->Text().textFontSize != 27;
       }},
      // Variable with its AreaMargin, Frame and Parts (those three do nothing
      // at their ends) and StatusOffset.
      {"Variable",
       "MessageWindow { Variable { Blend Add; AreaMargin { Left End -3; } Frame { Left 4; } "
       "Parts { Top 1 2 Fixed Fixed; } StatusOffset { Ready 7 8; } } }",
       [](const CSkinInfo& s) {
         const auto* v = VariableLayer(s.GetMessageWindow());
         return v && v->blend == 1 && v->left.origin == AdvWindow::kSkinAnchorEnd &&
                v->left.offset == -3 && v->frameLeft == 4 && v->parts[4].x == 1 &&
                v->status[0].x == 7 && v->status[0].y == 8;
       }},
      {"Fixed",
       "MessageWindow { Fixed { Blend Sub; AreaMargin { Top Center 6; } StatusOffset { Hold 1 2; } } }",
       [](const CSkinInfo& s) {
         const auto* f = FixedLayer(s.GetMessageWindow());
         return f && f->blend == 2 && f->y.origin == AdvWindow::kSkinAnchorCenter &&
                f->y.offset == 6 && f->status[2].x == 1 && f->status[2].y == 2;
       }},
      // NameWindow with its Size block: the collected values are applied at the end.
      {"NameWindow", "NameWindow { Size { LeftMargin 4; WidthMax 300; Height 22; } }",
       [](const CSkinInfo& s) {
         return s.GetNameLeftMargin() == 4 && s.GetNameWidthMax() == 300 && s.GetNameHeight() == 22;
       }},
      // WaitIcon with Animation: the icon is added, and the next block starts from the defaults.
      {"WaitIcon",
       "WaitIcon Auto { Blend Multi; Animation { Frame 5; Interval 7; } }\nWaitIcon Skip { }",
       [](const CSkinInfo& s) {
         const auto& a = s.GetWaitIcons()[3];
         const auto& b = s.GetWaitIcons()[4];
         return a.frameCount == 5 && a.interval == 7 && a.blend == 3 && b.frameCount != 5 &&
                b.interval != 7 && b.blend != 3;
       }},
  };
  for (const auto& row : rows) {
    ASSERT_EQ(Load("Skin \"A\" {\n" + std::string(row.body) + "\n}\n"), S_OK) << row.block;
    ASSERT_EQ(db.GetSkinCount(), 1u) << row.block;
    EXPECT_TRUE(row.check(*db.GetSkin(0))) << row.block;
  }
}

TEST_P(SkinBlockEnds, TheSkinEndLetsTheSkinGo) {
  ASSERT_EQ(Load("Skin \"A\" { MessageWindow { MinSize 5 5; } }\n"
                 "Skin \"B\" { MessageWindow { MinSize 7 7; } }\n"),
            S_OK);
  ASSERT_EQ(db.GetSkinCount(), 2u);
  EXPECT_EQ(db.GetSkin(0)->GetMessageWindow()->GetMinSize().cx, 5);
  EXPECT_EQ(db.GetSkin(1)->GetMessageWindow()->GetMinSize().cx, 7);
}

}  // namespace
