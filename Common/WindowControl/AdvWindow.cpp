/*
 * Runs the adventure scene's text window as a task: a skinned message box, an optional name box
 * and the text in each. The free functions at the end find the CTWork_AdvWindow behind a task and
 * forward to it. Create comes first, then a skin, then placement and text, since the default size
 * and the text styles come from the skin's parts. A request starts a fade and sets the state; each
 * Update then advances the state and both texts, and Draw paints what the flags allow.
 */
#include "Common/WindowControl/AdvWindow.h"

#include <new>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/AdvTextInfoPack.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/WindowControl/WindowMotion.h"
#include "Common/WindowControl/WindowTaskProcs.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/user/KbtsStream.h"

using namespace AdvWindow;

namespace {

// Both texts hang on the same interface item, so their text items need different numbers.
constexpr WORD kMessageTextItem = 100;
constexpr WORD kNameTextItem = 200;
constexpr UINT kGlyphAtlasEdge = 512;
constexpr DWORD kGlyphAtlasCount = 2;
constexpr LONG kTextBoxWidth = 1024;
constexpr LONG kTextBoxHeight = 576;
constexpr WORD kMessageAlign = 0;  // start
constexpr WORD kNameAlign = 1;     // centre
// The scene's font colours until a script sets them.
constexpr DWORD kSceneFontColour = 0xFFFFFF;
constexpr DWORD kSceneFontSubColour = 0;

}  // namespace

// Update indexes this table with m_state unchecked, so its order must follow the state constants
// and SetState has to keep the number in range. Of these handlers, StateMoving is the one that
// advances a motion.
const CTWork_AdvWindow::StateHandler CTWork_AdvWindow::kStateTable[kStateCount] = {
    &CTWork_AdvWindow::StateNothing,  &CTWork_AdvWindow::StateNothing,
    &CTWork_AdvWindow::StateNothing,  &CTWork_AdvWindow::StateToMoving,
    &CTWork_AdvWindow::StateToMoving, &CTWork_AdvWindow::StateMoving,
};

// Indexed by the request kind, which Request checks first; the order must match the request
// constants.
const CTWork_AdvWindow::RequestHandler CTWork_AdvWindow::kRequestTable[4] = {
    &CTWork_AdvWindow::RequestOpenFade,
    &CTWork_AdvWindow::RequestOpen,
    &CTWork_AdvWindow::RequestCloseFade,
    &CTWork_AdvWindow::RequestClose,
};

CTWork_AdvWindow::CTWork_AdvWindow()
    : m_flags(0),
      m_task(nullptr),
      m_textPack(nullptr),
      m_skinNumber(-1),
      m_messagePart(nullptr),
      m_namePart(nullptr),
      m_waitIconsShown(nullptr),
      m_waitIconsHidden(nullptr),
      m_namePlaceX{},
      m_namePlaceY{},
      m_nameLeftMargin(0),
      m_nameRightMargin(0),
      m_nameWidthMin(0),
      m_nameWidthMax(0),
      m_nameHeight(0),
      m_position{0, 0},
      m_size{0, 0},
      m_state(kStateCreated),
      m_motion(nullptr),
      m_control(nullptr),
      m_item(nullptr) {}

CTWork_AdvWindow::~CTWork_AdvWindow() { Release(); }

// --- Creation and release -----------------------------------------------------------

HRESULT CTWork_AdvWindow::Create(CTaskInfo* task, const SAdvWindowCreate* record) {
  KP_FAIL_IF(task == nullptr || record == nullptr || record->skinTextureCount == 0 ||
                 record->skinTextureSizes == nullptr || record->lineCapacity == 0 ||
                 record->textPack == nullptr,
             E_INVALIDARG);
  Release();
  KP_RETURN_IF_FAILED(
      m_skinTextures.Create(&g_Graphics, record->skinTextureCount, record->skinTextureSizes));
  if (record->control != nullptr) {
    m_control = record->control;
    GsUIF::SItemCreateInfo info{};
    info.id = record->itemId;
    info.width = kTextBoxWidth;
    info.height = kTextBoxHeight;
    info.linkUp = 0x20001;
    info.linkDown = 0x20000;
    info.linkLeft = 0x20001;
    info.linkRight = 0x20000;
    // The item carries a plain pointer to this window, so it must be deleted before the window
    // goes away; Release does that.
    info.user0 = reinterpret_cast<DWORD_PTR>(this);
    m_item = m_control->CreateItem(nullptr, "Item", &info, nullptr);
    if (m_item == nullptr) {
      LOG_ERROR_HERE();
      Release();
      return E_FAIL;
    }
    m_item->SetLayer(0);
  }
  // One set of two atlases serves both texts.
  const UINT edges[kGlyphAtlasCount] = {kGlyphAtlasEdge, kGlyphAtlasEdge};
  HRESULT hr = m_glyphs.Create(&g_Graphics, kGlyphAtlasCount, edges);
  if (FAILED(hr)) {
    LOG_HR(hr);
    Release();
    return hr;
  }
  const bool vertical = record->textOption != 0;
  // The style callbacks are static and get this window back through their user pointer. They run
  // against whatever skin and text pack the window holds at that time.
  hr = m_messageText.Create(record->lineCapacity, vertical, m_control, m_item, kMessageTextItem,
                            &m_glyphs, &MessageStyle, &ComposeStyle, &CharacterColour, this);
  if (SUCCEEDED(hr))
    hr = m_nameText.Create(1, vertical, m_control, m_item, kNameTextItem, &m_glyphs, &NameStyle,
                           &ComposeStyle, &CharacterColour, this);
  if (SUCCEEDED(hr)) hr = m_messageText.SetSize(kTextBoxWidth, kTextBoxHeight);
  if (SUCCEEDED(hr)) hr = m_nameText.SetSize(kTextBoxWidth, kTextBoxHeight);
  if (FAILED(hr)) {
    LOG_HR(hr);
    Release();
    return hr;
  }
  // Stored just now, so the Release calls in the failure paths above find no task and do not hide
  // the caller's.
  m_task = task;
  m_textPack = record->textPack;
  m_flags |= kFlagCreated;
  // A new window starts closed: fully transparent, with its text items disabled, until OpenNow or
  // an open request.
  SetEveryAlpha(0);
  EnableTextItems(false);
  m_flags &= ~kFlagOpen;
  m_state = kStateCreated;
  return S_OK;
}

