/*
 * Runs the music room as a task whose procedure is swapped step by step: ExtraBGMLoadMove,
 * ExtraBGMWaitMove, then ExtraBGMInputMove, with a detour through ExtraBGMPlayMove when a track is
 * chosen. In the input step a tracker asks ExtraBGMAnswer about items and reports events; the
 * answers change the work object, and ExtraBGMDraw paints from that same object. Items are numbers
 * with the group in the upper 16 bits and the index in the lower 16, and 0 stands for the root or
 * no item. Tracks count from 1, and their places and neighbours come from a table built once at
 * start-up.
 */
#include "Game/Extra/ExtraBGM.h"

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SceneScope.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/MainWindow/RunState.h"
#include "Common/SoundControl/SoundRequest.h"
#include "Common/SoundControl/StaticSe.h"
#include "Game/hobotanutility/MotionValue.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"

namespace {

constexpr const char* kContainer = "ExtraBGM.4ag";
constexpr LONG kFrameWidth = 280, kFrameHeight = 25;
constexpr LONG kButtonX = 375, kButtonY = 495, kButtonWidth = 51, kButtonHeight = 29;
constexpr INT32 kButtonId = TWork_CExtraBGM::kGroupButton << 16;

const LONG kTitleWidths[2][20] = {
    {116, 83, 61, 132, 18, 64, 76, 37, 38, 37, 104, 176, 133, 44, 38, 38, 37, 76, 37, 37},
    {88, 47, 146, 37, 104, 92, 107, 187, 102, 76, 131, 105, 89, 119, 38, 187},
};

struct STrackTable {
  SExtraTrack tracks[2][20];
  // Lays each list out in two columns of up to ten rows, 40 apart. Track 12 of list 0 gets x 415,
  // y 83 + 40 * 1 = 123, titleY 1 + 24 * 11 = 265 and markY 1 + 20 * 11 = 221.
  STrackTable() {
    for (DWORD list = 0; list < 2; ++list) {
      const DWORD count = kExtraTrackCounts[list];
      for (DWORD i = 1; i <= count; ++i) {
        SExtraTrack& t = tracks[list][i - 1];
        const bool left = i <= 10;
        t.x = left ? 107 : 415;
        t.y = 83 + 40 * static_cast<LONG>((i - 1) % 10);
        t.titleX = list == 0 ? 1 : 190;
        t.titleY = 1 + 24 * static_cast<LONG>(i - 1);
        t.titleWidth = kTitleWidths[list][i - 1];
        if (list == 0 || left) {
          t.markX = 803;
          t.markY = (list == 0 ? 1 : 401) + 20 * static_cast<LONG>(i - 1);
        } else {
          t.markX = 827;
          t.markY = 1 + 20 * static_cast<LONG>(i - 11);
        }
        // Up and down wrap inside a column: in list 1 the right column holds 11..16, so up from 11
        // gives 16 and down from 16 gives 11.
        const DWORD first = left ? 1 : 11;
        const DWORD last = left ? (count < 10 ? count : 10) : count;
        t.up = static_cast<BYTE>(i == first ? last : i - 1);
        t.down = static_cast<BYTE>(i == last ? first : i + 1);
        // With two columns, left and right meet at the same neighbour. In list 1 track 3 pairs
        // with 13, but track 7 would need 17, beyond 16, and so points at itself.
        const DWORD other = left ? i + 10 : i - 10;
        t.left = t.right = static_cast<BYTE>(other <= count ? other : i);
      }
    }
  }
};
const STrackTable kTable;

TWork_CExtraBGM* Work(CTaskInfo* task) {
  TWork_CExtraBGM* work = nullptr;
  KP_FAIL_IF_FAILED(GetTaskWork(task, &work), nullptr);
  return work;
}

INT32 TrackId(DWORD track) {
  return (TWork_CExtraBGM::kGroupTracks << 16) | static_cast<INT32>(track);
}
INT32 TabId(DWORD tab) { return (TWork_CExtraBGM::kGroupTabs << 16) | static_cast<INT32>(tab); }

// Returns the item the focus moves to, or 0 for no move. The group keys run in a ring: tracks,
// button, tab 1, back to track 1. When several keys are down, the first test wins.
INT32 Navigate(const TWork_CExtraBGM* work, INT32 from) {
  const auto [up, down, left, right, next, previous] = ReadExtraKeys();
  const INT32 group = from >> 16, index = from & 0xFFFF;
  if (group == TWork_CExtraBGM::kGroupTracks) {
    const SExtraTrack& t = GetExtraTrack(work->list, static_cast<DWORD>(index));
    if (up) return TrackId(t.up);
    if (down) return TrackId(t.down);
    if (left) return TrackId(t.left);
    if (right) return TrackId(t.right);
    if (next) return kButtonId;
    if (previous) return TabId(1);
    return 0;
  }
  if (group == TWork_CExtraBGM::kGroupButton) {
    if (next) return TabId(1);
    if (previous) return TrackId(1);
    return 0;
  }
  if (group == TWork_CExtraBGM::kGroupTabs) {
    if (left || right) return TabId(StepExtraTab(static_cast<DWORD>(index), right, 3));
    if (next) return TrackId(1);
    if (previous) return kButtonId;
  }
  return 0;
}

bool PointerOn(const TWork_CExtraBGM* work, INT32 id) {
  const INT32 group = id >> 16, index = id & 0xFFFF;
  if (group == TWork_CExtraBGM::kGroupTracks) {
    const SExtraTrack& t = GetExtraTrack(work->list, static_cast<DWORD>(index));
    return IsPointerIn(t.x, t.y, kFrameWidth, kFrameHeight);
  }
  if (group == TWork_CExtraBGM::kGroupButton)
    return IsPointerIn(kButtonX, kButtonY, kButtonWidth, kButtonHeight);
  // Tab 3 is this screen's own tab and never counts as pointed at.
  if (group == TWork_CExtraBGM::kGroupTabs)
    return index != 3 && IsPointerOnExtraTab(static_cast<DWORD>(index - 1));
  return false;
}

INT32 BGMAnswer(void* owner, DWORD code, INT32 argument) {
  // The owner comes as a pointer to the TWork_CExtraCommon base. The work class has two bases, so
  // a direct cast from void could yield a wrong address.
  auto* work = static_cast<TWork_CExtraBGM*>(static_cast<TWork_CExtraCommon*>(owner));
  return ExtraBGMAnswer(work, code, argument);
}

}  // namespace

