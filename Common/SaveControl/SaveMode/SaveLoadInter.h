// The save and load screen: 100 slots shown five to a page on 20 pages, in
// save mode (write, delete) or load mode (load, delete), over a still capture
// of the game. It runs as the pending root task that its starters
// (SaveLoadMode.h) hand to the task controller; its states are numbered 0..19
// and change one per frame at most.
#pragma once

#include <string>

#include "Common/DirectGraphics/SpriteBatch.h"
#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/SaveControl/SaveMode/SaveModeLayout.h"
#include "Common/SaveControl/SlotFileFormat.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskResult.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Common/Utilitys/FourAgContainer.h"
#include "win32/Win32Types.h"

namespace GsUIF {
class CItem;
}

constexpr DWORD kSaveModeSlots = 100;
constexpr DWORD kSaveModeSlotsPerPage = 5;
constexpr DWORD kSaveModePages = 20;
constexpr DWORD kSaveModeButtons = 28;
constexpr LONG kSaveModeBackId = 25;
constexpr LONG kSaveModeExecuteId = 26;
constexpr LONG kSaveModeDeleteId = 27;
constexpr LONG kSaveModeFirstPageId = 5;
constexpr DWORD kSaveModeStateCount = 20;
constexpr DWORD kSaveModePanelId = 1100;
constexpr size_t kSaveModeTextSize = 500;

// Loads "Save.4ag" and "Load.4ag" of "wnd.arc" once (each must hold exactly
// one picture); a loaded flag makes later calls do nothing.
HRESULT LoadSaveModePictures(ImageProgressFunc cancel, void* data);
void ReleaseSaveModePictures();

// What the screen shows of one slot.
struct CSaveDataInfo {
  BYTE hasData = 0;
  BYTE needsRefresh = 0;
  BYTE doNotRead = 0;
  BYTE readOnly = 0;
  DWORD cleared = 0;
  SSlotHeader header{};
  CSSurface small;
  CSSurface large;
  std::string text;  // the slot's text as shown
};

class CTWork_SaveLoadInter : public ITaskWork {
 public:
  CTWork_SaveLoadInter();
  ~CTWork_SaveLoadInter() override;
  const char* GetName() const override { return "CTWork_SaveLoadInter"; }

  // The first move procedure's work: layout, pictures, textures, widgets,
  // slots marked for refresh, state 1.
  HRESULT Setup(CTaskInfo* task, bool saveMode);
  // One frame of the current state.
  HRESULT RunState(DWORD step);
  HRESULT SetState(LONG state);
  LONG GetState() const { return m_state; }
  HRESULT Draw();

  // The player's choices (the panel's item procedure calls these).
  HRESULT Activate(LONG id);
  void Select(LONG position);
  HRESULT SwitchPage(LONG page, bool force);

  bool IsEnded() const { return m_ended != 0; }
  bool IsSaveMode() const { return m_mode != 0; }
  LONG GetPage() const { return m_page; }
  LONG GetSelected() const { return m_selected; }
  LONG GetTarget() const { return m_target; }
  const CSaveDataInfo& Slot(DWORD index) const { return m_slots[index]; }
  const SSaveModeLayout& Layout() const { return m_layout; }
  // The video texture of a page position's small thumbnail and the system
  // texture that holds a slot's own thumbnail for it.
  CVTexture* SmallThumbnail(DWORD position) const { return m_smallThumbs[position]; }
  const CSTexture& SmallThumbnailSource(DWORD position) const { return m_smallSources[position]; }

  // Set by the starters.
  BYTE pointerMode = 0;
  LONG* result = nullptr;
  CSTexture captureTexture;
  CTaskInfo* ownTask = nullptr;

 private:
  HRESULT CreateWidgets();
  HRESULT RefreshSlot(DWORD position);
  HRESULT BindThumbnails(DWORD position);
  HRESULT StateFade(DWORD step, bool opening);
  HRESULT StatePageLoading();
  HRESULT StateIdle();
  bool PageInput();
  HRESULT Prompt(DWORD kind);
  HRESULT Save(DWORD position);
  HRESULT Load(DWORD position);
  HRESULT Delete();
  HRESULT WaitDialog(LONG yesState);
  HRESULT RequestDelete();
  void EnablePanel(bool on);
  void Refocus(bool force);
  LONG SlotIndex(DWORD position) const { return m_page * static_cast<LONG>(kSaveModeSlotsPerPage) + static_cast<LONG>(position); }
  static DWORD ItemProc(GsUIF::CItem* item, DWORD message, void* param, void* formData);

