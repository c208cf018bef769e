// What the script commands share beyond the interpreter: jumps to labels of
// the current or another scenario, calls and returns through the call stack
// kept in the scene parameters (so that a slot save keeps it), the skip and
// auto state every command updates before it acts, and the scenario string.
#pragma once

#include "win32/Win32Types.h"

class CTaskInfo;
class CLocalSceneParam;
class CAdvTextInfoPack;
class CTWork_Scenario;

// --- the adventure as a scenario's host -----------------------------------------

// The live adventure works: each registers itself while it lives, so that a
// scenario's host context is checked before it is used as one.
void RegisterAdventureHost(const void* host);
void UnregisterAdventureHost(const void* host);
bool IsAdventureHost(const void* host);
// The scenario work of a scenario task that a live adventure runs: the work
// must be a scenario work (GetTaskWork's failures); a missing parameter
// reader or a host context that is not a live adventure gives "error",
// E_FAIL.
HRESULT GetAdventureScenarioWork(CTaskInfo* scenarioTask, CTWork_Scenario** out);

// --- jumps and calls ------------------------------------------------------------

// To label of file (of the current file when file is null). Task, scene
// parameters and label must be given (E_INVALIDARG). With a file the scene
// parameters get its name and digest; a missing label logs both names and
// gives E_FAIL. Neither ends the running command: the caller dispatches.
HRESULT ScenarioJump(CTaskInfo* task, CLocalSceneParam* sceneParams, const char* file,
                     const char* label);
// Pushes a frame (the current file, returnLabel, the line) and jumps. A
// failed jump leaves the frame on the stack.
HRESULT ScenarioCall(CTaskInfo* task, CLocalSceneParam* sceneParams, const char* file,
                     const char* label, const char* returnLabel);
// Pops the last frame, drops the argument stack of a call with arguments,
// reopens the frame's file at its return label (the call command) and steps
// over the call command. An empty stack: logged, 0x80070103.
HRESULT ScenarioReturn(CTaskInfo* task);

// --- skip and auto state --------------------------------------------------------

// Action bits read here.
enum : DWORD {
  kActionFastForwardHeld = 0x1000,
  kActionAdvance = 0x81,
  kActionSkipInput = 0x1E383,
  kActionUserInput = 0x103FB,
  kActionSettings = 0x80000,
  kActionAuto = 0x4000,
  kActionFastForward = 0x2000,
};

// The skip-wait flag is set or skip mode is on.
bool IsSkipping();
// The wheel moved (when the wheel advances text), fast-forward is held, or an
// action of 0x1E383 was pressed this frame.
bool IsSkipInput();
// The wheel turned towards the player (when the wheel advances text),
// fast-forward held, click or decide pressed, skip mode, or the skip-wait flag.
bool IsTextAdvanceInput();
// Any input of the player that counts as activity.
bool IsAnyUserInput();
// Ends auto mode and skip mode where the player's settings let a click end
// them; true when one was ended.
bool CancelAutoSkipOnClick();
// The same with the settings for reaching a choice.
bool CancelAutoSkipAtChoice();
// CancelAutoSkipOnClick when there is skip input, else false.
bool CancelAutoSkipOnInput();
// Sets the skip-wait flag on skip input; returns the flag.
bool LatchSkipInput();
// What every command does first: CancelAutoSkipOnInput, then LatchSkipInput.
void UpdateSkipState();
// For the text commands: false without skip input; with it, true when a mode
// was ended, else (with allowLatch) the skip-wait flag is set and true.
bool CheckTextSkipInput(bool allowLatch);

// --- message state -----------------------------------------------------------------

// The message-state pack of the scene's current message window; only window 0
// has one (another index: "error", null).
CAdvTextInfoPack* GetActiveTextInfoPack();
// Clears pack 0 for index 0, every pack in use for -1; another index logs
// "error" and changes nothing.
void ResetTextInfoPacks(LONG index);

// --- other ------------------------------------------------------------------------

// Receives the names of game events ("ToSceneSelect", "ToTitle",
// "SaveDataNew"); nothing is done with them.
void ScenarioEventHook(const char* name);

// Deletes every sound object of the live sound manager (and its task); the
// preset module sets stay.
void ClearScenarioSounds();

// A scenario text of at most 1024 bytes.
class CKymString {
 public:
  static constexpr LONG kMaxLength = 1024;

  CKymString();
  virtual ~CKymString();
  CKymString(const CKymString&) = delete;
  CKymString& operator=(const CKymString&) = delete;

  // A copy of length bytes and a terminator. No text or a length outside
  // 0..1024: "error", false (the string unchanged); out of memory: "error",
  // false, the string empty.
  bool Set(const char* text, LONG length);
  bool SetString(const char* text);
  void Clear();
  DWORD GetLength() const { return m_length; }
  // The text, or null when empty.
  const char* GetText() const { return m_text; }

 private:
  DWORD m_length;
  char* m_text;
};
