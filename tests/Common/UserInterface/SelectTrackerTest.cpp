// The selection tracker over a small screen: a root with a container 1
// (children 11 and 12) and the leaves 2 and 3.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Common/UserInterface/SelectTracker.h"

namespace {

using Event = std::pair<DWORD, LONG>;

// One step of scripted answers: a case sets these fields, the tracker reads them back through
// Callback during a single Update, and events collects the notices in the order sent. The defaults
// are a quiet pointer step with nothing under the pointer.
struct Screen {
  // Input of the step.
  bool pointer = true;
  bool decide = false;
  bool cancel = false;
  bool releaseCheck = false;
  std::set<LONG> released;
  std::set<LONG> under;    // entries whose area holds the pointer
  std::set<LONG> skipped;  // code 10
  LONG keyFirst = 0;
  LONG keyNext = 0;
  // Tree: entries with an area of their own, children and siblings.
  std::set<LONG> withArea{1, 2, 3, 11, 12};
  std::map<LONG, LONG> firstChild{{0, 1}, {1, 11}};
  // 0 ends a chain, so the siblings run 1, 2, 3 and then stop, and 12 is the last child of 1. As a
  // key in firstChild, 0 stands for the root.
  std::map<LONG, LONG> nextSibling{{1, 2}, {2, 3}, {11, 12}};
  // What the tracker sent.
  std::vector<Event> events;

  // Notices and questions share this one entry point. The four notice codes are recorded and
  // answered with 0; the questions leave no trace in events, so a case does not fix how often or
  // in what order they are asked.
  static LONG Callback(DWORD code, LONG arg, SSelectHandler* handler) {
    auto* s = static_cast<Screen*>(handler->owner);
    // An absent key answers 0, the value for "no such entry", without adding it to the map.
    auto find = [](const std::map<LONG, LONG>& m, LONG key) {
      auto it = m.find(key);
      return it == m.end() ? 0 : it->second;
    };
    switch (code) {
      case kSelectActivate:
      case kSelectCancel:
      case kSelectLeave:
      case kSelectEnter: s->events.emplace_back(code, arg); return 0;
      case kSelectKeyFirst: return s->keyFirst;
      case kSelectKeyNext: return s->keyNext;
      case kSelectPointerStep: return s->pointer;
      case kSelectDecideInput: return s->decide;
      case kSelectCancelInput: return s->cancel;
      case kSelectSkipSubtree: return s->skipped.count(arg) != 0;
      case kSelectHasArea: return s->withArea.count(arg) != 0;
      case kSelectInArea: return s->under.count(arg) != 0;
      case kSelectFirstChild: return find(s->firstChild, arg);
      case kSelectNextSibling: return find(s->nextSibling, arg);
      case kSelectReleaseCheck: return s->releaseCheck;
      case kSelectRelease: return s->released.count(arg) != 0;
    }
    // An unexpected code fails the running case instead of passing quietly as the answer 0.
    ADD_FAILURE() << "unknown code " << code;
    return 0;
  }
};

// current is the entry before the step and after the one expected once Update has written back
// through its pointer; events must match in number, order and argument.
struct Case {
  std::string name;
  LONG current;
  void (*setup)(Screen&);
  std::vector<Event> events;
  LONG after;
};

class SelectTrackerStep : public testing::TestWithParam<Case> {};

TEST_P(SelectTrackerStep, SendsTheNoticesAndLeavesTheCurrentEntry) {
  const Case& c = GetParam();
  Screen screen;
  c.setup(screen);
  SSelectHandler handler{&screen, &Screen::Callback};
  LONG current = c.current;
  EXPECT_EQ(CSelectTracker::Update(&handler, &current), 0);
  EXPECT_EQ(screen.events, c.events);
  EXPECT_EQ(current, c.after);
}

const Case kCases[] = {
    {"CancelWinsAndKeepsTheCurrentEntry",
     11,
     [](Screen& s) {
       // Decide is set and the pointer is on 2, so a step that went on after the cancel would show
       // up as extra events or as a current entry other than 11.
       s.cancel = s.decide = true;
       s.under = {2};
     },
     {{kSelectCancel, 0}},
     11},
    {"PointerOffEveryEntryLeavesNoneCurrent", 2, [](Screen&) {}, {{kSelectLeave, 2}}, 0},
    {"PointerOnTheCurrentEntrySendsNothing", 2, [](Screen& s) { s.under = {2}; }, {}, 2},
    {"DecideOnANewlyPointedEntryLeavesEntersAndActivates",
     2,
     [](Screen& s) {
       // Both 1 and 11 must be listed, since a child is searched only when its parent's area holds
       // the pointer.
       s.under = {1, 11};
       s.decide = true;
     },
     {{kSelectLeave, 2}, {kSelectEnter, 11}, {kSelectActivate, 11}},
     11},
    {"AContainerIsNeverTheResult", 0, [](Screen& s) { s.under = {1}; }, {}, 0},
    {"AChildOutsideItsParentsAreaIsNotFound", 0, [](Screen& s) { s.under = {12}; }, {}, 0},
    {"TheFirstOfOverlappingEntriesWins",
     0,
     [](Screen& s) {
       s.under = {2, 3};
     },
     {{kSelectEnter, 2}},
     2},
    {"ASkippedEntryAndItsSubtreeAreNotSearched",
     0,
     [](Screen& s) {
       // Skipping 1 hides 11 as well, although the pointer is on both; 2 is skipped by itself,
       // which leaves 3.
       s.under = {1, 11, 2, 3};
       s.skipped = {1, 2};
     },
     {{kSelectEnter, 3}},
     3},
    {"ReleaseCheckLeavesTheCurrentEntry",
     2,
     [](Screen& s) {
       s.under = {2};
       s.releaseCheck = true;
       s.released = {2};
     },
     {{kSelectLeave, 2}},
     0},
    {"ReleaseCheckNeedsTheEntryToAgree",
     2,
     [](Screen& s) {
       s.under = {2};
       // released stays empty, so kSelectRelease answers 0 for entry 2 and it remains current.
       s.releaseCheck = true;
     },
     {},
     2},
    {"ReleaseIsNotCheckedOnDecide",
     2,
     [](Screen& s) {
       s.under = {2};
       // The same input without decide gives up entry 2, as the case
       // ReleaseCheckLeavesTheCurrentEntry shows; with decide it is activated and kept.
       s.releaseCheck = s.decide = true;
       s.released = {2};
     },
     {{kSelectActivate, 2}},
     2},
    {"KeyStepAnsweringZeroKeepsTheEntryQuietly", 2, [](Screen& s) { s.pointer = false; }, {}, 2},
    {"KeyStepMovesOn",
     2,
     [](Screen& s) {
       // With pointer false the step takes the key questions, and keyNext names the entry to move
       // to.
       s.pointer = false;
       s.keyNext = 3;
     },
     {{kSelectLeave, 2}, {kSelectEnter, 3}},
     3},
    {"KeyStepFromNoneAsksForTheFirstAndActivates",
     0,
     [](Screen& s) {
       s.pointer = false;
       // keyNext stays 0, so entry 12 can only come from the kSelectKeyFirst question.
       s.keyFirst = 12;
       s.decide = true;
     },
     {{kSelectEnter, 12}, {kSelectActivate, 12}},
     12},
    {"DecideWithNothingCurrentSendsNothing",
     0,
     [](Screen& s) {
       s.pointer = false;
       s.decide = true;
     },
     {},
     0},
};

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, SelectTrackerStep, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
