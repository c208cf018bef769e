/*
 * Builds the yes/no question box, runs its buttons and hands the answer back through the caller's
 * pointers. The two open functions make a host task that keeps copies of the strings; the host
 * procedures later call OpenBox, which fills a parameter record and creates the box task under the
 * host. The box must get its frames, button frames and text fields before Open, which measures the
 * texts, derives the size from them and then places the items. From there ItemProc turns item
 * notices into button looks and answers, while WaitForAnswer handles a cancel; both end in Choose,
 * which writes the result and leaves the rest to the state machine in CDialogStates. Open pushes
 * an interface layer that OnClosed pops.
 */
#include "Common/WindowControl/QueryDialog.h"

#include <algorithm>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/WindowControl/WindowTaskProcs.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"

namespace {

// Returned by Open, SetupText and DrawWindow when the setters they depend on have not run.
constexpr HRESULT kNotReady = static_cast<HRESULT>(0x80040203u);
constexpr HRESULT kBusy = static_cast<HRESULT>(0x80040200u);
constexpr DWORD kFlagOpen = 0x2;
constexpr DWORD kFlagFrames = 0x4;
constexpr DWORD kFlagButtonFrames = 0x8;
constexpr DWORD kFlagFields = 0x10;
// Each bit is set by one setter after it has succeeded; Open demands the three together.
constexpr DWORD kFlagsReady = kFlagFrames | kFlagButtonFrames | kFlagFields;
// Shared by the box height, the item rectangles and the drawn button frames, so a change here
// moves them together.
constexpr LONG kButtonHeight = 38;
constexpr char kYesCaption[] = "はい";
constexpr char kNoCaption[] = "いいえ";

TaskResult QueryDialogMoveProc(CTaskInfo* task) {
  return MoveTaskWork<CTWork_QueryDialog>(
      task, [](CTWork_QueryDialog& work) { return work.RunState(g_GameClock.GetClampedStep()); });
}

// The box, then its buttons over it.
HRESULT PaintQueryDialog(CTWork_QueryDialog& box) {
  HRESULT hr = box.DrawWindow();
  if (SUCCEEDED(hr)) hr = box.DrawButtons();
  return hr;
}

// The box at the screen's centre under the host, with the host's three text
// fields, or (fields null) with its own.
template <class Work>
HRESULT OpenHostBox(Work& work, CTaskInfo* host, DWORD drawPriority, CTextField* fields) {
  // Starts from the shared pictures and tables, then overrides what depends on the host.
  SQueryDialogParam param;
  InitQueryDialogParam(&param);
  param.x = static_cast<LONG>(g_Graphics.GetScreenWidth() / 2);
  param.y = static_cast<LONG>(g_Graphics.GetScreenHeight() / 2);
  param.anchor = 1;
  // These point into the host's own strings, which stay put while the host lives, so the caller's
  // originals are not needed here.
  param.text = work.text.c_str();
  param.yes = work.yes.c_str();
  param.no = work.no.c_str();
  param.result = work.result;
  param.mouseFlag = work.mouseFlag;
  // Kinds up to 17 offer the check box. A host left at its default kind of 20 passes null, and the
  // box then has no check mark to draw or toggle.
  param.checkFlag = work.kind <= 17 ? &work.checkFlag : nullptr;
  param.options = work.options;
  param.movePriority = 10;
  param.drawPriority = drawPriority;
  param.itemId = 120;
  // The atlas stays 0 from the initialiser on this path, and that 0 is what makes SetTextFields
  // take the three pointers instead of making its own fields.
  if (fields != nullptr) {
    param.textField = &fields[0];
    param.yesField = &fields[1];
    param.noField = &fields[2];
  } else {
    param.atlas = 256;
  }
  // The host is the parent, and its boxTask slot receives the task, which the host's destructor
  // ends.
  return CreateQueryDialogTask(&work.boxTask, host, &param);
}

// The in-game host: the box makes its own text fields.
struct SQueryHostEs {
  using Work = CTWork_QueryDialogEs;
  static HRESULT OpenBox(Work& work, CTaskInfo* host) {
    return OpenHostBox(work, host, work.drawPriority, nullptr);
  }
};

// The interrupting host: the text fields are the host's; the box is stopped
// once it has closed.
struct SQueryHostInter {
  using Work = CTaskWork_QueryDialogInter;
  static HRESULT OpenBox(Work& work, CTaskInfo* host) {
    // The fields have to exist before the box opens, because the box stores pointers to them and
    // lays its text out in them at once.
    KP_RETURN_IF_FAILED(CreateHostTexts(&work.glyphs, work.fields, 3, 512));
    return OpenHostBox(work, host, 0x200000A, work.fields);
  }
  static void Finish(Work& work) { StopTaskIfAny(work.boxTask); }
};

// Climbs the parent chain from the item. The root counts as inside, and a null item gives false.
bool IsInBox(const GsUIF::CItem* root, const GsUIF::CItem* item) {
  for (; item != nullptr; item = item->GetParent())
    if (item == root) return true;
  return false;
}

// The stop a walk in tree order comes round to: forwards the box's first
// stop, backwards its last, found as the control finds them when the keys
// enter a tree with nothing focused; null when the box has none.
GsUIF::CItem* BoxEntry(GsUIF::CItem* root, bool fromEnd) {
  using namespace GsUIF;
  CItem* entry = nullptr;
  if (!fromEnd) {
    // Going forwards, the first child is taken if it accepts input; otherwise the search goes on
    // to the next enabled input target in tree order.
    entry = root->FirstChild();
    if (entry != nullptr && !entry->IsInputTarget())
      entry = entry->GetNeighbour(kNavNextInTree | kNavInputTarget | kNavNotDisabled);
  } else {
    // Going backwards starts at the very last descendant: the last child of the last child, down
    // to an item without children. If that is the root itself, the box is empty.
    CItem* deepest = root;
    while (deepest->GetChildCount() != 0) deepest = deepest->LastChild();
    if (deepest == root) return nullptr;
    const DWORD previous = kNavPreviousInTree | kNavInputTarget | kNavNotDisabled;
    if (!deepest->IsInputTarget()) {
      entry = deepest->GetNeighbour(previous);
    } else {
      entry = deepest;
      // A last item without the tab-stop style gives way to the input target before it when both
      // have the same parent; an item with the style is taken as it is.
      CItem* before =
          (deepest->GetStyle() & kStyleTabStop) ? nullptr : deepest->GetNeighbour(previous);
      if (before != nullptr && before->GetParent() == deepest->GetParent()) entry = before;
    }
  }
  // The neighbour search is not bound to the box, so it can run out into another screen or land on
  // the root. Either result counts as no entry.
  return entry != nullptr && entry != root && IsInBox(root, entry) ? entry : nullptr;
}

// The box is modal: a walk with the group keys that would leave it (onto
// nothing, or onto an item of another screen) comes round inside it, so that
// every step lands on a button the player sees.
void KeepWalkInBox(GsUIF::CItem* root, GsUIF::SFocusMoveRequest* request) {
  // Other moves, such as those along the arrow links, are left as they are, since CreateItems
  // links the three buttons among themselves.
  const DWORD walk = request->direction & GsUIF::kNavWalkMask;
  if (walk != GsUIF::kNavNextInTree && walk != GsUIF::kNavPreviousInTree) return;
  if (request->candidate != nullptr && IsInBox(root, request->candidate)) return;
  // Without an entry the candidate stays as the default procedure left it.
  if (GsUIF::CItem* entry = BoxEntry(root, walk == GsUIF::kNavPreviousInTree))
    request->candidate = entry;
}

}  // namespace

