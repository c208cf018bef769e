/*
 * Runs a waiting picture as a task: loading prepares one texture, the move procedure advances
 * positions and a small state machine, and the draw procedure paints the result. The state goes
 * from begin through fade-in, shown, end and fade-out back to idle, with one handler call a step.
 * Handlers and drawing share the fade value, which scales the sprites' alpha. StartWaitScreen and
 * RequestWaitScreenEnd work on a task that CreateWaitScreenTask has set up.
 */
#include "Common/Tasks/WaitScreen.h"

#include <cmath>
#include <cstdlib>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/Sprite.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Utilitys/FourAgContainer.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/File.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPulseStep = 2.0943952f;  // radians a second: one pulse every 3 s
constexpr float kFadeSeconds = 0.5f;
constexpr DWORD kShownMinimum = 1000;
// Must equal the width of kBandB (403 - 1), as kPieceWidth must equal that of kPiece (688 - 403),
// since Step uses them to put a sprite just off the left edge.
constexpr float kBandBWidth = 402.0f;
constexpr float kPieceWidth = 285.0f;

using Handler = HRESULT (CTaskWork_WaitScreen::*)(DWORD);
// One handler a state, in state order.
constexpr Handler kStateTable[CTaskWork_WaitScreen::kStateCount] = {
    &CTaskWork_WaitScreen::OnIdle,   &CTaskWork_WaitScreen::OnBegin,
    &CTaskWork_WaitScreen::OnFadeIn, &CTaskWork_WaitScreen::OnShown,
    &CTaskWork_WaitScreen::OnEnd,    &CTaskWork_WaitScreen::OnFadeOut,
};

float ScreenWidth() { return static_cast<float>(g_Graphics.GetScreenWidth()); }
INT ScreenHeight() { return static_cast<INT>(g_Graphics.GetScreenHeight()); }

// The layout's source rectangles in the picture.
constexpr RECT kBandA{0, 644, 801, 1024};
constexpr RECT kCentre{688, 0, 1024, 597};
constexpr RECT kCaption{0, 0, 433, 41};
constexpr RECT kBandB{1, 264, 403, 644};
constexpr RECT kPiece{403, 337, 688, 644};

}  // namespace

// Centres the 307-pixel-high piece, then shifts it by -50 to +49. On a screen 576 high, (576 -
// 307) / 2 is 134, which gives 84 to 183; other heights move the range.
float RandomPieceHeight() {
  return static_cast<float>(std::rand() % 100 + (ScreenHeight() - 307) / 2 - 50);
}

CTaskWork_WaitScreen::~CTaskWork_WaitScreen() {
  if (drawn != nullptr) g_Graphics.DeleteTexture(drawn);
  drawn = nullptr;
}

HRESULT CTaskWork_WaitScreen::LoadPicture(const char* archive, const char* container, UINT index) {
  ready = 0;
  UINT size[2] = {0, 0};
  // A picture that could not be read names the member it came from; a
  // texture that could not be made names none.
  KP_RETURN_IF_FAILED(
      LoadDataMember(archive, container, [&](CArchiveReader* reader, bool* fileFailed) {
        return Load4agTexture(&picture, size, reader->GetHandle(), index, true, 0, 0,
                              static_cast<D3DFORMAT>(0), container, nullptr, 0, fileFailed);
      }));
  // The old texture goes once the new picture has been read, so a failed read leaves it in place.
  if (drawn != nullptr) g_Graphics.DeleteTexture(drawn);
  drawn = nullptr;
  KP_RETURN_IF_FAILED(g_Graphics.CreateTexture(&drawn, picture.GsGetWidth(), 1,
                                               static_cast<D3DFORMAT>(0), false, "WaitScreen"));
  KP_FAIL_IF(drawn == nullptr, E_FAIL);
  KP_RETURN_IF_FAILED(drawn->SetSource(&picture));
  KP_RETURN_IF_FAILED(drawn->Update(true));
  // The bands start at the left edge, the pieces spread across the screen.
  bandA = bandB = pulse = 0.0f;
  // Spaces the pieces a third of the wrap distance apart, and their equal speed keeps them so: at
  // width 800 they start near -285, 77 and 438.
  for (int i = 0; i < 3; ++i) {
    pieces[i][0] = static_cast<float>(i) * (ScreenWidth() + kPieceWidth) / 3.0f - kPieceWidth;
    pieces[i][1] = RandomPieceHeight();
  }
  ready = 1;
  return S_OK;
}

