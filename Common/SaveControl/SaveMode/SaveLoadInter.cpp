/*
 * Runs the save screen and the load screen, which share one work object and one state machine.
 * SetupMove builds the work and then installs SaveLoadModeMove, which calls RunState once per step
 * until the closing fade has ended; a child task calls Draw. Button notices reach ItemProc, whose
 * Activate call picks the next state, and prompts leave their result in m_answer for the state
 * that waits on them. Slot contents are cached in m_slots and read from disk again when
 * needsRefresh is set. m_page, m_target and m_selected tie the parts together.
 */
#include "Common/SaveControl/SaveMode/SaveLoadInter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Common/DirectGraphics/Graphics.h"
#include "Common/DirectGraphics/SurfaceCopy.h"
#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/SaveControl/GlobalSave.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/SaveControl/SafeSaveFile.h"
#include "Common/SaveControl/SaveFolder.h"
#include "Common/SaveControl/SaveMode/SaveLoadMode.h"
#include "Common/SaveControl/SaveThumbnail.h"
#include "Common/SaveControl/SlotFiles.h"
#include "Common/SaveControl/SystemFile.h"
#include "Common/ScenarioControl/GameClock.h"
#include "Common/SoundControl/StaticSe.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/Tasks/InterruptBg.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/WindowControl/DialogCommon.h"
#include "Common/WindowControl/MessageDialog.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/Guard.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Log.h"
#include "win32/Win32File.h"
#include "win32/Win32FileTime.h"
#include "win32/Win32Text.h"
#include "window/MessageBox.h"

namespace {

// The reason line of the save screen's write failures ("" for most codes).
const char* SaveFailureReason(HRESULT hr) {
  // The cast lets the codes be written as unsigned constants. Each reason ends with a newline
  // because callers splice it into the middle of a longer message.
  switch (static_cast<DWORD>(hr)) {
    case 0x80070070u: return "保存先ディスクの容量が足りません。\n";
    case 0x80070005u: return "保存先ファイルのアクセス権がありません。\n";
    case 0x80070020u:
      return "ファイルが他のアプリケーションによって使用されている為に書き込めません。\n";
    case 0x80071779u: return "保存先ファイルは読み取り専用です。\n";
    default: return "";
  }
}

constexpr char kPictureArchive[] = "wnd.arc";
constexpr char kSavePicture[] = "Save.4ag";
constexpr char kLoadPicture[] = "Load.4ag";
// What a slot whose file cannot be read shows in place of its save.
constexpr char kBrokenSlotText[] = "broken data\nファイルが壊れています";
constexpr DWORD kFastForward = 0x1000;
constexpr DWORD kCancelInputs = 0x2 | 0x100;
constexpr DWORD kCloseInputs = 0x2 | 0x100 | 0x100000 | 0x200000;
constexpr DWORD kSwitchLeft = 0x400;
constexpr DWORD kSwitchRight = 0x800;
// This bit is also part of kCancelInputs and kCloseInputs; once either mask has matched, it
// decides whether pointerMode is set or cleared.
constexpr DWORD kRightClick = 0x2;
constexpr DWORD kDialogMovePriority = 10;
constexpr DWORD kDialogDrawPriority = 0xF700C738u;
constexpr DWORD kDrawChildPriority = 0x4000000u;
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490);

CSTextureArray g_pictures[2];  // 0 save, 1 load
bool g_picturesLoaded = false;

HRESULT LoadPicture(CSTextureArray* array, const char* name, ImageProgressFunc cancel, void* data) {
  // A picture whose bytes failed names its member; a texture that could not
  // be made names none.
  KP_RETURN_IF_FAILED(
      LoadDataMember(kPictureArchive, name, [&](CArchiveReader* reader, bool* fileFailed) {
        return array->Load(reader->GetHandle(), name, cancel, data, fileFailed);
      }));
  return S_OK;
}

// Rounds up to a texture edge: 100 gives 128 and 128 stays 128. Values below 1 count as 1.
UINT NextPowerOfTwo(LONG value) {
  UINT edge = 1;
  while (edge < static_cast<UINT>(std::max<LONG>(value, 1))) edge <<= 1;
  return edge;
}

void PlaySe(LONG index) { RequestSystemSe(index); }

CTWork_SaveLoadInter* WorkOf(CTaskInfo* task) {
  return GetTaskWorkOrReport<CTWork_SaveLoadInter>(task);
}

// Unlike the load screen, the save screen also gives up the picture its thumbnails are made from.
TaskResult EndSaveScreen(CTaskInfo* task) {
  ReleaseSaveThumbnailSource();
  task->Stop();
  return TaskResult::Continue;
}

TaskResult EndLoadScreen(CTaskInfo* task) {
  task->Stop();
  return TaskResult::Continue;
}

TaskResult DrawScreen(CTaskInfo* task) {
  // Read without WorkOf, which reports a missing work: here null is expected once ForgetDrawWork
  // has run.
  CTWork_SaveLoadInter* work = reinterpret_cast<CTWork_SaveLoadInter*>(task->GetWork());
  if (work != nullptr) work->Draw();
  return TaskResult::Continue;
}

// The draw child's release only forgets the screen's work, which it shares.
TaskResult ForgetDrawWork(CTaskInfo* task) {
  task->SetWork(nullptr);
  return TaskResult::Continue;
}

TaskResult SetupMove(CTaskInfo* task, bool saveMode) {
  CTWork_SaveLoadInter* work = WorkOf(task);
  if (work == nullptr) return TaskResult::Error;
  if (saveMode) CopySaveTitleToHeader();
  const HRESULT hr = work->Setup(task, saveMode);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  // The procedure is replaced only after Setup has succeeded, so SaveLoadModeMove does not run on
  // a half-built work.
  SetTaskProcedure(task, &SaveLoadModeMove, saveMode ? &EndSaveScreen : &EndLoadScreen);
  return TaskResult::Continue;
}

}  // namespace

// Names the parts that were not saved, joined by "と": with the settings and copies bits set the
// list reads "システム設定とこのデータのバックアップ". With none of the three named bits set, the text says just that
// the slot was saved.
std::string PlayerSaveUnsavedText(DWORD n, DWORD unsaved) {
  std::string parts;
  const struct {
    DWORD part;
    const char* name;
  } names[] = {
      {PLAYER_SAVE_SETTINGS, "システム設定"},
      {PLAYER_SAVE_PROGRESS, "ゲームの進行状況"},
      {PLAYER_SAVE_COPIES, "このデータのバックアップ"},
  };
  for (const auto& name : names) {
    if ((unsaved & name.part) == 0) continue;
    if (!parts.empty()) parts += "と";
    parts += name.name;
  }
  char text[512];
  if (!parts.empty()) {
    std::snprintf(text, sizeof text,
                  "No.%02u のデータはセーブしましたが、%sを保存できませんでした。\n",
                  static_cast<unsigned>(n), parts.c_str());
  } else {
    std::snprintf(text, sizeof text, "No.%02u のデータはセーブしました。\n",
                  static_cast<unsigned>(n));
  }
  std::string said = text;
  // The folder bit is no named part: it adds a sentence of its own, even when the list above is
  // empty.
  if (unsaved & PLAYER_SAVE_FOLDER)
    said +=
        "保存先フォルダへの書き込みを確定できなかった為、セーブした内容は失われる可能性があります。\n";
  return said;
}

HRESULT LoadSaveModePictures(ImageProgressFunc cancel, void* data) {
  if (g_picturesLoaded) return S_OK;
  KP_RETURN_IF_FAILED(LoadPicture(&g_pictures[0], kSavePicture, cancel, data));
  KP_RETURN_IF_FAILED(LoadPicture(&g_pictures[1], kLoadPicture, cancel, data));
  // Set only after both pictures have loaded; if the second one fails, the next call loads both
  // again.
  g_picturesLoaded = true;
  return S_OK;
}

void ReleaseSaveModePictures() {
  g_pictures[0].Clear();
  g_pictures[1].Clear();
  g_picturesLoaded = false;
}

bool SaveModePicturesLoaded() { return g_picturesLoaded; }

TaskResult SaveModeSetupMove(CTaskInfo* task) { return SetupMove(task, true); }
TaskResult LoadModeSetupMove(CTaskInfo* task) { return SetupMove(task, false); }