// No ready bit is set yet, so Open refuses until the setters have run. The look colours start at 0
// and have to be filled before Open, which lays out the captions in look 0.
CTWork_QueryDialog::CTWork_QueryDialog()
    : CDialogStates(g_QueryDialogLayout.metrics),
      m_flags(0),
      m_options(0),
      m_x(0),
      m_y(0),
      m_anchorX(0),
      m_anchorY(0),
      m_textWidth(0),
      m_textHeight(0),
      m_yesWidth(0),
      m_noWidth(0),
      m_anchor(0),
      m_width(0),
      m_height(0),
      m_buttonHeight(0),
      m_fields{},
      m_textColour(0xFFFFFF),
      m_textAlpha(255),
      m_style(0),
      m_style2(255),
      m_lookColours{},
      m_lookAlphas{},
      m_checkFlag(nullptr),
      m_result(nullptr),
      m_mouseFlag(nullptr),
      m_mouseAtOpen(0) {}

// The items carry raw pointers to this object and its button records, so the root is deleted while
// those still exist. The box's own text goes after it; fields lent by a host are left to the host.
CTWork_QueryDialog::~CTWork_QueryDialog() {
  if (m_root != nullptr) g_UIControl.DeleteItem(m_root);
  ReleaseOwnText();
}

HRESULT CTWork_QueryDialog::ReleaseOwnText() {
  ReleaseHostTexts(&m_ownGlyphs, m_ownFields, 3);
  return S_OK;
}