// Never fails: a list above 1 counts as 1 and a track outside the list becomes track 1, so list 1,
// track 17 gives the entry of track 1.
const SExtraTrack& GetExtraTrack(DWORD list, DWORD track) {
  const DWORD l = list > 1 ? 1 : list;
  const DWORD t = track >= 1 && track <= kExtraTrackCounts[l] ? track : 1;
  return kTable.tracks[l][t - 1];
}

INT32 ExtraTrackMusic(DWORD list, DWORD track) {
  // The numbers run on across the lists: track 5 of list 1 is 20 + 5 = 25. No track gets 0, which
  // IsBgmPlaying takes for every piece.
  return static_cast<INT32>((list == 0 ? 0 : kExtraTrackCounts[0]) + track);
}

HRESULT CreateExtraBGMTask(CTaskInfo** out, CTaskInfo* hub, BYTE fadeIn) {
  return CreateExtraScreen<TWork_CExtraBGM>(out, hub, fadeIn, "ExtraBGM", &ExtraBGMLoadMove,
                                            &ExtraBGMDraw);
}

INT32 ExtraBGMAnswer(TWork_CExtraBGM* work, DWORD code, INT32 argument) {
  const INT32 group = argument >> 16, index = argument & 0xFFFF;
  switch (code) {
    case 1:  // activate
      RequestSystemSe(1);
      if (group == TWork_CExtraBGM::kGroupTracks) {
        work->requestedMusic = ExtraTrackMusic(work->list, static_cast<DWORD>(index));
        // The old piece is only told to stop here; ExtraBGMPlayMove waits for the silence before
        // it starts the new one.
        KP_LOG_IF_FAILED(StopAllBgm());
        work->nextStep = &ExtraBGMPlayMove;
      } else if (group == TWork_CExtraBGM::kGroupButton) {
        work->buttonState = 2;
        work->list ^= 1;
        // Dropped, because the same number means another track in the list now shown.
        work->pointedTrack = 0;
      } else if (group == TWork_CExtraBGM::kGroupTabs) {
        work->pointedTab = static_cast<DWORD>(index);
        work->nextStep = &LeaveExtraScreen;
      }
      return 0;
    case 3:  // leave
      if (group == TWork_CExtraBGM::kGroupTracks) work->pointedTrack = 0;
      if (group == TWork_CExtraBGM::kGroupButton) work->buttonState = 0;
      if (group == TWork_CExtraBGM::kGroupTabs) work->pointedTab = 0;
      return 0;
    case 4:  // enter
      RequestSystemSe(0);
      if (group == TWork_CExtraBGM::kGroupTracks) work->pointedTrack = static_cast<DWORD>(index);
      if (group == TWork_CExtraBGM::kGroupButton) work->buttonState = 1;
      if (group == TWork_CExtraBGM::kGroupTabs) work->pointedTab = static_cast<DWORD>(index);
      return 0;
    case 5:  // the first focus
      if (!g_InputPlus.IsRepeated(kExtraFocusKeys)) return 0;
      if (g_InputPlus.IsRepeated(kExtraDirectionKeys)) return TrackId(1);
      if (g_InputPlus.IsRepeated(kInputNextGroup)) return kButtonId;
      return TabId(1);
    case 2: CancelExtraScreen(work); return 0;
    case 6: return Navigate(work, argument);
    case 7: return IsMouseActiveInput() ? 1 : 0;
    case 8: return g_InputPlus.IsPressed(kInputDecide | kInputLeftClick) ? 1 : 0;
    case 9: return IsExtraCancelPressed() ? 1 : 0;
    case 11:  // every item has a box; the root has none
      return argument != 0 ? 1 : 0;
    case 12: return PointerOn(work, argument) ? 1 : 0;
    case 13:  // the items hang flat under the root
      return argument == 0 ? TrackId(1) : 0;
    case 14:
      // Order of the walk: the tracks, the button, tabs 1 to 4, then 0 as the end. In list 1 track
      // 16 is followed by the button.
      if (group == TWork_CExtraBGM::kGroupTracks)
        return static_cast<DWORD>(index) < kExtraTrackCounts[work->list]
                   ? TrackId(static_cast<DWORD>(index) + 1)
                   : kButtonId;
      if (group == TWork_CExtraBGM::kGroupButton) return TabId(1);
      if (group == TWork_CExtraBGM::kGroupTabs && index < 4)
        return TabId(static_cast<DWORD>(index) + 1);
      return 0;
    default:  // 10, 15, 16: nothing skipped, no release
      return 0;
  }
}

