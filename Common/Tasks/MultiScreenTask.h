// The multi-screen: the adventure screen's draw priorities split into a lower
// screen (0x1000000 <= p < 0x8000000) and an upper screen (0x8000000 <= p <
// 0x11000010). One screen is drawn into the virtual screen as usual; the
// other is drawn into an off-screen target and stays hidden. A cross-fade
// lays the hidden screen over the visible one with a rising opacity and then
// swaps their roles. New things go to the active screen: the lower one when
// exactly one of the off-screen selector and the swapped flag is set, else
// the upper one.
//
// Save section (3 bytes, no tag): the selector (1 or 0) and its CRC-16, high
// byte first.
#pragma once

#include "Common/TaskSystem/TaskInfo.h"
#include "Common/Tasks/MultiScreen.h"
#include "win32/Win32Types.h"

constexpr DWORD kLowerScreenBase = 0x1000000u;
constexpr DWORD kLowerScreenLength = 0x7000000u;
constexpr DWORD kUpperScreenBase = 0x8000000u;
constexpr DWORD kUpperScreenLength = 0x9000010u;
constexpr DWORD kMultiScreenCompositePriority = 0x11000020u;

class CMultiScreenTask : public CTaskInfo {
 public:
  CMultiScreenTask();
  ~CMultiScreenTask() override;

  DWORD IsSwapped() const { return m_swapped; }
  DWORD GetSelector() const { return m_selector; }
  bool IsRendering() const { return m_rendering != 0; }
  DWORD GetFadeDuration() const { return m_fadeDuration; }
  CMultiScreen* GetOffscreen() { return &m_offscreen; }
  CTaskNode* GetBeginNode() { return &m_begin; }
  CTaskNode* GetEndNode() { return &m_end; }
  CTaskNode* GetCompositeNode() { return &m_composite; }
  // The base of the screen new things go to.
  DWORD GetActiveBase() const;

 private:
  friend HRESULT CreateMultiScreenTask(CTaskInfo** slot, CTaskInfo* parent);
  friend HRESULT StartMultiScreenFade(CMultiScreenTask* task, DWORD milliseconds);
  friend void SwapMultiScreens(CMultiScreenTask* task);
  friend HRESULT ReadMultiScreenSection(CMultiScreenTask* task, HANDLE file);
  friend struct MultiScreenProcedures;

  // True once the start procedure has run (the range nodes have procedures).
  bool IsStarted() const;
  // Stores the selector and moves the range's nodes (once started).
  void PlaceOffscreen(DWORD selector);

  DWORD m_swapped;
  DWORD m_selector;
  CTaskNode m_begin;
  CTaskNode m_end;
  CTaskNode m_composite;
  DWORD m_rendering;
  CMultiScreen m_offscreen;
  DWORD m_fadeStart;
  DWORD m_fadeDuration;
};

// Creates the task in *slot (index 0) under parent, with its off-screen target.
HRESULT CreateMultiScreenTask(CTaskInfo** slot, CTaskInfo* parent);
// A cross-fade of the hidden screen over the visible one; 0 ms swaps the two
// at once.
HRESULT StartMultiScreenFade(CMultiScreenTask* task, DWORD milliseconds);
bool IsMultiScreenFadeIdle(const CMultiScreenTask* task);
// Turns where new things go.
void SwapMultiScreens(CMultiScreenTask* task);
bool IsPriorityOnActiveScreen(const CMultiScreenTask* task, DWORD priority);
bool IsMultiScreenPriority(DWORD priority);
void AddActiveScreenPriority(const CMultiScreenTask* task, DWORD* priority);
// The low 24 bits with the other screen's base.
void ToggleScreenPriority(DWORD* priority);
HRESULT WriteMultiScreenSection(const CMultiScreenTask* task, HANDLE file);
// The selector is taken only when the section is whole (0x8007049C otherwise).
HRESULT ReadMultiScreenSection(CMultiScreenTask* task, HANDLE file);