// The ready bit is set after both layouts are accepted, so a rejected layout keeps Open closed.
HRESULT CTWork_QueryDialog::SetFrameLayouts(const SPolyWindowLayout* layouts) {
  KP_RETURN_IF_FAILED(SetDialogFrameLayouts(m_frames, layouts));
  m_flags |= kFlagFrames;
  return S_OK;
}

HRESULT CTWork_QueryDialog::SetButtonFrameLayouts(const SPolyWindowLayout* layouts) {
  KP_RETURN_IF_FAILED(SetDialogFrameLayouts(m_buttonFrames, layouts));
  m_flags |= kFlagButtonFrames;
  return S_OK;
}

// The check box is optional, so this sets no ready bit.
HRESULT CTWork_QueryDialog::SetCheckBox(CVTexture* picture, LONG offsetX, LONG offsetY,
                                        LONG cellWidth, LONG cellHeight, const LONG* cells) {
  return SetDialogCheckBox(&m_checkBox, picture, offsetX, offsetY, cellWidth, cellHeight, cells);
}

// Call before Open: CreateItems places the root from these values once, while DrawWindow reads
// them on each draw, so a later change would part the frame from its buttons. The return value 1
// passes SUCCEEDED but is not S_OK.
HRESULT CTWork_QueryDialog::SetPosition(LONG x, LONG y) {
  m_x = x;
  m_y = y;
  return 1;
}

// Takes effect in Open, which turns it into an x offset once the box width is known. Returns 1,
// like SetPosition.
HRESULT CTWork_QueryDialog::SetAnchor(LONG anchor) {
  m_anchor = anchor;
  return 1;
}

// A nonzero atlas makes the box create its own three fields and ignore the pointers. With atlas 0
// all three pointers are required, stay the caller's property and must outlive their use by the
// box.
HRESULT CTWork_QueryDialog::SetTextFields(CTextField* text, CTextField* yes, CTextField* no,
                                          UINT atlas, DWORD colour, DWORD alpha, DWORD style,
                                          DWORD style2) {
  // Fields from an earlier call are released first, so calling this again does not pile up glyph
  // buffers.
  ReleaseOwnText();
  if (atlas != 0) {
    KP_RETURN_IF_FAILED(CreateHostTexts(&m_ownGlyphs, m_ownFields, 3, atlas));
    for (int i = 0; i < 3; ++i) m_fields[i] = &m_ownFields[i];
  } else {
    KP_FAIL_IF(text == nullptr || yes == nullptr || no == nullptr, E_INVALIDARG);
    m_fields[0] = text;
    m_fields[1] = yes;
    m_fields[2] = no;
  }
  m_textColour = colour;
  m_textAlpha = alpha;
  m_style = style;
  m_style2 = style2;
  m_flags |= kFlagFields;
  return S_OK;
}

// There are eight looks, 0 to 7. Alpha is capped at 255 (300 becomes 255), because DrawButtons
// multiplies it by the box alpha and divides by 255.
HRESULT CTWork_QueryDialog::SetLookColour(DWORD look, DWORD colour, DWORD alpha) {
  KP_FAIL_IF(look >= 8, E_INVALIDARG);
  m_lookColours[look] = colour;
  m_lookAlphas[look] = std::min<DWORD>(alpha, 255);
  return S_OK;
}

// Records the look, which DrawButtons uses for the frame status and caption alpha, and recolours
// the caption at once with a style run. A button without an item yet, or the check box, which has
// no caption, just gets the record.
HRESULT CTWork_QueryDialog::SetButtonLook(ButtonRecord* button, DWORD look) {
  KP_FAIL_IF(button == nullptr || look >= 8, E_INVALIDARG);
  button->look = static_cast<LONG>(look);
  if (button->item == nullptr) return S_OK;
  const WORD id = button->item->GetId();
  if (id != kYes && id != kNo) return S_OK;
  CTextField* caption = m_fields[id == kYes ? 1 : 2];
  if (caption == nullptr) return S_OK;
  STextStyleRun run{};
  run.count = 0xFFFFFFFFu;  // to the end
  run.style.colour = m_lookColours[look];
  run.mask = TEXT_RUN_COLOUR;
  return caption->ApplyStyleRun(&run);
}

