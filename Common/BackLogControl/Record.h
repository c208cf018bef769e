// The back-log screen: the text history, fourteen lines at a time, over a
// frozen picture of the game. Each text's lines form one selectable record
// (clicking a record with a voice plays that voice again), with a scroll bar
// and a close button, all widget items of the program's control. It fades in,
// runs until closed by the close button, the history, cancel or right-click
// action or a wheel turn past its end (when the setting allows), fades out
// and stops its task. Main thread only.
#pragma once

#include "Common/BackLogControl/BackLogLayout.h"
#include "Common/TaskSystem/TaskWork.h"
#include "Common/TextControl/TextField.h"
#include "Common/TextControl/TextFieldCharTexture.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/WindowControl/PolyWindow.h"
#include "win32/Win32Types.h"

class CTaskInfo;
class CTextRecord;
class CVTexture;

constexpr DWORD kBackLogShownLines = 14;
constexpr DWORD kBackLogStateCount = 10;
constexpr BYTE kBackLogGlyphQuality = 6;

// Widget ids.
enum : WORD {
  BACKLOG_ITEM_CLOSE = 14,
  BACKLOG_ITEM_SCROLL = 15,
  BACKLOG_ITEM_ROOT = 1100,
};

// The states: 0 idle, 1 show, 2 fade in, 3, 4 ready (input on), 5 close,
// 6 fade out, 7, 8 stop the task, 9 running.
enum : LONG {
  BACKLOG_STATE_IDLE = 0,
  BACKLOG_STATE_SHOW = 1,
  BACKLOG_STATE_FADE_IN = 2,
  BACKLOG_STATE_READY = 4,
  BACKLOG_STATE_CLOSE = 5,
  BACKLOG_STATE_FADE_OUT = 6,
  BACKLOG_STATE_STOP = 8,
  BACKLOG_STATE_RUN = 9,
};

class CTWork_Record : public ITaskWork {
 public:
  // A record button: its item, state (0 normal, 1 hover, 2 pressed), the
  // first history line of its record (-1 not in use), and the standard
  // button procedure it hands every other message to.
  struct SRecordButton {
    GsUIF::CItem* item = nullptr;
    LONG state = 0;
    CTWork_Record* owner = nullptr;
    LONG firstLine = -1;
    GsUIF::ItemProc standardProc = nullptr;
    void* formData = nullptr;
  };
  struct SIconCounter {
    LONG frame = 0;
    LONG elapsed = 0;
  };

  CTWork_Record() = default;
  ~CTWork_Record() override;
  const char* GetName() const override { return "CTWork_Record"; }

  // Builds the screen for the history (E_INVALIDARG without one) with the
  // layout last read; the task is hidden and the work enters state 1.
  HRESULT Init(CTaskInfo* task, CTextRecord* history, bool noFocus);
  // Runs the current state's handler.
  HRESULT Update(DWORD elapsed);
  // E_INVALIDARG for 10 and above.
  HRESULT SetState(LONG state);
  HRESULT Draw();

  // Moves the top line by delta (held inside the history); 0 when unchanged.
  // By wheel, the focus is dropped unless the scroll bar has it; otherwise
  // the first (delta <= 0) or last enabled record button takes it.
  bool Scroll(LONG delta, bool byWheel);
  // Starts closing: input off, a playing voice stopped with the layout's
  // voice fade, state 5.
  void Close(bool byClick);

  LONG GetState() const { return m_state; }
  LONG GetTopLine() const { return m_topLine; }
  LONG GetAlpha() const { return m_alpha; }
  LONG GetHighlightedRecord() const { return m_highlightRecord; }
  LONG GetPlayingRecord() const { return m_playingRecord; }
  DWORD GetPendingVoice() const { return m_pendingVoice; }
  bool IsClosing() const { return m_closing; }
  GsUIF::CItem* GetRootItem() const { return m_root; }
  GsUIF::CItem* GetCloseItem() const { return m_closeItem; }
  GsUIF::CItem* GetScrollItem() const { return m_scrollItem; }
  const SRecordButton& GetButton(DWORD index) const {
    return m_buttons[index % kBackLogShownLines];
  }
  // The history line a slot holds (-1 none).
  LONG GetSlotLine(DWORD slot) const { return m_slotLines[slot % kBackLogShownLines]; }
  const CTextField& GetSlotField(DWORD slot) const { return m_fields[slot % kBackLogShownLines]; }
  // The sprite states of the upper arrow, the thumb and the lower arrow.
  void GetScrollBarStates(LONG* up, LONG* thumb, LONG* down) const;

