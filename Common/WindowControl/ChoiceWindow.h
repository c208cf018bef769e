// The choice window: a scenario selection's choices as a column of buttons in
// the middle of the screen. It loads its button picture on the worker thread,
// lays one text out per frame, fades and zooms the buttons in one after
// another, waits for the decision, lets the chosen button blink, fades all
// out and stops. The picked index (among the shown choices) goes to the
// caller's result.
#pragma once

#include "Common/AnimationControl/BlinkTimer.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/TaskSystem/TaskInfo.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Common/TextControl/TextField.h"
#include "Common/TextControl/TextFieldCharTexture.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/WindowControl/ChoiceWindowLayout.h"
#include "Common/WindowControl/PolyWindow.h"
#include "Lib/app/File.h"
#include "win32/Win32Types.h"

constexpr DWORD kChoiceMost = 6;
constexpr DWORD kChoiceTextBytes = 44;
constexpr DWORD kChoiceStateCount = 16;
constexpr LONG kChoiceWaiting = 9;

// One scenario choice as the caller keeps it (232 bytes).
struct SChoiceRecord {
  char text[228];
  DWORD kind;  // 0 selectable, 1 shown but not selectable, 2 not shown
};
static_assert(sizeof(SChoiceRecord) == 232, "choice record size");

class CTWork_Dest : public ITaskWork {
 public:
  enum : DWORD {
    kFlagInput = 0x1,
    kFlagFinished = 0x2,
    kFlagSkipped = 0x10,
    kFlagEnabled = 0x20,
  };

  struct Entry {
    char text[kChoiceTextBytes + 1] = {};
    CTextField field;
    WORD number = 0;
    DWORD kind = 2;
    DWORD look = 0;  // 0 normal, 1 hovered, 2 pressed or decided, 3 not selectable
    LONG delay = 0, duration = 0, elapsed = 0;
    DWORD direction = 0;  // 0 in, 1 out shrinking, 2 out at full size
    float origin[2] = {0, 0};
    float scale[2] = {0, 0};
    LONG alpha = 0;  // 0..256
    BYTE blink = 0;
    GsUIF::CItem* button = nullptr;
    class CTWork_Dest* window = nullptr;
  };

  CTWork_Dest();
  ~CTWork_Dest() override;
  const char* GetName() const override { return "CTWork_Dest"; }

  HRESULT Init(CTaskInfo* task, DWORD count, const SChoiceRecord* records, GsUIF::CControl* control,
               WORD itemId, CTextFieldCharTextureBuffer* glyphs, LONG* result, CTaskInfo* tray);
  void Release();
  HRESULT SetState(LONG state);
  HRESULT RunState(DWORD step);
  HRESULT Draw();
  void UpdateItemEnabled();
  void Enable(bool on);
  GsUIF::CItem* GetEdgeButton(bool first) const;

  LONG GetState() const { return m_state; }
  DWORD GetFlags() const { return m_flags; }
  LONG GetDecided() const { return m_decided; }
  DWORD GetShownCount() const { return m_shown; }
  const Entry& GetEntry(DWORD i) const { return m_entries[i]; }
  GsUIF::CItem* GetItem() const { return m_item; }

  static DWORD ItemProc(GsUIF::CItem* item, DWORD message, void* param, void* formData);

 private:
  typedef HRESULT (CTWork_Dest::*StateHandler)(DWORD step);
  static const StateHandler kStates[kChoiceStateCount];
  HRESULT StateNothing(DWORD step);
  HRESULT StateQueueLoad(DWORD step);
  HRESULT StatePollLoad(DWORD step);
  HRESULT StateUpload(DWORD step);
  HRESULT StateLayOutText(DWORD step);
  HRESULT StateBuildButtons(DWORD step);
  HRESULT StateStartFadeIn(DWORD step);
  HRESULT StateFadeIn(DWORD step);
  HRESULT StateOpenInput(DWORD step);
  HRESULT StateWaiting(DWORD step);
  HRESULT StateDecided(DWORD step);
  HRESULT StateBlink(DWORD step);
  HRESULT StateStartFadeOut(DWORD step);
  HRESULT StateFadeOut(DWORD step);
  HRESULT StateFadedOut(DWORD step);
  HRESULT StateFinish(DWORD step);
  bool Skipping();
  bool StepEntry(Entry* entry, DWORD step, bool skip);
  bool StepAll(DWORD step);
  HRESULT CreateButtons();
  HRESULT LayOutText(Entry* entry);

  LONG m_decided;
  DWORD m_flags;
  Entry m_entries[kChoiceMost];
  DWORD m_shown;
  GsUIF::CControl* m_control;
  GsUIF::CItem* m_item;
  CBlinkTimer m_blink;
  LONG m_state;
  CTaskInfo* m_task;
  CTextFieldCharTextureBuffer* m_glyphs;
  CPolyWindow m_frames[2];
  POINT m_statusOffsets[2][8];
  CSTexture m_system;
  CVTexture* m_texture;
  LONG* m_result;
  DWORD m_job;
  CTaskInfo* m_tray;
  CArchiveReader m_reader;
  DWORD m_textsLaid;
};

// The choice window under parent. E_INVALIDARG for more than 6 choices or a
// null record array, glyph buffer or result; E_FAIL (with the logged message)
// when no shown choice is selectable.
HRESULT OpenChoiceWindow(CTaskInfo** out, CTaskInfo* parent, DWORD movePriority, DWORD drawPriority,
                         DWORD count, const SChoiceRecord* records,
                         CTextFieldCharTextureBuffer* glyphs, LONG* result, CTaskInfo* tray);
bool DestIsBusy(CTaskInfo* task);
GsUIF::CItem* DestGetEdgeButton(CTaskInfo* task, bool first);
HRESULT DestEnable(CTaskInfo* task, bool enable);
// The first bytes of a choice text that fit in max bytes without splitting a
// double-byte character.
DWORD CutChoiceText(const char* text, DWORD max);