// The common end for a button and a cancel. Disabling the root keeps a second press from
// overwriting the answer while the box goes away.
HRESULT CTWork_QueryDialog::Choose(LONG answer) {
  if (m_result != nullptr) *m_result = answer;
  if (m_root != nullptr) m_root->Enable(false);
  return SetState(5);
}

// Lays out the three texts and keeps their sizes, from which Open derives the box. The fields must
// be set beforehand.
HRESULT CTWork_QueryDialog::SetupText(const char* text, const char* yes, const char* no) {
  const LONG* m = g_QueryDialogLayout.metrics;
  const char* texts[3] = {text, yes, no};
  for (int i = 0; i < 3; ++i) {
    CTextField* field = m_fields[i];
    KP_FAIL_IF(field == nullptr, kNotReady);
    // Both bits of kQueryOpened have to be present, because kQuerySilent is one of them: options
    // 0x100 alone still give 0x39. Open adds the pair after this call, so a first opening normally
    // takes 0x39.
    const DWORD align = i == 0 ? ((m_options & kQueryOpened) == kQueryOpened ? 0x38 : 0x39) : 0x38;
    STextFieldDesc desc;
    FillDialogTextDesc(&desc, texts[i], m, i == 0 ? m_textColour : m_lookColours[0], m_style,
                       m_style2, align);
    field->SetCharSpacing(0);
    field->SetAlignment(static_cast<DWORD>(m[kDialogAlignment]));
    field->SetText(&desc);
    // A fixed area, larger than the box, so the box can be fitted to the text and not the reverse.
    field->SetSize(1024, 576);
    field->Update(false);
    RECT cell{};
    field->GetCellBounds(&cell, false);
    // The text is measured from the field's origin and the captions by their own extent: a cell
    // from 10 to 60 counts as 60 for the text but 50 for a caption.
    if (i == 0) {
      m_textWidth = cell.right;
      m_textHeight = cell.bottom;
    } else {
      (i == 1 ? m_yesWidth : m_noWidth) = cell.right - cell.left;
    }
  }
  return S_OK;
}

// Order matters here: measure the texts, derive the sizes, create the items from those sizes, then
// start the states. Null captions fall back to the default ones; a null text or result is refused.
HRESULT CTWork_QueryDialog::Open(CTaskInfo* task, const char* text, const char* yes, const char* no,
                                 LONG* result, BYTE* mouseFlag, LONG* checkFlag, LONG itemId,
                                 DWORD options) {
  KP_FAIL_IF(task == nullptr || text == nullptr || result == nullptr, E_INVALIDARG);
  KP_FAIL_IF((m_flags & kFlagsReady) != kFlagsReady, kNotReady);
  KP_FAIL_IF(m_flags & kFlagOpen, E_FAIL);
  // Paired with PopLayer in OnClosed, which acts when kFlagOpen is set.
  g_UIControl.PushLayer();
  // Bits from an earlier opening survive; the remaining options are replaced.
  m_options = (m_options & kQueryOpened) | options;
  KP_RETURN_IF_FAILED(SetupText(text, yes ? yes : kYesCaption, no ? no : kNoCaption));
  const LONG* m = g_QueryDialogLayout.metrics;
  m_checkFlag = TakeDialogCheckFlag(m_checkBox, checkFlag);
  m_mouseFlag = mouseFlag;
  // Kept apart because the caller's byte is rewritten when an answer comes, while OnOpened needs
  // the value from before.
  m_mouseAtOpen = mouseFlag != nullptr ? *mouseFlag : 0;
  const bool check = m_checkFlag != nullptr;
  // Both buttons share the width of the wider caption plus 100. Captions of 40 and 60 give 160
  // each, so the row needs 2 * 160 + 20 = 340, and a text narrower than that does not shrink the
  // box.
  const LONG bw = std::max(m_yesWidth, m_noWidth) + 100;
  m_width = DialogBoxWidth(std::max(m_textWidth, 2 * bw + 20), m_checkBox, check, m[kDialogMargin],
                           m_frames[0].GetMinWidth());
  m_height = m[kDialogMargin] + m_textHeight + m[kDialogGap] + m[kDialogBottom] + kButtonHeight;
  // Room for the check box row and the 4 pixels CreateItems leaves under it: a cell 15 high adds
  // 19.
  if (check) m_height += m_checkBox.cellHeight + 4;
  m_buttons[kYes].width = m_buttons[kNo].width = bw;
  m_buttons[kCheck].width = m_checkBox.cellWidth;
  m_buttonHeight = kButtonHeight;
  m_anchorX = DialogAnchorX(m_anchor, m_width);
  // Centres the box vertically on m_y; a height of 201 gives -100.
  m_anchorY = -(m_height >> 1);
  // Needs the widths, the height and the anchors computed above.
  KP_RETURN_IF_FAILED(CreateItems(itemId));
  m_result = result;
  m_task = task;
  m_options |= kQueryOpened;
  m_alpha = 0;
  m_flags |= kFlagOpen;
  return SetState(1);
}

