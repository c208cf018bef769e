/*
 * Runs a window with one skinned frame and one text, shown and hidden by motions that drive the
 * alpha of both. Create must come first; SetSkin then supplies the frame and the text margins,
 * SetPlacement uses those margins, and SetText fills the text from the current page of the text
 * pack. A request installs a motion and changes the state, and the move task's Update steps it
 * through a table of state handlers until it finishes. The draw task paints the frame and then the
 * text, each once its flag is set. The text object calls back into the static style functions with
 * the window as user pointer.
 */
#include "Common/WindowControl/QuizWindow.h"

#include <algorithm>
#include <new>
#include <utility>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

using AdvWindow::CSkinImageList;
using AdvWindow::SSkinText;

namespace {

constexpr UINT kGlyphEdge = 512;
constexpr LONG kTextBoxWidth = 1024;
constexpr LONG kTextBoxHeight = 576;
// The ratio runs from 0 (hidden) to 256 (full) and is handed on as the alpha of frame and text.
constexpr INT kFullRatio = 256;

}  // namespace

// --- the scroll motion -------------------------------------------------------------------

CQuizWindowMotion_Scroll::CQuizWindowMotion_Scroll(bool opening, DWORD duration,
                                                   AdvWindow::CWindowRender* render, CAdvText* text)
    : m_opening(opening),
      m_duration(duration),
      m_render(render),
      m_text(text),
      m_ratio(opening ? 0 : kFullRatio) {}

// Either target may be null and is then skipped.
HRESULT CQuizWindowMotion_Scroll::Apply() {
  if (m_render != nullptr) KP_RETURN_IF_FAILED(m_render->SetAlpha(static_cast<UINT>(m_ratio)));
  if (m_text != nullptr) KP_RETURN_IF_FAILED(m_text->SetAlpha(std::min(m_ratio, kFullRatio)));
  return S_OK;
}

// Advances the ratio by the elapsed time and applies it. A finished motion ignores further calls.
HRESULT CQuizWindowMotion_Scroll::Update(DWORD elapsed) {
  if (!m_running) return S_OK;
  m_elapsed += elapsed;
  if (m_elapsed >= m_duration) {
    // Clamped so that the last step lands exactly on the end ratio, however long the frame was.
    m_elapsed = m_duration;
    m_running = false;
    // The text's items switch at the end of the motion: on after opening, off after closing, so a
    // closing window keeps them until it is gone.
    if (m_text != nullptr) KP_RETURN_IF_FAILED(m_text->SetItemEnabled(m_opening));
  }
  // With a duration of 400, 100 elapsed gives 64: an opening stands at 64, a closing at 192. The
  // 64-bit product avoids an overflow for elapsed values of 2^24 and above, and a zero duration
  // counts as complete, which also avoids the division.
  const INT ratio =
      m_duration == 0
          ? kFullRatio
          : static_cast<INT>(static_cast<ULONGLONG>(m_elapsed) * kFullRatio / m_duration);
  m_ratio = m_opening ? ratio : kFullRatio - ratio;
  return Apply();
}

// Jumps to the end state at once, for a caller that cannot wait for the remaining time.
HRESULT CQuizWindowMotion_Scroll::Finish() {
  m_running = false;
  m_elapsed = m_duration;
  m_ratio = m_opening ? kFullRatio : 0;
  KP_RETURN_IF_FAILED(Apply());
  if (m_opening && m_text != nullptr) KP_RETURN_IF_FAILED(m_text->SetItemEnabled(true));
  return S_OK;
}

// --- the window ---------------------------------------------------------------------------

const CQuizWindowWork::StateHandler CQuizWindowWork::kStateTable[kStateCount] = {
    &CQuizWindowWork::StateNothing,  &CQuizWindowWork::StateNothing,
    &CQuizWindowWork::StateNothing,  &CQuizWindowWork::StateToMoving,
    &CQuizWindowWork::StateToMoving, &CQuizWindowWork::StateMoving,
};

CQuizWindowWork::CQuizWindowWork() = default;

CQuizWindowWork::~CQuizWindowWork() { Release(); }

