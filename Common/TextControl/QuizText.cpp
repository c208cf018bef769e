/*
 * Runs a quiz text as a task: QuizTextMove advances the work once per call and QuizTextDraw draws
 * what it has laid out. Create has to come first, since it stores the pack that the layout and the
 * style callback read. Start then queues items, and Update takes them through the item states,
 * with ShowItem passing each through the stream into the text. The fade runs beside this and can
 * set the release flag, which makes QuizTextMove hand the task over to EndQuizText.
 */
#include "Common/TextControl/QuizText.h"

#include <utility>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {

constexpr UINT kGlyphEdge = 512;
constexpr DWORD kLineCapacity = 16;
constexpr WORD kItemTimerEnd = 100;

TaskResult EndQuizText(CTaskInfo* task) {
  EndTask(task);
  return TaskResult::Continue;
}

}  // namespace

CQuizTextWork::CQuizTextWork() = default;

CQuizTextWork::~CQuizTextWork() { Release(); }

HRESULT CQuizTextWork::Create(CAdvTextInfoPack* ownerPack, const SAdvTextStyle& owner, LONG x,
                              LONG y, LONG width, LONG height) {
  // The pack is kept as a pointer and used on later updates, so it must outlive its use by this
  // work, while the owner's style is copied.
  KP_FAIL_IF(ownerPack == nullptr, E_INVALIDARG);
  Release();
  pack = ownerPack;
  ownerText = owner;
  const UINT edges[1] = {kGlyphEdge};
  HRESULT hr = glyphs.Create(&g_Graphics, 1, edges);
  if (SUCCEEDED(hr))
    hr = text.Create(kLineCapacity, false, nullptr, nullptr, 0, &glyphs, &Style, &Compose, nullptr,
                     this);
  if (SUCCEEDED(hr)) hr = text.SetSize(width, height);
  if (SUCCEEDED(hr)) hr = text.SetPosition(x, y);
  // Releases whatever the steps before the failure had made, so a failed Create leaves no
  // half-built text behind.
  if (FAILED(hr)) {
    Release();
    return LOG_HR(hr);
  }
  return S_OK;
}

void CQuizTextWork::Release() {
  stream.Release();
  glyphs.Release();
  text.Release();
  // Clears the shown, reset and release requests together; items, fade state and pack stay as they
  // are.
  flags = 0;
}

void CQuizTextWork::Start(std::vector<SQuizTextItem> newItems) {
  items = std::move(newItems);
  itemIndex = 0;
  // Nothing is laid out here; the next Update shows the first item. An empty list goes straight to
  // idle, and text already shown stays unless a reset was requested.
  itemState = items.empty() ? kItemIdle : kItemFirst;
}

void CQuizTextWork::StartFade(bool in, DWORD ms, bool releaseAfter) {
  alphaRamp.Start(static_cast<INT>(ms), in ? 0 : 255, in ? 255 : 0);
  releaseAfterFade = releaseAfter;
  fadeState = in ? kFadeIn : kFadeOut;
  // Takes the ramp's value at once, so a draw before the next Update does not use the alpha from
  // before the fade.
  alpha = alphaRamp.GetValue();
  text.SetAlpha(alpha);
}

HRESULT CQuizTextWork::SetShownText() {
  // The reset request is used up by one text; later items continue the shown text again.
  if (flags & kFlagResetFirst) {
    text.Reset();
    flags &= ~kFlagResetFirst;
  }
  flags |= kFlagText;
  KP_RETURN_IF_FAILED(text.SetWaitMode(pack->GetWaitMode()));
  // An item without lines stops before the layout, but a requested reset and the shown flag have
  // already taken effect.
  if (stream.GetLineCount() == 0) return S_OK;
  CAdvTextInfoPack::SPage& page = pack->Page();
  KP_RETURN_IF_FAILED(text.SetAlignFlags(0));
  KP_RETURN_IF_FAILED(text.SetText(stream.GetLineCount(), stream.GetLines(),
                                   pack->GetLastLineIndex(), pack->GetLastLineBytes(),
                                   g_GameSystemInf.GetTextSpeed(), &page.fonts, &page.commandRuby,
                                   &page.links, &page.indents, &page.colours));
  return S_OK;
}

HRESULT CQuizTextWork::ShowItem() {
  const SQuizTextItem& item = items[itemIndex];
  stream.Rewind();
  // A new line first: an empty line continues the shown text and the item's
  // text starts the next line.
  KP_RETURN_IF_FAILED(stream.BeginRead());
  const std::string line = item.newLineFirst ? "\n" + item.text : item.text;
  KP_RETURN_IF_FAILED(stream.AppendText(line.c_str()));
  // The lines must be laid out before the stream that holds them is released.
  KP_RETURN_IF_FAILED(SetShownText());
  stream.Release();
  itemTimer.Start(item.delayMs, 0, static_cast<SHORT>(kItemTimerEnd));
  itemState = kItemWaiting;
  // From here on the index names the next item, which is how Update tells after the wait whether
  // another one follows.
  ++itemIndex;
  return S_OK;
}