TaskResult SaveLoadModeMove(CTaskInfo* task) {
  CTWork_SaveLoadInter* work = WorkOf(task);
  if (work == nullptr) return TaskResult::Error;
  const HRESULT hr = work->RunState(g_GameClock.GetClampedStep());
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  // The closing fade sets the end mark inside RunState, so the task returns in the same step in
  // which the fade finishes.
  if (work->IsEnded()) return TaskReturnToSaved(task);
  return TaskResult::Continue;
}

// --- the work ---------------------------------------------------------------------------------

CTWork_SaveLoadInter::CTWork_SaveLoadInter() = default;

// The panel and its buttons hold a pointer to this object, and the draw child has it as its work,
// so both must go before the object does. The task controller is tested because it may already be
// gone.
CTWork_SaveLoadInter::~CTWork_SaveLoadInter() {
  if (GetTaskController() != nullptr) GetTaskController()->RemoveTextureCapture(&captureTexture);
  if (m_panel != nullptr) g_UIControl.DeleteItem(m_panel);
  for (CTaskInfo** task : {&m_drawTask, &m_background, &m_dialog}) {
    StopTaskIfAny(*task);
    *task = nullptr;
  }
  for (DWORD i = 0; i < kSaveModeSlotsPerPage; ++i) {
    if (m_smallThumbs[i]) g_Graphics.DeleteTexture(m_smallThumbs[i]);
    if (m_largeThumbs[i]) g_Graphics.DeleteTexture(m_largeThumbs[i]);
  }
  for (CSaveDataInfo& slot : m_slots) ReleaseSlotText(&slot);
  if (m_picture) g_Graphics.DeleteTexture(m_picture);
  if (m_capture) g_Graphics.DeleteTexture(m_capture);
}

void CTWork_SaveLoadInter::ReleaseSlotText(CSaveDataInfo* slot) {
  // textReady makes the release happen once per creation, so callers may call this for a slot that
  // has no text.
  if (!slot->textReady) return;
  ReleaseHostText(&slot->glyphs, &slot->field);
  slot->textReady = false;
}

// Builds everything the screen needs, in order of dependence: the layout gives the sizes of
// textures, frame and widgets, and the picture texture must exist before the frame takes it. A
// failure returns at once; what was made until then stays in members for the destructor to
// release.
HRESULT CTWork_SaveLoadInter::Setup(CTaskInfo* task, bool saveMode) {
  KP_FAIL_IF(task == nullptr, E_INVALIDARG);
  ownTask = task;
  KP_RETURN_IF_FAILED(LoadSaveModeLayout(&m_layout));
  KP_RETURN_IF_FAILED(LoadSaveModePictures(nullptr, nullptr));
  m_pictures = &g_pictures[saveMode ? 0 : 1];
  KP_FAIL_IF(m_pictures->GetCount() != 1, E_FAIL);
  m_largePreview = g_GameSystemInf.IsSavePreviewShown() ? 1 : 0;

  CTaskInfo* draw = CreateTask(KP_HERE, &m_drawTask, "");
  KP_FAIL_IF(draw == nullptr, E_FAIL);
  // The child draws from this same work and does not own it, hence the release procedure set on
  // the next line.
  draw->SetWork(this);
  draw->SetReleaseProcedure(&ForgetDrawWork);
  draw->SetPriority(10);
  SetTaskDrawPriority(draw, kDrawChildPriority);
  SetTaskProcedure(draw, &TaskNullMove, nullptr);
  SetTaskDrawProcedure(draw, &DrawScreen, nullptr);
  LinkTask(task, draw, 0);

  // A captured screen is optional: with a width of 0 there is no background task.
  if (captureTexture.GsGetWidth() != 0) {
    HRESULT hr = g_Graphics.CreateTexture(&m_capture, captureTexture.GsGetWidth(), 1,
                                          static_cast<D3DFORMAT>(captureTexture.GsGetFifthField()),
                                          false, "");
    if (SUCCEEDED(hr)) hr = m_capture->SetSource(&captureTexture);
    if (SUCCEEDED(hr)) hr = m_capture->Update(true);
    if (SUCCEEDED(hr)) hr = CreateInterruptBgTask(&m_background, task, m_capture);
    if (FAILED(hr)) return LOG_HR(hr);
  }
  CSTexture* picture = m_pictures->At(0);
  KP_FAIL_IF(picture == nullptr, E_FAIL);
  HRESULT hr =
      g_Graphics.CreateTexture(&m_picture, picture->GsGetWidth(), 1,
                               static_cast<D3DFORMAT>(picture->GsGetFifthField()), false, "");
  if (SUCCEEDED(hr)) hr = m_picture->SetSource(picture);
  if (SUCCEEDED(hr)) hr = m_picture->Update(true);
  if (FAILED(hr)) return LOG_HR(hr);

  // Thumbnails are drawn from square textures whose edge is the longer side rounded up to a power
  // of two, so a 100 by 75 picture gets an edge of 128.
  const UINT smallEdge = NextPowerOfTwo(std::max(m_layout.s[SM_SMALL_W], m_layout.s[SM_SMALL_H]));
  const UINT largeEdge = NextPowerOfTwo(std::max(m_layout.s[SM_LARGE_W], m_layout.s[SM_LARGE_H]));
  for (DWORD i = 0; i < kSaveModeSlotsPerPage; ++i) {
    KP_RETURN_IF_FAILED(g_Graphics.CreateTexture(&m_smallThumbs[i], smallEdge, 1,
                                                 static_cast<D3DFORMAT>(0), false, ""));
    KP_RETURN_IF_FAILED(g_Graphics.CreateTexture(&m_largeThumbs[i], largeEdge, 1,
                                                 static_cast<D3DFORMAT>(0), false, ""));
  }
  KP_RETURN_IF_FAILED(m_fallbackSmall.Create(&g_Graphics, smallEdge, static_cast<D3DFORMAT>(0)));
  KP_RETURN_IF_FAILED(m_fallbackLarge.Create(&g_Graphics, largeEdge, static_cast<D3DFORMAT>(0)));
  // Transparent black, which BindThumbnails shows for a slot without a thumbnail.
  m_fallbackSmall.FillColorARGB(0);
  m_fallbackLarge.FillColorARGB(0);
  KP_RETURN_IF_FAILED(m_sprites.Create(200));

  // A copy, so that the texture can be filled in without changing m_layout.
  SPolyWindowLayout frame = m_layout.frame;
  frame.texture = m_picture;
  KP_RETURN_IF_FAILED(m_frame.SetLayout(&frame));
  m_frame.SetPosition(m_layout.s[SM_FRAME_X], m_layout.s[SM_FRAME_Y]);
  m_frame.SetSize(m_layout.s[SM_FRAME_W], m_layout.s[SM_FRAME_H]);
  m_frame.SetAlpha(static_cast<int>(g_GameSystemInf.GetWindowOpacity() * 255 / 256));

  m_focusedId = -1;
  m_refocusId = -1;
  KP_RETURN_IF_FAILED(CreateWidgets());
  // Every slot starts unread; a page's files are opened when that page is first shown.
  for (CSaveDataInfo& slot : m_slots) {
    slot.needsRefresh = 1;
    slot.doNotRead = 0;
    slot.hasData = 0;
  }
  m_mode = saveMode ? 1 : 0;
  m_ended = 0;
  m_muteFocusSound = 1;
  LONG last = g_GameSystemInf.GetLastSelectedSlot();
  // An index outside 0 to 99 falls back to the first slot. Index 23, for example, opens page 4 at
  // position 3, which is save No.24.
  if (last < 0 || last > 99) last = 0;
  m_page = last / static_cast<LONG>(kSaveModeSlotsPerPage);
  m_hovered = last % static_cast<LONG>(kSaveModeSlotsPerPage);
  return SetState(SAVE_MODE_OPEN);
}

