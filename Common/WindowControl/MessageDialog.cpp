/*
 * Shows a message box with an optional check box, waits until it is dismissed and fades it out. An
 * open call creates a host task that holds the text, the glyphs and the check flag; when the host
 * runs, it creates the box as a task under it, and the box borrows these by pointer. The box's
 * move procedure runs the state machine, item notifications change the focus and the check flag,
 * and Draw shows the result. Once the box has ended, the host applies the player's opt-out and
 * stops. The box's setters must run before Open, which measures, places and starts it.
 */
#include "Common/WindowControl/MessageDialog.h"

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

constexpr HRESULT kNotReady = static_cast<HRESULT>(0x80040203u);
constexpr HRESULT kBusy = static_cast<HRESULT>(0x80040200u);
// Set by ItemProc when the check box changes its look, and cleared at the end of Draw.
constexpr DWORD kFlagRedraw = 0x1;
// This flag and kFlagText record that the frames and the text field have been supplied; Open
// demands both.
constexpr DWORD kFlagFrames = 0x4;
constexpr DWORD kFlagText = 0x8;
// Remembers a press made while the check box had no focus, so that WaitForAnswer can close the box
// on the release.
constexpr DWORD kFlagClickHeld = 0x10;
constexpr UINT kHostAtlas = 512;

// Passes the game clock's step to the state machine as the elapsed time, which is what moves both
// fades on.
TaskResult MessageDialogMoveProc(CTaskInfo* task) {
  return MoveTaskWork<CTWork_MessageDialog>(
      task, [](CTWork_MessageDialog& work) { return work.RunState(g_GameClock.GetClampedStep()); });
}

// A host's text field, then the box at the screen's centre under the host.
template <class Work>
HRESULT OpenHostBox(Work& work, CTaskInfo* host, LONG alignment, BYTE* mouseFlag,
                    DWORD drawPriority, DWORD options) {
  // The text field is made first, because the box gets a pointer to it and measures its text while
  // opening.
  KP_RETURN_IF_FAILED(CreateHostText(&work.glyphs, &work.textField, &g_UIControl, 121, kHostAtlas));
  SMessageDialogParam param;
  InitMessageDialogParam(&param);
  param.x = static_cast<LONG>(g_Graphics.GetScreenWidth() / 2);
  param.y = static_cast<LONG>(g_Graphics.GetScreenHeight() / 2);
  param.anchor = 1;
  param.alignment = alignment;
  param.text = work.text.c_str();
  param.textField = &work.textField;
  // Kinds from 18 up get no check flag, so their boxes show no check box and the host's flag stays
  // 0 when the opt-out is applied.
  param.checkFlag = work.kind < 18 ? &work.checkFlag : nullptr;
  param.mouseFlag = mouseFlag;
  param.movePriority = 10;
  param.drawPriority = drawPriority;
  param.itemId = 120;
  param.options = options;
  return CreateMessageDialogTask(&work.boxTask, host, &param);
}

// The in-game host: the caller's alignment, draw priority and options.
struct SMessageHostEs {
  using Work = CTWork_MessageDialogEs;
  static HRESULT OpenBox(Work& work, CTaskInfo* host) {
    return OpenHostBox(work, host, work.alignment, work.mouseFlag, work.drawPriority, work.options);
  }
};

// The interrupting host: the box over the last frame; the mouse flag goes
// back to the caller once it has closed.
struct SMessageHostInter {
  using Work = CTWork_MessageDialogInter;
  static HRESULT OpenBox(Work& work, CTaskInfo* host) {
    // The box writes to the host's own mouse flag; Finish passes the value to the caller after the
    // box has ended.
    return OpenHostBox(work, host, 0, &work.mouseFlag, 0x200000A, 0);
  }
  static void Finish(Work& work) {
    if (work.callerMouseFlag != nullptr) *work.callerMouseFlag = work.mouseFlag;
  }
};

}  // namespace

// --- the box ----------------------------------------------------------------------------

CTWork_MessageDialog::CTWork_MessageDialog()
    : CDialogStates(g_MessageDialogLayout.metrics),
      m_flags(0),
      m_x(0),
      m_y(0),
      m_anchorX(0),
      m_anchorY(0),
      m_textWidth(0),
      m_textHeight(0),
      m_anchor(1),
      m_alignment(0),
      m_width(0),
      m_height(0),
      m_text(nullptr),
      m_textColour(0xFFFFFF),
      m_textAlpha(255),
      m_style(0),
      m_style2(255),
      m_checkFlag(nullptr),
      m_mouseFlag(nullptr),
      m_focused(-1) {}

