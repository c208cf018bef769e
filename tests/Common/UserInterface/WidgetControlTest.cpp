// The widget control (focus, capture, layers, hit test, one frame of input)
// and the items (tree, state, navigation, default procedure).
#include "Common/UserInterface/WidgetTestSupport.h"

#include <cstring>

#include "Common/UserInterface/UiRootControl.h"
#include "Lib/app/Log.h"

namespace {

using namespace GsUIF;
using kptest::WidgetTest;

constexpr DWORD F = kStyleFocusable;

int g_errors = 0;
int CountErrors(DWORD level, const char*, uintptr_t) {
  if (level == LOG_LEVEL_ERROR) ++g_errors;
  return 0;
}
struct ErrorCount {
  ErrorCount() {
    g_errors = 0;
    SetLogLineHook(&CountErrors);
  }
  ~ErrorCount() { SetLogLineHook(nullptr); }
};

// --- Control -----------------------------------------------------------------------

TEST_F(WidgetTest, PointerFocusesTheItemUnderItAndEmptyAreaClearsTheFocus) {
  CItem* box = Container();
  CItem* a = Make(box, 20, F, 100, 100, 100, 50);
  CItem* b = Make(box, 10, F, 150, 120, 100, 50);  // overlaps a, lower id
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->GetAbsoluteX(), 100);

  Clear();
  PointerAt(160, 130);  // inside both: the lower id wins
  Frame();
  EXPECT_EQ(m_control.GetFocus(), b);
  EXPECT_EQ(Notices(), (std::vector<DWORD>{kNoticeFocusGained}));
  EXPECT_EQ(MessagesTo(b), (std::vector<DWORD>{kMsgHitTest, kMsgFocusArriving, kMsgPointer}));

  Clear();
  PointerAt(110, 110);
  Frame();
  EXPECT_EQ(m_control.GetFocus(), a);
  EXPECT_EQ(Notices(), (std::vector<DWORD>{kNoticeFocusLost, kNoticeFocusGained}));

  // No pointer activity: the focus stays even though nothing is tested.
  Clear();
  Frame();
  EXPECT_TRUE(MessagesTo(a).empty());

  PointerAt(600, 400);  // empty screen: the root is the hit and clears the focus
  Frame();
  EXPECT_EQ(m_control.GetFocus(), nullptr);
  EXPECT_EQ(m_control.HitTest(m_control.GetRootItem(), 600, 400), m_control.GetRootItem());
}

TEST_F(WidgetTest, CapturedFocusDoesNotFollowThePointer) {
  CItem* box = Container();
  CItem* a = Make(box, 1, F, 100, 100, 100, 50);
  Make(box, 2, F, 300, 100, 100, 50);
  PointerAt(110, 110);
  Frame();
  ASSERT_TRUE(a->SetCapture());
  EXPECT_TRUE(m_control.IsCaptured());

  static std::vector<BYTE> insides;
  insides.clear();
  m_control.SetHook(
      [](CItem*, DWORD message, void* param, DWORD_PTR) {
        if (message == kMsgPointer) insides.push_back(static_cast<SPointerRecord*>(param)->inside);
      },
      0);
  PointerAt(310, 110);  // over the other item
  Frame();
  PointerAt(120, 120);  // back inside
  Frame();
  Frame(kInputLeftClick);  // a held mouse button counts as activity
  EXPECT_EQ(m_control.GetFocus(), a);
  EXPECT_EQ(insides, (std::vector<BYTE>{0, 1, 1}));
  EXPECT_TRUE(a->ReleaseCapture());
  EXPECT_FALSE(m_control.IsCaptured());
}

TEST_F(WidgetTest, SettingTheFocusAgainSendsNothingAndKeepsTheCapture) {
  CItem* box = Container();
  CItem* a = Make(box, 1, F, 0, 0, 10, 10);
  CItem* plain = Make(box, 2, 0, 20, 0, 10, 10);
  ASSERT_TRUE(a->SetFocus(false));
  ASSERT_TRUE(a->SetCapture());
  Clear();
  EXPECT_TRUE(m_control.SetFocus(a, 0));
  EXPECT_TRUE(kptest::WidgetEvents().empty());
  EXPECT_TRUE(m_control.IsCaptured());
  // An item that cannot take the focus clears it.
  EXPECT_FALSE(m_control.SetCapture(plain));
  EXPECT_TRUE(m_control.SetFocus(plain, 0));
  EXPECT_EQ(m_control.GetFocus(), nullptr);
  EXPECT_FALSE(m_control.IsCaptured());
}