// Creates the panel and its 28 buttons: ids 0 to 4 are the slots, 5 to 24 the pages and 25 to 27
// the back, execute and delete buttons. Ids index m_buttons and are tested by range in Activate
// and ItemProc, so renumbering them means changing those too. An existing panel is deleted first.
HRESULT CTWork_SaveLoadInter::CreateWidgets() {
  if (m_panel != nullptr) {
    g_UIControl.DeleteItem(m_panel);
    m_panel = nullptr;
  }
  GsUIF::SItemCreateInfo info{};
  info.id = kSaveModePanelId;
  info.style = 0x10;
  info.width = 1024;
  info.height = 576;
  info.user0 = reinterpret_cast<DWORD_PTR>(this);
  m_panel = g_UIControl.CreateItem(nullptr, "Item", &info, nullptr);
  KP_FAIL_IF(m_panel == nullptr, E_FAIL);
  // The procedure is set on the panel, which receives the notices of its buttons; user0 leads it
  // back to this work.
  m_panel->SetProc(&ItemProc);
  m_panel->SetLayer(GetRootStackDepth());
  const LONG* s = m_layout.s;
  for (LONG id = 0; id < static_cast<LONG>(kSaveModeButtons); ++id) {
    GsUIF::SItemCreateInfo b{};
    b.id = static_cast<WORD>(id);
    b.style = 5;
    b.user0 = reinterpret_cast<DWORD_PTR>(this);
    SButton& button = m_buttons[id];
    button.blend = 0;
    if (id < 5) {
      b.x = s[SM_SLOT_STEP_X] * id + s[SM_SLOT_X];
      b.y = s[SM_SLOT_STEP_Y] * id + s[SM_SLOT_Y];
      b.width = s[SM_SLOT_W];
      b.height = s[SM_SLOT_H];
      // The links say where the direction keys lead. Up from slot 0 goes to button 25, and down
      // from slot 4 goes to the first page button.
      b.linkUp = id == 0 ? 25 : id - 1;
      b.linkDown = id == 4 ? 5 : id + 1;
      b.linkLeft = 24;
      b.linkRight = 5;
      button.pieces = m_layout.slot.entries;
      button.blend = static_cast<DWORD>(s[SM_SLOT_BLEND]);
    } else if (id < 25) {
      const LONG p = id - kSaveModeFirstPageId;
      // Page buttons stand in rows of ten: p = 13 is column 3 of row 1.
      b.x = (p % 10) * s[SM_PAGE_STEP_X] + s[SM_PAGE_X];
      b.y = (p / 10) * s[SM_PAGE_STEP_Y] + s[SM_PAGE_Y];
      b.width = s[SM_PAGE_W];
      b.height = s[SM_PAGE_H];
      b.linkUp = 4;
      b.linkDown = 25;
      // Both ends of the page buttons lead to slot 4; RedirectFocusMove replaces that with the
      // slot last focused.
      b.linkLeft = p == 0 ? 4 : id - 1;
      b.linkRight = p == 19 ? 4 : id + 1;
      for (DWORD k = 0; k < 8; ++k) {
        SSaveModePiece piece = m_layout.page.entries[k];
        // In the picture the page cells run the other way, ten down and then one column to the
        // right, with a gap of 2 between them. For p = 13 the source moves one cell right and
        // three down. The shifted pieces are stored per button because button.pieces keeps
        // pointing at them.
        piece.sourceX += (s[SM_PAGE_CELL_W] + 2) * (p / 10);
        piece.sourceY += (s[SM_PAGE_CELL_H] + 2) * (p % 10);
        m_pagePieces[p][k] = piece;
      }
      button.pieces = m_pagePieces[p];
    } else {
      // The four layout values from each _X entry are read as x, y, width and height, so they must
      // stay next to each other in that order.
      const LONG* rect = id == kSaveModeBackId      ? &s[SM_BACK_X]
                         : id == kSaveModeExecuteId ? &s[SM_EXECUTE_X]
                                                    : &s[SM_DELETE_X];
      b.x = rect[0];
      b.y = rect[1];
      b.width = rect[2];
      b.height = rect[3];
      b.linkUp = 24;
      b.linkDown = 0;
      // Left and right run in a ring through the three buttons 25 to 27, in opposite directions.
      b.linkLeft = id == kSaveModeBackId ? 26 : id == kSaveModeExecuteId ? 27 : 25;
      b.linkRight = id == kSaveModeBackId ? 27 : id == kSaveModeExecuteId ? 25 : 26;
      if (id != kSaveModeBackId) b.style = 0x15;
      button.pieces = id == kSaveModeBackId      ? m_layout.back.entries
                      : id == kSaveModeExecuteId ? m_layout.execute.entries
                                                 : m_layout.erase.entries;
    }
    button.item = g_UIControl.CreateItem(m_panel, "Button", &b, nullptr);
    KP_FAIL_IF(button.item == nullptr, E_FAIL);
    button.state = 0;
  }
  return S_OK;
}

void CTWork_SaveLoadInter::EnablePanel(bool on) {
  if (m_panel != nullptr) m_panel->Enable(on);
}

// Gives the focus back to the button remembered in m_refocusId. Unless forced, this happens just
// when automatic selection is on and the pointer is not in use, so that the focus does not jump
// while the player works with the mouse.
void CTWork_SaveLoadInter::Refocus(bool force) {
  if (!force && !(g_GameSystemInf.IsAutoSelectDefault() && !pointerMode)) return;
  if (m_refocusId < 0 || m_refocusId >= static_cast<LONG>(kSaveModeButtons)) return;
  GsUIF::CItem* item = m_buttons[m_refocusId].item;
  // A button that cannot take input at the moment is passed over.
  if (item != nullptr && item->IsInputTarget()) {
    g_UIControl.SetFocus(item, pointerMode);
    m_focusedId = m_refocusId;
  }
}

HRESULT CTWork_SaveLoadInter::SetState(LONG state) {
  KP_FAIL_IF(state < 0 || state >= static_cast<LONG>(kSaveModeStateCount), E_INVALIDARG);
  m_state = state;
  return S_OK;
}

HRESULT CTWork_SaveLoadInter::StateFade(DWORD step, bool opening) {
  // At least 1, since the alpha below is divided by it.
  const LONG duration = std::max<LONG>(m_layout.s[SM_FADE_MS], 1);
  m_fadeTime += static_cast<LONG>(step);
  const bool done = m_fadeTime >= duration || !g_GameSystemInf.IsInterfaceAnimationEnabled() ||
                    (g_InputPlus.GetHeldActions() & kFastForward) != 0;
  // Setting the time to the full duration makes the last alpha exactly 256 or 0, however long the
  // step was or when the fade is skipped.
  if (done) m_fadeTime = duration;
  // With a duration of 200 and 50 elapsed, opening gives 50 * 256 / 200 = 64 and closing gives
  // 192.
  m_fadeAlpha = opening ? m_fadeTime * 256 / duration : 256 - m_fadeTime * 256 / duration;
  if (!done) return S_OK;
  if (opening) return SetState(SAVE_MODE_SHOW_PAGE);
  m_ended = 1;
  EnablePanel(false);
  return SetState(SAVE_MODE_NONE);
}