// The root is still null when opening failed before the items were made.
CTWork_MessageDialog::~CTWork_MessageDialog() {
  if (m_root != nullptr) g_UIControl.DeleteItem(m_root);
}

// The flag is set only after both layouts were accepted, so Open refuses a box whose frames
// failed.
HRESULT CTWork_MessageDialog::SetFrameLayouts(const SPolyWindowLayout* layouts) {
  KP_RETURN_IF_FAILED(SetDialogFrameLayouts(m_frames, layouts));
  m_flags |= kFlagFrames;
  return S_OK;
}

HRESULT CTWork_MessageDialog::SetCheckBox(CVTexture* picture, LONG offsetX, LONG offsetY,
                                          LONG cellWidth, LONG cellHeight, const LONG* cells) {
  return SetDialogCheckBox(&m_checkBox, picture, offsetX, offsetY, cellWidth, cellHeight, cells);
}

HRESULT CTWork_MessageDialog::SetPosition(LONG x, LONG y) {
  m_x = x;
  m_y = y;
  return S_OK;
}

HRESULT CTWork_MessageDialog::SetAnchor(LONG anchor) {
  m_anchor = anchor;
  return S_OK;
}

// The range matters because SetupText uses the value as an index into its five alignment entries.
// A refused value leaves the earlier alignment in force.
HRESULT CTWork_MessageDialog::SetTextAlignment(LONG alignment) {
  KP_FAIL_IF(alignment < 0 || alignment > 4, E_INVALIDARG);
  m_alignment = alignment;
  return S_OK;
}

// Keeps just the pointer: the field stays the caller's and must live as long as the box draws it.
HRESULT CTWork_MessageDialog::SetTextField(CTextField* field, DWORD colour, DWORD alpha,
                                           DWORD style, DWORD style2) {
  KP_FAIL_IF(field == nullptr, E_INVALIDARG);
  m_text = field;
  m_textColour = colour;
  m_textAlpha = alpha;
  m_style = style;
  m_style2 = style2;
  m_flags |= kFlagText;
  return S_OK;
}

// Measures the text in two passes. It is first laid out in a 1024 x 576 area, then the field is
// shrunk to the ink bounds and updated again. Ink from x 3 to x 203 gives a text width of 200.
// Open derives the box's size from these results, and the text field must have been set before.
HRESULT CTWork_MessageDialog::SetupText(const char* text) {
  KP_FAIL_IF(text == nullptr, E_INVALIDARG);
  KP_FAIL_IF(m_text == nullptr, kNotReady);
  // Alignments 0 and 1 share one value.
  static const DWORD kAlign[5] = {0x38, 0x38, 0x39, 0x3A, 0x3B};
  STextFieldDesc desc;
  FillDialogTextDesc(&desc, text, g_MessageDialogLayout.metrics, m_textColour, m_style, m_style2,
                     kAlign[m_alignment]);
  m_text->SetCharSpacing(0);
  m_text->SetAlignment(static_cast<DWORD>(g_MessageDialogLayout.metrics[kDialogAlignment]));
  m_text->SetText(&desc);
  m_text->SetSize(1024, 576);
  m_text->Update(false);
  RECT ink{};
  m_text->GetInkBounds(&ink, false);
  m_textWidth = ink.right - ink.left;
  m_textHeight = ink.bottom - ink.top;
  m_text->SetSize(m_textWidth, m_textHeight);
  m_text->Update(false);
  return S_OK;
}