TEST_F(WidgetTest, FocusChangesCanBeVetoed) {
  CItem* box = Container();
  CItem* a = Make(box, 1, F, 0, 0, 10, 10);
  CItem* b = Make(box, 2, F, 20, 0, 10, 10);
  ASSERT_TRUE(a->SetFocus(false));

  kptest::NoticeAnswer(kNoticeFocusLost) = 1;  // the parent keeps the focus where it is
  EXPECT_FALSE(b->SetFocus(false));
  EXPECT_EQ(m_control.GetFocus(), a);
  kptest::NoticeAnswer(kNoticeFocusLost) = 0;

  kptest::NoticeAnswer(kNoticeFocusGained) = 1;  // refusing the new one clears the focus
  EXPECT_FALSE(b->SetFocus(false));
  EXPECT_EQ(m_control.GetFocus(), nullptr);
  kptest::NoticeAnswer(kNoticeFocusGained) = 0;

  b->SetProc([](CItem* item, DWORD message, void* param, void* form) -> DWORD {
    return message == kMsgFocusArriving ? 1 : DefItemProc(item, message, param, form);
  });
  EXPECT_FALSE(b->SetFocus(false));
  EXPECT_EQ(m_control.GetFocus(), nullptr);

  CControl other;
  ASSERT_TRUE(other.Create());
  ErrorCount errors;
  EXPECT_FALSE(other.SetFocus(a, 0));
  EXPECT_EQ(g_errors, 1);
}

TEST_F(WidgetTest, WithNothingFocusedKeysAndWheelGoToTheRoot) {
  CItem* box = Container(1);
  CItem* a = Make(box, 1, F | kStyleTabStop, 0, 0, 10, 10);
  Make(box, 2, F, 20, 0, 10, 10);
  CItem* c = Make(box, 3, F, 40, 0, 10, 10);
  m_wheel.notches = 2;
  Frame();
  m_wheel.notches = 0;
  EXPECT_EQ(MessagesTo(m_control.GetRootItem()), (std::vector<DWORD>{kMsgWheel}));
  EXPECT_EQ(m_control.GetFocus(), nullptr);  // the root ignores the wheel

  // Down enters the tree at the first input target, from the start.
  Clear();
  Frame(0, kInputDown, kInputDown);
  EXPECT_EQ(m_control.GetFocus(), a);
  ASSERT_FALSE(MessagesTo(a).empty());
  EXPECT_EQ(MessagesTo(a)[0], kMsgFocusEntered);

  // Up enters at the last item of that level.
  m_control.SetFocus(nullptr, 0);
  Frame(0, kInputUp, kInputUp);
  EXPECT_EQ(m_control.GetFocus(), c);

  // Previous group: from the deepest last item back to the stop that starts
  // its group.
  m_control.SetFocus(nullptr, 0);
  Frame(0, kInputPreviousGroup, kInputPreviousGroup);
  EXPECT_EQ(m_control.GetFocus(), a);
}

TEST_F(WidgetTest, DisabledOrOffLayerTargetsGetNoActions) {
  CItem* box = Container();
  CItem* a = Make(box, 1, F, 0, 0, 10, 10);
  ASSERT_TRUE(a->SetFocus(false));
  a->SetLayer(5);  // the focus stays until the layers change
  Clear();
  Frame(kInputDecide, kInputDecide, kInputDecide);
  EXPECT_TRUE(MessagesTo(a).empty());
  m_wheel.notches = 1;  // the wheel is sent without those tests
  Frame();
  m_wheel.notches = 0;
  EXPECT_EQ(MessagesTo(a), (std::vector<DWORD>{kMsgWheel}));
}