TaskResult ExtraBGMLoadMove(CTaskInfo* task) {
  TWork_CExtraBGM* work = Work(task);
  if (!work) return TaskResult::Error;
  const HRESULT hr = StartExtraScreenLoad(work, 3, &ExtraBGMInputMove, kContainer);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  SetTaskProcedure(task, &ExtraBGMWaitMove, nullptr);
  return TaskResult::Continue;
}

TaskResult ExtraBGMWaitMove(CTaskInfo* task) {
  TWork_CExtraBGM* work = Work(task);
  if (!work) return TaskResult::Error;
  // Called every frame until the load is done; the change to ExtraBGMInputMove, which was handed
  // over at the start of the load, is not made here.
  const HRESULT hr = FinishExtraScreenLoad(task, work, kContainer, &work->titleSheet);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  return TaskResult::Continue;
}

TaskResult ExtraBGMInputMove(CTaskInfo* task) {
  TWork_CExtraBGM* work = Work(task);
  if (!work) return TaskResult::Error;
  StepExtraScreenInput(task, work, &BGMAnswer, &work->current);
  return TaskResult::Continue;
}

TaskResult ExtraBGMPlayMove(CTaskInfo* task) {
  TWork_CExtraBGM* work = Work(task);
  if (!work) return TaskResult::Error;
  if (AdvSound::IsBgmPlaying(0)) return TaskResult::Continue;  // until every piece has stopped
  // A piece that cannot be played is only logged; the hub is told its number all the same and
  // input goes on.
  KP_LOG_IF_FAILED(PlayQuizBgm(work->requestedMusic, true));
  SetExtrasMusic(work->hubTask, static_cast<DWORD>(work->requestedMusic));
  SetTaskProcedure(task, &ExtraBGMInputMove, nullptr);
  return TaskResult::Continue;
}

TaskResult ExtraBGMDraw(CTaskInfo* task) {
  TWork_CExtraBGM* work = Work(task);
  // Until the load has filled screenPicture there is nothing to paint, which is no error.
  if (!work || !work->screenPicture) return TaskResult::Continue;
  SceneScope scene(&g_Graphics);
  if (FAILED(scene.Begin())) return TaskResult::Continue;
  g_Graphics.ResetViewport();
  g_Graphics.ApplyStateBlock();
  CVTexture* picture = work->screenPicture;
  DrawExtraImage(picture, 0, 0, 1, 1, 1024, 576);
  for (DWORD i = 1; i <= kExtraTrackCounts[work->list]; ++i) {
    const SExtraTrack& t = GetExtraTrack(work->list, i);
    // Playing wins over pointed. The three frames lie side by side on the sheet, 282 apart for a
    // width of 280.
    const LONG frameX = AdvSound::IsBgmPlaying(ExtraTrackMusic(work->list, i)) ? 565
                        : work->pointedTrack == i                              ? 283
                                                                               : 1;
    DrawExtraImage(picture, t.x, t.y, frameX, 603, kFrameWidth, kFrameHeight);
    DrawExtraImage(work->titleSheet, t.x + 4, t.y + 2, t.titleX, t.titleY, t.titleWidth, 22);
    // The marks sit on the title sheet beside the titles: their column (x 803,
    // y 1..599) lies inside the background's own rectangle of picture 0.
    DrawExtraImage(work->titleSheet, t.x + 256, t.y + 5, t.markX, t.markY, 22, 18);
  }
  DrawExtraTabs(work->commonPicture, 3, work->pointedTab);
  // Three states per list, 53 apart: the pressed button of list 0 is read from x 213 + 53 * 2 =
  // 319.
  const LONG base = work->list == 0 ? 213 : 1;
  DrawExtraImage(picture, kButtonX, kButtonY, base + 53 * static_cast<LONG>(work->buttonState), 630,
                 kButtonWidth, kButtonHeight);
  return TaskResult::Continue;
}