// Makes the root and three buttons. The root's user word leads to this object and each button's to
// its record; ItemProc relies on both.
HRESULT CTWork_QueryDialog::CreateItems(LONG itemId) {
  GsUIF::SItemCreateInfo info{};
  info.linkUp = 0x20001;
  info.linkDown = 0x20000;
  info.linkLeft = 0x20001;
  info.linkRight = 0x20000;
  KP_RETURN_IF_FAILED(
      CreateDialogRoot(&m_root, &info, itemId, this, &ItemProc, m_x + m_anchorX, m_y + m_anchorY));
  m_root->Enable(false);
  // Rounds up, so a width of 341 gives 171. The buttons sit 10 pixels to either side of it: with
  // half 170 and a button width of 160, yes starts at 0 and no at 180.
  const LONG half = (m_width + 1) >> 1;
  const LONG bw = m_buttons[kYes].width;
  const LONG row = m_height - kButtonHeight - g_QueryDialogLayout.metrics[kDialogBottom];
  const LONG places[3][4] = {
      {half - bw - 10, row, bw, kButtonHeight},
      {half + 10, row, bw, kButtonHeight},
      {half - (m_checkBox.cellWidth >> 1), row - 4 - m_checkBox.cellHeight, m_checkBox.cellWidth,
       m_checkBox.cellHeight},
  };
  // Up, down, left and right targets by button id. Yes and no lead to each other sideways and to
  // the check box vertically; the check box goes to yes on the left and to no in the other
  // directions.
  static const DWORD kLinks[3][4] = {{2, 2, 1, 1}, {2, 2, 0, 0}, {1, 1, 0, 1}};
  for (DWORD id = 0; id < 3; ++id) {
    GsUIF::SItemCreateInfo button = info;
    button.id = static_cast<WORD>(id);
    // The check item is made even without a flag, with one more style bit, so that the links and
    // records always have three entries.
    button.style = 0x5 | ((id == kCheck && m_checkFlag == nullptr) ? 0x10u : 0u);
    button.x = places[id][0];
    button.y = places[id][1];
    button.width = places[id][2];
    button.height = places[id][3];
    button.user0 = reinterpret_cast<DWORD_PTR>(&m_buttons[id]);
    button.user1 = 0;
    m_buttons[id].item = g_UIControl.CreateItem(m_root, "Button", &button, nullptr);
    KP_FAIL_IF(m_buttons[id].item == nullptr, E_FAIL);
    m_buttons[id].look = 0;
  }
  // A second pass, run once all three items exist, since each row names the ids of other buttons.
  for (DWORD id = 0; id < 3; ++id) {
    GsUIF::CItem* item = m_buttons[id].item;
    item->SetLinkUp(kLinks[id][0]);
    item->SetLinkDown(kLinks[id][1]);
    item->SetLinkLeft(kLinks[id][2]);
    item->SetLinkRight(kLinks[id][3]);
  }
  return S_OK;
}

// Does nothing unless kQueryCancel was given. Otherwise a press counts as an answer: -1 with
// kQueryCancelMinusOne, else 0, the same value as the no button.
HRESULT CTWork_QueryDialog::WaitForAnswer() {
  if ((m_options & kQueryCancel) == 0 || !g_InputPlus.IsPressed(0x2 | 0x100)) return S_OK;
  // 1 when input bit 0x2 was pressed, 0 when the cancel came from the other bit alone.
  if (m_mouseFlag != nullptr) *m_mouseFlag = g_InputPlus.IsPressed(0x2) ? 1 : 0;
  const bool minusOne = (m_options & kQueryCancelMinusOne) != 0;
  KP_RETURN_IF_FAILED(Choose(minusOne ? -1 : 0));
  m_buttons[kYes].look = 0;
  // A cancel that means no shows the no button as chosen; one that answers -1 marks neither.
  m_buttons[kNo].look = minusOne ? 0 : 2;  // the captions keep their colours
  RequestSystemSe(2);
  return S_OK;
}