// Runs one state per call. SetState just stores the new state, so its work begins with the next
// call. The save, load and delete paths each go from a prompt state to an asking state, and return
// to idle by way of SAVE_MODE_BACK_TO_IDLE when the answer is not yes.
HRESULT CTWork_SaveLoadInter::RunState(DWORD step) {
  switch (m_state) {
    case SAVE_MODE_NONE:
    case SAVE_MODE_SPARE_7:
    case SAVE_MODE_SPARE_8: return S_OK;
    case SAVE_MODE_OPEN:
      ShowTaskIfAny(m_drawTask);
      m_fadeAlpha = 0;
      m_fadeTime = 0;
      return SetState(SAVE_MODE_OPENING_FADE);
    case SAVE_MODE_OPENING_FADE: return StateFade(step, true);
    case SAVE_MODE_OPENED: return SetState(SAVE_MODE_SHOW_PAGE);
    case SAVE_MODE_SHOW_PAGE:
      // The forced switch itself moves on to SAVE_MODE_PAGE_LOADING, so no SetState follows.
      KP_RETURN_IF_FAILED(SwitchPage(m_page, true));
      if (g_GameSystemInf.IsAutoSelectDefault() && !pointerMode) {
        // On opening, m_hovered holds the position Setup took from the last selected slot.
        m_refocusId = m_hovered >= 0 ? m_hovered : 0;
        Refocus(true);
      }
      return S_OK;
    case SAVE_MODE_CLOSE:
      m_fadeAlpha = 256;
      m_fadeTime = 0;
      return SetState(SAVE_MODE_CLOSING_FADE);
    case SAVE_MODE_CLOSING_FADE: return StateFade(step, false);
    case SAVE_MODE_IDLE: return StateIdle();
    case SAVE_MODE_PAGE_LOADING: return StatePageLoading();
    case SAVE_MODE_SAVE_PROMPT:
      KP_RETURN_IF_FAILED(Prompt(SAVE_MODE_SAVE_PROMPT));
      return SetState(SAVE_MODE_SAVE_ASKING);
    case SAVE_MODE_SAVE_ASKING: return WaitDialog(SAVE_MODE_SAVE);
    case SAVE_MODE_SAVE: {
      const DWORD n = static_cast<DWORD>(SlotIndex(m_target)) + 1;
      const DWORD attributes = GetSaveFileAttributes(n);
      // Asked again although the prompt has looked already, since the file may have changed while
      // the question was open. INVALID_FILE_ATTRIBUTES has every bit set, so it must be ruled out
      // before a single bit is tested.
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ReportErrorBox(KP_HERE, nullptr, MB_ICONHAND, nullptr,
                       "No.%02u のデータと同名のフォルダが存在している為、セーブファイルを作成で"
                       "きませんでした。\n",
                       n);
        return SetState(SAVE_MODE_BACK_TO_IDLE);
      }
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        char text[200];
        std::snprintf(text, sizeof text, "No.%02u のデータは上書きが禁止されています。", n);
        OpenMessageDialogInter(&m_dialog, &pointerMode, text, 20);
        return SetState(SAVE_MODE_BACK_TO_IDLE);
      }
      return Save(static_cast<DWORD>(m_target));
    }
    case SAVE_MODE_LOAD_PROMPT:
      KP_RETURN_IF_FAILED(Prompt(SAVE_MODE_LOAD_PROMPT));
      return SetState(SAVE_MODE_LOAD_ASKING);
    case SAVE_MODE_LOAD_ASKING: return WaitDialog(SAVE_MODE_LOAD);
    case SAVE_MODE_LOAD: return Load(static_cast<DWORD>(m_target));
    case SAVE_MODE_BACK_TO_IDLE:
      EnablePanel(true);
      Refocus(false);
      return SetState(SAVE_MODE_IDLE);
    case SAVE_MODE_DELETE_PROMPT:
      KP_RETURN_IF_FAILED(Prompt(SAVE_MODE_DELETE_PROMPT));
      return SetState(SAVE_MODE_DELETE_ASKING);
    case SAVE_MODE_DELETE_ASKING:
      // Not done through WaitDialog: a yes runs Delete in this same call and has no state of its
      // own.
      if (IsTaskActive(m_dialog)) return S_OK;
      m_dialog = nullptr;
      if (m_answer != 1) return SetState(SAVE_MODE_BACK_TO_IDLE);
      return Delete();
    default: LOG_ERROR_HERE(); return E_INVALIDARG;
  }
}

// Waits for the dialog task to end. When the prompt opened no dialog, the first call already goes
// on with the answer the prompt left. An answer other than 1 counts as no.
HRESULT CTWork_SaveLoadInter::WaitDialog(ESaveModeState yesState) {
  if (IsTaskActive(m_dialog)) return S_OK;
  m_dialog = nullptr;
  return SetState(m_answer == 1 ? yesState : SAVE_MODE_BACK_TO_IDLE);
}

// Shows a page and starts reading it from its first slot; force does this for the page already
// shown, as after a save. Without a change of page or force, just the thumbnails are bound again.
HRESULT CTWork_SaveLoadInter::SwitchPage(LONG page, bool force) {
  if (page != m_page || force) {
    m_page = page;
    m_target = 0;
    KP_RETURN_IF_FAILED(SetState(SAVE_MODE_PAGE_LOADING));
    Select(-1);
  }
  // Done before the page is read, so that slots read earlier show their pictures at once and the
  // others turn transparent instead of keeping those of the page before.
  for (DWORD i = 0; i < kSaveModeSlotsPerPage; ++i) BindThumbnails(i);
  return S_OK;
}

// The textures belong to the five positions and are reused from page to page, while the thumbnail
// surfaces belong to the slots. Failures are logged and do not stop the screen: S_OK is returned
// in any case.
HRESULT CTWork_SaveLoadInter::BindThumbnails(DWORD position) {
  CSaveDataInfo& slot = m_slots[SlotIndex(position)];
  CVTexture* targets[2] = {m_smallThumbs[position], m_largeThumbs[position]};
  CSTexture* sources[2] = {&m_smallSources[position], &m_largeSources[position]};
  CSTexture* fallbacks[2] = {&m_fallbackSmall, &m_fallbackLarge};
  CSSurface* thumbnails[2] = {&slot.small, &slot.large};
  for (int k = 0; k < 2; ++k) {
    if (targets[k] == nullptr) continue;
    // The slot's own thumbnail when it has one, else transparent black.
    CSTexture* source = fallbacks[k];
    if (slot.hasData && thumbnails[k]->GetD3DSurface() != nullptr) {
      // The source texture is created when it is first needed and kept for later slots at this
      // position.
      HRESULT hr = sources[k]->GsGetWidth() != 0
                       ? S_OK
                       : sources[k]->Create(&g_Graphics, fallbacks[k]->GsGetWidth(),
                                            static_cast<D3DFORMAT>(0));
      if (SUCCEEDED(hr))
        hr = CopySurfaceToTexture(sources[k]->GetD3DTexture(), 0, 0, thumbnails[k]->GetD3DSurface(),
                                  nullptr);
      if (SUCCEEDED(hr)) {
        source = sources[k];
      } else {
        LOG_HR(hr);
      }
    }
    HRESULT hr = targets[k]->SetSource(source);
    if (SUCCEEDED(hr)) hr = targets[k]->Update(true);
    if (FAILED(hr)) LOG_HR(hr);
  }
  return S_OK;
}

bool CTWork_SaveLoadInter::PageInput() {
  // The remainder keeps its sign and stays below one full round of pages, so a key press brings n
  // to at most one round in either direction.
  LONG n = g_MouseWheel.notches % static_cast<LONG>(kSaveModePages);
  if (n != 0) pointerMode = 1;
  const DWORD pressed = g_InputPlus.GetPressedActions() | g_InputPlus.GetRepeatActions();
  if (pressed & kSwitchLeft) {
    ++n;
    pointerMode = 0;
  }
  // Keys are looked at after the wheel, so their pointerMode of 0 wins; left and right together
  // cancel out.
  if (pressed & kSwitchRight) {
    --n;
    pointerMode = 0;
  }
  if (n == 0) return false;
  // A positive n goes back. Two rounds are added to keep the sum positive: from page 0 with n = 1,
  // (0 - 1 + 40) % 20 gives page 19.
  SwitchPage(
      (m_page - n + 2 * static_cast<LONG>(kSaveModePages)) % static_cast<LONG>(kSaveModePages),
      false);
  PlaySe(0);
  return true;
}

// Reads at most one slot file per call, so that input and drawing go on between the files. Slots
// that need no refresh are skipped within the same call. Turning the page restarts the reading
// through SwitchPage.
HRESULT CTWork_SaveLoadInter::StatePageLoading() {
  if (g_InputPlus.GetPressedActions() & kCancelInputs) {
    pointerMode = (g_InputPlus.GetPressedActions() & kRightClick) ? 1 : 0;
    return SetState(SAVE_MODE_CLOSE);
  }
  if (PageInput()) return S_OK;
  while (m_target < static_cast<LONG>(kSaveModeSlotsPerPage)) {
    const DWORD position = static_cast<DWORD>(m_target++);
    if (!m_slots[SlotIndex(position)].needsRefresh) continue;
    KP_RETURN_IF_FAILED(RefreshSlot(position));
    BindThumbnails(position);
    return S_OK;
  }
  // A slot chosen while the page loads moves the target past the slots
  // before it: those are read before the page counts as loaded.
  for (DWORD position = 0; position < kSaveModeSlotsPerPage; ++position) {
    if (!m_slots[SlotIndex(position)].needsRefresh) continue;
    m_target = static_cast<LONG>(position);
    return S_OK;
  }
  EnablePanel(true);
  Refocus(false);
  // Focus changes are silent from Setup until the first page has been read.
  m_muteFocusSound = 0;
  return SetState(SAVE_MODE_IDLE);
}