// The fade, the item sequence and the text advance in this order. With two items, the first call
// shows item 0 and waits with index 1; when the delay ends the state becomes next, and the call
// after that shows item 1. Its delay is waited out too, and then index 2 equals the count and the
// sequence goes idle.
HRESULT CQuizTextWork::Update(DWORD elapsed) {
  if (fadeState != kFadeIdle) {
    alphaRamp.AdvanceSkippable(static_cast<INT>(elapsed));
    alpha = alphaRamp.GetValue();
    text.SetAlpha(alpha);
    if (!alphaRamp.IsRunning()) {
      // QuizTextMove tests this flag before it updates, so the release takes effect on its next
      // call. A fade in ignores releaseAfterFade.
      if (fadeState == kFadeOut && releaseAfterFade) flags |= kFlagRelease;
      fadeState = kFadeIdle;
    }
  }
  switch (itemState) {
    case kItemFirst: itemIndex = 0; [[fallthrough]];
    case kItemNext:
      if (itemIndex < items.size()) KP_RETURN_IF_FAILED(ShowItem());
      break;
    case kItemWaiting:
      itemTimer.Advance(static_cast<INT>(elapsed));
      if (itemTimer.IsRunning()) break;
      if (itemIndex < items.size()) {
        itemState = kItemNext;
      } else {
        stream.Release();
        itemIndex = 0;
        itemState = kItemIdle;
      }
      break;
    default: break;
  }
  // Runs in every item state, idle included, so the text keeps advancing after the last item's
  // delay.
  KP_RETURN_IF_FAILED(text.Update(elapsed));
  return S_OK;
}

// Callback given to the text with the work as user. It starts from the owner's style and overrides
// the quiz's own values, so fields not set here keep the owner's. A font face of -1 in the pack
// becomes face id 0.
HRESULT CQuizTextWork::Style(SAdvRubyStyle* ruby, SAdvTextStyle* out, void* user) {
  const CQuizTextWork* w = static_cast<const CQuizTextWork*>(user);
  KP_FAIL_IF(w == nullptr || w->pack == nullptr || ruby == nullptr || out == nullptr, E_FAIL);
  *ruby = SAdvRubyStyle{0, 24, 0, 0, 0xFFFFFF, 0};
  *out = w->ownerText;
  out->decoration = g_GameSystemInf.IsTextDecoration() ? 1 : 0;
  out->colour = 0xFFFFFF;
  out->shadowColour = 0;
  out->quality = 6;
  const LONG face = w->pack->GetFontFace();
  out->faceId = face == -1 ? 0 : static_cast<DWORD>(face);
  out->rubySize = 8;
  out->size = 24;
  out->weight = 500;
  out->reserved1 = 400;
  out->charSpacing = 0;
  out->lineSpacing = 0;
  out->options = 16;
  return S_OK;
}

HRESULT CQuizTextWork::Compose(STextCharStyle* out, const SAdvRubyStyle*,
                               const SAdvTextStyle* style, void*) {
  KP_FAIL_IF(out == nullptr || style == nullptr, E_INVALIDARG);
  *out = STextCharStyle{};
  out->colour = style->colour;
  // Decoration switches on the shadow alone. The edge values below are filled in, but without
  // TEXT_EFFECT_EDGE no edge is built or drawn from them.
  out->effects = style->decoration ? DWORD{TEXT_EFFECT_SHADOW} : DWORD{0};
  out->quality = style->quality;
  out->shadowX = out->shadowY = 2;
  out->shadowColour = style->shadowColour;
  out->shadowAlpha = 200;
  out->edgeX = out->edgeY = 1;
  out->edgeColour = style->shadowColour;
  out->edgeAlpha = 255;
  return S_OK;
}

TaskResult QuizTextMove(CTaskInfo* task) {
  CQuizTextWork* w = GetTaskWorkOrReport<CQuizTextWork>(task);
  if (w == nullptr) return TaskResult::Error;
  // The work is not updated any more. The task gets an ending procedure and an empty drawing
  // procedure, so nothing is drawn while it waits to end.
  if (w->flags & CQuizTextWork::kFlagRelease) {
    SetTaskProcedure(task, &EndQuizText, nullptr);
    SetTaskDrawProcedure(task, &TaskNullDraw, nullptr);
    return TaskResult::Continue;
  }
  const HRESULT hr = w->Update(g_GameClock.GetClampedStep());
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  return TaskResult::Continue;
}

TaskResult QuizTextDraw(CTaskInfo* task) {
  CQuizTextWork* w = nullptr;
  // A missing work or a scene that cannot begin just skips this frame's drawing; QuizTextMove is
  // the one that reports errors.
  if (FAILED(FindTaskWork(task, &w)) || w == nullptr) return TaskResult::Continue;
  if (FAILED(g_Graphics.BeginScene())) return TaskResult::Continue;
  g_Graphics.ResetViewport();
  g_Graphics.ApplyStateBlock();
  if (w->flags & CQuizTextWork::kFlagText) {
    KP_LOG_IF_FAILED(w->text.Draw());
  }
  g_Graphics.EndScene();
  return TaskResult::Continue;
}