TEST_F(WidgetTest, InputLayersKeepLowerItemsOut) {
  CItem* box = Container();
  CItem* below = Make(box, 1, F, 100, 100, 100, 100);
  PointerAt(150, 150);
  Frame();
  ASSERT_EQ(m_control.GetFocus(), below);

  ASSERT_TRUE(m_control.PushLayer());
  EXPECT_EQ(m_control.GetLayer(), 1);
  EXPECT_EQ(m_control.GetFocus(), nullptr);  // dropped at once
  EXPECT_FALSE(below->IsInputTarget());
  // A modal box on the new layer, created without a parent.
  CItem* modal = Make(nullptr, 9, F, 400, 100, 100, 100);
  EXPECT_EQ(modal->GetLayer(), 1);
  // Named explicitly, the root gives its own layer (every layer).
  CItem* overlay = Make(m_control.GetRootItem(), 10, F, 700, 100, 50, 50);
  EXPECT_EQ(overlay->GetLayer(), -1);
  PointerAt(150, 150);
  Frame();
  EXPECT_EQ(m_control.GetFocus(), nullptr);
  PointerAt(450, 150);
  Frame();
  EXPECT_EQ(m_control.GetFocus(), modal);

  ASSERT_TRUE(m_control.PopLayer());
  EXPECT_EQ(m_control.GetFocus(), nullptr);
  ErrorCount errors;
  EXPECT_FALSE(m_control.PopLayer());
  EXPECT_EQ(m_control.GetLayer(), 0);
  EXPECT_EQ(g_errors, 1);
}

TEST_F(WidgetTest, CreationFailuresLeaveNoItem) {
  ErrorCount errors;
  CItem* box = Container();
  const SItemCreateInfo info = Info(1, F, 0, 0, 10, 10);
  EXPECT_EQ(m_control.CreateItem(box, "Item", nullptr, nullptr), nullptr);
  EXPECT_EQ(m_control.CreateItem(box, "Window", &info, nullptr), nullptr);
  EXPECT_EQ(m_control.CreateItem(box, nullptr, &info, nullptr), nullptr);
  EXPECT_EQ(FindItemClass("item"), nullptr);  // names match exactly
  EXPECT_NE(FindItemClass("Edit"), nullptr);
  // A radio group needs its choices: the class refuses creation.
  EXPECT_EQ(m_control.CreateItem(box, "Radio", &info, nullptr), nullptr);
  EXPECT_EQ(box->GetChildCount(), 0u);
  EXPECT_GE(g_errors, 4);

  CControl other;
  ASSERT_TRUE(other.Create());
  CItem* foreign = other.CreateItem(nullptr, "Item", &info, nullptr);
  ASSERT_NE(foreign, nullptr);
  EXPECT_FALSE(m_control.DeleteItem(foreign));
  EXPECT_EQ(m_control.CreateItem(foreign, "Item", &info, nullptr), nullptr);
  EXPECT_TRUE(other.DeleteItem(foreign));
  EXPECT_FALSE(m_control.DeleteItem(nullptr));
}

TEST_F(WidgetTest, DeletingASubtreeSendsDestroyAndDropsItsFocus) {
  CItem* box = Container();
  CItem* inner = Make(box, 1, 0, 10, 10, 100, 100);
  CItem* leaf = Make(inner, 1, F, 5, 5, 10, 10);
  EXPECT_EQ(leaf->GetAbsoluteX(), 15);
  ASSERT_TRUE(leaf->SetFocus(false));
  // Even a parent that vetoes the focus loss cannot keep a deleted item focused.
  kptest::NoticeAnswer(kNoticeFocusLost) = 1;
  inner->SetProc(&kptest::ContainerProc);
  Clear();
  EXPECT_TRUE(m_control.DeleteItem(inner));
  EXPECT_EQ(m_control.GetFocus(), nullptr);
  EXPECT_EQ(box->GetChildCount(), 0u);
  int destroys = 0;
  for (const auto& e : kptest::WidgetEvents()) destroys += e.message == kMsgDestroy;
  EXPECT_EQ(destroys, 2);
  EXPECT_TRUE(m_control.Contains(box));
}

// --- Items --------------------------------------------------------------------------