  static DWORD RootProc(GsUIF::CItem* item, DWORD message, void* param, void* formData);
  static DWORD RecordButtonProc(GsUIF::CItem* item, DWORD message, void* param, void* formData);

 private:
  typedef HRESULT (CTWork_Record::*StateHandler)(DWORD elapsed);
  static const StateHandler kStates[kBackLogStateCount];
  HRESULT StateIdle(DWORD elapsed);
  HRESULT StateShow(DWORD elapsed);
  HRESULT StateFadeIn(DWORD elapsed);
  HRESULT StateFadedIn(DWORD elapsed);
  HRESULT StateReady(DWORD elapsed);
  HRESULT StateClose(DWORD elapsed);
  HRESULT StateFadeOut(DWORD elapsed);
  HRESULT StateFadedOut(DWORD elapsed);
  HRESULT StateStop(DWORD elapsed);
  HRESULT StateRun(DWORD elapsed);

  HRESULT CreateItems();
  HRESULT CreateWindows();
  LONG LineCount() const;
  LONG LastTopLine() const;
  void RefreshLines();
  void RebuildButtons();
  void SetScrollPosition();
  void ScrollTo(LONG top);
  SRecordButton* FirstEnabledButton();
  SRecordButton* LastEnabledButton();
  void FocusButton(SRecordButton* button);
  void NextRecord(SRecordButton* from);
  void PreviousRecord(SRecordButton* from);
  void Highlight(LONG record, DWORD voice);
  void ColourRecord(LONG record, bool highlighted);
  void StopPlayingVoice();
  void OnCloseNotice(DWORD code);
  void OnRecordNotice(SRecordButton* button, DWORD code);
  void OnScrollNotice(const GsUIF::SNotice* notice);
  DWORD OnFocusEntered(GsUIF::SFocusEnteredRecord* entered);
  HRESULT DrawScrollBar(WORD alpha);
  HRESULT DrawRecords(WORD alpha);
  HRESULT DrawSprite(const SRcInfoSprite& sprite, LONG x, LONG y, WORD alpha);

  CTaskInfo* m_task = nullptr;
  CTextRecord* m_history = nullptr;
  LONG m_topLine = 0;
  CTextField m_fields[kBackLogShownLines];
  CTextFieldCharTextureBuffer m_glyphs[kBackLogShownLines];
  LONG m_slotLines[kBackLogShownLines] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  bool m_slotsMade = false;
  SRecordButton m_buttons[kBackLogShownLines];
  GsUIF::CItem* m_closeItem = nullptr;
  LONG m_closeState = 0;
  GsUIF::CItem* m_scrollItem = nullptr;
  LONG m_scrollState = 0;
  LONG m_hoveredLine = -1;
  LONG m_highlightRecord = -1;
  DWORD m_highlightVoice = 0;
  LONG m_playingRecord = -1;
  DWORD m_pendingVoice = 0;
  LONG m_initialTopLine = 0;
  bool m_closing = false;
  bool m_closedByClick = false;
  bool m_noFocus = false;
  GsUIF::CItem* m_root = nullptr;
  CVTexture* m_texture = nullptr;
  CPolyWindow m_backPanel;
  CPolyWindow m_frontPanel;
  CPolyWindow m_thumb;
  SIconCounter m_icons[BACKLOG_ICON_COUNT];
  LONG m_hotPart = -1;
  LONG m_alpha = 0;
  DWORD m_fadeElapsed = 0;
  LONG m_state = 0;
};

// Creates the back-log task under the parent (move priority 10, draw
// priority 0x200000A) for the global history and links it; a playing voice
// is stopped with the layout's voice fade. A failed set-up releases the task
// and gives its HRESULT.
HRESULT CreateRecordTask(CTaskInfo** task, CTaskInfo* parent, bool noFocus);
