/*
 * Edits the text settings and animates a sample line that shows how fast text and pages will
 * advance. Opening the page fills the controls from the working record and starts a timer; each
 * tick copies the current speeds into the preview, advances a four-state cycle and redraws the
 * squares if their number changed. Sliders are read when they repaint instead of through scroll
 * messages, and a changed speed or wait clears the preview's progress. Check boxes go through one
 * table, used for both loading and storing. The timer is stopped when the page is destroyed.
 */
#include "Common/SystemOption/SettingPageText.h"

#include <array>

#include "Common/SystemOption/SettingPageCommon.h"
#include "Common/SystemOption/SettingUtil.h"
#include "Common/SystemOption/SettingWork.h"
#include "Common/Utilitys/WindowsHelpers.h"
#include "Lib/app/MbcsText.h"
#include "dialogs/Dialog.h"

const SSettingTooltip kTextPageTooltips[] = {
    {1032, 1149, "ウインドウの内部の不透明度を設定します。"},
    {1034, 1150, "次の文字を表示するまでの時間を設定します。"},
    {1061, 1152,
     "オートモードが有効になっている時に、改ページを行うまでの基本待ち時間を設定します。\n※改頁待ち"
     "時間 ＝ 基本 ＋ 文字数 × 文字単位"},
    {1060, 1151,
     "オートモードが有効になっている時に、改ページを行うまでの文字単位での待ち時間を設定します。\n※改"
     "頁待ち時間 ＝ 基本 ＋ 文字数 × 文字単位"},
    {1121, 0, "文字送りと改ページの速度のプレビューです。"},
    {1051, 0,
     "スキップモードや早送りの際に、アンチエイリアス無し、文字装飾無しで\nテキストを表示することで早"
     "送りを高速化します。\n※アンチエイリアスと文字装飾が無効な場合は効果がありません。"},
    {1043, 0, "文字にアンチエイリアスを付けて表示します。"},
    {1045, 0, "文字装飾を付けて表示します。"},
    {1050, 0, "主要キャラクターの文字をキャラクター別の色で表示します。"},
    {1050, 0, "主要キャラクターの文字をキャラクター別の色で表示します。"},
    {1046, 0, "選択肢が表示された時に、スキップモードを解除します。"},
    {1047, 0, "選択肢が表示された時に、オートモードを解除します。"},
    {1048, 0, "スキップモードを skip ボタン以外をクリックしても解除できるようにします。"},
    {1049, 0, "オートモードを auto ボタン以外をクリックしても解除できるようにします。"},
    {1095, 0, "未読テキストもスキップするようにします。"},
    {0, 0, nullptr},
};