TEST_F(WidgetTest, ChildrenAreKeptByUniqueId) {
  ErrorCount errors;
  CItem* box = Container();
  Make(box, 5, F, 0, 0, 1, 1);
  Make(box, 2, F, 0, 0, 1, 1);
  EXPECT_EQ(Make(box, 5, F, 0, 0, 1, 1), nullptr);  // id in use
  EXPECT_GT(g_errors, 0);
  ASSERT_EQ(box->GetChildCount(), 2u);
  EXPECT_EQ(box->FirstChild()->GetId(), 2);
  EXPECT_EQ(box->LastChild()->GetId(), 5);
  EXPECT_EQ(box->GetChildAt(1)->GetId(), 5);
  EXPECT_EQ(box->GetChildAt(2), nullptr);
  EXPECT_EQ(box->FindChild(7), nullptr);
  EXPECT_EQ(box->FindChild(2)->GetParent(), box);
  EXPECT_EQ(box->FindChild(2)->GetControl(), &m_control);
}

TEST_F(WidgetTest, DisablingAContainerDisablesItsDescendants) {
  CItem* box = Container();
  CItem* group = Make(box, 1, 0, 0, 0, 500, 500);
  CItem* own = Make(group, 1, F | kStyleDisabled, 0, 0, 10, 10);
  CItem* leaf = Make(group, 2, F, 20, 0, 10, 10);
  ASSERT_TRUE(leaf->SetFocus(false));
  EXPECT_TRUE(box->Enable(false));
  EXPECT_EQ(m_control.GetFocus(), nullptr);
  EXPECT_TRUE(leaf->IsDisabled());
  EXPECT_EQ(leaf->GetStyle() & kStyleDisabled, 0u);
  // A child linked under a disabled parent starts disabled.
  CItem* late = Make(group, 3, F, 40, 0, 10, 10);
  EXPECT_TRUE(late->IsDisabled());
  box->Enable(true);
  EXPECT_FALSE(leaf->IsDisabled());
  EXPECT_FALSE(late->IsDisabled());
  EXPECT_TRUE(own->IsDisabled());
  EXPECT_FALSE(m_control.HitTest(m_control.GetRootItem(), 5, 5) == own);
}

TEST_F(WidgetTest, GeometryFlagsAndQuery) {
  ErrorCount errors;
  CItem* box = Container();
  box->SetPosition(100, 50);
  CItem* a = Make(box, 1, F, 10, 10, 20, 20);
  EXPECT_EQ(a->GetAbsoluteX(), 110);
  box->SetPosition(200, 60);
  EXPECT_EQ(a->GetAbsoluteX(), 210);
  EXPECT_EQ(a->GetAbsoluteY(), 70);
  EXPECT_FALSE(a->SetSize(-1, 5));
  EXPECT_FALSE(a->SetSize(5, -1));
  EXPECT_EQ(a->GetWidth(), 20);
  EXPECT_EQ(g_errors, 2);
  EXPECT_TRUE(a->SetSize(0, 0));
  EXPECT_FALSE(a->SetFlag100(true));
  EXPECT_TRUE(a->SetFlag100(false));
  EXPECT_FALSE(a->GetFlag100());
  BYTE answer = 7;
  EXPECT_EQ(a->SendMessage(kMsgQuery, &answer), 1u);
  EXPECT_EQ(answer, 0);

  CItem* root = m_control.GetRootItem();
  EXPECT_STREQ(root->GetClass()->name, "root");
  EXPECT_EQ(root->GetWidth(), 1024);
  EXPECT_EQ(root->GetHeight(), 576);
  EXPECT_EQ(root->GetLayer(), -1);
  EXPECT_EQ(root->GetUserWord1(), reinterpret_cast<DWORD_PTR>(&m_control));
}

TEST_F(WidgetTest, HitTestMapsThroughTheLetterboxView) {
  const SLetterboxView view = {0, 96, 2048, 1152, 2.0, 2.0};
  SetInputLetterboxView(&view);
  CItem* box = Container();
  CItem* a = Make(box, 1, F, 100, 100, 50, 50);
  SHitTestRecord inside = {2 * 120, 96 + 2 * 120};
  SHitTestRecord outside = {2 * 160, 96 + 2 * 120};
  SHitTestRecord border = {2 * 120, 50};
  EXPECT_EQ(a->SendMessage(kMsgHitTest, &inside), 1u);
  EXPECT_EQ(a->SendMessage(kMsgHitTest, &outside), 0u);
  EXPECT_EQ(a->SendMessage(kMsgHitTest, &border), 0u);
}