// Builds the skin texture, the optional interface item, the glyph texture and the text, in that
// order, since the text is created with the item and the glyphs. A failure from the item onwards
// releases what was made. The text pack is kept as a pointer and must outlive its use here.
HRESULT CQuizWindowWork::Create(CTaskInfo* task, const SQuizWindowCreate& record) {
  KP_FAIL_IF(task == nullptr || record.textPack == nullptr || record.lineCapacity == 0,
             E_INVALIDARG);
  // Lets Create be called again on a window already in use.
  Release();
  const UINT skinEdges[1] = {record.skinTextureEdge};
  KP_RETURN_IF_FAILED(m_skinTextures.Create(&g_Graphics, 1, skinEdges));
  // Without a control the window still works, but its text is created without a parent item.
  if (record.control != nullptr) {
    m_control = record.control;
    GsUIF::SItemCreateInfo info{};
    info.id = record.itemId;
    info.width = kTextBoxWidth;
    info.height = kTextBoxHeight;
    m_item = m_control->CreateItem(nullptr, "Item", &info, nullptr);
    if (m_item == nullptr) {
      Release();
      return LOG_HR(E_FAIL);
    }
  }
  const UINT edges[1] = {kGlyphEdge};
  HRESULT hr = m_glyphs.Create(&g_Graphics, 1, edges);
  if (SUCCEEDED(hr))
    hr = m_text.Create(record.lineCapacity, false, m_control, m_item, 1, &m_glyphs, &TextStyle,
                       &ComposeStyle, &CharacterColour, this);
  if (SUCCEEDED(hr)) hr = m_text.SetSize(kTextBoxWidth, kTextBoxHeight);
  if (FAILED(hr)) {
    Release();
    return LOG_HR(hr);
  }
  m_task = task;
  m_pack = record.textPack;
  // The window starts invisible and without active items; a motion brings it in.
  m_render.SetAlpha(0);
  m_text.SetAlpha(0);
  m_text.SetItemEnabled(false);
  m_flags = 0;
  m_state = kStateCreated;
  return S_OK;
}

// Users go before what they use: the motion points at the frame and the text, the text was created
// with the item and the glyphs, and the frame's layers draw from the skin textures. The pointers
// are cleared, so a second call finds nothing left to delete.
void CQuizWindowWork::Release() {
  m_motion.reset();  // not finished
  m_stream.Release();
  m_text.Release();
  if (m_control != nullptr && m_item != nullptr) m_control->DeleteItem(m_item);
  m_control = nullptr;
  m_item = nullptr;
  m_render.ClearLayers();
  m_skinTextures.DetachSources();
  m_glyphs.Release();
  m_skinTextures.Release();
  m_skin = nullptr;
  m_skinNumber = -1;
  m_task = nullptr;
}

// Needs Create first, or there is no texture to fill. The skin is kept by address, so it must stay
// alive while the window uses it.
HRESULT CQuizWindowWork::SetSkin(INT number, const AdvWindow::CSkinInfo& skin,
                                 CSkinImageList* pictures) {
  KP_FAIL_IF(pictures == nullptr, E_INVALIDARG);
  KP_FAIL_IF(m_skinTextures.GetCount() == 0, KP_E_NO_WORK);
  HRESULT hr = m_skinTextures.SetSources(pictures);
  if (SUCCEEDED(hr)) hr = m_skinTextures.Update(false);
  if (SUCCEEDED(hr)) hr = m_render.SetSkin(&m_skinTextures, skin.GetMessageWindow());
  if (SUCCEEDED(hr)) hr = m_render.Layout();
  if (FAILED(hr)) {
    // The picture list is let go again on failure, and m_skin keeps its former value.
    m_skinTextures.DetachSources();
    return LOG_HR(hr);
  }
  m_skin = &skin;
  m_skinNumber = number;
  // From now on Draw paints the frame.
  m_flags |= kFlagFrame;
  return S_OK;
}

// The frame goes to the position itself, the text to the position plus the skin's margins: 100, 50
// with margins 20 and 10 puts the text at 120, 60. Without a skin the margins are 0, so call this
// after SetSkin.
HRESULT CQuizWindowWork::SetPlacement(const POINT& position, const SIZE& size) {
  const SSkinText* text = m_skin ? &m_skin->GetMessageWindow()->Text() : nullptr;
  m_placement.x = position.x + (text ? text->marginLeft : 0);
  m_placement.y = position.y + (text ? text->marginTop : 0);
  KP_RETURN_IF_FAILED(m_render.SetPosition(&position));
  KP_RETURN_IF_FAILED(m_render.SetSize(&size));
  KP_RETURN_IF_FAILED(m_render.Layout());
  KP_RETURN_IF_FAILED(m_text.SetPosition(m_placement.x, m_placement.y));
  return S_OK;
}