// Puts the focus on the default button when auto-select is on and the caller's mouse flag was 0 at
// opening. If both focus options are set, yes wins.
void CTWork_QueryDialog::OnOpened() {
  if (!g_GameSystemInf.IsAutoSelectDefault() || m_mouseAtOpen != 0) return;
  if (m_options & kQueryFocusYes) {
    m_buttons[kYes].item->SetFocus(false);
  } else if (m_options & kQueryFocusNo) {
    m_buttons[kNo].item->SetFocus(false);
  }
}

// The flag makes the pop happen once per opening, even if this is called again or the box never
// finished opening.
void CTWork_QueryDialog::OnClosed() {
  if (m_flags & kFlagOpen) {
    g_UIControl.PopLayer();
    m_flags &= ~kFlagOpen;
  }
}

HRESULT CTWork_QueryDialog::DrawWindow() {
  KP_FAIL_IF((m_flags & kFlagsReady) == 0, kNotReady);
  g_Graphics.ApplyStateBlock();
  const LONG left = m_x + m_anchorX;
  const LONG top = m_y + m_anchorY;
  const LONG alphas[2] = {m_alpha, m_alpha};
  KP_RETURN_IF_FAILED(DrawDialogFrames(m_frames, alphas, left, top, m_width, m_height, m_scale));
  if (m_fields[0] != nullptr) {
    // The field keeps the screen's width and centres its lines.
    const LONG x = (m_options & kQueryOpened) ? 0 : left + (m_width - m_textWidth) / 2;
    m_fields[0]->SetPosition(x, top + g_QueryDialogLayout.metrics[kDialogTextTop]);
    // The text's own alpha scaled by the fade: 255 at a box alpha of 128 draws at 128.
    KP_RETURN_IF_FAILED(m_fields[0]->Draw(static_cast<WORD>(m_textAlpha * m_alpha / 255)));
  }
  if (m_checkFlag != nullptr && m_buttons[kCheck].item != nullptr) {
    const ButtonRecord& check = m_buttons[kCheck];
    KP_RETURN_IF_FAILED(
        DrawDialogCheckBox(m_checkBox, *m_checkFlag != 0, static_cast<DWORD>(check.look),
                           check.item->GetAbsoluteX(), check.item->GetAbsoluteY(), m_alpha));
  }
  return S_OK;
}

// Draws no first and yes second. The two button frames are shared by both buttons, so look, size,
// alpha and position are set anew before each draw.
HRESULT CTWork_QueryDialog::DrawButtons() {
  g_Graphics.ApplyStateBlock();
  for (DWORD id : {kNo, kYes}) {
    const ButtonRecord& button = m_buttons[id];
    if (button.item == nullptr) continue;
    const LONG x = button.item->GetAbsoluteX();
    const LONG y = button.item->GetAbsoluteY();
    for (CPolyWindow& frame : m_buttonFrames) {
      frame.SetStatusIndex(static_cast<UINT>(button.look));
      frame.SetSize(button.width, kButtonHeight);
      frame.SetAlpha(m_alpha);
      frame.SetPosition(x, y);
      KP_RETURN_IF_FAILED(frame.Draw(&g_Graphics, nullptr));
    }
    CTextField* caption = m_fields[id == kYes ? 1 : 2];
    if (caption == nullptr) continue;
    const LONG width = id == kYes ? m_yesWidth : m_noWidth;
    // Centres the caption by its measured width: a button of 160 with a caption of 60 starts it 50
    // pixels in.
    caption->SetPosition(x + (button.width >> 1) - (width >> 1), y + 8);
    // The mask keeps the index inside the eight-entry table. Look 3, with alpha 128, at a box
    // alpha of 127 draws at 63.
    KP_RETURN_IF_FAILED(
        caption->Draw(static_cast<WORD>(m_lookAlphas[button.look & 7] * m_alpha / 255)));
  }
  return S_OK;
}