  BYTE m_mode = 0;
  BYTE m_ended = 0;
  CSTextureArray* m_pictures = nullptr;
  CVTexture* m_picture = nullptr;
  CVTexture* m_smallThumbs[kSaveModeSlotsPerPage] = {};
  CVTexture* m_largeThumbs[kSaveModeSlotsPerPage] = {};
  // The shown page's thumbnails as system textures (the slots keep theirs as
  // surfaces, as the slot file reader gives them).
  CSTexture m_smallSources[kSaveModeSlotsPerPage];
  CSTexture m_largeSources[kSaveModeSlotsPerPage];
  CSTexture m_fallbackSmall;
  CSTexture m_fallbackLarge;
  CVTexture* m_capture = nullptr;
  CTaskInfo* m_background = nullptr;
  LONG m_answer = 0;
  LONG m_spare = 0;
  LONG m_state = 0;
  CSaveDataInfo m_slots[kSaveModeSlots];
  GsUIF::CItem* m_panel = nullptr;
  LONG m_refocusId = -1;
  LONG m_focusedId = -1;
  LONG m_lastSlot = -1;
  LONG m_lastPageButton = -1;
  struct SButton {
    DWORD state = 0;  // 0 normal, 1 focused, 2 pressed, 3 disabled
    const SSaveModePiece* pieces = nullptr;
    DWORD blend = 0;
    GsUIF::CItem* item = nullptr;
  } m_buttons[kSaveModeButtons];
  SSaveModePiece m_pagePieces[kSaveModePages][8] = {};
  CTaskInfo* m_drawTask = nullptr;
  CTaskInfo* m_dialog = nullptr;
  LONG m_page = 0;
  LONG m_hovered = -1;
  LONG m_selected = -1;
  LONG m_target = 0;
  BYTE m_muteFocusSound = 0;
  BYTE m_largePreview = 0;
  LONG m_fadeAlpha = 0;
  LONG m_fadeTime = 0;
  SSaveModeLayout m_layout{};
  CGsSprite m_sprites;
};

// Procedures the starters install.
TaskResult SaveModeSetupMove(CTaskInfo* task);
TaskResult LoadModeSetupMove(CTaskInfo* task);
TaskResult SaveLoadModeMove(CTaskInfo* task);

// The comment of a save: at most 64 bytes of the text, cut before a
// double-byte character that would not fit whole.
void CutSaveComment(const char* text, char* out, size_t size);
// The comment dialog, resource 163 ("コメント": a static text, edit control
// 1025, "決定" (1) and "取り消し" (2)), as its procedure sees it: the dialog
// layer behind the host shows it and hands the procedure its messages.
class ICommentDialogHost {
 public:
  virtual ~ICommentDialogHost() = default;
  virtual void SetCaption(const char* text) = 0;
  virtual void SetEditText(const char* text) = 0;
  virtual std::string GetEditText() = 0;
  virtual void LimitEditText(UINT bytes) = 0;
  virtual void SetImeOpen(bool open) = 0;
  virtual void CentreOnOwner() = 0;
  virtual void FocusEdit() = 0;
  virtual void End(INT_PTR result) = 0;
};
struct SCommentDialogRecord {
  DWORD slot;
  const char* title;  // the current save title
  char* text;         // in: the current comment; out: the entered one
  size_t size;
};
enum ECommentDialogMessage { COMMENT_INIT, COMMENT_OK, COMMENT_CANCEL };
// Init: the input method on, the edit cleared and limited to 64 bytes, the
// box centred, the caption "No.%02u - %s", the edit filled from the record
// and focused. OK: at most 64 bytes of the edit (whole characters) into the
// record, input method off, end 1. Cancel: input method off, end 2.
INT_PTR CommentDialogProc(ICommentDialogHost* host, ECommentDialogMessage message,
                          SCommentDialogRecord* record);
// Shows the dialog owned by the main window: 1 OK, 2 cancel, -1 when no
// dialog can be shown (the settings sheet's dialog layer is not there yet).
INT_PTR RunCommentDialog(DWORD slot, const char* title, char* text, size_t size);
// RunCommentDialog's answer as a result: 1 S_OK, 2 0x800704C7 (cancelled),
// anything else "error", E_FAIL.
HRESULT AskSaveComment(DWORD slot, const char* title, char* text, size_t size);