// Replaces the text. Zero lines just clear it, and lines may then be null.
HRESULT CQuizWindowWork::SetText(DWORD lineCount, const BYTE* lines) {
  KP_FAIL_IF(lines == nullptr && lineCount != 0, E_INVALIDARG);
  m_text.Reset();
  m_flags |= kFlagText;
  if (lineCount == 0) return S_OK;
  // Fonts, ruby, links, indents and colours come from the pack's current page, so the pack has to
  // hold the page these lines belong to.
  CAdvTextInfoPack::SPage& page = m_pack->Page();
  KP_RETURN_IF_FAILED(m_text.SetWaitMode(m_pack->GetWaitMode()));
  KP_RETURN_IF_FAILED(m_text.SetAlignFlags(0));
  KP_RETURN_IF_FAILED(m_text.SetText(lineCount, lines, 0, 0, g_GameSystemInf.GetTextSpeed(),
                                     &page.fonts, &page.commandRuby, &page.links, &page.indents,
                                     &page.colours));
  return S_OK;
}

// Sets up a fade in or out. The open flag records the direction asked for, not that the fade has
// ended.
HRESULT CQuizWindowWork::RequestFade(bool opening, const DWORD* duration) {
  KP_FAIL_IF(duration == nullptr, E_INVALIDARG);
  std::unique_ptr<CAdvWindowMotion_Fade> fade(new (std::nothrow) CAdvWindowMotion_Fade);
  KP_FAIL_IF(!fade, E_OUTOFMEMORY);
  // One frame and one text: they stand for both of the message window's.
  const SAdvWindowFadeStart start{
      static_cast<BYTE>(opening), *duration, &m_render, &m_render, &m_text, &m_text};
  KP_RETURN_IF_FAILED(fade->Start(&start));
  // Installed after Start has succeeded, so a failed start leaves no half-ready motion behind.
  m_motion = std::move(fade);
  if (opening)
    m_flags |= kFlagOpen;
  else
    m_flags &= ~kFlagOpen;
  m_state = kStateRequested;
  return S_OK;
}

HRESULT CQuizWindowWork::Request(DWORD kind, const DWORD* duration) {
  KP_FAIL_IF(kind > kRequestClose, E_INVALIDARG);
  // A motion still running is brought to its end first, so the new one starts from a settled
  // window.
  if (m_motion != nullptr && !m_motion->IsFinished()) KP_RETURN_IF_FAILED(m_motion->Finish());
  m_motion.reset();
  switch (kind) {
    case kRequestOpenFade: return RequestFade(true, duration);
    case kRequestCloseFade: return RequestFade(false, duration);
    case kRequestOpen:
      m_flags |= kFlagOpen;
      m_state = kStateRequested;
      return E_NOTIMPL;
    default:
      m_flags &= ~kFlagOpen;
      m_state = kStateCloseRequested;
      return E_NOTIMPL;
  }
}

// Takes ownership and drops a current motion without finishing it, unlike Request. The open flag
// is not touched.
HRESULT CQuizWindowWork::StartMotion(std::unique_ptr<IAdvWindowMotionBase> motion) {
  KP_FAIL_IF(!motion, E_INVALIDARG);
  m_motion = std::move(motion);
  m_state = kStateRequested;
  return S_OK;
}

// The range check protects Update, which uses the state directly as an index into the handler
// table.
HRESULT CQuizWindowWork::SetState(INT state) {
  KP_FAIL_IF(state < 0 || state >= kStateCount, E_INVALIDARG);
  m_state = state;
  return S_OK;
}

HRESULT CQuizWindowWork::StateNothing(DWORD) { return S_OK; }

// Spends one Update on the change of state without passing on its time, so the motion gets its
// first step in the next Update.
HRESULT CQuizWindowWork::StateToMoving(DWORD) { return SetState(kStateMoving); }

// Goes idle in the same Update in which the motion finishes, or straight away if there is none.
HRESULT CQuizWindowWork::StateMoving(DWORD elapsed) {
  if (m_motion != nullptr) {
    KP_RETURN_IF_FAILED(m_motion->Update(elapsed));
    if (!m_motion->IsFinished()) return S_OK;
    m_motion.reset();
  }
  return SetState(kStateIdle);
}

// The state handler runs before the text, so a motion's changes are in place when the text
// updates.
HRESULT CQuizWindowWork::Update(DWORD elapsed) {
  KP_RETURN_IF_FAILED((this->*kStateTable[m_state])(elapsed));
  KP_RETURN_IF_FAILED(m_text.Update(elapsed));
  return S_OK;
}