// Serves as the root's procedure, so item is the root and the notice names the button concerned.
DWORD CTWork_QueryDialog::ItemProc(GsUIF::CItem* item, DWORD message, void* param, void* formData) {
  if (message == GsUIF::kMsgFocusMoveRequest && item != nullptr && param != nullptr) {
    // The default procedure runs first, so that KeepWalkInBox can correct the candidate it leaves
    // in the request; its return value is passed on unchanged.
    const DWORD answer = GsUIF::DefItemProc(item, message, param, formData);
    KeepWalkInBox(item, static_cast<GsUIF::SFocusMoveRequest*>(param));
    return answer;
  }
  if (message != GsUIF::kMsgNotify || param == nullptr)
    return GsUIF::DefItemProc(item, message, param, formData);
  CTWork_QueryDialog* box = reinterpret_cast<CTWork_QueryDialog*>(item->GetUserWord0());
  const GsUIF::SNotice* notice = static_cast<const GsUIF::SNotice*>(param);
  if (box == nullptr || notice->item == nullptr) return 0;
  ButtonRecord* button = reinterpret_cast<ButtonRecord*>(notice->item->GetUserWord0());
  if (button == nullptr) return 0;
  switch (notice->code) {
    case 2:
    case 3:
      box->SetButtonLook(button, 1);
      RequestSystemSe(0);
      break;
    case 4: box->SetButtonLook(button, 2); break;
    case 5:
    case 6: box->SetButtonLook(button, 0); break;
    case 9:
    case 10:
      box->SetButtonLook(button, 2);
      // Written before Choose, so the caller's flag is already right when the result appears.
      if (box->m_mouseFlag != nullptr) *box->m_mouseFlag = notice->code == 9 ? 1 : 0;
      switch (notice->item->GetId()) {
        case kYes:
          box->Choose(1);
          RequestSystemSe(1);
          break;
        case kNo:
          box->Choose(0);
          RequestSystemSe(1);
          break;
        // Toggles the caller's flag and leaves the box open; any nonzero value becomes 0.
        case kCheck:
          if (box->m_checkFlag != nullptr) {
            *box->m_checkFlag = *box->m_checkFlag ? 0 : 1;
            RequestSystemSe(1);
          }
          break;
        default: break;
      }
      break;
    default: break;
  }
  return 0;
}

// Zeroes the record, then fills in the shared pictures and tables. The caller still has to supply
// text and result, which Open insists on, and either an atlas or three fields.
HRESULT InitQueryDialogParam(SQueryDialogParam* param) {
  KP_FAIL_IF(param == nullptr, E_INVALIDARG);
  *param = SQueryDialogParam{};
  param->frames = g_QueryDialogLayout.frames;
  param->buttonFrames = g_QueryButtonLayouts;
  param->checkPicture = GetDialogTextures()[1];
  param->cellWidth = 223;
  param->cellHeight = 15;
  param->cells = g_QueryDialogLayout.cells;
  return S_OK;
}

HRESULT CreateQueryDialogTask(CTaskInfo** slot, CTaskInfo* parent, const SQueryDialogParam* param) {
  KP_FAIL_IF(param == nullptr, E_INVALIDARG);
  CTaskInfo* task = nullptr;
  CTWork_QueryDialog* work = CreateWorkTask<CTWork_QueryDialog>(slot, "CTWork_QueryDialog", &task);
  if (work == nullptr) return E_FAIL;
  SetupWindowTask(task, param->movePriority, param->drawPriority, &QueryDialogMoveProc,
                  &DrawTaskWork<CTWork_QueryDialog, &PaintQueryDialog>);
  LinkTask(parent, task, 1);
  // From here each step runs if the one before succeeded, and the first failure falls through to
  // the stop at the end.
  HRESULT hr = work->SetFrameLayouts(param->frames);
  if (SUCCEEDED(hr)) hr = work->SetButtonFrameLayouts(param->buttonFrames);
  if (SUCCEEDED(hr)) {
    hr = work->SetCheckBox(param->checkPicture, param->checkOffsetX, param->checkOffsetY,
                           param->cellWidth, param->cellHeight, param->cells);
  }
  if (SUCCEEDED(hr)) {
    work->SetPosition(static_cast<LONG>(g_Graphics.GetScreenWidth() / 2),
                      static_cast<LONG>(g_Graphics.GetScreenHeight() / 2));
    work->SetAnchor(param->anchor);
    hr = work->SetTextFields(param->textField, param->yesField, param->noField, param->atlas,
                             0xFFFFFF, 255, 0, 255);
  }
  if (SUCCEEDED(hr)) {
    // The looks come before Open because SetupText reads the colour of look 0. Look 3 is white
    // like look 0 but at about half alpha.
    work->SetLookColour(0, 0xFFFFFF, 255);
    work->SetLookColour(1, 0x80FFFF, 255);
    work->SetLookColour(2, 0x80FFFF, 255);
    work->SetLookColour(3, 0xFFFFFF, 128);
    if ((param->options & kQuerySilent) == 0) RequestSystemSe(3);
    hr = work->Open(task, param->text, param->yes, param->no, param->result, param->mouseFlag,
                    param->checkFlag, param->itemId, param->options);
  }
  if (FAILED(hr)) {
    // A box that failed to open is stopped here, so it does not go on running half set up.
    task->Stop();
    return LOG_HR(hr);
  }
  return S_OK;
}

