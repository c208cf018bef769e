// The widget classes Button, Radio, ScrollBar and Edit driven through the
// control's input step.
#include "Common/UserInterface/WidgetTestSupport.h"

#include <algorithm>
#include <ostream>
#include <string>

#include "Lib/app/Log.h"

namespace {

using namespace GsUIF;
using kptest::WidgetTest;

constexpr DWORD F = kStyleFocusable;
constexpr DWORD L = kInputLeftClick;

class WidgetClassTest : public WidgetTest {
 protected:
  // Frames with the left button: down, held (the pointer may move), up.
  void Press() { Frame(L, L, L); }
  void Hold() { Frame(L); }
  void Release() { Frame(0, 0, 0, L); }
  // Pass L as held to drag: with the default of 0 the frame reports the button as no longer down.
  void MoveTo(LONG x, LONG y, DWORD held = 0) {
    PointerAt(x, y);
    Frame(held);
  }
};

// --- Button ------------------------------------------------------------------------

TEST_F(WidgetClassTest, ButtonPressDragOffAndReleaseIsNoClick) {
  CItem* box = Container();
  CItem* button = Make(box, 1, F, 100, 100, 100, 50, "Button");
  ASSERT_NE(button, nullptr);
  // The button covers x 100 to 200 and y 100 to 150, so (110, 110) is on it and (500, 500) far
  // off.
  MoveTo(110, 110);
  EXPECT_EQ(Notices(), (std::vector<DWORD>{kNoticeFocusGained, kNoticeFocusedByPointer}));
  // Drops the focus notices, so that the list compared after the release starts with the press.
  Clear();
  Press();
  EXPECT_TRUE(m_control.IsCaptured());
  MoveTo(500, 500, L);
  EXPECT_EQ(m_control.GetFocus(), button);  // captured
  Release();
  // The focus notices come last: capture holds the focus on the button through the drag, and it
  // goes only once the release ends the capture with the pointer elsewhere. There is no
  // kNoticeClicked.
  EXPECT_EQ(Notices(), (std::vector<DWORD>{kNoticePressBegan, kNoticePointerLeftPress,
                                           kNoticeFocusLost, kNoticeFocusLeft}));
  EXPECT_EQ(m_control.GetFocus(), nullptr);
}

TEST_F(WidgetClassTest, ButtonPressDragOffAndBackIsAClick) {
  CItem* box = Container();
  Make(box, 1, F, 100, 100, 100, 50, "Button");
  MoveTo(110, 110);
  Clear();
  Press();
  MoveTo(500, 500, L);
  MoveTo(120, 120, L);
  Release();
  // Coming back over the button begins the press a second time, which is why kNoticePressBegan
  // appears twice before the click.
  EXPECT_EQ(Notices(), (std::vector<DWORD>{kNoticePressBegan, kNoticePointerLeftPress,
                                           kNoticePressBegan, kNoticeClicked}));
  EXPECT_FALSE(m_control.IsCaptured());
  auto* form = static_cast<CButtonForm*>(m_control.GetFocus()->GetFormData());
  EXPECT_EQ(form->GetState(), CButtonForm::kFocused);
}

TEST_F(WidgetClassTest, ButtonThatPressesWhileHeldStartsWithoutCapture) {
  CItem* box = Container();
  SButtonCreateInfo options = {1, 1};
  Make(box, 1, F, 100, 100, 100, 50, "Button", &options);
  Clear();
  // The button arrives already held and without a press edge, so the press can only have begun
  // from the held state.
  MoveTo(110, 110, kInputRightClick);  // the right button counts too
  EXPECT_FALSE(m_control.IsCaptured());
  MoveTo(500, 500, kInputRightClick);  // not captured: the focus follows the pointer
  EXPECT_EQ(Notices(), (std::vector<DWORD>{kNoticeFocusGained, kNoticeFocusedByPointer,
                                           kNoticePressBegan, kNoticeFocusLost, kNoticeFocusLeft}));
}

TEST_F(WidgetClassTest, DisabledFocusedButtonStillNavigatesAndCancels) {
  CItem* box = Container();
  CItem* button = Make(box, 1, F, 0, 0, 10, 10, "Button");
  CItem* next = Make(box, 2, F, 20, 0, 10, 10, "Button");
  // Links name their target by id: 2 is the id given to next above.
  button->SetLinkRight(2);
  button->Enable(false);
  ASSERT_TRUE(m_control.SetFocus(button, 0));  // focused by a program call
  Clear();
  SActionRecord decide = {kInputDecide, kInputDecide, kInputDecide, 0};
  // The record goes straight to the button, so the pointer has no part in which item receives it.
  // Neither decide nor a left press may send a notice or take the capture while the button is
  // disabled.
  button->SendMessage(kMsgActions, &decide);
  SActionRecord press = {L, L, L, 0};
  button->SendMessage(kMsgActions, &press);
  EXPECT_TRUE(Notices().empty());
  EXPECT_FALSE(m_control.IsCaptured());
  SActionRecord cancel = {0, kInputCancel, kInputCancel, 0};
  // NoticeAnswer hands out a reference, and the value set here is what the parent's answer to
  // kNoticeCancel will be.
  kptest::NoticeAnswer(kNoticeCancel) = 1;  // the parent drops the focus
  button->SendMessage(kMsgActions, &cancel);
  EXPECT_EQ(m_control.GetFocus(), nullptr);
  ASSERT_FALSE(Notices().empty());
  // Only the first notice is checked, since losing the focus may add others after it.
  EXPECT_EQ(Notices()[0], kNoticeCancel);

  ASSERT_TRUE(m_control.SetFocus(button, 0));
  // The direction sits in the third field alone, without held or pressed bits, and that is enough
  // to navigate.
  SActionRecord right = {0, 0, kInputRight, 0};
  button->SendMessage(kMsgActions, &right);
  EXPECT_EQ(m_control.GetFocus(), next);
  Clear();
  // The same decide that the disabled button ignored is now sent as a frame and reaches next,
  // which is enabled.
  Frame(kInputDecide, kInputDecide, kInputDecide);
  EXPECT_EQ(Notices(), (std::vector<DWORD>{kNoticeDecide}));
}

// --- Radio ---------------------------------------------------------------------------

class RadioTest : public WidgetClassTest {
 protected:
  // Bit i of disabledMask disables choice i: 0x5 is binary 101 and disables choices 0 and 2. Each
  // choice is 80 wide and starts 100 after the one before, relative to the group at x 100, so
  // choice 1 covers x 200 to 280. m_form is null when the group is refused.
  CItem* MakeRadio(DWORD flags, DWORD disabledMask = 0) {
    m_box = Container();
    for (int i = 0; i < 3; ++i)
      m_choices[i] = {(disabledMask >> i) & 1u, static_cast<SHORT>(100 * i), 0, 80, 40};
    SRadioCreateInfo info = {flags, 3, m_choices};
    CItem* radio = Make(m_box, 1, F, 100, 100, 300, 40, "Radio", &info);
    m_form = radio != nullptr ? static_cast<CRadioButtonForm*>(radio->GetFormData()) : nullptr;
    return radio;
  }
  // Call it after MakeRadio, which sets m_box, and together with Clear: Indexed pairs the notices
  // and the recorded indices by position, so both lists must start empty at the same moment.
  void Track() {
    // The procedure captures nothing, so it records into the static vectors. It answers 0 to each
    // notice and passes other messages on to the usual container procedure.
    m_box->SetProc([](CItem* item, DWORD message, void* param, void* form) -> DWORD {
      if (message == kMsgNotify) {
        const auto* n = static_cast<const SNotice*>(param);
        // Only the codes 21 to 26 are read as SIndexNotice. Other notices store -2 to keep the
        // lists in step with the events; -1 would not do, because it already means "no choice".
        s_indices.push_back(
            n->code >= 21 && n->code <= 26 ? static_cast<const SIndexNotice*>(param)->index : -2);
        s_byPointer.push_back(n->code >= 21 && n->code <= 26
                                  ? static_cast<const SIndexNotice*>(param)->byPointer
                                  : -2);
        return 0;
      }
      return kptest::ContainerProc(item, message, param, form);
    });
    s_indices.clear();
    s_byPointer.clear();
  }
  // Takes the k-th notice the container received together with the k-th index recorded by Track,
  // and returns just the pairs with codes 21 to 26.
  std::vector<std::pair<DWORD, LONG>> Indexed() {
    std::vector<std::pair<DWORD, LONG>> out;
    size_t k = 0;
    for (const auto& e : kptest::WidgetEvents()) {
      // Events of other items or kinds have no entry in s_indices, so they must not advance k.
      if (e.message != kMsgNotify || e.item != m_box) continue;
      if (k < s_indices.size() && e.code >= 21 && e.code <= 26)
        out.push_back({e.code, s_indices[k]});
      // Advances for notices outside 21 to 26 too, because those stored a -2.
      ++k;
    }
    return out;
  }

