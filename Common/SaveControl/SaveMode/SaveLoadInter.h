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
#include "Common/SaveControl/SaveMode/CommentDialog.h"
#include "Common/SaveControl/SaveMode/SaveModeLayout.h"
#include "Common/SaveControl/SlotFileFormat.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskResult.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Common/TextControl/TextField.h"
#include "Common/TextControl/TextFieldCharTexture.h"
#include "Common/Utilitys/FourAgContainer.h"
#include "Common/WindowControl/PolyWindow.h"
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
// The screen's states; at most one change a frame.
enum ESaveModeState : LONG {
  SAVE_MODE_NONE = 0,  // before setup and after the closing fade
  SAVE_MODE_OPEN = 1,  // shows the draw child, starts the opening fade
  SAVE_MODE_OPENING_FADE = 2,
  SAVE_MODE_OPENED = 3,     // goes on to SAVE_MODE_SHOW_PAGE
  SAVE_MODE_SHOW_PAGE = 4,  // the current page, forced; focus the hovered slot
  SAVE_MODE_CLOSE = 5,      // starts the closing fade
  SAVE_MODE_CLOSING_FADE = 6,
  SAVE_MODE_SPARE_7 = 7,
  SAVE_MODE_SPARE_8 = 8,
  SAVE_MODE_IDLE = 9,
  SAVE_MODE_PAGE_LOADING = 10,  // one slot a frame
  SAVE_MODE_SAVE_PROMPT = 11,
  SAVE_MODE_SAVE_ASKING = 12,
  SAVE_MODE_SAVE = 13,
  SAVE_MODE_LOAD_PROMPT = 14,
  SAVE_MODE_LOAD_ASKING = 15,
  SAVE_MODE_LOAD = 16,
  SAVE_MODE_BACK_TO_IDLE = 17,  // the panel enabled again, then idle
  SAVE_MODE_DELETE_PROMPT = 18,
  SAVE_MODE_DELETE_ASKING = 19,
};
constexpr DWORD kSaveModeStateCount = 20;
constexpr DWORD kSaveModePanelId = 1100;
constexpr size_t kSaveModeTextSize = 500;

// Loads "Save.4ag" and "Load.4ag" of "wnd.arc" once (each must hold exactly
// one picture); a loaded flag makes later calls do nothing.
HRESULT LoadSaveModePictures(ImageProgressFunc cancel, void* data);
// The opening lines of the box of a save to slot n whose slot file was
// written but not all that goes with it: what was not saved (unsaved holds
// PLAYER_SAVE_* bits).
std::string PlayerSaveUnsavedText(DWORD n, DWORD unsaved);
void ReleaseSaveModePictures();
bool SaveModePicturesLoaded();

// What the screen shows of one slot.
struct CSaveDataInfo {
  BYTE hasData = 0;
  BYTE needsRefresh = 0;
  BYTE doNotRead = 0;
  BYTE readOnly = 0;
  // The file is there but cannot be read (or a load of it failed): the slot
  // says so, a load tries it (and shows why it fails), a save asks first.
  BYTE broken = 0;
  DWORD cleared = 0;
  SSlotHeader header{};
  CSSurface small;
  CSSurface large;
  std::string text;  // the slot's text as shown
  // The text drawn: a field on a glyph buffer of its own (made when the slot
  // is refreshed).
  CTextField field;
  CTextFieldCharTextureBuffer glyphs;
  bool textReady = false;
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
  GsUIF::CItem* Button(LONG id) const {
    return id >= 0 && id < static_cast<LONG>(kSaveModeButtons) ? m_buttons[id].item : nullptr;
  }
  LONG GetHovered() const { return m_hovered; }
  LONG GetFocusedId() const { return m_focusedId; }
  const CPolyWindow& FrameWindow() const { return m_frame; }

  // Set by the starters.
  BYTE pointerMode = 0;
  LONG* result = nullptr;
  CSTexture captureTexture;
  CTaskInfo* ownTask = nullptr;

 private:
  HRESULT CreateWidgets();
  HRESULT RefreshSlot(DWORD position);
  void ReleaseSlotText(CSaveDataInfo* slot);
  void DrawSlotPage(WORD alpha);
  // Navigation among the buttons: page buttons and slot buttons are entered
  // at the current page and the last focused slot.
  void RedirectFocusMove(void* request) const;
  HRESULT BindThumbnails(DWORD position);
  HRESULT StateFade(DWORD step, bool opening);
  HRESULT StatePageLoading();
  HRESULT StateIdle();
  bool PageInput();
  HRESULT Prompt(ESaveModeState prompt);
  // The thumbnails of a save, made from the capture when the player picks a
  // slot to save into (before the prompts) and kept for every save of this
  // screen: the capture does not change while the screen is open.
  HRESULT PrepareThumbnails();
  HRESULT Save(DWORD position);
  HRESULT Load(DWORD position);
  HRESULT Delete();
  HRESULT WaitDialog(ESaveModeState yesState);
  HRESULT RequestDelete();
  void EnablePanel(bool on);
  void Refocus(bool force);
  LONG SlotIndex(DWORD position) const {
    return m_page * static_cast<LONG>(kSaveModeSlotsPerPage) + static_cast<LONG>(position);
  }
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
  CPolyWindow m_frame;
  SSaveModeLayout m_layout{};
  CGsSprite m_sprites;
  SSlotThumbnailImages m_thumbnails;
};

// Procedures the starters install.
TaskResult SaveModeSetupMove(CTaskInfo* task);
TaskResult LoadModeSetupMove(CTaskInfo* task);
TaskResult SaveLoadModeMove(CTaskInfo* task);