HRESULT CTWork_MessageDialog::Open(CTaskInfo* task, const char* text, BYTE* mouseFlag,
                                   LONG* checkFlag, LONG itemId) {
  KP_FAIL_IF(task == nullptr || text == nullptr, E_INVALIDARG);
  KP_FAIL_IF((m_flags & (kFlagFrames | kFlagText)) != (kFlagFrames | kFlagText), kNotReady);
  // Pushed before the items are made, because CreateDialogRoot puts the root on the current layer.
  // OnClosed pops it again.
  g_UIControl.PushLayer();
  KP_RETURN_IF_FAILED(SetupText(text));
  const LONG* m = g_MessageDialogLayout.metrics;
  // From here on m_checkFlag decides whether there is a check box: when it is null, the box is
  // sized without one, none is drawn and nothing is toggled.
  m_checkFlag = TakeDialogCheckFlag(m_checkBox, checkFlag);
  const bool check = m_checkFlag != nullptr;
  m_width =
      DialogBoxWidth(m_textWidth, m_checkBox, check, m[kDialogMargin], m_frames[0].GetMinWidth());
  // With a margin of 20, text 100 high, a gap of 10, a cell 15 high and a bottom of 18, the height
  // is 163; without the check box it is 100 + 2 * 20 = 140.
  m_height = check ? m[kDialogMargin] + m_textHeight + m[kDialogGap] + m_checkBox.cellHeight +
                         m[kDialogBottom]
                   : m_textHeight + 2 * m[kDialogMargin];
  m_check.width = m_checkBox.cellWidth;
  m_anchorX = DialogAnchorX(m_anchor, m_width);
  // The vertical offset is half the height whatever the horizontal anchor is; a height of 163
  // gives -81.
  m_anchorY = -(m_height >> 1);
  m_focused = -1;
  KP_RETURN_IF_FAILED(CreateItems(itemId));
  m_task = task;
  m_mouseFlag = mouseFlag;
  // Comes last, so a box that failed on the way stays in state 0 and does not start its fade.
  return SetState(1);
}

// Makes the root and the check box's button under it. The button exists even without a check flag,
// then with style bit 0x10 added. Its position is relative to the root and needs the sizes worked
// out in Open.
HRESULT CTWork_MessageDialog::CreateItems(LONG itemId) {
  m_check.item = nullptr;
  GsUIF::SItemCreateInfo info{};
  info.linkUp = info.linkDown = info.linkLeft = info.linkRight = 0xFFFFFFFFu;
  KP_RETURN_IF_FAILED(
      CreateDialogRoot(&m_root, &info, itemId, this, &ItemProc, GetLeft(), GetTop()));
  const LONG* m = g_MessageDialogLayout.metrics;
  GsUIF::SItemCreateInfo box = info;
  // ItemProc toggles the check flag for this id only.
  box.id = 0;
  box.style = 0x5 | (m_checkFlag == nullptr ? 0x10u : 0u);
  // Centres the cell in the box: a width of 263 and a cell of 223 give 132 - 111 = 21.
  box.x = ((m_width + 1) >> 1) - (m_checkBox.cellWidth >> 1);
  box.y = m[kDialogMargin] + m_textHeight + m[kDialogGap];
  box.width = m_checkBox.cellWidth;
  box.height = m_checkBox.cellHeight;
  box.user0 = reinterpret_cast<DWORD_PTR>(&m_check);
  m_check.item = g_UIControl.CreateItem(m_root, "Button", &box, nullptr);
  KP_FAIL_IF(m_check.item == nullptr, E_FAIL);
  m_check.look = 0;
  return S_OK;
}

// The 0x100 input closes the box at any time. The other ways count only while the check box has no
// focus, so a click on it toggles the flag and leaves the box open.
HRESULT CTWork_MessageDialog::WaitForAnswer() {
  bool close = g_InputPlus.IsPressed(0x100) != 0;
  if (!close && m_focused == -1) {
    // This way of closing takes at least two steps: one records the press, and a later one finds
    // the 0x3 inputs no longer held.
    if (m_flags & kFlagClickHeld) {
      close = g_InputPlus.IsHeld(0x3) == 0;  // the click outside ends on release
    } else if (g_InputPlus.IsPressed(0x3)) {
      m_flags |= kFlagClickHeld;
    }
    if (g_InputPlus.IsPressed(0x80)) close = true;
  }
  if (!close) return S_OK;
  // The caller's flag is written as the closing fade is about to begin, not when the box is gone.
  if (m_mouseFlag != nullptr) *m_mouseFlag = g_InputPlus.IsPressed(0x3) ? 1 : 0;
  return SetState(5);
}

// Balances the PushLayer in Open; StateClosed calls this before it ends the task.
void CTWork_MessageDialog::OnClosed() { g_UIControl.PopLayer(); }

// With the left edge at 100, a box 263 wide and text 200 wide, the text starts at 100 + 63 / 2 =
// 131.
LONG CTWork_MessageDialog::GetTextX() const {
  // Every alignment places the text box inside the dialog.
  return GetLeft() + (m_width - m_textWidth) / 2;
}