  static inline std::vector<LONG> s_indices;
  static inline std::vector<LONG> s_byPointer;
  CItem* m_box = nullptr;
  SRadioChoice m_choices[3];
  CRadioButtonForm* m_form = nullptr;
};

// A group of one choice is refused, and so is a count of 3 without records. The child count of 0
// shows that a refused group is not left behind in its container.
TEST_F(RadioTest, GroupsNeedTwoChoicesAndTheirRecords) {
  CItem* box = Container();
  SRadioChoice one = {0, 0, 0, 10, 10};
  SRadioCreateInfo single = {0, 1, &one};
  SRadioCreateInfo none = {0, 3, nullptr};
  EXPECT_EQ(Make(box, 1, F, 0, 0, 10, 10, "Radio", &single), nullptr);
  EXPECT_EQ(Make(box, 2, F, 0, 0, 10, 10, "Radio", &none), nullptr);
  EXPECT_EQ(box->GetChildCount(), 0u);
}

TEST_F(RadioTest, ClickSelectsOnceAndClickingTheSelectedChoiceDoesNotAgain) {
  ASSERT_NE(MakeRadio(0), nullptr);
  Track();
  Clear();
  MoveTo(210, 110);  // choice 1
  EXPECT_EQ(m_form->GetCurrent(), 1);
  Press();
  Release();
  EXPECT_EQ(m_form->GetSelected(), 1);
  // In order: the choice becomes current (21), is pressed (22), is selected (25), and is current
  // again after the release (21).
  EXPECT_EQ(Indexed(), (std::vector<std::pair<DWORD, LONG>>{{21, 1}, {22, 1}, {25, 1}, {21, 1}}));
  Clear();
  Track();
  Press();
  Release();
  // Choice 1 is already selected, so the second click goes through the press and back without
  // another 25.
  EXPECT_EQ(Indexed(), (std::vector<std::pair<DWORD, LONG>>{{22, 1}, {21, 1}}));

  // Pressed, dragged off and released: the press is cancelled.
  Clear();
  Track();
  Press();
  // The group covers y 100 to 140, so y 150 is below the choices.
  MoveTo(390, 150, L);  // outside every choice, still captured
  Release();
  // Leaving sends 23 and the release off the choices sends 24. No 21 follows, which fits the
  // current index of -1 below.
  EXPECT_EQ(Indexed(), (std::vector<std::pair<DWORD, LONG>>{{22, 1}, {23, 1}, {24, 1}}));
  EXPECT_EQ(m_form->GetSelected(), 1);
  EXPECT_EQ(m_form->GetCurrent(), -1);
}

TEST_F(RadioTest, KeysStepOverDisabledChoicesAndDecideSelects) {
  CItem* radio = MakeRadio(CRadioButtonForm::kLeftRightKeys, 0x5);  // only choice 1 enabled
  ASSERT_NE(radio, nullptr);
  Track();
  // Choice 0 becomes current although the mask disables it, and no indexed notice is sent for it.
  ASSERT_TRUE(radio->SetFocus(false));  // by keys: the selected (none: 0) becomes current
  EXPECT_EQ(m_form->GetCurrent(), 0);
  EXPECT_TRUE(Indexed().empty());
  // The step from 0 lands on 1, the one enabled choice.
  Frame(0, kInputRight, kInputRight);
  EXPECT_EQ(m_form->GetCurrent(), 1);
  Clear();
  Track();
  // Both neighbours of choice 1 are disabled, so the search comes round to 1 itself and still
  // reports it.
  Frame(0, kInputRight, kInputRight);  // stays on the only enabled one: one notice 21
  EXPECT_EQ(Indexed(), (std::vector<std::pair<DWORD, LONG>>{{21, 1}}));
  // One entry in the list means that a single notice of any code reached the container, and its 0
  // marks it as coming from the keys.
  EXPECT_EQ(s_byPointer, (std::vector<LONG>{0}));
  Clear();
  Track();
  Frame(kInputDecide, kInputDecide, kInputDecide);
  EXPECT_EQ(m_form->GetSelected(), 1);
  // Deciding by key reports 26, where a pointer click reports 25.
  EXPECT_EQ(Indexed(), (std::vector<std::pair<DWORD, LONG>>{{26, 1}}));
}

TEST_F(RadioTest, WithEveryChoiceDisabledKeysNavigateAway) {
  // 0x7 sets all three bits, so no choice can take the step and the key falls through to the
  // item's right link.
  CItem* radio = MakeRadio(CRadioButtonForm::kLeftRightKeys, 0x7);
  CItem* other = Make(m_box, 2, F, 600, 100, 10, 10);
  radio->SetLinkRight(2);
  ASSERT_TRUE(radio->SetFocus(false));
  Frame(0, kInputRight, kInputRight);
  EXPECT_EQ(m_control.GetFocus(), other);
}

// --- Scroll bar -----------------------------------------------------------------------

class ScrollBarTest : public WidgetClassTest {
 protected:
  // A vertical bar at (500, 100), 20 wide and 140 high with 20-pixel arrows:
  // the track is 100 pixels long.
  CScrollBarForm* MakeBar(DWORD flags, LONG steps = 10, LONG page = 3) {
    // The record gives 20 as the arrow length, and 140 - 20 - 20 leaves the track of 100. Steps
    // and page are set after creation; the defaults of 10 and 3 give the numbers the tests below
    // rely on.
    m_box = Container();
    SScrollBarCreateInfo info = {flags | CScrollBarForm::kVertical, 20, 0};
    m_bar = Make(m_box, 1, F, 500, 100, 20, 140, "ScrollBar", &info);
    if (m_bar == nullptr) return nullptr;
    auto* form = static_cast<CScrollBarForm*>(m_bar->GetFormData());
    form->SetSteps(steps);
    form->SetPage(page);
    return form;
  }
  std::vector<DWORD> BarNotices() {
    std::vector<DWORD> codes;
    // Codes below 15 are dropped, so the tests can compare the part and position notices without
    // listing the others.
    for (DWORD c : Notices())
      if (c >= 15) codes.push_back(c);
    return codes;
  }
  CItem* m_box = nullptr;
  CItem* m_bar = nullptr;
};

TEST_F(ScrollBarTest, ThumbFollowsStepsPageAndPosition) {
  CScrollBarForm* bar = MakeBar(CScrollBarForm::kStopAtPage);
  ASSERT_NE(bar, nullptr);
  LONG length = 0, thickness = 0;
  bar->GetTrackSize(&length, &thickness);
  EXPECT_EQ(length, 100);
  EXPECT_EQ(thickness, 20);
  // 3 of 10 steps are visible, so the thumb takes 100 * 3 / 10 = 30 pixels and 100 - 30 = 70 are
  // left for it to travel.
  EXPECT_EQ(bar->GetThumbLength(), 30);
  EXPECT_EQ(bar->GetThumbTravel(), 70);
  bar->SetPosition(7);
  // 70 * 7 / (10 - 3) = 70: position 7 is the last page and puts the thumb at the end.
  EXPECT_EQ(bar->GetThumbOffset(), 70);  // a position move counts up to steps - page
  bar->SetPage(3);
  // The page does not change, yet the offset is worked out again as 70 * 7 / 10 = 49. The position
  // is still 7.
  EXPECT_EQ(bar->GetThumbOffset(), 49);  // a metrics update counts up to steps
  const SScrollRect& thumb = bar->GetHitArea(CScrollBarForm::kThumb);
  // Hit areas are in the same coordinates as the bar: its top, then the arrow, then the thumb's
  // offset.
  EXPECT_EQ(thumb.top, 100 + 20 + 49);
  EXPECT_EQ(thumb.bottom - thumb.top, 30);
  EXPECT_EQ(bar->GetHitArea(CScrollBarForm::kIncrement).top, 100 + 120);

  SScrollRange range = {0, 100, 10, 3};
  ASSERT_TRUE(ScrollBarSetRange(bar, &range));
  ASSERT_TRUE(ScrollBarSetValue(bar, &range, 100));
  // Value 100 maps to position 10, so one position stands for 10 units. kStopAtPage is set, but
  // this call does not stop at 7.
  EXPECT_EQ(bar->GetPosition(), 10);  // clamped to steps only
  EXPECT_EQ(ScrollBarGetValue(bar, &range), 100);
  // A value below the range is clamped to its lower end.
  ASSERT_TRUE(ScrollBarSetValue(bar, &range, -50));
  EXPECT_EQ(ScrollBarGetValue(bar, &range), 0);
  SScrollRect part;
  EXPECT_FALSE(bar->GetPartRect(3, &part));
  EXPECT_FALSE(ScrollBarSetRange(nullptr, &range));
}

TEST_F(ScrollBarTest, KeysStepAndStopAtTheLastPage) {
  CScrollBarForm* bar = MakeBar(CScrollBarForm::kStopAtPage);
  ASSERT_TRUE(m_bar->SetFocus(false));
  // 12 presses are more than the 7 moves available (10 steps less a page of 3), so the last five
  // must change nothing.
  for (int i = 0; i < 12; ++i) {
    Frame(kInputDown, kInputDown, kInputDown);
    Frame();  // released: back to state 2
  }
  EXPECT_EQ(bar->GetPosition(), 7);
  EXPECT_EQ(bar->GetThumbOffset(), 70);
  // From 7 up by a page of 3 gives 4. Decide is passed as held only; Up is the key that was
  // pressed.
  Frame(kInputUp | kInputDecide, kInputUp, kInputUp);  // decide held: a page
  EXPECT_EQ(bar->GetPosition(), 4);
}

TEST_F(ScrollBarTest, ArrowsPagesAndTheWheel) {
  CScrollBarForm* bar = MakeBar(0);
  // The bar ends at y 240, so its increment arrow covers y 220 to 240.
  MoveTo(510, 230);  // the increment arrow
  EXPECT_EQ(bar->GetCurrentPart(), CScrollBarForm::kIncrement);
  Clear();
  Frame(L | kInputDecide, L, L);  // decide held: a page
  EXPECT_EQ(bar->GetPosition(), 3);
  EXPECT_EQ(BarNotices(), (std::vector<DWORD>{kNoticePartPressed, kNoticePosition}));
  // No press edge here, only the repeat. Decide is no longer held, so the move is a single step
  // from 3 to 4.
  Frame(L, 0, L);  // the input's auto-repeat of the held button
  EXPECT_EQ(bar->GetPosition(), 4);
  Release();
  // 200 lies between the end of the thumb and the increment arrow at 220. The press there moves by
  // a page, from 4 to 7.
  MoveTo(510, 200);  // the page area after the thumb
  Press();
  Release();
  EXPECT_EQ(bar->GetPosition(), 7);
  // Each notch is one step, so 7 becomes 5.
  m_wheel.notches = 2;  // away from the player: up
  Frame();
  m_wheel.notches = 0;
  EXPECT_EQ(bar->GetPosition(), 5);
}

TEST_F(ScrollBarTest, DraggingTheThumbFarFromTheTrackPutsItBack) {
  CScrollBarForm* bar = MakeBar(0);
  // The press lands 15 pixels below the top of the thumb; the later offsets are measured from y
  // 135.
  MoveTo(510, 135);  // the thumb (track 120..220, thumb 30 long at 0)
  ASSERT_EQ(bar->GetCurrentPart(), CScrollBarForm::kThumb);
  Press();
  EXPECT_EQ(bar->GetState(), 5);
  MoveTo(510, 170, L);  // 35 pixels down
  EXPECT_EQ(bar->GetThumbOffset(), 35);
  // 35 of the 70 pixels of travel over 10 steps is position 5.
  EXPECT_EQ(bar->GetPosition(), 5);
  Clear();
  // The bar covers x 500 to 520, so 600 is 80 pixels away. The thumb goes back to where it was
  // when pressed, which is offset 0, and the position follows.
  MoveTo(600, 170, L);  // more than 32 pixels off the track
  EXPECT_EQ(bar->GetThumbOffset(), 0);
  EXPECT_EQ(BarNotices(), (std::vector<DWORD>{kNoticePartLeft, kNoticePosition}));
  Clear();
  MoveTo(515, 160, L);  // back near the track: the drag resumes
  EXPECT_EQ(BarNotices().front(), kNoticePartPressed);
  // 160 - 135 = 25: the resumed drag still counts from the original press point, not from where
  // the pointer came back.
  EXPECT_EQ(bar->GetThumbOffset(), 25);
  Release();
  EXPECT_FALSE(m_control.IsCaptured());
  EXPECT_EQ(bar->GetState(), 2);
}

// --- The press tracking Radio and ScrollBar share ---------------------------------------

// A press on the current index (a choice, a part), dragged off and back, then released.
struct PressCase {
  const char* name;
  const char* className;
  // Untyped because each class takes its own creation record; it points to one of the globals
  // below, which outlive the tests.
  void* info;
  POINT on;   // a point on the index that becomes current
  POINT off;  // a point off every index, near enough for the bar not to drag
  DWORD pressed, left;
  // Reads the state through the concrete form class, which the shared test body does not know.
  LONG (*state)(CItem* item);
};

// GoogleTest finds this by argument lookup and prints the case name in failures instead of the
// bytes of the struct.
void PrintTo(const PressCase& c, std::ostream* out) { *out << c.name; }

// With the item at (100, 100), the second choice covers x 200 to 280 and y 100 to 140; the point
// (210, 110) is on it and (390, 150) is off both.
SRadioChoice g_pressChoices[2] = {{0, 0, 0, 80, 40}, {0, 100, 0, 80, 40}};
SRadioCreateInfo g_pressRadio = {0, 2, g_pressChoices};
// In an item 140 high the increment arrow covers y 220 to 240, so (110, 230) is on it and (110,
// 300) is below the bar.
SScrollBarCreateInfo g_pressBar = {CScrollBarForm::kVertical, 20, 0};

const PressCase kPressCases[] = {
    {"Radio",
     "Radio",
     &g_pressRadio,
     {210, 110},
     {390, 150},
     kNoticeChoicePressed,
     kNoticeChoiceLeft,
     [](CItem* item) { return static_cast<CRadioButtonForm*>(item->GetFormData())->GetState(); }},
    {"ScrollBar",
     "ScrollBar",
     &g_pressBar,
     {110, 230},
     {110, 300},
     kNoticePartPressed,
     kNoticePartLeft,
     [](CItem* item) { return static_cast<CScrollBarForm*>(item->GetFormData())->GetState(); }},
};

class PressTracking : public WidgetClassTest, public ::testing::WithParamInterface<PressCase> {};

TEST_P(PressTracking, ThePointerLeavesAndComesBackWhilePressed) {
  const PressCase& c = GetParam();
  CItem* item = Make(Container(), 1, F, 100, 100, 300, 140, c.className, c.info);
  ASSERT_NE(item, nullptr);
  MoveTo(c.on.x, c.on.y);
  EXPECT_EQ(c.state(item), CPressForm::kCurrent);
  Clear();
  Press();
  EXPECT_EQ(c.state(item), CPressForm::kPressedOn);
  MoveTo(c.off.x, c.off.y, L);
  EXPECT_EQ(c.state(item), CPressForm::kPressedOff);
  // A second frame off the index must not send the left notice again, which the count of 1 below
  // checks.
  MoveTo(c.off.x, c.off.y + 5, L);  // still off: nothing more
  MoveTo(c.on.x, c.on.y, L);
  EXPECT_EQ(c.state(item), CPressForm::kPressedOn);
  const std::vector<DWORD> notices = Notices();
  EXPECT_EQ(std::count(notices.begin(), notices.end(), c.left), 1);
  // Guards the end() - 2 below, which needs at least two elements; the third is what the press
  // itself sent.
  ASSERT_GE(notices.size(), 3u);
  // Only the last two are compared, so the classes may differ in what they send at the first
  // press.
  EXPECT_EQ(std::vector<DWORD>(notices.end() - 2, notices.end()),
            (std::vector<DWORD>{c.left, c.pressed}));
  Release();
  EXPECT_FALSE(m_control.IsCaptured());
  EXPECT_EQ(c.state(item), CPressForm::kCurrent);
}

INSTANTIATE_TEST_SUITE_P(RadioAndScrollBar, PressTracking, ::testing::ValuesIn(kPressCases),
                         [](const ::testing::TestParamInfo<PressCase>& info) {
                           return std::string(info.param.name);
                         });

// --- Edit box ----------------------------------------------------------------------------

struct EditLog {
  std::vector<std::string> calls;
};
// The hook lambdas capture nothing, so they write to this global; the test empties it before it
// creates the edit box.
EditLog g_edit;

TEST_F(WidgetClassTest, EditBoxShowsTheCaretWhileEditing) {
  SEditSystemHooks hooks = {[](bool on) { g_edit.calls.push_back(on ? "ime on" : "ime off"); },
                            [](LONG x, LONG y, LONG w, LONG h) {
                              g_edit.calls.push_back("caret " + std::to_string(x) + "," +
                                                     std::to_string(y) + " " + std::to_string(w) +
                                                     "x" + std::to_string(h));
                            },
                            []() { g_edit.calls.push_back("no caret"); }};
  SetEditSystemHooks(&hooks);
  g_edit.calls.clear();
  CItem* box = Container();
  CItem* edit = Make(box, 1, F, 40, 50, 200, 24, "Edit");
  auto* form = static_cast<CEditBoxForm*>(edit->GetFormData());
  EXPECT_EQ(form->GetState(), 0);
  ASSERT_TRUE(edit->SetFocus(false));
  EXPECT_EQ(form->GetState(), 2);
  Frame(kInputDecide, kInputDecide, kInputDecide);
  EXPECT_EQ(form->GetState(), 3);
  EXPECT_TRUE(m_control.IsCaptured());
  // Down is given as a repeat only, the form that moved the focus by a link in the button test.
  // Here the focus must stay on the edit box.
  Frame(0, 0, kInputDown);  // keys are swallowed while editing
  EXPECT_EQ(m_control.GetFocus(), edit);
  Frame(0, kInputCancel, kInputCancel);
  EXPECT_FALSE(m_control.IsCaptured());
  m_control.SetFocus(nullptr, 0);
  EXPECT_EQ(form->GetState(), 1);
  // The caret stands at the item's top left corner, 2 wide and as high as the item, since no text
  // was entered. The pair "no caret", "ime off" is expected twice, so a hook must accept being
  // switched off when it is already off.
  EXPECT_EQ(g_edit.calls, (std::vector<std::string>{"ime on", "caret 40,50 2x24", "no caret",
                                                    "ime off", "no caret", "ime off"}));
  SetEditSystemHooks(nullptr);
}

}  // namespace
