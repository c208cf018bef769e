// The in-game configuration screen. It interrupts the game: an entry task
// becomes the pending root task, keeps a still of the last frame behind the
// screen and runs the screen task as its child. The screen edits a copy of
// the settings record behind two page tabs (basic and voice), with four
// command buttons (detailed settings, reset, apply and close, discard and
// close), a description box and a cursor frame around the focused item.
// Sound switches and volumes, the window opacity and the screen mode take
// effect at once; apply saves the rest, discard puts the opening values back.
#pragma once

#include <memory>

#include "Common/DirectGraphics/SpriteBatch.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/SystemOption/ConfigMode/ConfigModePage.h"
#include "Common/SystemOption/GameSystemInf.h"
#include "Common/SystemOption/KeyAssignInfo.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Common/TextControl/TextField.h"
#include "Common/TextControl/TextFieldCharTexture.h"
#include "Common/WindowControl/DialogCommon.h"
#include "Common/WindowControl/PolyWindow.h"
#include "win32/Win32Types.h"

constexpr DWORD kConfigStates = 30;
constexpr WORD kConfigRootItem = 1300;
constexpr WORD kConfigButtonDetails = 1010;
constexpr WORD kConfigButtonReset = 1011;
constexpr WORD kConfigButtonApply = 1012;
constexpr WORD kConfigButtonDiscard = 1013;

// The screen task's work.
class CTWork_ConfigMode : public ITaskWork {
 public:
  CTWork_ConfigMode();
  ~CTWork_ConfigMode() override;
  const char* GetName() const override { return "CTWork_ConfigMode"; }

  // The state's handler with the frame step in milliseconds.
  HRESULT RunState(DWORD step);
  // 30 or more: E_INVALIDARG ("error").
  HRESULT SetState(DWORD state);
  HRESULT Draw();
  // The application shut-down: the settings from before the screen come back.
  void OnShutdown();

  // What the pages use.
  CGameSystemInf* GetEdited() { return &m_edited; }
  CGsSprite* GetSprite() { return &m_sprite; }
  CVTexture* GetPicture() const { return m_video; }
  void SetChanged() { m_changed = 1; }

  // State, for the screen's owners and tests.
  DWORD GetState() const { return m_state; }
  DWORD GetCounter() const { return m_counter; }
  LONG GetScreenAlpha() const { return m_alpha; }
  LONG GetUpperOffset() const { return m_upper; }
  LONG GetLowerOffset() const { return m_lower; }
  DWORD GetPageIndex() const { return m_pageIndex; }
  CConfigModePgae* GetPage() const { return m_page.get(); }
  bool IsChanged() const { return m_changed != 0; }
  bool IsInputLocked() const { return m_inputLocked != 0; }
  bool IsPointerMode() const { return m_pointerMode != 0; }
  void SetPointerMode(BYTE pointer) { m_pointerMode = pointer ? 1 : 0; }
  const CGameSystemInf& GetOpening() const { return m_opening; }
  GsUIF::CItem* GetRoot() const { return m_root; }
  SConfigItem* GetTab(DWORD i) { return &m_tabs[i]; }
  SConfigItem* GetButton(DWORD j) { return &m_buttons[j]; }
  const CPolyWindow& GetCursorFrame() const { return m_cursor; }
  const CPolyWindow& GetTabHighlight() const { return m_tabHighlight; }
  CTaskInfo* GetQueryTask() const { return m_query; }
  LONG* PromptAnswer() { return &m_answer; }
  const char* GetDescription() const { return m_description; }

  // Root item procedure (user word 0: the work).
  static DWORD ItemProc(GsUIF::CItem* item, DWORD message, void* param, void* formData);
  // What a click or a decide does with an item.
  void Activate(WORD id);

  CTaskInfo* m_task = nullptr;
  BYTE* m_pointerOut = nullptr;

 private:
  HRESULT Initialise();
  HRESULT LoadPicture();
  HRESULT BuildWidgets();
  HRESULT BuildDescription();
  HRESULT CreatePage();
  void DeletePage();
  void LockInput();
  void UnlockInput();
  void MoveTabHighlight();
  void PlaceCursor(GsUIF::CItem* item);
  void ShowDescription(const char* text);
  void UpdateSkip(bool firstStep);
  void PageStep(DWORD step, bool leaving, bool toLeft);
  HRESULT Prompt(const char* text, DWORD kind, DWORD next);
  HRESULT Refresh();
  void Notice(GsUIF::CItem* item, const GsUIF::SNotice* notice, DWORD* answer);
  void WaitInput();
  HRESULT DrawPieces(const SRcInfoSprite* pieces, DWORD count, LONG dy);

  CTaskInfo* m_query = nullptr;
  BYTE m_pointerMode = 0;
  CGameSystemInf m_opening;
  CGameSystemInf m_edited;
  CKeyAssignInfo m_keys;
  DWORD m_state = 0;
  CSTexture m_pictureMemory;
  CVTexture* m_video = nullptr;
  DWORD m_counter = 0;
  LONG m_alpha = 0;
  LONG m_upper = 0;
  LONG m_lower = 0;
  CGsSprite m_sprite;
  CPolyWindow m_background;
  CPolyWindow m_cursor;
  CPolyWindow m_tabHighlight;
  GsUIF::CItem* m_root = nullptr;
  SConfigItem m_tabs[kConfigTabs];
  SConfigItem m_buttons[kConfigCommandButtons];
  GsUIF::CItem* m_savedFocus = nullptr;
  CTextField m_descriptionField;
  CTextFieldCharTextureBuffer m_glyphs;
  bool m_textReady = false;
  const char* m_description = nullptr;
  DWORD m_pageIndex = 0;
  std::unique_ptr<CConfigModePgae> m_page;
  BYTE m_changed = 0;
  BYTE m_pageItemShown = 0;
  BYTE m_inputLocked = 0;
  BYTE m_skip = 0;
  LONG m_answer = 0;
};

// The entry task's work: the still of the last frame and the screen task.
class CTWork_ConfigInter : public ITaskWork {
 public:
  ~CTWork_ConfigInter() override;
  const char* GetName() const override { return "CTWork_ConfigInter"; }

  CTaskInfo* m_task = nullptr;
  CTaskInfo* m_screen = nullptr;
  BYTE m_pointerMode = 0;
  BYTE* m_callerByte = nullptr;  // kept, not written
  CDialogBackground m_background;
};

// Opens the screen from the next frame on. pointerMode (may be null) seeds
// the pointer-mode flag. 0x80040200 while a root switch is pending, E_FAIL
// when the task cannot be made, the capture's failure otherwise.
HRESULT StartConfigMode(BYTE* pointerMode);