HRESULT CTWork_MessageDialog::Draw() {
  KP_FAIL_IF((m_flags & (kFlagFrames | kFlagText)) == 0, kNotReady);
  const LONG left = GetLeft();
  const LONG top = GetTop();
  // Frame 0 is dimmed by the player's window opacity as well as the fade, while frame 1 follows
  // the fade alone. An opacity of 128 at a fade alpha of 127 gives 128 * 127 / 255 = 63.
  const LONG alphas[2] = {static_cast<LONG>(g_GameSystemInf.GetWindowOpacity()) * m_alpha / 255,
                          m_alpha};
  g_Graphics.SetSamplerFilter(0);
  KP_RETURN_IF_FAILED(DrawDialogFrames(m_frames, alphas, left, top, m_width, m_height, m_scale));
  g_Graphics.SetPointSampler(0);
  if (m_text != nullptr) {
    // The text is placed without the scale, so during a fade the frames zoom while the text and
    // the check box change only in alpha.
    m_text->SetPosition(GetTextX(), top + g_MessageDialogLayout.metrics[kDialogTextTop]);
    KP_RETURN_IF_FAILED(m_text->Draw(static_cast<WORD>(m_textAlpha * m_alpha / 255)));
  }
  // The picture is drawn where the button item lies, so it stays in line with the area that takes
  // input.
  if (m_checkFlag != nullptr && m_check.item != nullptr) {
    KP_RETURN_IF_FAILED(
        DrawDialogCheckBox(m_checkBox, *m_checkFlag != 0, static_cast<DWORD>(m_check.look),
                           m_check.item->GetAbsoluteX(), m_check.item->GetAbsoluteY(), m_alpha));
  }
  m_flags &= ~kFlagRedraw;
  return S_OK;
}

// This procedure is set on the root, so item leads to the box through its user word, while
// notice->item is the button that caused the notice. Everything but a notice with data goes to the
// default procedure.
DWORD CTWork_MessageDialog::ItemProc(GsUIF::CItem* item, DWORD message, void* param,
                                     void* formData) {
  if (message != GsUIF::kMsgNotify || param == nullptr)
    return GsUIF::DefItemProc(item, message, param, formData);
  CTWork_MessageDialog* box = reinterpret_cast<CTWork_MessageDialog*>(item->GetUserWord0());
  const GsUIF::SNotice* notice = static_cast<const GsUIF::SNotice*>(param);
  if (box == nullptr || notice->item == nullptr) return 0;
  CheckButton& button = box->m_check;
  const LONG id = notice->item->GetId();
  switch (notice->code) {
    // With the focus cleared, WaitForAnswer again takes a press as one outside the check box.
    case 1: box->m_focused = -1; return 0;
    case 2:
    case 3:
      button.look = 1;
      box->m_focused = id;
      RequestSystemSe(0);
      break;
    case 4: button.look = 2; break;
    case 5: button.look = 0; break;
    case 6:
      button.look = 0;
      box->m_focused = -1;
      break;
    case 9:
    case 10:
      button.look = 1;
      // The flag belongs to whoever opened the box and is changed at once, so it holds the latest
      // choice however the box is closed.
      if (id == 0 && box->m_checkFlag != nullptr) {
        *box->m_checkFlag = *box->m_checkFlag ? 0 : 1;
        RequestSystemSe(1);
      }
      break;
    default: return 0;
  }
  box->m_flags |= kFlagRedraw;
  return 0;
}

// --- creating and opening ---------------------------------------------------------------

HRESULT InitMessageDialogParam(SMessageDialogParam* param) {
  KP_FAIL_IF(param == nullptr, E_INVALIDARG);
  *param = SMessageDialogParam{};
  // Frames and cells point into the global layout and are not copied, so InitMessageDialogs must
  // have run. While the pictures are not loaded, checkPicture is null, which SetCheckBox takes as
  // having no check box.
  param->frames = g_MessageDialogLayout.frames;
  param->checkPicture = GetDialogTextures()[1];
  param->cellWidth = 223;
  param->cellHeight = 15;
  param->cells = g_MessageDialogLayout.cells;
  return S_OK;
}