// Reads a slot's file again and rebuilds its text and thumbnails. A file that cannot be read marks
// the slot as broken and is not an error of this method; an error comes from making the text.
HRESULT CTWork_SaveLoadInter::RefreshSlot(DWORD position) {
  CSaveDataInfo& slot = m_slots[SlotIndex(position)];
  const DWORD n = static_cast<DWORD>(SlotIndex(position)) + 1;
  const LONG* s = m_layout.s;
  ReleaseSlotText(&slot);
  slot.small.Release();
  slot.large.Release();
  KP_RETURN_IF_FAILED(
      CreateHostText(&slot.glyphs, &slot.field, nullptr, 0, static_cast<UINT>(s[SM_GLYPH_EDGE])));
  // Set straight after the creation, so that ReleaseSlotText frees the text even if a later step
  // here fails.
  slot.textReady = true;
  const LONG i = static_cast<LONG>(position);
  KP_RETURN_IF_FAILED(slot.field.SetPosition(i * s[SM_SLOT_STEP_X] + s[SM_SLOT_X] + s[SM_TEXT_DX],
                                             i * s[SM_SLOT_STEP_Y] + s[SM_SLOT_Y] + s[SM_TEXT_DY]));
  KP_RETURN_IF_FAILED(slot.field.SetSize(s[SM_TEXT_W], s[SM_TEXT_H]));
  slot.field.SetAlignment(2);

  char text[kSaveModeTextSize];
  // The number stays at the front in every case; what follows is appended at the offset in used.
  std::snprintf(text, sizeof text, "No.%02u - ", n);
  slot.hasData = 0;
  slot.broken = 0;
  // Load sets doNotRead after a failed load. The file is then not opened again, and the slot shows
  // as broken as long as the file exists.
  if (!slot.doNotRead) {
    const DWORD attributes = GetSaveFileAttributes(n);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      slot.readOnly = 0;
    } else {
      slot.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) ? 1 : 0;
      char path[260];
      HRESULT hr = MakeSaveFilePath(path, n) ? S_OK : E_FAIL;
      if (SUCCEEDED(hr))
        hr = ReadSlotHeaderAt(path, &slot.header, &slot.small,
                              m_largePreview ? &slot.large : nullptr);
      if (FAILED(hr)) {
        LOG_INFO("index %u broken", n);
        slot.broken = 1;
      } else {
        slot.hasData = 1;
      }
    }
  } else if (GetSaveFileAttributes(n) != INVALID_FILE_ATTRIBUTES) {
    slot.broken = 1;  // a load of it failed
  }
  const size_t used = std::strlen(text);
  if (slot.hasData) {
    SYSTEMTIME time{};
    // No time zone is converted here: the time is shown as the header stores it.
    FileTimeToSystemTime(&slot.header.saveTime, &time);
    // Play time is in milliseconds: 3725000 becomes 3725 seconds and is shown as 1:02:05. The
    // hours are capped at 1000.
    const ULONGLONG seconds = slot.header.playTime / 1000;
    char play[32];
    std::snprintf(play, sizeof play, "%u:%02u:%02u",
                  static_cast<unsigned>(std::min<ULONGLONG>(seconds / 3600, 1000)),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
    std::snprintf(text + used, sizeof text - used,
                  "%4u/%02u/%02u %02u:%02u:%02u %s\nPlay time %s\n%s\n%s", time.wYear, time.wMonth,
                  time.wDay, time.wHour, time.wMinute, time.wSecond, "", play,
                  slot.header.saveTitle, slot.header.comment);
  } else {
    slot.header.difficulty = 0;
    slot.header.clearCount = 0;
    // Loading an empty slot starts the game from the beginning: the load
    // screen says so; a save into it starts nothing.
    std::snprintf(text + used, sizeof text - used, "%s",
                  slot.broken ? kBrokenSlotText
                  : m_mode    ? "no data"
                              : "no data\nはじめから");
  }
  // Kept in the slot, so that the description below does not point at the local buffer.
  slot.text = text;

  STextFieldDesc desc{};
  desc.text = slot.text.c_str();
  desc.faceId = 0;
  desc.size = static_cast<WORD>(s[SM_TEXT_SIZE]);
  desc.weight = 0;
  // The slot's label colour when it has data, else the default (white).
  desc.style.colour = slot.hasData ? slot.header.labelColor : static_cast<DWORD>(kTextNoColour);
  desc.style.effects = TEXT_EFFECT_SHADOW;
  desc.style.shadowX = 1;
  desc.style.shadowY = 1;
  desc.style.shadowAlpha = 256;
  desc.align = TEXT_ALIGN_DEFAULT;
  KP_RETURN_IF_FAILED(slot.field.SetText(&desc));
  // Cleared last: a slot whose refresh failed stays marked, and DrawSlotPage leaves out its text.
  slot.needsRefresh = 0;
  return S_OK;
}

HRESULT CTWork_SaveLoadInter::StateIdle() {
  const DWORD pressed = g_InputPlus.GetPressedActions();
  if (pressed & kCloseInputs) {
    pointerMode = (pressed & kRightClick) ? 1 : 0;
    // With a slot selected, the first press just takes the selection away; without one, the screen
    // closes.
    if (m_selected < 0) {
      EnablePanel(false);
      KP_RETURN_IF_FAILED(SetState(SAVE_MODE_CLOSE));
    } else {
      Select(-1);
      EnablePanel(true);
    }
    PlaySe(2);
    return S_OK;
  }
  PageInput();
  return S_OK;
}

// Acts on a pressed button. The panel is disabled first and stays so while a prompt or the closing
// fade follows; paths that remain on the page enable it again themselves.
HRESULT CTWork_SaveLoadInter::Activate(LONG id) {
  // Taken before the panel is disabled, because notices 5 and 6 in ItemProc set m_focusedId to -1.
  // Refocus uses it once the dialog is over.
  m_refocusId = m_focusedId;
  EnablePanel(false);
  if (id >= 0 && id < static_cast<LONG>(kSaveModeSlotsPerPage)) {
    m_target = id;
    if (id != m_selected) PlaySe(1);
    // The first press on a slot selects it, and a press on the selected slot opens the prompt.
    if (id == m_selected) return SetState(m_mode ? SAVE_MODE_SAVE_PROMPT : SAVE_MODE_LOAD_PROMPT);
    EnablePanel(true);
    Refocus(true);
    Select(id);
    return S_OK;
  }
  switch (id) {
    case kSaveModeBackId: PlaySe(2); return SetState(SAVE_MODE_CLOSE);
    case kSaveModeExecuteId:
      if (m_selected < 0) {
        EnablePanel(true);
        return S_OK;
      }
      m_target = m_selected;
      return SetState(m_mode ? SAVE_MODE_SAVE_PROMPT : SAVE_MODE_LOAD_PROMPT);
    case kSaveModeDeleteId: return RequestDelete();
    default: break;
  }
  if (id >= kSaveModeFirstPageId && id < kSaveModeBackId) {
    PlaySe(1);
    SwitchPage(id - kSaveModeFirstPageId, false);
    EnablePanel(true);
    Refocus(false);
    // SwitchPage drops the selection when the page changes; this also covers a press on the
    // current page's button.
    Select(-1);
    return S_OK;
  }
  Select(-1);
  EnablePanel(true);
  return S_OK;
}

HRESULT CTWork_SaveLoadInter::RequestDelete() {
  // With nothing selected, position 0 stands in so that SlotIndex is not given a negative number;
  // the test below then refuses.
  const LONG index = SlotIndex(static_cast<DWORD>(std::max<LONG>(m_selected, 0)));
  if (m_selected < 0 || index >= static_cast<LONG>(kSaveModeSlots)) {
    EnablePanel(true);
    return LogHResult(E_INVALIDARG, KP_HERE, LOG_LEVEL_ERROR, "error");
  }
  // A broken slot may be deleted too; just a slot without a file is refused.
  if (!m_slots[index].hasData && !m_slots[index].broken) {
    EnablePanel(true);
    return LogHResult(kNotFound, KP_HERE, LOG_LEVEL_ERROR, "error");
  }
  // Here m_target is the slot's index over all pages, while for saving and loading it is a
  // position on the page. Prompt and Delete depend on this: index 23 is No.24 whatever page is
  // shown.
  m_target = index;
  return SetState(SAVE_MODE_DELETE_PROMPT);
}

void CTWork_SaveLoadInter::Select(LONG position) {
  if (position > 5) position = -1;
  // The buttons are not worked out again for an unchanged selection. SwitchPage and Delete
  // therefore deselect when slots are to be read again, and the next selection sees the new flags.
  if (position == m_selected) return;
  m_selected = position;
  const bool slotSelected = position >= 0 && position < static_cast<LONG>(kSaveModeSlotsPerPage);
  const CSaveDataInfo* slot = slotSelected ? &m_slots[SlotIndex(position)] : nullptr;
  // Without a slot both buttons are disabled. Deleting needs a file that is not read-only;
  // executing needs that just in save mode, so read-only and empty slots can still be loaded.
  if (m_buttons[kSaveModeDeleteId].item)
    m_buttons[kSaveModeDeleteId].item->Enable(slot && (slot->hasData || slot->broken) &&
                                              !slot->readOnly);
  if (m_buttons[kSaveModeExecuteId].item)
    m_buttons[kSaveModeExecuteId].item->Enable(slot && (!m_mode || !slot->readOnly));
}