HRESULT CQuizWindowWork::Draw() {
  if (m_flags & kFlagFrame) KP_RETURN_IF_FAILED(m_render.Draw(&g_Graphics, nullptr));
  if (m_flags & kFlagText) KP_RETURN_IF_FAILED(m_text.Draw());
  return S_OK;
}

// The message window's styles: the skin's text settings with the page's face.
HRESULT CQuizWindowWork::TextStyle(SAdvRubyStyle* ruby, SAdvTextStyle* text, void* user) {
  const CQuizWindowWork* w = static_cast<const CQuizWindowWork*>(user);
  KP_FAIL_IF(w == nullptr || ruby == nullptr || text == nullptr || w->m_pack == nullptr, E_FAIL);
  static const SSkinText kDefault{0, 0, 0, 0, 0, 24, 400, 12, 400, 0, -1, 0, 56};
  const SSkinText& t = w->m_skin ? w->m_skin->GetMessageWindow()->Text() : kDefault;
  *ruby = SAdvRubyStyle{
      static_cast<DWORD>(t.fontFace), static_cast<WORD>(t.rubyFontSize), 0, 0, 0xFFFFFF, 0};
  *text = SAdvTextStyle{};
  // A face of -1 in the pack means the skin's face is used.
  const LONG face = w->m_pack->GetFontFace();
  text->faceId = face != -1 ? static_cast<DWORD>(face) : static_cast<DWORD>(t.fontFace);
  text->size = static_cast<WORD>(t.textFontSize);
  text->weight = static_cast<WORD>(t.textFontWeight);
  text->rubySize = static_cast<WORD>(t.rubyFontSize);
  text->charSpacing = static_cast<WORD>(t.charSpace);
  text->lineSpacing = static_cast<WORD>(t.lineSpace);
  text->options = static_cast<DWORD>(t.charAlign);
  text->colour = 0xFFFFFF;
  text->shadowColour = 0;
  // Read from the system options on each call, so a changed setting shows the next time a style is
  // requested.
  text->quality = g_GameSystemInf.GetTextAntialiasFormat();
  text->decoration = g_GameSystemInf.IsTextDecoration() ? 1 : 0;
  return S_OK;
}

// Turns the text style into a character style; the ruby style is not used. The shadow effect
// follows the decoration option, while the shadow and edge values are filled in either way.
HRESULT CQuizWindowWork::ComposeStyle(STextCharStyle* out, const SAdvRubyStyle*,
                                      const SAdvTextStyle* text, void*) {
  KP_FAIL_IF(out == nullptr || text == nullptr, E_INVALIDARG);
  *out = STextCharStyle{};
  out->colour = text->colour;
  out->effects = text->decoration ? DWORD{TEXT_EFFECT_SHADOW} : DWORD{0};
  out->quality = text->quality;
  out->shadowX = out->shadowY = 2;
  out->shadowColour = text->shadowColour;
  out->shadowAlpha = 200;
  out->edgeX = out->edgeY = 1;
  out->edgeColour = text->shadowColour;
  out->edgeAlpha = 255;
  return S_OK;
}

// Gives -1 instead of a colour when character colours are switched off or the index is negative.
LONG CQuizWindowWork::CharacterColour(LONG index, void*) {
  if (!g_GameSystemInf.IsCharacterTextColorEnabled() || index < 0) return -1;
  return static_cast<LONG>(g_GameSystemInf.GetCharacterTextColor(static_cast<DWORD>(index)));
}

// Advances the window by the clamped game step. A failure is logged and reported and ends in an
// error result, unlike in the draw procedure.
TaskResult QuizWindowMove(CTaskInfo* task) {
  CQuizWindowWork* w = GetTaskWorkOrReport<CQuizWindowWork>(task);
  if (w == nullptr) return TaskResult::Error;
  const HRESULT hr = w->Update(g_GameClock.GetClampedStep());
  if (FAILED(hr)) {
    LOG_HR(hr);
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  return TaskResult::Continue;
}

TaskResult QuizWindowDraw(CTaskInfo* task) {
  CQuizWindowWork* w = nullptr;
  // A missing window or a scene that cannot begin costs this frame's picture and lets the task go
  // on.
  if (FAILED(FindTaskWork(task, &w)) || w == nullptr) return TaskResult::Continue;
  if (FAILED(g_Graphics.BeginScene())) return TaskResult::Continue;
  g_Graphics.ResetViewport();
  g_Graphics.ApplyStateBlock();
  // A failed draw is logged and not returned, so EndScene still closes the scene begun above.
  KP_LOG_IF_FAILED(w->Draw());
  g_Graphics.EndScene();
  return TaskResult::Continue;
}