// The setters come before Open because it checks the frames and the text field and uses the anchor
// and alignment. Without a text field in param, Open fails with kNotReady. A failure in the
// layouts, the check box or Open stops the new task and is logged.
HRESULT CreateMessageDialogTask(CTaskInfo** slot, CTaskInfo* parent,
                                const SMessageDialogParam* param) {
  KP_FAIL_IF(param == nullptr, E_INVALIDARG);
  CTaskInfo* task = nullptr;
  CTWork_MessageDialog* work =
      CreateWorkTask<CTWork_MessageDialog>(slot, "CTWork_MessageDialog", &task);
  if (work == nullptr) return E_FAIL;
  SetupWindowTask(task, param->movePriority, param->drawPriority, &MessageDialogMoveProc,
                  &DrawTaskWork<CTWork_MessageDialog>);
  LinkTask(parent, task, 1);
  HRESULT hr = work->SetFrameLayouts(param->frames);
  if (SUCCEEDED(hr)) {
    hr = work->SetCheckBox(param->checkPicture, param->checkOffsetX, param->checkOffsetY,
                           param->cellWidth, param->cellHeight, param->cells);
  }
  if (SUCCEEDED(hr)) {
    work->SetPosition(param->x, param->y);
    work->SetAnchor(param->anchor);
    work->SetTextAlignment(param->alignment);
    if (param->textField != nullptr) work->SetTextField(param->textField, 0xFFFFFF, 255, 0, 255);
    hr = work->Open(task, param->text, param->mouseFlag, param->checkFlag, param->itemId);
  }
  if (FAILED(hr)) {
    task->Stop();
    return LOG_HR(hr);
  }
  // Option bit 0 leaves out the opening sound.
  if ((param->options & 0x1) == 0) RequestSystemSe(3);
  return S_OK;
}

// Creates only the host; the box opens when the host first runs, so an error in opening the box
// does not show in this result.
HRESULT OpenMessageDialog(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                          DWORD drawPriority, BYTE* mouseFlag, const char* text, LONG kind,
                          DWORD alignment, DWORD options) {
  KP_FAIL_IF(alignment > 4, E_INVALIDARG);
  // A kind the player has switched off answers 1 without creating a task. That is a success code,
  // so a caller that needs the dialog has to tell it from S_OK.
  if (!g_GameSystemInf.IsConfirmEnabled(static_cast<DWORD>(kind))) return 1;
  CTaskInfo* task = nullptr;
  CTWork_MessageDialogEs* work =
      CreateWorkTask<CTWork_MessageDialogEs>(slot, "CTWork_MessageDialogEs", &task);
  if (work == nullptr) return E_FAIL;
  work->mouseFlag = mouseFlag;
  work->kind = kind;
  work->drawPriority = drawPriority;
  work->alignment = static_cast<LONG>(alignment);
  work->options = options;
  // A null text becomes an empty one, where OpenMessageDialogInter refuses it. The host keeps the
  // text because the box reads it after this call has returned.
  work->text = text != nullptr ? text : "";
  SetupWindowTask(task, movePriority, drawPriority, &DialogHostProcs<SMessageHostEs>::Start,
                  nullptr);
  LinkTask(parent, task, 1);
  return S_OK;
}

HRESULT OpenMessageDialogInter(CTaskInfo** slot, BYTE* mouseFlag, const char* text, LONG kind) {
  // A second interrupting screen is refused while one is still waiting to become the root, before
  // a task is created.
  KP_FAIL_IF(IsRootChangePending(), kBusy);
  KP_FAIL_IF(text == nullptr, E_INVALIDARG);
  if (!g_GameSystemInf.IsConfirmEnabled(static_cast<DWORD>(kind))) return 1;
  CTaskInfo* task = nullptr;
  CTWork_MessageDialogInter* work =
      CreateWorkTask<CTWork_MessageDialogInter>(slot, "CTWork_MessageDialogInter", &task);
  if (work == nullptr) return E_FAIL;
  work->text = text;
  work->kind = kind;
  // Cleared here because InterStart, unlike Start, does not do it.
  work->checkFlag = 0;
  SetupWindowTask(task, 0, 0, &DialogHostProcs<SMessageHostInter>::InterStart, nullptr);
  SetPendingRootTask(task);
  // Requested now, so that InterStart can build the background from the captured picture when the
  // host runs.
  KP_RETURN_IF_FAILED(work->background.Capture());
  // Finish writes through this pointer after the box has ended, so the caller's byte must stay
  // valid until then.
  work->callerMouseFlag = mouseFlag;
  return S_OK;
}

// The box ends first, because it holds pointers to this work's text field and check flag.
CTWork_MessageDialogEs::~CTWork_MessageDialogEs() {
  EndTask(boxTask);
  ReleaseHostText(&glyphs, &textField);
}

// As in the in-game host, the box ends before the text field it draws is released; the background
// goes in between.
CTWork_MessageDialogInter::~CTWork_MessageDialogInter() {
  EndTask(boxTask);
  background.Release();
  ReleaseHostText(&glyphs, &textField);
}