// Link chains: siblings 1..4 in a row; `links` gives each one's right link.
struct LinkCase {
  const char* what;
  DWORD links[4];
  DWORD matchMask;  // which of 1..4 can take the focus (bit i-1)
  DWORD flags;
  int expected;  // id of the result, 0 for none
};

TEST_F(WidgetTest, LinkWalksFollowChainsUntilAMatch) {
  const LinkCase kCases[] = {
      {"plain id", {2, 3, 4, 1}, 0xF, 0x303, 2},
      {"skips to a match", {2, 3, 4, 1}, 0x9, 0x303, 4},
      {"back to the start", {2, 3, 4, 1}, 0x1, 0x303, 1},
      {"ends in a non-id link", {2, 0x20000, 4, 1}, 0x1, 0x303, 1},
      {"ends in a non-id link, no wrap", {2, 0x20000, 4, 1}, 0x1, 0x307, 0},
      {"missing id", {9, 3, 4, 1}, 0xF, 0x303, 0},
      {"self", {0x30000, 3, 4, 1}, 0x0, 0x303, 1},
      {"walk: next sibling", {0x20000, 3, 4, 1}, 0xF, 0x303, 2},
      {"walk: previous sibling", {0x20001, 3, 4, 1}, 0xF, 0x303, 4},
      {"other kind", {0x40000, 3, 4, 1}, 0xF, 0x303, 0},
  };
  for (const LinkCase& c : kCases) {
    SCOPED_TRACE(c.what);
    m_control.Destroy();
    ASSERT_TRUE(m_control.Create());
    CItem* box = Container();
    CItem* items[4];
    for (int i = 0; i < 4; ++i) {
      items[i] =
          Make(box, static_cast<WORD>(i + 1), (c.matchMask >> i) & 1 ? F : 0, 10 * i, 0, 5, 5);
      items[i]->SetLinkRight(c.links[i]);
    }
    CItem* got = items[0]->GetNeighbour(c.flags);
    EXPECT_EQ(got != nullptr ? got->GetId() : 0, c.expected);
  }
}

TEST_F(WidgetTest, LinkChainsThatNeverEndAreCutAndInvalidLinksRefused) {
  CItem* box = Container();
  CItem* start = Make(box, 1, 0, 0, 0, 5, 5);
  CItem* b = Make(box, 2, 0, 0, 0, 5, 5);
  CItem* c = Make(box, 3, 0, 0, 0, 5, 5);
  start->SetLinkDown(2);
  b->SetLinkDown(3);
  c->SetLinkDown(2);  // circles between 2 and 3 without reaching 1
  start->SetLinkUp(0x10000);
  start->SetLinkLeft(0x20002);
  ErrorCount errors;
  EXPECT_EQ(start->GetNeighbour(0x103), nullptr);
  EXPECT_EQ(start->GetNeighbour(0x003), nullptr);
  EXPECT_EQ(start->GetNeighbour(0x203), nullptr);
  EXPECT_EQ(start->GetNeighbour(0x803), nullptr);
  EXPECT_EQ(g_errors, 3);
  EXPECT_EQ(m_control.GetRootItem()->GetNeighbour(0x403), nullptr);  // no parent
}

TEST_F(WidgetTest, SiblingWalksWrapAroundOrStop) {
  CItem* box = Container();
  CItem* s[4];
  for (int i = 0; i < 4; ++i) s[i] = Make(box, static_cast<WORD>(i + 1), 0, 0, 0, 5, 5);
  // Only the last one can take the focus.
  CItem* focusable = Make(box, 9, F, 0, 0, 5, 5);
  EXPECT_EQ(focusable->GetNeighbour(0x401), focusable);
  EXPECT_EQ(focusable->GetNeighbour(0x405), nullptr);
  EXPECT_EQ(focusable->GetNeighbour(0x501), focusable);
  // Without a filter: the next one, or around from the first.
  EXPECT_EQ(s[1]->GetNeighbour(0x400), s[2]);
  EXPECT_EQ(focusable->GetNeighbour(0x400), s[0]);
  EXPECT_EQ(s[0]->GetNeighbour(0x500), focusable);
  EXPECT_EQ(s[0]->GetNeighbour(0x504), nullptr);
  s[3]->Enable(false);
  EXPECT_EQ(focusable->GetNeighbour(0x502), s[2]);
}