namespace {

// A host's copies of the texts; the captions default to yes and no.
template <class Work>
void CopyStrings(Work* work, const char* text, const char* yes, const char* no) {
  // The box opens later, from the host task, when the caller's strings may be gone, hence the
  // copies. The null test is needed since a std::string cannot be assigned a null pointer.
  work->text = text != nullptr ? text : "";
  work->yes = yes != nullptr ? yes : kYesCaption;
  work->no = no != nullptr ? no : kNoCaption;
}

}  // namespace

HRESULT OpenQueryDialog(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority, DWORD drawPriority,
                        LONG* result, BYTE* mouseFlag, const char* text, const char* yes,
                        const char* no, DWORD options, LONG kind) {
  KP_FAIL_IF(result == nullptr, E_INVALIDARG);
  // Checked before any task is made, so a switched-off kind costs nothing and the caller has to
  // treat 1 as "not asked".
  if (!g_GameSystemInf.IsConfirmEnabled(static_cast<DWORD>(kind))) return 1;
  CTaskInfo* task = nullptr;
  CTWork_QueryDialogEs* work =
      CreateWorkTask<CTWork_QueryDialogEs>(slot, "CTWork_QueryDialogEs", &task);
  if (work == nullptr) return E_FAIL;
  // Pointers, not copies: the caller's variables must stay valid until the box has answered.
  work->result = result;
  work->mouseFlag = mouseFlag;
  work->kind = kind;
  work->options = options;
  work->drawPriority = drawPriority;
  CopyStrings(work, text, yes, no);
  // The host has no draw procedure; the box task it opens draws itself with the priority stored
  // above.
  SetupWindowTask(task, movePriority, drawPriority, &DialogHostProcs<SQueryHostEs>::Start, nullptr);
  LinkTask(parent, task, 1);
  return S_OK;
}

HRESULT OpenQueryDialogInter(void*, LONG* result, BYTE* mouseFlag, const char* text,
                             const char* yes, const char* no, DWORD options, LONG kind) {
  // Refused before anything is made: later the refusal would come from
  // inside the host task and end the game.
  KP_FAIL_IF(result == nullptr, E_INVALIDARG);
  // One interrupting screen may wait at a time, so a second request is turned away before it
  // creates a task.
  KP_FAIL_IF(IsRootChangePending(), kBusy);
  if (!g_GameSystemInf.IsConfirmEnabled(static_cast<DWORD>(kind))) return 1;
  CTaskInfo* task = nullptr;
  CTaskWork_QueryDialogInter* work =
      CreateWorkTask<CTaskWork_QueryDialogInter>(nullptr, "CTWork_QueryDialogInter", &task);
  if (work == nullptr) return E_FAIL;
  CopyStrings(work, text, yes, no);
  work->kind = kind;
  work->result = result;
  work->mouseFlag = mouseFlag;
  work->options = options;
  work->checkFlag = 0;
  SetupWindowTask(task, 0, 0, &DialogHostProcs<SQueryHostInter>::InterStart, &TaskNullDraw);
  // The host is registered as the next root instead of being linked under a parent, which is why
  // it takes no slot or parent.
  SetPendingRootTask(task);
  KP_RETURN_IF_FAILED(work->background.Capture());
  return S_OK;
}

CTaskWork_QueryDialogInter::~CTaskWork_QueryDialogInter() {
  // The box goes first, because it draws with the host's text fields; those are released last.
  EndTask(boxTask);
  background.Release();
  ReleaseHostTexts(&glyphs, fields, 3);
}
