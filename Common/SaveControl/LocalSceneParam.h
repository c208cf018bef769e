// The state of the current play that belongs to the scenario run rather than
// to a task: the save title and a stack of earlier titles, the current
// scenario file with its position and digest, the last restore point, the
// text style set by the script, the current message window and the scenario
// call stack. Written into every slot file as the chunks "LSNP" and "CLST".
#pragma once

#include <vector>

#include "win32/Win32Types.h"

class CTaskInfo;

constexpr DWORD kSaveTitleSize = 37;   // 36 bytes of text and a terminator
constexpr DWORD kSceneNameSize = 129;  // 128 characters and a terminator
constexpr DWORD kSaveTitleStackSize = 10;
constexpr DWORD kSceneDigestSize = 16;

// One scenario call waiting for its return.
struct SCallStackEntry {
  char fileName[kSceneNameSize];  // scenario to return to
  char label[kSceneNameSize];     // label to return to
  DWORD position;                 // position value of the calling command
  BYTE restoreParams;             // 1: the caller's parameters are restored
};

class CLocalSceneParam {
 public:
  CLocalSceneParam();

  // Every field zero, text scale 100, text colour 0xFFFFFF, the default
  // scenario of the game mode; the call stack emptied.
  void Reset();

  // Copies the title into buffer (37 bytes), terminated at byte 36.
  void GetSaveTitle(char* buffer) const;
  // Stores at most 36 bytes (and at most length) of text and a terminator.
  void SetSaveTitle(const char* text, size_t length);
  // A full stack: "error", E_FAIL.
  HRESULT PushSaveTitle();
  // An empty stack: "error", 0x80070103. The top entry is cleared.
  HRESULT PopSaveTitle();
  void ClearSaveTitleStack() { m_titleStackCount = 0; }
  DWORD GetSaveTitleStackCount() const { return m_titleStackCount; }

  const char* GetScenarioFileName() const { return m_scenarioFileName; }
  // At most 128 characters: a longer text gives 0x8007007A (logged) and
  // leaves the name unchanged; null gives E_INVALIDARG.
  HRESULT SetScenarioFileName(const char* text);
  const char* GetRestorePointName() const { return m_restorePointName; }
  HRESULT SetRestorePointName(const char* text);
  DWORD GetScenarioPosition() const { return m_scenarioPosition; }
  void SetScenarioPosition(DWORD position) { m_scenarioPosition = position; }
  // The source line of the running command, shown by the text commands'
  // warnings; kept for the run only (a slot save does not hold it).
  DWORD GetScenarioLine() const { return m_scenarioLine; }
  void SetScenarioLine(DWORD line) { m_scenarioLine = line; }
  // The running scenario task; meaningful only in the run that set it. It is
  // stored as 0 in a save, and a value read from a save is never used.
  CTaskInfo* GetScenarioTask() const { return m_scenarioTask; }
  void SetScenarioTask(CTaskInfo* task) { m_scenarioTask = task; }
  const BYTE* GetScenarioDigest() const { return m_scenarioDigest; }
  // Copies 16 bytes, or zeros for null.
  void SetScenarioDigest(const BYTE* digest);

  DWORD GetTextScale() const { return m_textScale; }
  // Percent, 10..1000; otherwise "error", E_INVALIDARG.
  HRESULT SetTextScale(DWORD percent);
  DWORD GetTextColor() const { return m_textColor; }
  void SetTextColor(DWORD rgb) { m_textColor = rgb; }
  DWORD GetTextDecorationColor() const { return m_decorationColor; }
  void SetTextDecorationColor(DWORD color) { m_decorationColor = color; }
  DWORD GetTextSecondDecorationColor() const { return m_secondDecorationColor; }
  void SetTextSecondDecorationColor(DWORD color) { m_secondDecorationColor = color; }
  DWORD GetCurrentWindowIndex() const { return m_currentWindow; }
  // Only window 0 exists; anything else: "error", E_INVALIDARG.
  HRESULT SetCurrentWindowIndex(DWORD index);
  DWORD GetSceneValue() const { return m_sceneValue; }
  void SetSceneValue(DWORD value) { m_sceneValue = value; }
  DWORD GetBustupFlags() const { return m_bustupFlags; }
  void SetBustupFlags(DWORD flags) { m_bustupFlags = flags & 0xFu; }

  DWORD GetCallStackSize() const { return static_cast<DWORD>(m_callStack.size()); }
  // Appends a copy; null: "error", E_INVALIDARG; no memory: E_OUTOFMEMORY.
  HRESULT PushCallStack(const SCallStackEntry* entry);
  // Copies the last entry out and removes it; empty: "error", 0x80070103;
  // null: E_INVALIDARG.
  HRESULT PopCallStack(SCallStackEntry* out);
  void ClearCallStack() { m_callStack.clear(); }

  // "LSNP" then "CLST" at the file's position; an invalid handle: "error",
  // E_INVALIDARG.
  HRESULT WriteChunks(HANDLE file) const;
  // Reads both chunks and replaces the whole state only when both are sound;
  // otherwise this instance stays as it was. A damaged "LSNP" gives
  // 0x80040205 (also for a title-stack count above 10, a text scale outside
  // 10..1000 or a window other than 0); a damaged "CLST" 0x8007049C.
  HRESULT ReadChunks(HANDLE file);

 private:
  // The "LSNP" section in file order, for writing and reading (Io is
  // CSaveSyncWriter or CSaveSyncReader).
  template <class Io>
  void SyncScene(Io& io, DWORD& tag, DWORD& version, DWORD& task);

  char m_saveTitle[kSaveTitleSize];
  char m_scenarioFileName[kSceneNameSize];
  DWORD m_scenarioPosition;
  DWORD m_scenarioLine;
  CTaskInfo* m_scenarioTask;
  BYTE m_scenarioDigest[kSceneDigestSize];
  char m_restorePointName[kSceneNameSize];
  DWORD m_reserved1;
  DWORD m_sceneValue;
  DWORD m_reserved2[2];
  DWORD m_textScale;
  DWORD m_textColor;
  DWORD m_decorationColor;
  DWORD m_secondDecorationColor;
  DWORD m_reserved3;
  DWORD m_currentWindow;
  DWORD m_bustupFlags;
  char m_titleStack[kSaveTitleStackSize][kSaveTitleSize];
  DWORD m_titleStackCount;
  std::vector<SCallStackEntry> m_callStack;
};

// The one scene state of the program.
extern CLocalSceneParam g_LocalSceneParam;

// The default scenario of the current game mode: the configuration's entry
// scenario in mode 1, "main-q" in mode 2, "xxxxxxxx" otherwise.
const char* GetDefaultScenarioName();

// The start-up step of this module: nothing to prepare; S_OK.
HRESULT InitLocalSaveData();
HRESULT InitLocalSceneParam();