// Asks whatever question the action needs and leaves the result in m_answer for the asking state.
// Three outcomes share the S_OK result: yes without a question, a query dialog that writes the
// answer later, and a refusal that leaves it at 0 and so leads back to idle.
HRESULT CTWork_SaveLoadInter::Prompt(ESaveModeState prompt) {
  m_answer = 0;
  g_UIControl.SetFocus(nullptr, 0);
  // A deletion's target is already an index over all pages; the others are positions on this page.
  const DWORD n = prompt == SAVE_MODE_DELETE_PROMPT ? static_cast<DWORD>(m_target) + 1
                                                    : static_cast<DWORD>(SlotIndex(m_target)) + 1;
  const DWORD attributes = GetSaveFileAttributes(n);
  const bool missing =
      attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY);
  const bool readOnly = !missing && (attributes & FILE_ATTRIBUTE_READONLY);
  const DWORD options = (g_GameSystemInf.IsAutoSelectDefault() && !pointerMode) ? (1u | 0x20u) : 1u;
  char text[300];
  auto ask = [&](LONG type) -> HRESULT {
    const HRESULT hr =
        OpenQueryDialog(&m_dialog, ownTask, kDialogMovePriority, kDialogDrawPriority, &m_answer,
                        &pointerMode, text, "はい", "キャンセル", options, type);
    if (FAILED(hr)) return LOG_HR(hr);
    // A result of 1 is taken as a yes already given.
    if (hr == 1) m_answer = 1;
    return S_OK;
  };
  auto yes = [&]() {
    m_answer = 1;
    PlaySe(1);
    return S_OK;
  };
  auto refuse = [&](const char* format) {
    std::snprintf(text, sizeof text, format, n);
    OpenMessageDialogInter(&m_dialog, &pointerMode, text, 20);
    return S_OK;
  };
  if (prompt == SAVE_MODE_SAVE_PROMPT) {
    // The save's own work is done before the player confirms; the save step
    // reports what failed here.
    if (GetSaveThumbnailSource() != nullptr) KP_LOG_IF_FAILED(PrepareThumbnails());
    // Saving into an empty slot overwrites nothing, so no question is asked.
    if (missing) return yes();
    if (readOnly)
      return refuse("No.%02u のデータは上書きが禁止されています。\nセーブすることはできません。");
    if (!g_GameSystemInf.IsConfirmEnabled(1)) return yes();
    std::snprintf(text, sizeof text, "No.%02u のデータに上書きします。よろしいですか？", n);
    return ask(1);
  }
  if (prompt == SAVE_MODE_LOAD_PROMPT) {
    // The number passed to IsConfirmEnabled is also the type passed to ask: 1 for saving, 2 for
    // loading, 6 for deleting.
    if (!g_GameSystemInf.IsConfirmEnabled(2)) return yes();
    std::snprintf(text, sizeof text,
                  missing
                      ? "No.%02u のデータは存在していません。\n初めから始めます。よろしいですか？"
                      : "No.%02u のデータをロードします。よろしいですか？",
                  n);
    return ask(2);
  }
  if (missing) {
    ReportErrorBox(KP_HERE, nullptr, MB_ICONHAND, nullptr, "No.%02u のデータは存在していません。",
                   n);
    return S_OK;
  }
  if (readOnly)
    return refuse("No.%02u のデータは上書きが禁止されています。\n削除することはできません。");
  if (!g_GameSystemInf.IsConfirmEnabled(6)) return yes();
  std::snprintf(text, sizeof text, "No.%02u のデータを削除します。よろしいですか？", n);
  return ask(6);
}

// Saves into a slot of the current page: comment, thumbnails, then the files. Steps that fail
// before SavePlayerSlot return to idle and leave the slot file alone; after it the page is read
// again, whether the save succeeded or not.
HRESULT CTWork_SaveLoadInter::Save(DWORD position) {
  const LONG k = SlotIndex(position);
  const DWORD n = static_cast<DWORD>(k) + 1;
  CSaveDataInfo& slot = m_slots[k];
  if (g_GameSystemInf.IsSaveCommentInput()) {
    char comment[0x10000] = {};
    // The slot's present comment is offered for editing.
    if (slot.hasData) std::snprintf(comment, sizeof comment, "%s", slot.header.comment);
    // Cancelling the comment cancels the save, and the header keeps the comment it had.
    if (FAILED(AskSaveComment(n, GetSlotHeader()->saveTitle, comment, sizeof comment)))
      return SetState(SAVE_MODE_BACK_TO_IDLE);
    CutSaveComment(comment, GetSlotHeader()->comment, kSlotCommentSize);
  }
  if (m_thumbnails.bytes.empty() && GetSaveThumbnailSource() == nullptr) {
    // Nothing was captured for the thumbnails: the save cannot be made.
    LogHResult(kSaveModeNoThumbnailSource, KP_HERE, LOG_LEVEL_ERROR, "error");
    ReportErrorBox(KP_HERE, nullptr, MB_ICONHAND, nullptr, "%s",
                   "セーブ画像が取得できなかった為、セーブできませんでした。");
    return SetState(SAVE_MODE_BACK_TO_IDLE);
  }
  KP_FAIL_IF_FAILED(PrepareThumbnails(), SetState(SAVE_MODE_BACK_TO_IDLE));
  // The slot, its copies, the system and the global files, durable together;
  // the last saved slot follows a slot file that was written.
  SPlayerSaveOthers others;
  const HRESULT hr = SavePlayerSlot(n, m_thumbnails, &others);
  // Set before the result is looked at: a failed save may have touched the file too. The forced
  // SwitchPage below then reads this slot again and skips those still up to date.
  slot.needsRefresh = 1;
  // Where the save goes, as this system names it: what the player can mend.
  const std::string folder = DisplayPath(GetSaveFolderPath());
  if (FAILED(hr)) {
    ReportErrorBox(KP_HERE, nullptr, MB_ICONHAND, nullptr,
                   "セーブファイルの書き込みに失敗しました。\n%sfile=%u\n保存先フォルダ: %s\n",
                   SaveFailureReason(hr), n, folder.c_str());
    return SwitchPage(m_page, true);
  }
  // Kept apart from the failure above, because here the slot file itself was written.
  if (FAILED(others.result)) {
    // The slot is saved, but not all that goes with it: the player learns
    // now, and of what, not at the next start.
    ReportErrorBox(KP_HERE, nullptr, MB_ICONHAND, nullptr, "%s%s[ hr%08x ]\n保存先フォルダ: %s\n",
                   PlayerSaveUnsavedText(n, others.unsaved).c_str(),
                   SaveFailureReason(others.result), static_cast<unsigned>(others.result),
                   folder.c_str());
  }
  KP_RETURN_IF_FAILED(SwitchPage(m_page, true));
  return S_OK;
}

HRESULT CTWork_SaveLoadInter::PrepareThumbnails() {
  // Made once per screen: the prompt usually gets here first, and later saves from the same screen
  // reuse the encoded pictures.
  if (!m_thumbnails.bytes.empty()) return S_OK;
  CSSurface* source = GetSaveThumbnailSource();
  KP_FAIL_IF(source == nullptr, kSaveModeNoThumbnailSource);
  CSSurface* large = GetSaveThumbnail(true);
  CSSurface* small = GetSaveThumbnail(false);
  // Both sizes are filled from the source here, so this has to come before the encoding.
  KP_RETURN_IF_FAILED(MakeSaveThumbnails(large, small, source, GetSaveMosaicAreas()));
  KP_RETURN_IF_FAILED(EncodeSlotThumbnails(small, large, &m_thumbnails));
  return S_OK;
}