// Leaves fade for OnBegin to zero on the next Step. Clearing endRequest drops an end asked for
// before the start.
void CTaskWork_WaitScreen::Start() {
  shownTime = 0;
  endRequest = 0;
  state = kBegin;
}

HRESULT CTaskWork_WaitScreen::OnIdle(DWORD) { return S_OK; }

HRESULT CTaskWork_WaitScreen::OnBegin(DWORD) {
  fade = 0.0f;
  state = kFadeIn;
  return S_OK;
}

HRESULT CTaskWork_WaitScreen::OnFadeIn(DWORD ms) {
  fade += static_cast<float>(ms) * 0.001f / kFadeSeconds;
  if (!(fade < 1.0f)) {
    fade = 1.0f;
    state = kShown;
  }
  return S_OK;
}

HRESULT CTaskWork_WaitScreen::OnShown(DWORD ms) {
  shownTime += ms;
  if (shownTime >= kShownMinimum) {
    // Held at the minimum so the counter cannot wrap during a long wait. An end asked for at 300
    // ms, or during the fade-in, stays flagged until this point.
    shownTime = kShownMinimum;
    if (endRequest != 0) state = kEnd;
  }
  return S_OK;
}

HRESULT CTaskWork_WaitScreen::OnEnd(DWORD) {
  state = kFadeOut;
  return S_OK;
}

HRESULT CTaskWork_WaitScreen::OnFadeOut(DWORD ms) {
  fade -= static_cast<float>(ms) * 0.001f / kFadeSeconds;
  if (fade <= 0.0f) {
    fade = 0.0f;
    // Relies on the task pointer that CreateWaitScreenTask stores in the work object.
    HideTaskIfAny(task);
    state = kIdle;
  }
  return S_OK;
}

bool CTaskWork_WaitScreen::Step(DWORD ms) {
  if (ready == 0) return true;
  const float t = static_cast<float>(ms) * 0.001f;
  const float width = ScreenWidth();
  bandA += t * 5.0f;
  if (bandA > width) bandA -= width;
  pulse += t * kPulseStep;
  if (pulse > kTwoPi) pulse -= kTwoPi;
  bandB += t * 15.0f;
  // At width 800, 801 becomes -401, so the band re-enters from the left. One subtraction is enough
  // while a step moves less than this span.
  if (bandB > width) bandB -= width + kBandBWidth;
  for (auto& piece : pieces) {
    piece[0] += t * 20.0f;
    if (piece[0] > width) {
      piece[0] -= width + kPieceWidth;
      // Picked at the wrap, when the piece has left the right edge, so the change of height is not
      // seen.
      piece[1] = RandomPieceHeight();
    }
  }
  // The range check guards the table index, since state is a plain DWORD. A value outside the
  // table makes Step fail and WaitScreenMove report an error.
  KP_FAIL_IF_FAILED(state < kStateCount ? (this->*kStateTable[state])(ms) : E_UNEXPECTED, false);
  return true;
}

bool CTaskWork_WaitScreen::Draw() {
  g_Graphics.ResetViewport();
  const INT width = static_cast<INT>(g_Graphics.GetScreenWidth());
  const INT height = ScreenHeight();
  const WORD a = static_cast<WORD>(static_cast<int>(fade * 255.0f));
  const RECT screen{0, 0, width, height};
  // Opaque whatever the fade, so the picture fades against black. It is painted even when there is
  // no texture.
  DrawFillRectOnDevice(g_Graphics.GetDevice(), &screen, 0, 0, 1.0f, 1.0f, 0.0f, 0x000000u, 255, 0);
  if (drawn == nullptr) return true;
  const float bandTop = static_cast<float>((height - 380) / 2);
  g_Graphics.SetSamplerFilter(0);
  DrawSpriteF(&g_Graphics, nullptr, bandA, bandTop, drawn, &kBandA, 0, 0, 1, 1, 0, 0xFFFFFF, a, 0);
  // This copy fills the gap to the left of the first: with bandA at 300 the first spans 300 to
  // 1101 and this one -500 to 301.
  DrawSpriteF(&g_Graphics, nullptr, bandA - 800.0f, bandTop, drawn, &kBandA, 0, 0, 1, 1, 0,
              0xFFFFFF, a, 0);
  g_Graphics.SetPointSampler(0);
  DrawSprite(&g_Graphics, nullptr, (width - 336) / 2, (height - 597) / 2, drawn, &kCentre, 0, 0, 1,
             1, 0, 0xFFFFFF, a, 1);
  // Swings between 0 and 256. At sine 0 it is 128, so with the fade's alpha at 127 the caption
  // gets 128 * 127 / 255 = 63.
  const unsigned p = static_cast<unsigned>(static_cast<int>(std::sin(pulse) * 128.0f + 128.0f));
  DrawSprite(&g_Graphics, nullptr, (width - 433) / 2, (height - 41) / 2, drawn, &kCaption, 0, 0, 1,
             1, 0, 0xFFFFFF, static_cast<WORD>(p * a / 255u), 1);
  g_Graphics.SetSamplerFilter(0);
  DrawSpriteF(&g_Graphics, nullptr, bandB, bandTop, drawn, &kBandB, 0, 0, 1, 1, 0, 0xFFFFFF, a, 1);
  for (const auto& piece : pieces)
    DrawSpriteF(&g_Graphics, nullptr, piece[0], piece[1], drawn, &kPiece, 0, 0, 1, 1, 0, 0xFFFFFF,
                a, 1);
  return true;
}