// Drops what is drawn but keeps the texts and glyph atlases. The layers go before the pictures
// behind them are detached, and the skin number returns to -1, meaning no skin.
void CTWork_AdvWindow::ReleaseRender() {
  m_messageRender.ClearLayers();
  m_nameRender.ClearLayers();
  m_skinTextures.DetachSources();
  m_skinNumber = -1;
  HideTaskIfAny(m_task);
}

// The order follows who uses whom: the motion points at the renders and texts, the texts use the
// item and the glyphs, and the render layers use the skin textures. Each user goes before what it
// uses.
void CTWork_AdvWindow::Release() {
  m_motion.reset();
  m_messageText.Release();
  m_nameText.Release();
  // The item is deleted through the control that made it; the control itself belongs to the caller
  // and is merely forgotten.
  if (m_control != nullptr && m_item != nullptr) m_control->DeleteItem(m_item);
  m_control = nullptr;
  m_item = nullptr;
  ReleaseRender();
  m_glyphs.Release();
  m_skinTextures.Release();
  m_messagePart = nullptr;
  m_namePart = nullptr;
  m_waitIconsShown = nullptr;
  m_waitIconsHidden = nullptr;
  // Cleared last, because ReleaseRender above still needs the task to hide it.
  m_task = nullptr;
}

// --- Skin and placement --------------------------------------------------------------

HRESULT CTWork_AdvWindow::SetSkin(INT number, const SAdvWindowSkin* skin) {
  // The cast to an unsigned type makes one comparison refuse a negative origin as well as one of 3
  // or more.
  KP_FAIL_IF(skin == nullptr || skin->messagePart == nullptr || skin->namePart == nullptr ||
                 skin->waitIconsShown == nullptr || skin->waitIconsHidden == nullptr ||
                 skin->pictures == nullptr || static_cast<DWORD>(skin->nameX.origin) >= 3 ||
                 static_cast<DWORD>(skin->nameY.origin) >= 3,
             E_INVALIDARG);
  // Create gives the texture list its size, so a count of 0 means the window has not been created
  // or was released.
  KP_FAIL_IF(m_skinTextures.GetCount() == 0, KP_E_NO_WORK);
  KP_RETURN_IF_FAILED(m_skinTextures.SetSources(skin->pictures));
  HRESULT hr = m_skinTextures.Update(false);
  if (SUCCEEDED(hr)) hr = m_messageRender.SetSkin(&m_skinTextures, skin->messagePart);
  if (SUCCEEDED(hr)) hr = m_messageRender.Layout();
  if (SUCCEEDED(hr)) hr = m_nameRender.SetSkin(&m_skinTextures, skin->namePart);
  if (SUCCEEDED(hr)) hr = m_nameRender.Layout();
  // The members below are not yet touched here, so the number, parts and name measures of the
  // earlier skin stay, though the sources are detached.
  if (FAILED(hr)) {
    m_skinTextures.DetachSources();
    return LOG_HR(hr);
  }
  m_skinNumber = number;
  // These are borrowed pointers, so the skin's parts and icon tables must outlive their use by
  // this window. The placement values after them are copied.
  m_messagePart = skin->messagePart;
  m_namePart = skin->namePart;
  m_waitIconsShown = skin->waitIconsShown;
  m_waitIconsHidden = skin->waitIconsHidden;
  m_namePlaceX = skin->nameX;
  m_namePlaceY = skin->nameY;
  m_nameLeftMargin = skin->leftMargin;
  m_nameRightMargin = skin->rightMargin;
  m_nameWidthMin = skin->widthMin;
  m_nameWidthMax = skin->widthMax;
  m_nameHeight = skin->height;
  return S_OK;
}

HRESULT CTWork_AdvWindow::SetPosition(const POINT* position) {
  KP_FAIL_IF(position == nullptr, E_INVALIDARG);
  m_position = *position;
  KP_RETURN_IF_FAILED(Layout());
  return S_OK;
}

// A null size, or one with either side negative, takes the skin's default for both sides: {-1,
// 200} does not keep the 200. The default needs a skin, else E_FAIL.
HRESULT CTWork_AdvWindow::SetSize(const SIZE* size) {
  if (size != nullptr && size->cx >= 0 && size->cy >= 0) {
    m_size = *size;
  } else {
    KP_FAIL_IF(m_messagePart == nullptr, E_FAIL);
    SIZE defaultSize{};
    KP_RETURN_IF_FAILED(m_messagePart->GetDefaultSize(&defaultSize));
    m_size = defaultSize;
  }
  KP_RETURN_IF_FAILED(Layout());
  return S_OK;
}

HRESULT CTWork_AdvWindow::GetPosition(POINT* position) const {
  KP_FAIL_IF(position == nullptr, E_INVALIDARG);
  *position = m_position;
  return S_OK;
}