// Loads a slot and hands the caller its number through result: 0 stands for a new start and n for
// the slot loaded. The paths past the refresh, a failed load included, end by closing the screen.
HRESULT CTWork_SaveLoadInter::Load(DWORD position) {
  const LONG k = SlotIndex(position);
  const DWORD n = static_cast<DWORD>(k) + 1;
  CSaveDataInfo& slot = m_slots[k];
  // Stored whatever the outcome; Setup opens the screen at this slot next time.
  g_GameSystemInf.SetLastSelectedSlot(k);
  // A slot chosen before its page has loaded has not been read yet: what it
  // holds decides between loading it and starting anew.
  if (slot.needsRefresh) {
    KP_RETURN_IF_FAILED(RefreshSlot(position));
    BindThumbnails(position);
  }
  // A damaged slot is tried, so that the player learns why it does not load.
  if (!slot.hasData && !slot.broken) {
    if (result) *result = 0;
    return SetState(SAVE_MODE_CLOSE);
  }
  const HRESULT hr = LoadSlotFile(n);
  if (SUCCEEDED(hr)) {
    // Run just after a successful load, so a failed one does not copy the slot's working files.
    CopySlotWorkFiles(n);
    if (result) *result = static_cast<LONG>(n);
  } else {
    // A failed load hands back no slot: the caller's result stays -1.
    ReportErrorBox(KP_HERE, nullptr, MB_ICONHAND, nullptr,
                   "セーブファイルの読み込みに失敗しました。\nファイルが壊れている可能性があり"
                   "ます。\nfile=%u\n",
                   n);
    // With both flags set, RefreshSlot shows the slot as broken without opening the file again.
    slot.doNotRead = 1;
    slot.needsRefresh = 1;
  }
  return SetState(SAVE_MODE_CLOSE);
}

HRESULT CTWork_SaveLoadInter::Delete() {
  // RequestDelete stored the index over all pages, so no SlotIndex is needed.
  const DWORD n = static_cast<DWORD>(m_target) + 1;
  if (!DeleteSlotFile(n)) {
    char path[260] = {};
    MakeSaveFilePath(path, n);
    ReportErrorBox(KP_HERE, nullptr, MB_ICONHAND, nullptr, "ファイル \"%s\" の削除に失敗しました。",
                   DisplayPath(path).c_str());
  }
  // The copies of the working files kept with the slot: its restore point,
  // its companion and the companion's restore point.
  const LONG companion = SlotToCompanionIndex(n);
  // A negative index means there is no such copy. The companion is tested before its cast, which
  // would turn -1 into a huge slot number.
  for (LONG copy : {SlotToBackupIndex(n), companion,
                    companion < 0 ? -1 : SlotToBackupIndex(static_cast<DWORD>(companion))}) {
    if (copy < 0) continue;
    const DWORD index = static_cast<DWORD>(copy);
    // A copy that does not exist is passed over, so it counts as no failure.
    if (GetSaveFileAttributes(index) != INVALID_FILE_ATTRIBUTES) DeleteSlotFile(index);
  }
  // Must come before m_target is reset, as it still names the deleted slot.
  m_slots[m_target].needsRefresh = 1;
  m_target = 0;
  KP_RETURN_IF_FAILED(SetState(SAVE_MODE_PAGE_LOADING));
  Select(-1);
  return S_OK;
}

// --- drawing ----------------------------------------------------------------------------------

HRESULT CTWork_SaveLoadInter::Draw() {
  if (m_picture == nullptr) return S_OK;
  const LONG* s = m_layout.s;
  // Turns the fade's 0 to 256 into 0 to 255: 256 gives 255 and 128 gives 127.
  const WORD a = static_cast<WORD>(m_fadeAlpha * 255 / 256);
  // One batch at a time: a change of texture or blend mode draws the batch.
  CTexture* texture = m_picture;
  DWORD blend = 0;
  auto flush = [&] {
    if (m_sprites.GetCount() != 0) m_sprites.Draw(&g_Graphics, nullptr);
    m_sprites.Clear();
  };
  auto use = [&](CTexture* t, DWORD mode) {
    if (t == texture && mode == blend) return;
    // The waiting sprites must be drawn before the texture changes, or they would come out with
    // the new one.
    flush();
    texture = t;
    blend = mode;
    m_sprites.SetTexture(t);
    m_sprites.SetBlendMode(mode);
  };
  m_sprites.Clear();
  m_sprites.SetTexture(m_picture);
  m_sprites.SetBlendMode(0);
  auto sprite = [&](LONG x, LONG y, const RECT& source, WORD alpha, DWORD colour = 0xFFFFFF) {
    m_sprites.AddSpriteEx(x, y, &source, 0, 0, 1, 1, 0, colour, alpha);
  };
  auto piece = [&](const SSaveModePiece& p, LONG x, LONG y, WORD alpha, DWORD colour = 0xFFFFFF) {
    sprite(x + p.x, y + p.y, RECT{p.sourceX, p.sourceY, p.sourceX + p.width, p.sourceY + p.height},
           alpha, colour);
  };
  auto slotX = [&](LONG i) { return s[SM_SLOT_STEP_X] * i + s[SM_SLOT_X]; };
  auto slotY = [&](LONG i) { return s[SM_SLOT_STEP_Y] * i + s[SM_SLOT_Y]; };

  // The back layer.
  m_frame.SetAlpha(a);
  m_frame.Draw(&g_Graphics, nullptr);
  const WORD opacity = static_cast<WORD>(g_GameSystemInf.GetWindowOpacity() * m_fadeAlpha / 256);
  use(m_picture, static_cast<DWORD>(s[SM_BLEND_BACK_A]));
  // The first two pieces follow the window opacity setting as well as the fade; the rest just
  // fade. An opacity of 128 at half fade gives 128 * 128 / 256 = 64.
  for (DWORD i = 0; i < m_layout.backA.count; ++i)
    piece(m_layout.backA.entries[i], 0, 0, i < 2 ? opacity : a);
  use(m_picture, static_cast<DWORD>(s[SM_BLEND_OTHERS]));
  for (DWORD i = 0; i < m_layout.backB.count; ++i) piece(m_layout.backB.entries[i], 0, 0, a);
  // The current page's marker.
  use(m_picture, 0);
  // Uses the same grid as the page buttons: page 13 is column 3 of row 1.
  sprite(s[SM_CURRENT_DX] + s[SM_PAGE_X] + (m_page % 10) * s[SM_PAGE_STEP_X],
         s[SM_CURRENT_DY] + s[SM_PAGE_Y] + (m_page / 10) * s[SM_PAGE_STEP_Y],
         RECT{s[SM_CURRENT_SX], s[SM_CURRENT_SY], s[SM_CURRENT_SX] + s[SM_CURRENT_W],
              s[SM_CURRENT_SY] + s[SM_CURRENT_H]},
         a);
  // The buttons; slot buttons tinted with the mode's colour of their look.
  const auto& colours = m_mode ? m_layout.saveColours : m_layout.loadColours;
  for (DWORD id = 0; id < kSaveModeButtons; ++id) {
    const SButton& button = m_buttons[id];
    if (button.item == nullptr || button.pieces == nullptr) continue;
    // The look is the index of the piece: a disabled button takes 3, and other states are capped
    // there.
    const DWORD look = button.item->IsDisabled() ? 3 : std::min<DWORD>(button.state, 3);
    use(m_picture, button.blend);
    if (id < kSaveModeSlotsPerPage) {
      piece(button.pieces[look], button.item->GetAbsoluteX(), button.item->GetAbsoluteY(),
            static_cast<WORD>(s[SM_SLOT_ALPHA] * m_fadeAlpha / 256),
            look < colours.count ? colours.entries[look] : 0xFFFFFF);
    } else {
      piece(button.pieces[look], button.item->GetAbsoluteX(), button.item->GetAbsoluteY(), a);
    }
  }
  // The newest save's position on this page (outside 0..4 when it is not).
  const LONG newest =
      g_GameSystemInf.GetLastSavedSlot() - m_page * static_cast<LONG>(kSaveModeSlotsPerPage);
  // The large thumbnail of the pointed slot, else the selected one, else the
  // newest save: a save just made keeps its picture beside its marker.
  const LONG preview = m_hovered >= 0 ? m_hovered : m_selected >= 0 ? m_selected : newest;
  if (m_largePreview && preview >= 0 && preview < static_cast<LONG>(kSaveModeSlotsPerPage) &&
      m_slots[SlotIndex(static_cast<DWORD>(preview))].hasData && m_largeThumbs[preview]) {
    use(m_largeThumbs[preview], 0);
    sprite(s[SM_LARGE_X], s[SM_LARGE_Y], RECT{0, 0, s[SM_LARGE_W], s[SM_LARGE_H]}, a);
  }
  // DrawSlotPage clears the shared sprite batch, so what is waiting has to be drawn first.
  flush();
  DrawSlotPage(a);
  // DrawSlotPage leaves m_sprites on m_picture; without this, use() would compare with the state
  // from before the call and could skip a change.
  texture = m_picture;
  blend = 0;
  // The selection, the front layer and the mode's title.
  use(m_picture, 0);
  if (m_selected >= 0) {
    for (DWORD i = 0; i < m_layout.selection.count; ++i)
      piece(m_layout.selection.entries[i], slotX(m_selected), slotY(m_selected), a);
  }
  use(m_picture, static_cast<DWORD>(s[SM_BLEND_OTHERS]));
  for (DWORD i = 0; i < m_layout.front.count; ++i) piece(m_layout.front.entries[i], 0, 0, a);
  for (DWORD i = 0; i < m_layout.title.count; ++i) piece(m_layout.title.entries[i], 0, 0, a);
  // The newest save's marker.
  if (newest >= 0 && newest < static_cast<LONG>(kSaveModeSlotsPerPage) &&
      m_slots[SlotIndex(static_cast<DWORD>(newest))].hasData) {
    use(m_picture, 0);
    // Sets the marker into the lower right corner of the small thumbnail: with a thumbnail 100
    // wide and a marker 20 wide it starts 80 from the left edge, before the layout's own offset.
    sprite(slotX(newest) + s[SM_SMALL_THUMB_DX] + s[SM_SMALL_W] - s[SM_NEWEST_W] + s[SM_NEWEST_DX],
           slotY(newest) + s[SM_SMALL_THUMB_DY] + s[SM_SMALL_H] - s[SM_NEWEST_H] + s[SM_NEWEST_DY],
           RECT{s[SM_NEWEST_SX], s[SM_NEWEST_SY], s[SM_NEWEST_SX] + s[SM_NEWEST_W],
                s[SM_NEWEST_SY] + s[SM_NEWEST_H]},
           a);
  }
  // Draws the last batch, which no further change of texture would send out.
  flush();
  return S_OK;
}