TaskResult WaitScreenMove(CTaskInfo* task) {
  CTaskWork_WaitScreen* work = nullptr;
  KP_FAIL_IF(FAILED(GetTaskWork(task, &work)), TaskResult::Error);
  KP_FAIL_IF(!work->Step(g_GameClock.GetClampedStep()), TaskResult::Error);
  return TaskResult::Continue;
}

TaskResult WaitScreenDraw(CTaskInfo* task) {
  CTaskWork_WaitScreen* work = nullptr;
  KP_FAIL_IF(FAILED(GetTaskWork(task, &work)), TaskResult::Error);
  g_Graphics.ApplyStateBlock();
  g_Graphics.ResetViewport();
  if (FAILED(g_Graphics.BeginScene())) return TaskResult::Continue;
  work->Draw();
  g_Graphics.EndScene();
  return TaskResult::Continue;
}

HRESULT CreateWaitScreenTask(CTaskInfo** slot, CTaskInfo* parent) {
  CTaskInfo* task = CreateTask(KP_HERE, slot, "WaitScreen");
  CTaskWorkAlloc<CTaskWork_WaitScreen> allocator;
  // Stays null if the task, its work or the lookup fails, so one check below covers these cases.
  CTaskWork_WaitScreen* work = nullptr;
  if (task != nullptr &&
      SetupTaskWork(task, &ReleaseTaskWork, &allocator, "CTaskWork_WaitScreen") != nullptr) {
    GetTaskWork(task, &work);
  }
  if (work == nullptr) {
    LOG_ERROR_HERE();
    if (task != nullptr) ReleaseTask(task, __FILE__, __LINE__);
    return E_FAIL;
  }
  // Loaded before linking, so on failure the task is released without having joined the parent.
  const HRESULT hr = work->LoadPicture(kWaitScreenArchive, kWaitScreenContainer, 0);
  if (FAILED(hr)) {
    LOG_HR(hr);
    ReleaseTask(task, __FILE__, __LINE__);
    return hr;
  }
  work->task = task;
  task->SetPriority(kWaitScreenMovePriority);
  SetTaskDrawPriority(task, kWaitScreenDrawPriority);
  SetTaskProcedure(task, &WaitScreenMove, nullptr);
  SetTaskDrawProcedure(task, &WaitScreenDraw, nullptr);
  LinkTask(parent, task, 1);
  task->Hide();
  task->Start();
  return S_OK;
}

namespace {

CTaskWork_WaitScreen* WaitScreenOf(CTaskInfo* task) {
  CTaskWork_WaitScreen* work = nullptr;
  return task != nullptr && SUCCEEDED(GetTaskWork(task, &work)) ? work : nullptr;
}

}  // namespace

HRESULT StartWaitScreen(CTaskInfo* task) {
  CTaskWork_WaitScreen* work = WaitScreenOf(task);
  KP_FAIL_IF(work == nullptr, E_INVALIDARG);
  work->Start();
  task->Show();
  return S_OK;
}

HRESULT RequestWaitScreenEnd(CTaskInfo* task) {
  CTaskWork_WaitScreen* work = WaitScreenOf(task);
  KP_FAIL_IF(work == nullptr, E_INVALIDARG);
  work->RequestEnd();
  return S_OK;
}