HRESULT CTWork_AdvWindow::GetSize(SIZE* size) const {
  KP_FAIL_IF(size == nullptr, E_INVALIDARG);
  *size = m_size;
  return S_OK;
}

// Pushes the position, size and skin margins into both renders and both texts, so it has to run
// after any of them changes. Before a skin is set, a default text record stands in for the
// margins.
HRESULT CTWork_AdvWindow::Layout() {
  static const SSkinText kNoText{};
  const SSkinText& messageText = m_messagePart ? m_messagePart->Text() : kNoText;
  const SSkinText& nameText = m_namePart ? m_namePart->Text() : kNoText;
  HRESULT hr = m_messageRender.SetPosition(&m_position);
  if (SUCCEEDED(hr)) hr = m_messageRender.SetSize(&m_size);
  if (SUCCEEDED(hr))
    hr = m_messageText.SetPosition(m_position.x + messageText.marginLeft,
                                   m_position.y + messageText.marginTop);
  if (FAILED(hr)) return LOG_HR(hr);
  // The name box is anchored to the message window's span on each axis, so it moves along when
  // that window is moved or resized.
  const POINT name{ResolveSkinAnchor(m_position.x, m_position.x + m_size.cx, m_namePlaceX),
                   ResolveSkinAnchor(m_position.y, m_position.y + m_size.cy, m_namePlaceY)};
  hr = m_nameRender.SetPosition(&name);
  if (SUCCEEDED(hr))
    hr = m_nameText.SetPosition(name.x + nameText.marginLeft, name.y + nameText.marginTop);
  if (FAILED(hr)) return LOG_HR(hr);
  // The name box from the skin's name sizes. A skin without a name window
  // gives no box: the name text keeps the box it has.
  const LONG boxWidth = m_nameWidthMax - nameText.marginLeft - nameText.marginRight;
  const LONG boxHeight = m_nameHeight - nameText.marginTop - nameText.marginBottom;
  // A widest name of 300 with margins of 20 on each side leaves a text box 260 wide.
  if (boxWidth >= 1 && boxHeight >= 1) {
    hr = m_nameText.SetSize(boxWidth, boxHeight);
    if (FAILED(hr)) return LOG_HR(hr);
  }
  hr = m_nameRender.SetSize(&m_size);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

// --- Text ------------------------------------------------------------------------------

HRESULT CTWork_AdvWindow::SetText(const SAdvWindowText* text) {
  KP_FAIL_IF(
      text == nullptr || (text->hasNameLine && (text->lineCount == 0 || text->lines == nullptr)),
      E_INVALIDARG);
  // A clear asked for earlier is carried out here, before the new text goes in; later it would
  // wipe that text.
  if (m_flags & kFlagClearRequested) ResetText();
  DWORD lineCount = text->lineCount;
  const BYTE* lines = text->lines;
  HRESULT hr = S_OK;
  if (text->hasNameLine) {
    m_flags |= kFlagNameLine;
    m_nameText.Reset();
    hr = m_nameText.SetAlignFlags(kNameAlign);
    if (SUCCEEDED(hr))
      hr = m_nameText.SetText(1, lines, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, text->colours);
    if (FAILED(hr)) return LOG_HR(hr);
    // Moves past the name so that the message starts at the second string.
    lines = SkipKbtsString(lines);
    --lineCount;
  } else {
    // Without the flag, Draw leaves out the name window and RelayoutText leaves out the name text.
    m_flags &= ~kFlagNameLine;
  }
  m_flags |= kFlagCreated;
  KP_RETURN_IF_FAILED(m_messageText.SetWaitMode(text->waitMode));
  // A text with a name line alone changes the name and the wait mode, and the message already
  // there stays.
  if (lineCount == 0) return S_OK;
  hr = m_messageText.SetAlignFlags(kMessageAlign);
  if (SUCCEEDED(hr))
    hr = m_messageText.SetText(lineCount, lines, text->startLine, text->startChar,
                               g_GameSystemInf.GetTextSpeed(), text->fonts, text->ruby, text->links,
                               text->indents, text->colours);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

HRESULT CTWork_AdvWindow::ResetText() {
  m_messageText.Reset();
  m_nameText.Reset();
  m_flags &= ~(kFlagNameLine | kFlagClearRequested);
  return S_OK;
}

// The old text stays visible until the next SetText, which avoids an empty window between two
// pages.
HRESULT CTWork_AdvWindow::RequestClear() {
  m_flags |= kFlagClearRequested;
  return S_OK;
}

HRESULT CTWork_AdvWindow::FinishText() {
  const HRESULT hr = m_messageText.FinishText();
  if (FAILED(hr)) return LOG_HR(hr);
  return hr;
}

HRESULT CTWork_AdvWindow::GetTextBounds(RECT* bounds) {
  KP_FAIL_IF(bounds == nullptr, E_INVALIDARG);
  // What comes back is the rectangle of the last character and not of the whole text.
  KP_RETURN_IF_FAILED(m_messageText.GetLastCharRect(bounds));
  return S_OK;
}

// Passes true to RefreshStyle for the message and, when there is one, the name line. Call it after
// something the style callbacks read has changed, such as the text scale.
HRESULT CTWork_AdvWindow::RelayoutText() {
  HRESULT hr = S_OK;
  if (m_flags & kFlagCreated) hr = m_messageText.RefreshStyle(true);
  if (SUCCEEDED(hr) && (m_flags & kFlagNameLine)) hr = m_nameText.RefreshStyle(true);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

void CTWork_AdvWindow::SetPlainText(bool on, bool applyNow) {
  for (CAdvText* text : {&m_messageText, &m_nameText}) {
    text->SetDecorationOff(on);
    // Compares with the setting the text was last styled with, so a repeated call costs no
    // restyling. Without applyNow the new setting is merely stored in the text.
    if (applyNow && text->IsDecorationOffApplied() != on) {
      KP_LOG_IF_FAILED(text->RefreshStyle(false));
    }
  }
}

// --- Open and close ------------------------------------------------------------------

void CTWork_AdvWindow::SetEveryAlpha(INT alpha) {
  m_messageRender.SetAlpha(static_cast<UINT>(alpha));
  m_nameRender.SetAlpha(static_cast<UINT>(alpha));
  m_messageText.SetAlpha(alpha);
  m_nameText.SetAlpha(alpha);
}

void CTWork_AdvWindow::EnableTextItems(bool enabled) {
  m_messageText.SetItemEnabled(enabled);
  m_nameText.SetItemEnabled(enabled);
}

// A motion that has ended but has not been dropped yet does not count as moving.
bool CTWork_AdvWindow::IsMoving() const { return m_motion != nullptr && !m_motion->IsFinished(); }

// Brings a running motion to its end and drops it. S_OK says that one was cut short and S_FALSE
// that none was running; both are successes. When Finish fails, the motion is kept.
HRESULT CTWork_AdvWindow::FinishMotion() {
  if (m_motion == nullptr) return S_FALSE;
  const bool running = !m_motion->IsFinished();
  if (running) {
    KP_RETURN_IF_FAILED(m_motion->Finish());
  }
  m_motion.reset();
  return running ? S_OK : S_FALSE;
}

HRESULT CTWork_AdvWindow::OpenNow() {
  // Has to come first: a fade left running would go on changing the alpha set below.
  KP_RETURN_IF_FAILED(FinishMotion());
  SetEveryAlpha(255);
  KP_RETURN_IF_FAILED(Layout());
  EnableTextItems(true);
  m_flags |= kFlagOpen;
  return S_OK;
}

HRESULT CTWork_AdvWindow::CloseNow() {
  KP_RETURN_IF_FAILED(FinishMotion());
  SetEveryAlpha(0);
  EnableTextItems(false);
  m_flags &= ~kFlagOpen;
  return S_OK;
}

// The new fade stays in a local pointer until it has started, so a failure leaves m_motion as it
// was. The fade is given pointers to this window's own renders and texts and must not outlive
// them.
HRESULT CTWork_AdvWindow::StartFade(bool opening, const DWORD* duration) {
  KP_FAIL_IF(duration == nullptr, E_INVALIDARG);
  std::unique_ptr<CAdvWindowMotion_Fade> fade(new (std::nothrow) CAdvWindowMotion_Fade);
  KP_FAIL_IF(!fade, E_OUTOFMEMORY);
  const SAdvWindowFadeStart start{static_cast<BYTE>(opening), *duration,   &m_nameRender,
                                  &m_messageRender,           &m_nameText, &m_messageText};
  KP_RETURN_IF_FAILED(fade->Start(&start));
  m_motion = std::move(fade);
  return S_OK;
}

HRESULT CTWork_AdvWindow::RequestOpenFade(const DWORD* duration) {
  const HRESULT hr = StartFade(true, duration);
  if (FAILED(hr)) return hr;
  // Set when the fade begins, so IsOpen answers true while the window is still fading in.
  m_flags |= kFlagOpen;
  m_state = kStateRequested;
  return S_OK;
}

HRESULT CTWork_AdvWindow::RequestOpen(const DWORD*) {
  m_flags |= kFlagOpen;
  m_state = kStateRequested;
  return E_NOTIMPL;
}

HRESULT CTWork_AdvWindow::RequestCloseFade(const DWORD* duration) {
  const HRESULT hr = StartFade(false, duration);
  if (FAILED(hr)) return hr;
  // The window counts as closed from the start of the fade, though it can still be seen.
  m_flags &= ~kFlagOpen;
  m_state = kStateRequested;
  return S_OK;
}

HRESULT CTWork_AdvWindow::RequestClose(const DWORD*) {
  m_flags &= ~kFlagOpen;
  m_state = kStateCloseRequested;
  return E_NOTIMPL;
}

HRESULT CTWork_AdvWindow::Request(DWORD kind, const DWORD* duration) {
  KP_FAIL_IF(kind > kRequestClose, E_INVALIDARG);
  // A running motion is brought to its end before the next begins: closing during an opening fade
  // first completes the opening and then fades out from there.
  KP_RETURN_IF_FAILED(FinishMotion());
  HRESULT hr = (this->*kRequestTable[kind])(duration);
  if (FAILED(hr)) return LOG_HR(hr);
  return hr;
}

HRESULT CTWork_AdvWindow::SetState(INT state) {
  // Guards the unchecked table lookup in Update.
  KP_FAIL_IF(state < 0 || state >= kStateCount, E_INVALIDARG);
  m_state = state;
  return S_OK;
}

HRESULT CTWork_AdvWindow::StateNothing(DWORD) { return S_OK; }

// Spends one Update on the change of state, so the time of that frame is not counted towards the
// fade. The motion receives its first elapsed time in the next Update.
HRESULT CTWork_AdvWindow::StateToMoving(DWORD) { return SetState(kStateMoving); }

HRESULT CTWork_AdvWindow::StateMoving(DWORD elapsed) {
  // OpenNow and CloseNow drop the motion without touching the state, so a moving state with no
  // motion is normal and simply ends.
  if (m_motion == nullptr) return SetState(kStateIdle);
  HRESULT hr = m_motion->Update(elapsed);
  KP_FAIL_IF(FAILED(hr), hr);
  if (m_motion->IsFinished()) {
    SetState(kStateIdle);
    // The motion has finished by itself, so this just drops it and answers S_FALSE, which passes
    // as success.
    KP_RETURN_IF_FAILED(FinishMotion());
  }
  return S_OK;
}

HRESULT CTWork_AdvWindow::Update(DWORD elapsed) {
  // The state goes first, so the texts are updated after the fade has taken its step. A failure
  // skips the steps that follow in this frame.
  HRESULT hr = (this->*kStateTable[m_state])(elapsed);
  if (SUCCEEDED(hr)) hr = m_messageText.Update(elapsed);
  if (SUCCEEDED(hr)) hr = m_nameText.Update(elapsed);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

// Paints from back to front: the message box, its text, then the name box and its text, so a name
// box that overlaps the message lies on top.
HRESULT CTWork_AdvWindow::Draw() {
  HRESULT hr = S_OK;
  if (m_flags & kFlagCreated) {
    hr = m_messageRender.Draw(&g_Graphics, nullptr);
    if (SUCCEEDED(hr)) hr = m_messageText.Draw();
  }
  // The flag follows the last SetText, so a page without a speaker shows no name box.
  if (SUCCEEDED(hr) && (m_flags & kFlagNameLine)) {
    hr = m_nameRender.Draw(&g_Graphics, nullptr);
    if (SUCCEEDED(hr)) hr = m_nameText.Draw();
  }
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

// --- Wait icons and textures ----------------------------------------------------------

HRESULT CTWork_AdvWindow::GetWaitIconDef(bool open, DWORD mode, const SSkinWaitIcon** icon,
                                         CSkinVTextureList** textures) {
  // The mode indexes the icon table directly, so it has to be below the table's size.
  KP_FAIL_IF(mode >= kSkinWaitModeCount || icon == nullptr || textures == nullptr, E_INVALIDARG);
  KP_FAIL_IF(m_waitIconsShown == nullptr || m_waitIconsHidden == nullptr, KP_E_NO_WORK);
  *icon = &(open ? m_waitIconsShown : m_waitIconsHidden)[mode];
  *textures = &m_skinTextures;
  return S_OK;
}

// Asks the skin textures and the glyph atlases to let go of their textures while the window keeps
// its skin and text. RestoreTextures is the counterpart and goes through both in the same order.
HRESULT CTWork_AdvWindow::ReleaseTextures() {
  HRESULT hr = m_skinTextures.RequestRelease();
  if (SUCCEEDED(hr)) hr = m_glyphs.RequestReleaseTextures();
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

HRESULT CTWork_AdvWindow::RestoreTextures() {
  HRESULT hr = m_skinTextures.RestoreReleased();
  if (SUCCEEDED(hr)) hr = m_glyphs.RestoreTextures();
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

// --- Text callbacks -------------------------------------------------------------------

namespace {

// The styles of a window's text settings as the name line takes them: the
// skin's face and size, white on no sub-colour.
void StylesOf(const SSkinText& t, SAdvRubyStyle* ruby, SAdvTextStyle* text) {
  *ruby = SAdvRubyStyle{static_cast<DWORD>(t.fontFace),
                        static_cast<WORD>(t.textFontSize),
                        static_cast<WORD>(t.charSpace),
                        static_cast<WORD>(t.lineSpace),
                        0xFFFFFF,
                        0};
  *text = SAdvTextStyle{};
  text->faceId = static_cast<DWORD>(t.fontFace);
  text->size = static_cast<WORD>(t.textFontSize);
  text->weight = static_cast<WORD>(t.textFontWeight);
  text->charSpacing = static_cast<WORD>(t.charSpace);
  text->lineSpacing = static_cast<WORD>(t.lineSpace);
  text->options = static_cast<DWORD>(t.charAlign);  // the alignment with its 0x10 bit
  text->colour = 0xFFFFFF;
  text->shadowColour = 0;
  // Quality and decoration come from the system options, so a change there shows once the style is
  // refreshed.
  text->quality = g_GameSystemInf.GetTextAntialiasFormat();
  text->decoration = g_GameSystemInf.IsTextDecoration() ? 1 : 0;
}

}  // namespace

// Needs both a text pack and a skin, so asking for the style before SetSkin fails with E_FAIL. The
// ruby record keeps the skin's unscaled size, since just the text record is changed after
// StylesOf.
HRESULT CTWork_AdvWindow::MessageStyle(SAdvRubyStyle* ruby, SAdvTextStyle* text, void* user) {
  const CTWork_AdvWindow* window = static_cast<const CTWork_AdvWindow*>(user);
  KP_FAIL_IF(window == nullptr || ruby == nullptr || text == nullptr ||
                 window->m_textPack == nullptr || window->m_messagePart == nullptr,
             E_FAIL);
  const SSkinText& t = window->m_messagePart->Text();
  StylesOf(t, ruby, text);
  // The message: the page's face unless it says -1, the scene's text scale,
  // ruby and line height, and the scene's font colours.
  const LONG packFace = window->m_textPack->GetFontFace();
  if (packFace != -1) text->faceId = static_cast<DWORD>(packFace);
  // The scale is a percentage and the result is cut to a whole number: 24 at 150 gives 36, and 25
  // at 90 gives 22. The product is formed in 64 bits so that it cannot overflow.
  text->size = static_cast<WORD>(static_cast<LONGLONG>(t.textFontSize) *
                                 g_LocalSceneParam.GetTextScale() / 100);
  text->rubySize = static_cast<WORD>(t.rubyFontSize);
  text->reserved1 = static_cast<WORD>(t.rubyFontWeight);
  text->reserved2 = static_cast<WORD>(t.lineHeight);
  text->colour = kSceneFontColour;
  text->shadowColour = kSceneFontSubColour;
  return S_OK;
}

// The name takes the skin's values as they are, so neither the scene's text scale nor the page's
// font face changes it.
HRESULT CTWork_AdvWindow::NameStyle(SAdvRubyStyle* ruby, SAdvTextStyle* text, void* user) {
  const CTWork_AdvWindow* window = static_cast<const CTWork_AdvWindow*>(user);
  KP_FAIL_IF(
      window == nullptr || ruby == nullptr || text == nullptr || window->m_namePart == nullptr,
      E_FAIL);
  StylesOf(window->m_namePart->Text(), ruby, text);
  return S_OK;
}

HRESULT CTWork_AdvWindow::ComposeStyle(STextCharStyle* out, const SAdvRubyStyle*,
                                       const SAdvTextStyle* text, void*) {
  KP_FAIL_IF(out == nullptr || text == nullptr, E_INVALIDARG);
  *out = STextCharStyle{};
  out->colour = text->colour;
  // The decoration setting decides on the effect bit alone; the shadow and edge values below are
  // filled in either way.
  out->effects = text->decoration ? DWORD{TEXT_EFFECT_SHADOW} : DWORD{0};
  out->quality = text->quality;
  // The shadow: offset (2, 2) in the sub-colour at strength 200.
  out->shadowX = 2;
  out->shadowY = 2;
  out->shadowColour = text->shadowColour;
  out->shadowAlpha = 200;
  // The edge: one pixel each way in the sub-colour at full strength.
  out->edgeX = 1;
  out->edgeY = 1;
  out->edgeColour = text->shadowColour;
  out->edgeAlpha = 255;
  return S_OK;
}

// The answer -1 means that the character has no colour of its own. It is given when the option is
// off and for a negative index.
LONG CTWork_AdvWindow::CharacterColour(LONG index, void*) {
  if (!g_GameSystemInf.IsCharacterTextColorEnabled() || index < 0) return -1;
  return static_cast<LONG>(g_GameSystemInf.GetCharacterTextColor(static_cast<DWORD>(index)));
}

// --- Task procedures and creator ----------------------------------------------------------

namespace {

// The step comes from the game clock in its clamped form and is what every state and text of this
// window sees as elapsed time.
TaskResult AdvWindowMove(CTaskInfo* task) {
  return MoveTaskWork<CTWork_AdvWindow>(
      task, [](CTWork_AdvWindow& w) { return w.Update(g_GameClock.GetClampedStep()); });
}

// The window on a task, or the lookup's failure (logged).
HRESULT FindWindow(CTaskInfo* task, CTWork_AdvWindow** work) {
  KP_RETURN_IF_FAILED(GetTaskWork(task, work));
  return S_OK;
}

// Runs an operation on the window of a task; failures logged and returned.
template <class F>
HRESULT OnWindow(CTaskInfo* task, F operation) {
  CTWork_AdvWindow* work = nullptr;
  HRESULT hr = FindWindow(task, &work);
  if (FAILED(hr)) return hr;
  hr = operation(*work);
  if (FAILED(hr)) return LOG_HR(hr);
  return hr;
}

// A query of the window of a task: false for a null task or a failed lookup.
template <class F>
bool AskWindow(CTaskInfo* task, F query) {
  if (task == nullptr) return false;
  CTWork_AdvWindow* work = nullptr;
  if (FAILED(FindWindow(task, &work))) return false;
  return query(*work);
}

HRESULT FontFaceOf(CTaskInfo* task, INT* face, bool name) {
  KP_FAIL_IF(face == nullptr, E_INVALIDARG);
  return OnWindow(task, [face, name](CTWork_AdvWindow& w) {
    const CWindowSkinInfo* part = name ? w.GetNamePart() : w.GetMessagePart();
    // Before a skin is set there is no part to ask, so the caller gets E_FAIL and *face is left
    // alone.
    KP_FAIL_IF(part == nullptr, E_FAIL);
    *face = part->Text().fontFace;
    return S_OK;
  });
}

}  // namespace

// The task is made first, because the window is its work object and Create stores the task to be
// able to hide it later.
HRESULT CreateAdvWindow(CTaskInfo** out, CTaskInfo* parent, const SAdvWindowCreate* record) {
  KP_FAIL_IF(record == nullptr || record->skinTextureCount == 0 ||
                 record->skinTextureSizes == nullptr || record->textPack == nullptr,
             E_INVALIDARG);
  CTaskInfo* task = nullptr;
  CTWork_AdvWindow* work = CreateWorkTask<CTWork_AdvWindow>(out, "CTWork_AdvWindow", &task);
  if (work == nullptr) {
    // The out pointer is optional, so it is tested before it is cleared.
    if (out) *out = nullptr;
    return E_FAIL;
  }
  SetupWindowTask(task, record->movePriority, record->drawPriority, &AdvWindowMove,
                  &DrawTaskWork<CTWork_AdvWindow>);
  task->Show();
  LinkTask(parent, task, 1);
  const HRESULT hr = work->Create(task, record);
  if (FAILED(hr)) {
    LOG_HR(hr);
    // The window has released its contents or never had any, and stopping the task ends its
    // procedures.
    task->Stop();
    return hr;
  }
  return S_OK;
}

// Copies the measures but borrows the parts, icon tables and pictures, so both arguments must
// outlive a window that takes this record.
SAdvWindowSkin MakeAdvWindowSkin(const CSkinInfo& skin, CSkinImageList* pictures) {
  SAdvWindowSkin record{};
  record.messagePart = skin.GetMessageWindow();
  record.namePart = skin.GetNameWindow();
  skin.GetNameWindowPosition(&record.nameX, &record.nameY);
  record.leftMargin = skin.GetNameLeftMargin();
  record.rightMargin = skin.GetNameRightMargin();
  record.widthMin = skin.GetNameWidthMin();
  record.widthMax = skin.GetNameWidthMax();
  record.height = skin.GetNameHeight();
  record.waitIconsShown = skin.GetWaitIcons();
  record.waitIconsHidden = skin.GetHiddenWaitIcons();
  record.pictures = pictures;
  return record;
}

HRESULT AdvWindowApplySkin(CTaskInfo* task, const char* name) {
  KP_FAIL_IF(task == nullptr || name == nullptr, E_INVALIDARG);
  const INT number = FindSkinIndex(name);
  // A name without a number skips the second lookup and ends in the same error as a missing skin.
  CSkinDatabase::CSkinData* skin = number < 0 ? nullptr : FindSkinData(name);
  KP_FAIL_IF_MSG(skin == nullptr, E_FAIL, "error : skin=\"%s\"", name);
  CSkinImageList* pictures = GetSkinImageList(skin->GetImageSetName());
  KP_FAIL_IF_MSG(pictures == nullptr, E_FAIL, "error : skin=\"%s\", pictures=\"%s\"", name,
                 skin->GetImageSetName());
  const SAdvWindowSkin record = MakeAdvWindowSkin(*skin, pictures);
  // Must come before the placement below, because the default size is read from the new skin's
  // message part.
  KP_RETURN_IF_FAILED(AdvWindowSetSkin(task, number, &record));
  // A new skin leaves placement to its caller: the window goes where its text
  // pack says, at the skin's default size.
  HRESULT hr = OnWindow(task, [](CTWork_AdvWindow& w) {
    CAdvTextInfoPack* pack = w.GetTextPack();
    KP_FAIL_IF(pack == nullptr, E_FAIL);
    const POINT position = pack->MessageWindowPosition();
    KP_RETURN_IF_FAILED(w.SetPosition(&position));
    // The null asks for the default size, unlike in AdvWindowSetPosition, where a null size means
    // no change.
    return w.SetSize(nullptr);
  });
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

HRESULT AdvWindowSetSkin(CTaskInfo* task, INT number, const SAdvWindowSkin* skin) {
  KP_FAIL_IF(task == nullptr || skin == nullptr, E_INVALIDARG);
  return OnWindow(task, [&](CTWork_AdvWindow& w) { return w.SetSkin(number, skin); });
}

// Either pointer may be null and that half is then left alone; with both null the call does
// nothing but look up the window. AdvWindowSetPlacement refuses that last case.
HRESULT AdvWindowSetPosition(CTaskInfo* task, const POINT* position, const SIZE* size) {
  return OnWindow(task, [&](CTWork_AdvWindow& w) {
    HRESULT hr = S_OK;
    if (position != nullptr) hr = w.SetPosition(position);
    if (SUCCEEDED(hr) && size != nullptr) hr = w.SetSize(size);
    return hr;
  });
}

HRESULT AdvWindowSetPlacement(CTaskInfo* task, const POINT* position, const SIZE* size) {
  KP_FAIL_IF(task == nullptr || (position == nullptr && size == nullptr), E_INVALIDARG);
  return AdvWindowSetPosition(task, position, size);
}

// Both pointers are required, since the window's getters refuse a null. The position is already
// written when the size is refused.
HRESULT AdvWindowGetPosition(CTaskInfo* task, POINT* position, SIZE* size) {
  return OnWindow(task, [&](CTWork_AdvWindow& w) {
    HRESULT hr = w.GetPosition(position);
    if (SUCCEEDED(hr)) hr = w.GetSize(size);
    return hr;
  });
}

// An open window is left alone, and one still fading in counts as open, so repeated calls do not
// restart the fade. Without animation, by argument or by option, the window appears at once.
HRESULT AdvWindowShow(CTaskInfo* task, bool animate) {
  KP_FAIL_IF(task == nullptr, E_INVALIDARG);
  return OnWindow(task, [animate](CTWork_AdvWindow& w) {
    if (w.IsOpen()) return S_OK;
    if (animate && g_GameSystemInf.IsInterfaceAnimationEnabled())
      return w.Request(CTWork_AdvWindow::kRequestOpenFade, &kAdvWindowOpenMs);
    return w.OpenNow();
  });
}

// Mirrors AdvWindowShow: a window already closed or fading out is left as it is.
HRESULT AdvWindowHide(CTaskInfo* task, bool animate) {
  KP_FAIL_IF(task == nullptr, E_INVALIDARG);
  return OnWindow(task, [animate](CTWork_AdvWindow& w) {
    if (!w.IsOpen()) return S_OK;
    if (animate && g_GameSystemInf.IsInterfaceAnimationEnabled())
      return w.Request(CTWork_AdvWindow::kRequestCloseFade, &kAdvWindowCloseMs);
    return w.CloseNow();
  });
}

HRESULT AdvWindowSetText(CTaskInfo* task, const SAdvWindowText* text) {
  return OnWindow(task, [text](CTWork_AdvWindow& w) { return w.SetText(text); });
}

// Rebuilds the text from the window's own text pack, so the caller needs no copy of the page. A
// task that is not active has nothing to restore and counts as success.
HRESULT AdvWindowRestoreText(CTaskInfo* task) {
  KP_FAIL_IF(task == nullptr, E_INVALIDARG);
  if (!task->IsActive()) return S_OK;
  CAdvTextInfoPack* pack = AdvWindowGetTextInfoPack(task);
  KP_FAIL_IF(pack == nullptr, E_FAIL);
  // The whole page again, from its first line.
  CAdvTextInfoPack::SPage& page = pack->Page();
  // Filled by position, so the values must keep the order of the record's fields. The two zeros
  // start the page at its first line and character.
  const SAdvWindowText text{pack->GetTextId(),
                            0,
                            0,
                            pack->HasNameLine(),
                            page.stream.GetLineCount(),
                            page.stream.GetLines(),
                            &page.fonts,
                            &page.textRuby,
                            &page.links,
                            &page.indents,
                            &page.colours,
                            pack->GetWaitMode()};
  KP_RETURN_IF_FAILED(AdvWindowSetText(task, &text));
  if (!task->IsVisible()) HideTaskIfAny(task);
  return S_OK;
}

HRESULT AdvWindowFinishText(CTaskInfo* task) {
  return OnWindow(task, [](CTWork_AdvWindow& w) {
    const HRESULT hr = w.FinishText();
    // Other success codes of the text are folded into S_OK for the caller.
    return FAILED(hr) ? hr : S_OK;
  });
}

HRESULT AdvWindowRequestClear(CTaskInfo* task) {
  return OnWindow(task, [](CTWork_AdvWindow& w) { return w.RequestClear(); });
}

HRESULT AdvWindowResetText(CTaskInfo* task) {
  // An inactive task succeeds without being touched, while a null one goes on to the lookup.
  if (task != nullptr && !task->IsActive()) return S_OK;
  return OnWindow(task, [](CTWork_AdvWindow& w) { return w.ResetText(); });
}

void AdvWindowFinishMotion(CTaskInfo* task) {
  if (task == nullptr) return;
  // The result is dropped on purpose here: having no motion to finish is an ordinary case.
  OnWindow(task, [](CTWork_AdvWindow& w) { return w.FinishMotion(); });
}

bool AdvWindowIsMoving(CTaskInfo* task) {
  return AskWindow(task, [](CTWork_AdvWindow& w) { return w.IsMoving(); });
}

bool AdvWindowIsOpen(CTaskInfo* task) {
  return AskWindow(task, [](CTWork_AdvWindow& w) { return w.IsOpen(); });
}

bool AdvWindowIsTaskShown(CTaskInfo* task) {
  KP_FAIL_IF(task == nullptr, false);
  return task->IsActive() && task->IsVisible();
}

bool AdvWindowIsTypingDone(CTaskInfo* task) {
  // A null task or a failed lookup also answers false, so false alone does not prove that text is
  // still being typed.
  return AskWindow(task, [](CTWork_AdvWindow& w) { return !w.IsTyping(); });
}

HRESULT AdvWindowGetTextLength(CTaskInfo* task, DWORD* length) {
  KP_FAIL_IF(length == nullptr, E_INVALIDARG);
  return OnWindow(task, [length](CTWork_AdvWindow& w) {
    *length = w.GetTextLength();
    return S_OK;
  });
}

HRESULT AdvWindowGetTextBounds(CTaskInfo* task, RECT* bounds) {
  return OnWindow(task, [bounds](CTWork_AdvWindow& w) { return w.GetTextBounds(bounds); });
}

HRESULT AdvWindowGetWaitIconDef(CTaskInfo* task, const SSkinWaitIcon** icon,
                                CSkinVTextureList** textures, bool open, DWORD mode) {
  return OnWindow(
      task, [&](CTWork_AdvWindow& w) { return w.GetWaitIconDef(open, mode, icon, textures); });
}

// Null stands for a failed lookup as well as for a window without a pack, so callers have to test
// it. The pack stays with its owner.
CAdvTextInfoPack* AdvWindowGetTextInfoPack(CTaskInfo* task) {
  CTWork_AdvWindow* work = nullptr;
  if (FAILED(FindWindow(task, &work))) return nullptr;
  return work->GetTextPack();
}

HRESULT AdvWindowGetMessageFontFace(CTaskInfo* task, INT* face) {
  return FontFaceOf(task, face, false);
}

HRESULT AdvWindowGetNameFontFace(CTaskInfo* task, INT* face) {
  return FontFaceOf(task, face, true);
}

HRESULT AdvWindowSetMode(CTaskInfo* task, DWORD) {
  return OnWindow(task, [](CTWork_AdvWindow&) { return E_NOTIMPL; });
}

HRESULT AdvWindowReleaseTextures(CTaskInfo* task) {
  return OnWindow(task, [](CTWork_AdvWindow& w) { return w.ReleaseTextures(); });
}

HRESULT AdvWindowRestoreTextures(CTaskInfo* task) {
  return OnWindow(task, [](CTWork_AdvWindow& w) { return w.RestoreTextures(); });
}

HRESULT AdvWindowSetPlainText(CTaskInfo* task, bool on) {
  return OnWindow(task, [on](CTWork_AdvWindow& w) {
    // Applies at once, so both texts are restyled during the call where their setting differs.
    w.SetPlainText(on, true);
    return S_OK;
  });
}

HRESULT AdvWindowRelayoutText(CTaskInfo* task) {
  return OnWindow(task, [](CTWork_AdvWindow& w) { return w.RelayoutText(); });
}