// The slots of the page: thumbnails, read-only markers and texts.
void CTWork_SaveLoadInter::DrawSlotPage(WORD alpha) {
  const LONG* s = m_layout.s;
  for (LONG i = 0; i < static_cast<LONG>(kSaveModeSlotsPerPage); ++i) {
    CSaveDataInfo& slot = m_slots[SlotIndex(static_cast<DWORD>(i))];
    const LONG x = s[SM_SLOT_STEP_X] * i + s[SM_SLOT_X];
    const LONG y = s[SM_SLOT_STEP_Y] * i + s[SM_SLOT_Y];
    if (slot.hasData && m_smallThumbs[i] != nullptr) {
      const RECT thumb{0, 0, s[SM_SMALL_W], s[SM_SMALL_H]};
      m_sprites.Clear();
      m_sprites.SetTexture(m_smallThumbs[i]);
      m_sprites.SetBlendMode(0);
      m_sprites.AddSprite(x + s[SM_SMALL_THUMB_DX], y + s[SM_SMALL_THUMB_DY], &thumb, alpha);
      if (slot.readOnly) {
        // The marker comes from another texture, so the thumbnail is drawn first; the Draw after
        // this block then sends out the marker, or the thumbnail when there is none.
        m_sprites.Draw(&g_Graphics, nullptr);
        m_sprites.Clear();
        m_sprites.SetTexture(m_picture);
        const RECT marker{s[SM_READONLY_SX], s[SM_READONLY_SY],
                          s[SM_READONLY_SX] + s[SM_READONLY_W],
                          s[SM_READONLY_SY] + s[SM_READONLY_H]};
        m_sprites.AddSprite(
            x + s[SM_SMALL_THUMB_DX] + s[SM_READONLY_DX],
            y + s[SM_SMALL_THUMB_DY] + s[SM_SMALL_H] - s[SM_READONLY_H] + s[SM_READONLY_DY],
            &marker, alpha);
      }
      m_sprites.Draw(&g_Graphics, nullptr);
      m_sprites.Clear();
    }
    // A slot waiting to be read shows no text. A failure is logged and the other slots are still
    // drawn.
    if (!slot.needsRefresh && slot.textReady) KP_LOG_IF_FAILED(slot.field.Draw(alpha));
  }
  m_sprites.SetTexture(m_picture);
}

// Changes the target of a focus move where the fixed links of CreateWidgets cannot know it: the
// slot used last and the page now shown.
void CTWork_SaveLoadInter::RedirectFocusMove(void* param) const {
  GsUIF::SFocusMoveRequest* request = static_cast<GsUIF::SFocusMoveRequest*>(param);
  if (request == nullptr || request->candidate == nullptr || request->moving == nullptr) return;
  auto isSlot = [](LONG id) { return id >= 0 && id < static_cast<LONG>(kSaveModeSlotsPerPage); };
  auto isPage = [](LONG id) { return id >= kSaveModeFirstPageId && id < kSaveModeBackId; };
  const LONG target = request->candidate->GetId();
  const LONG source = request->moving->GetId();
  const DWORD direction = request->direction & GsUIF::kNavWalkMask;
  if (isSlot(target) && isPage(source) &&
      (direction == GsUIF::kNavLeft || direction == GsUIF::kNavRight)) {
    // The links lead to slot 4; this returns to the slot the focus was on before.
    if (isSlot(m_lastSlot) && m_buttons[m_lastSlot].item != nullptr)
      request->candidate = m_buttons[m_lastSlot].item;
  } else if (isPage(target) && !isPage(source)) {
    // Entering the page buttons from elsewhere lands on the current page: on page 7, going down
    // from slot 4 leads to button 12 instead of 5.
    if (GsUIF::CItem* page = m_buttons[kSaveModeFirstPageId + m_page].item)
      request->candidate = page;
  }
}

DWORD CTWork_SaveLoadInter::ItemProc(GsUIF::CItem* item, DWORD message, void* param,
                                     void* formData) {
  CTWork_SaveLoadInter* work = reinterpret_cast<CTWork_SaveLoadInter*>(item->GetUserWord0());
  if (message == GsUIF::kMsgFocusMoveRequest && work != nullptr) {
    work->RedirectFocusMove(param);
    return 0;
  }
  if (message != GsUIF::kMsgNotify || work == nullptr)
    return GsUIF::DefItemProc(item, message, param, formData);
  const GsUIF::SNotice* notice = static_cast<const GsUIF::SNotice*>(param);
  if (notice == nullptr || notice->item == nullptr) return 0;
  const LONG id = notice->item->GetId();
  if (id < 0 || id >= static_cast<LONG>(kSaveModeButtons)) return 0;
  SButton& button = work->m_buttons[id];
  // Notes which button has the focus. m_hovered, which Draw uses for the large thumbnail, is set
  // for slots alone, while m_lastSlot outlives the loss of focus for RedirectFocusMove.
  auto record = [&](bool focused) {
    if (work->m_drawTask == nullptr) return;
    if (!focused) {
      work->m_focusedId = -1;
      work->m_hovered = -1;
      return;
    }
    work->m_focusedId = id;
    if (id < static_cast<LONG>(kSaveModeSlotsPerPage)) {
      work->m_hovered = id;
      work->m_lastSlot = id;
    } else if (id < kSaveModeBackId) {
      work->m_lastPageButton = id;
    }
  };
  switch (notice->code) {
    case 2:
    case 3:
      button.state = 1;
      // The focus has moved by itself, so a remembered button is no longer to be restored.
      work->m_refocusId = -1;
      record(true);
      if (!work->m_muteFocusSound) PlaySe(0);
      return 0;
    case 4:
      button.state = 2;
      work->m_refocusId = -1;
      record(true);
      return 0;
    case 5:
      button.state = 0;
      record(false);
      return 0;
    case 6:
      button.state = 0;
      // When the button to be restored is the one losing the focus, it stays remembered, so that
      // Refocus can return to it after a dialog.
      if (work->m_refocusId != id) work->m_refocusId = -1;
      record(false);
      return 0;
    case 9:
    case 10:
      button.state = 1;
      work->pointerMode = notice->code == 9 ? 1 : 0;
      // Has to come before Activate, which copies m_focusedId to m_refocusId.
      record(true);
      work->Activate(id);
      return 0;
    default: return GsUIF::DefItemProc(item, message, param, formData);
  }
}