TEST_F(WidgetTest, TreeOrderWalksStopAtTabAndGroupStops) {
  // box: g1 {a, b}, g2 {c, d}, e    (g1, g2 plain containers)
  CItem* box = Container();
  CItem* g1 = Make(box, 1, 0, 0, 0, 100, 100);
  CItem* a = Make(g1, 1, F | kStyleGroupStop, 0, 0, 5, 5);
  CItem* b = Make(g1, 2, F, 10, 0, 5, 5);
  CItem* g2 = Make(box, 2, 0, 0, 0, 100, 100);
  CItem* c = Make(g2, 1, F | kStyleGroupStop, 0, 0, 5, 5);
  CItem* d = Make(g2, 2, F | kStyleTabStop, 10, 0, 5, 5);
  CItem* e = Make(box, 3, F | kStyleTabStop, 0, 0, 5, 5);
  const DWORD next = kNavNextInTree | kNavInputTarget;
  const DWORD previous = kNavPreviousInTree | kNavInputTarget;
  EXPECT_EQ(a->GetNeighbour(next), c);  // b is no stop; c starts a group
  EXPECT_EQ(b->GetNeighbour(next), c);
  EXPECT_EQ(c->GetNeighbour(next), d);
  EXPECT_EQ(d->GetNeighbour(next), e);
  EXPECT_EQ(e->GetNeighbour(next), nullptr);  // nothing after the last
  EXPECT_EQ(box->GetNeighbour(next), a);      // into the children first
  EXPECT_EQ(e->GetNeighbour(previous), d);
  EXPECT_EQ(d->GetNeighbour(previous), c);
  EXPECT_EQ(c->GetNeighbour(previous), a);  // a group's first stop, b remembered then passed
  // A stop that does not match gives the remembered candidate.
  a->Enable(false);
  EXPECT_EQ(c->GetNeighbour(previous), b);
}

TEST_F(WidgetTest, DirectionKeysMoveTheFocusAndTheParentMayRedirect) {
  CItem* box = Container();
  CItem* a = Make(box, 1, F, 0, 0, 5, 5);
  CItem* b = Make(box, 2, F, 10, 0, 5, 5);
  CItem* c = Make(box, 3, F, 20, 0, 5, 5);
  a->SetLinkRight(2);
  b->SetLinkRight(3);
  ASSERT_TRUE(a->SetFocus(false));
  Frame(0, 0, kInputRight);
  EXPECT_EQ(m_control.GetFocus(), b);
  // The parent sees the request and sends the focus elsewhere.
  static CItem* redirect = nullptr;
  redirect = a;
  box->SetProc([](CItem* item, DWORD message, void* param, void* form) -> DWORD {
    if (message == kMsgFocusMoveRequest) {
      auto* request = static_cast<SFocusMoveRequest*>(param);
      EXPECT_EQ(request->direction, kNavRight);
      request->candidate = redirect;
      return 0;
    }
    return kptest::ContainerProc(item, message, param, form);
  });
  Frame(0, 0, kInputRight);
  EXPECT_EQ(m_control.GetFocus(), a);
  (void)c;
}

}  // namespace

namespace {

TEST(UiRootControl, DrivesTheGlobalControlForTheTaskController) {
  ASSERT_TRUE(InitRootControl());
  IUiRootControl* ui = GetUiRootControl();
  ASSERT_NE(ui, nullptr);
  ASSERT_NE(g_UIControl.GetRootItem(), nullptr);
  ui->PushInputLayer();
  EXPECT_EQ(g_UIControl.GetLayer(), 1);
  ui->PopInputLayer();
  EXPECT_EQ(g_UIControl.GetLayer(), 0);
  static int wheels = 0;
  wheels = 0;
  g_UIControl.SetHook(
      [](GsUIF::CItem*, DWORD message, void*, DWORD_PTR) { wheels += message == GsUIF::kMsgWheel; },
      0);
  InitMouseWheel();
  OnMouseWheel(WPARAM(120) << 16);
  ui->Update();
  EXPECT_EQ(wheels, 1);
  EndFrameWheel(16);
  g_UIControl.SetHook(nullptr, 0);
  RootControlRelease();
  EXPECT_EQ(g_UIControl.GetRootItem(), nullptr);
}

}  // namespace