namespace {

// The states follow one another in this order and then start again from the first.
enum : DWORD { kPauseBefore = 0, kTyping, kPageWait, kPauseAfter };
// In milliseconds. With 16 ms ticks a pause lasts two of them: 16 is still below 30, 32 is not.
constexpr DWORD kPause = 30;
constexpr DWORD kCharactersPerPage = 30;
constexpr UINT_PTR kPreviewTimer = 100;
constexpr UINT kPreviewPeriod = 16;
constexpr int kPreview = 1121;
constexpr int kOpacityBar = 1032;
// Room for a full page: even at three bytes a square, 30 squares and the terminator take 91 bytes.
constexpr size_t kPreviewBuffer = 100;

// A slider, its range in steps and the working value it edits.
struct SSlider {
  int id;
  // One step is (high - low) / steps: 500 ms for the base wait, 20 ms for the wait per character,
  // 10 ms for the text speed.
  LONG low, high, steps;
  DWORD CSettingInter::*value;
};
// Kept apart from the sliders below because opacity has no part in the preview and must not
// restart it.
constexpr SSlider kOpacity{kOpacityBar, 0, 256, 256, &CSettingInter::windowOpacity};
// Sliders that restart the preview when their value changes.
constexpr SSlider kPreviewSliders[] = {
    {1061, 0, 5000, 10, &CSettingInter::pageWaitBase},
    {1060, 0, 200, 10, &CSettingInter::pageWaitPerChar},
    {1034, 0, 100, 10, &CSettingInter::textSpeed},
};

// The check boxes and the values they store.
std::array<SCheckValue, 9> Checks(CSettingInter& w) {
  // The entries point into w, so the array must not outlive it. The size in the return type has to
  // grow with the rows.
  return {{{1043, &w.antialias},
           {1045, &w.textDecoration},
           {1050, &w.characterTextColor},
           {1051, &w.simpleTextOnSkip},
           {1046, &w.skipCancelOnChoice},
           {1048, &w.skipCancelOnClick},
           {1047, &w.autoCancelOnChoice},
           {1049, &w.autoCancelOnClick},
           {1095, &w.skipUnreadText}}};
}

// Builds the whole line anew each time, so a count of 0 clears the control; a failed append ends
// the line early.
void ShowPreview(HWND page, DWORD shown) {
  char text[kPreviewBuffer] = "";
  for (DWORD i = 0; i < shown; ++i)
    if (AppendMbcs(text, sizeof text, "■", 2) != 0) break;
  SetDlgItemTextA(page, kPreview, text);
}

void OnInit(HWND page, CSettingWork& work) {
  CSettingInter& w = work.inter;
  // With no callback the ticks reach TextPageProc as WM_TIMER. They wait for the message loop, so
  // the preview is reset below before the first one is handled.
  SetTimer(page, kPreviewTimer, kPreviewPeriod, nullptr);
  InitDlgTrackbar(page, kOpacity.id, kOpacity.low, kOpacity.high,
                  static_cast<LONG>(w.*kOpacity.value), kOpacity.steps);
  for (const SSlider& s : kPreviewSliders)
    InitDlgTrackbar(page, s.id, s.low, s.high, static_cast<LONG>(w.*s.value), s.steps);
  const auto checks = Checks(w);
  SetCheckTable(page, checks.data(), checks.size());
  work.preview = SSettingTextPreview{};
  work.preview.charactersPerPage = kCharactersPerPage;
  SetDlgItemTextA(page, kPreview, "");
}

void OnTimer(HWND page, CSettingWork& work) {
  SSettingTextPreview& p = work.preview;
  const DWORD shown = p.charactersShown;
  // Copied on every tick, so a moved slider takes effect from the next step on.
  p.characterInterval = work.inter.textSpeed;
  p.pageWaitBase = work.inter.pageWaitBase;
  p.pageWaitPerChar = work.inter.pageWaitPerChar;
  // Counts the nominal 16 ms per tick, not measured time, so late ticks slow the preview down.
  StepTextPreview(&p, kPreviewPeriod);
  // Rewritten only when the number of squares changes.
  if (p.charactersShown != shown) ShowPreview(page, p.charactersShown);
}

void OnSliderDrawn(HWND page, CSettingWork& work, int id) {
  CSettingInter& w = work.inter;
  if (id == kOpacity.id) {
    w.*kOpacity.value = static_cast<DWORD>(
        GetDlgTrackbarValue(page, id, kOpacity.low, kOpacity.high, kOpacity.steps));
    return;
  }
  for (const SSlider& s : kPreviewSliders) {
    if (s.id != id) continue;
    const DWORD value = static_cast<DWORD>(GetDlgTrackbarValue(page, id, s.low, s.high, s.steps));
    // Repaints also happen without a move, and one repaint can send several notifications. Without
    // this test each of them would restart the preview.
    if (value != w.*s.value) {
      w.*s.value = value;
      work.preview.charactersShown = 0;
      work.preview.elapsed = 0;
    }
    return;
  }
}

}  // namespace

bool StepTextPreview(SSettingTextPreview* p, DWORD step) {
  DWORD t = p->elapsed + step;
  switch (p->state) {
    case kPauseBefore:
      if (t >= kPause) {
        t = 0;
        p->state = kTyping;
      }
      break;
    case kTyping:
      // The remainder carries over: at an interval of 10, a first step of 16 types one character
      // and leaves 6, the next reaches 22, types two and leaves 2. At interval 0 the condition
      // stays true, and the full page is what ends the loop.
      while (t >= p->characterInterval) {
        t -= p->characterInterval;
        p->charactersShown += 1;
        if (p->charactersShown >= p->charactersPerPage) {
          // Time left over is dropped, so the page wait starts from zero.
          t = 0;
          p->state = kPageWait;
          break;
        }
      }
      break;
    case kPageWait:
      // With 20 ms per character, 30 characters and a base of 500 the wait is 1100 ms, passed on
      // the 69th tick of 16 ms (1104).
      if (t >= p->pageWaitPerChar * p->charactersPerPage + p->pageWaitBase) {
        t = 0;
        p->state = kPauseAfter;
      }
      break;
    case kPauseAfter:
      if (t >= kPause) {
        t = 0;
        // Back to 0 here, which OnTimer sees as a changed count and so clears the squares.
        p->charactersShown = 0;
        p->state = kPauseBefore;
      }
      break;
    default: break;
  }
  p->elapsed = t;
  return true;
}

INT_PTR TextPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  CSettingWork* work = PageWork(page);
  if (!work) return message == WM_INITDIALOG;
  switch (message) {
    case WM_INITDIALOG: OnInit(page, *work); return TRUE;
    case WM_TIMER:
      if (wParam == kPreviewTimer) OnTimer(page, *work);
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // Custom-draw notices from other controls may come this way too; OnSliderDrawn ignores ids
      // it does not know.
      if (header && header->code == NM_CUSTOMDRAW)
        OnSliderDrawn(page, *work, static_cast<int>(header->idFrom));
      return 0;
    }
    case WM_COMMAND: {
      const auto checks = Checks(work->inter);
      ReadCheckTable(page, LOWORD(wParam), HIWORD(wParam), checks.data(), checks.size());
      return 0;
    }
    // Ends the timer that OnInit started under the same id.
    case WM_DESTROY: KillTimer(page, kPreviewTimer); return 0;
    default: return 0;
  }
}
