// The scenario interpreter: a task whose work steps a compiled scenario command
// by command through a table of step functions indexed by command code.
//
// A compiled scenario is a ".cd3" table held as the member "<name>.cd3" of
// "CDFiles.arc" (or its loose file). Its code block is a run of 8-byte
// records; a command record (code, parameter count) is followed by that many
// parameter records. Positions are byte offsets of records in the code block.
//
// Every frame the task's move procedure calls the current step: the handler of
// the command at the cursor, or a wait step that handler installed. A step that
// raises its continue flag asks for the (new) current step to run in the same
// frame; a step that leaves it down is called again next frame. A handler ends
// its command with ScenarioTaskNext (or ScenarioTaskDispatch after moving the
// cursor), which makes the next command's handler current and frees the
// running command's parameter stack, command work and command value.
//
// Main thread only; the interpreter takes no lock.
#pragma once

#include <list>

#include "Common/ScenarioControl/ScriptCommandWork.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/CdReader/CdReader3Factor.h"
#include "Game/CdReader/ParamAccess3.h"
#include "win32/Win32Types.h"

class CTWork_Scenario;
class CScenarioVariable;

// A step: (task, work, continue flag) -> HRESULT. The flag is 0 on entry; a
// step that sets it to 1 has the interpreter call the current step again in
// the same frame.
typedef HRESULT (*ScenarioStepFunc)(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
// The creator's callback, kept with its context for the creator's sake.
typedef HRESULT (*ScenarioHostCallback)(DWORD, DWORD, void* object, INT32* out);

// The archive that holds the compiled scenarios.
constexpr const char* kScenarioArchiveName = "CDFiles.arc";
// Longest scenario name (characters, without extension).
constexpr DWORD kScenarioNameMax = 128;
// Commands run in one move pass before the interpreter lets the frame end; a
// scenario that loops without waiting goes on in the next frame.
constexpr DWORD kScenarioStepsPerFrame = 0x100000;

// --- the scenario cache ------------------------------------------------------------

struct SScenarioCacheEntry {
  CCdReader3Factor table;
  CCdReader3Factor secondTable;          // stays empty
  char name[kScenarioNameMax + 1] = {};  // as given to the load that succeeded
  BYTE digest[16] = {};                  // MD5 of the whole ".cd3" member
};

// The loaded scenario files, the most recently used last. A load keeps one
// entry: the new file replaces the one held before.
class CScenarioFile {
 public:
  CScenarioFile();
  virtual ~CScenarioFile();
  CScenarioFile(const CScenarioFile&) = delete;
  CScenarioFile& operator=(const CScenarioFile&) = delete;

  // The entry of name (case-insensitive), loading it when it is not held.
  // No name or one longer than 128 characters: E_INVALIDARG. A failed load is
  // returned and leaves the cache as it was. outSecond gets null; outDigest
  // (optional) the entry's 16-byte digest.
  HRESULT FindOrLoad(const char* name, SScenarioCacheEntry** outEntry, CCdReader3Factor** outSecond,
                     BYTE* outDigest);
  // The held entry of name, or null; a found entry becomes the most recent.
  SScenarioCacheEntry* Find(const char* name);
  // Reads "<name>.cd3" of the scenario archive into entry with its digest.
  HRESULT Load(const char* name, SScenarioCacheEntry* entry);
  void Clear();
  size_t GetCount() const { return m_entries.size(); }

 private:
  std::list<SScenarioCacheEntry*> m_entries;
};

// --- the interpreter work -------------------------------------------------------------

class CTWork_Scenario : public ITaskWork {
 public:
  CTWork_Scenario();
  ~CTWork_Scenario() override;
  CTWork_Scenario(const CTWork_Scenario&) = delete;
  CTWork_Scenario& operator=(const CTWork_Scenario&) = delete;

  const char* GetName() const override { return "CTWork_Scenario"; }

  // Both stores must be given, localBase must not lie below the global
  // store's count and localBase + the local count must fit in 32 bits, else
  // E_INVALIDARG. Ends the running command, gives the reader the stores (its
  // argument stacks are freed) and resets the step.
  HRESULT AttachVariables(CScenarioVariable* globals, CScenarioVariable* locals, DWORD localBase);
  // Keeps the table (not owned) and resets the step.
  void SetCommandTable(const ScenarioStepFunc* table, DWORD count, ScenarioStepFunc defaultHandler);
  // A null callback is replaced by one that answers 0.
  void SetHostCallback(ScenarioHostCallback callback, void* context);

  // Makes step current (null: InvalidCommandHandler) with savedStep to restore.
  void SetStep(ScenarioStepFunc step, ScenarioStepFunc savedStep);
  // The saved step becomes current; none kept: "error", 0x80070103.
  HRESULT RestoreSavedStep();
  // The handler of the command at the cursor becomes the current step.
  HRESULT PrepareCommand() {
    const BYTE* record = m_reader.GetCursor().GetRecordPointer();
    const WORD code = record ? static_cast<WORD>(record[0] | (record[1] << 8)) : 0;
    if (record && code < m_commandCount && m_commandTable[code]) {
      m_step = m_commandTable[code];
      m_savedStep = nullptr;
      return S_OK;
    }
    return PrepareMissingCommand(record, code);
  }
  // The handler of code; InvalidCommandHandler (logged) for a code outside the
  // table or an empty slot. Never null.
  ScenarioStepFunc GetHandler(WORD code) const;
  // Makes the scenario file current with the cursor at its first record.
  HRESULT OpenScenario(const char* name);
  // Moves the reader to the jump label name of the current file, as the
  // reader's SeekLabel does (0 when there is none). A label found once from a
  // record position is kept for that position until another file is opened,
  // so a loop's branch does not search the label table every time.
  LONG SeekLabel(const char* name);

  IScriptCommandWork* GetCommandWork() const { return m_commandWork; }
  // Frees the running command's parameter stack, deletes its command work and
  // keeps newWork (may be null).
  void SetCommandWork(IScriptCommandWork* newWork);
  // Builds the running command's parameter stack of count parameters; one
  // already built: "error", 0x80070015.
  HRESULT SetupParams(SParamStackFactor** outStack, LONG count);
  SParamStackFactor* GetParamStack() const { return m_paramStack; }
  void ReleaseParamStack();
  // Stores the command value; returns the previous one.
  INT_PTR SwapCommandObject(INT_PTR value);
  INT_PTR GetCommandObject() const { return m_commandValue; }
  // Ends the running command: parameter stack, command work and value.
  void EndCommand() {
    // Most commands leave neither a command work nor a parameter stack behind.
    if (m_commandWork || m_paramStack) SetCommandWork(nullptr);
    m_commandValue = 0;
  }

  CParamAccess3* GetReader() { return &m_reader; }
  LONG GetPosition() const { return m_reader.GetPosition(); }
  const char* GetFileName() const { return m_fileName; }
  const BYTE* GetDigest() const { return m_digest; }
  DWORD GetLine() const { return m_line; }
  ScenarioStepFunc GetStep() const { return m_step; }
  ScenarioStepFunc GetSavedStep() const { return m_savedStep; }
  ScenarioStepFunc GetDefaultHandler() const { return m_defaultHandler; }
  ScenarioHostCallback GetHostCallback() const { return m_hostCallback; }
  void* GetHostContext() const { return m_hostContext; }
  CScenarioFile* GetFiles() { return &m_files; }

  // The address of the variable `index` words after base, when base lies in a
  // variable store and that word is in the same store; base itself when index
  // is 0 (base may then be a parameter's own value). Null otherwise.
  LONG* GetVariableWord(LONG* base, DWORD index) const;

 private:
  CParamAccess3 m_reader;
  char m_fileName[kScenarioNameMax + 1];
  DWORD m_line;
  BYTE m_digest[16];
  CScenarioFile m_files;
  ScenarioHostCallback m_hostCallback;
  void* m_hostContext;
  const ScenarioStepFunc* m_commandTable;
  DWORD m_commandCount;
  ScenarioStepFunc m_step;
  ScenarioStepFunc m_savedStep;
  ScenarioStepFunc m_defaultHandler;
  SParamStackFactor* m_paramStack;
  // Labels found from record positions of the current file, by position.
  static constexpr DWORD kLabelCacheSize = 64;
  static constexpr size_t kLabelCacheName = 48;
  struct SLabelCacheEntry {
    LONG position = -1;  // the reader's position when the label was asked for; -1: empty
    LONG target = 0;
    char name[kLabelCacheName] = {};
  };
  SLabelCacheEntry m_labelCache[kLabelCacheSize];
  void ClearLabelCache();
  // PrepareCommand without a record at the cursor or a handler for its code.
  HRESULT PrepareMissingCommand(const BYTE* record, WORD code);
  IScriptCommandWork* m_commandWork;
  INT_PTR m_commandValue;
  // The stores the reader resolves variables in.
  LONG* m_globalValues;
  DWORD m_globalCount;
  LONG* m_localValues;
  DWORD m_localCount;
};

// The work's reader.
inline CParamAccess3* GetThirdFieldAddress(CTWork_Scenario* work) {
  return work ? work->GetReader() : nullptr;
}

// The scenario work of a task, as GetTaskWork<CTWork_Scenario> gives it (the
// same results and failures); the last work found is remembered, so that the
// commands of a frame do not cast it again.
HRESULT GetScenarioWork(CTaskInfo* task, CTWork_Scenario** outWork);

// --- creation --------------------------------------------------------------------------

// Creates the interpreter task under parent with its work, move priority
// movePriority and draw priority 0, linked and ready for a first jump.
// outTask and commandTable must be given and commandCount not 0
// (E_INVALIDARG). When the stores cannot be attached the task is stopped and
// the failure returned (outTask holds the task).
HRESULT CreateScenarioTask(CTaskInfo** outTask, CTaskInfo* parentTask, DWORD movePriority,
                           CScenarioVariable* globalVars, CScenarioVariable* localVars,
                           DWORD localBase, const ScenarioStepFunc* commandTable,
                           DWORD commandCount, ScenarioStepFunc defaultHandler,
                           ScenarioHostCallback hostCallback, void* hostContext);

// --- running ------------------------------------------------------------------------------

// The task's move procedure.
TaskResult ScenarioTaskMove(CTaskInfo* task);
// Ends the running command and selects the next: with skipCount n the cursor
// first goes back to the recorded start of the command and lands n + 1
// records further. outWrapped (optional) tells whether a step passed the end
// of the code block and went on at its start.
HRESULT ScenarioTaskNext(CTaskInfo* task, LONG* outWrapped, LONG skipCount);
// Ends the running command and selects the command at the cursor.
HRESULT ScenarioTaskDispatch(CTaskInfo* task);
// ScenarioTaskNext without a skip, and ScenarioTaskDispatch, for a command
// handler with the work it was called with: when that is the task's work, as
// the move procedure calls handlers, the work is not looked up again.
HRESULT ScenarioWorkNext(CTaskInfo* task, CTWork_Scenario* work);
HRESULT ScenarioWorkDispatch(CTaskInfo* task, CTWork_Scenario* work);
// The cursor back to the position recorded in the scene parameters.
HRESULT ScenarioTaskRewind(CTaskInfo* task);
HRESULT ScenarioTaskSetWait(CTaskInfo* task, ScenarioStepFunc step, ScenarioStepFunc savedStep);
// A step that restores the saved step (which first runs in the next frame).
HRESULT ScenarioTaskResumeStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);

// The step of a command that cannot run: shows the invalid-command box and
// fails, which ends the application.
HRESULT InvalidCommandHandler(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag);
// The step of a declared command without behaviour: tells the player, steps on
// and leaves the next command for the next frame.
HRESULT ScenarioTaskPlaceholderCommand(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueFlag,
                                       const char* caption);

// --- files and positions ------------------------------------------------------------------

// Opens file (it becomes current, cursor at its start), then moves to the
// label (the return-label table with useReturnLabels, else the jump-label
// table) or the position, prepares the command there and records file name
// and position in the scene parameters. A missing label: "error", E_FAIL.
HRESULT ScenarioTaskJump(CTaskInfo* task, const char* file, const char* label, LONG position,
                         bool byLabel, bool useReturnLabels);
HRESULT ScenarioTaskJumpToLabel(CTaskInfo* task, const char* file, const char* label,
                                bool useReturnLabels);
HRESULT ScenarioTaskJumpToPosition(CTaskInfo* task, const char* file, LONG position);
// The work's 16-byte digest, or null (logged).
const BYTE* ScenarioTaskGetDigest(CTaskInfo* task);
// True when digest differs from the work's; false (logged) without a task, for
// a digest pointer of -1 or when the work cannot be had.
bool ScenarioTaskDigestDiffers(CTaskInfo* task, const BYTE* digest);

// --- save state ------------------------------------------------------------------------

// The "SnrO" chunk: the tag, then the reader's argument stacks (their saved
// form, closed by a CRC-16). A null task or a handle of -1: E_INVALIDARG.
// Loading: a wrong tag or a damaged body gives 0x80040205; on success the
// argument stacks read replace those held.
HRESULT ScenarioTaskSaveState(CTaskInfo* task, HANDLE file);
HRESULT ScenarioTaskLoadState(CTaskInfo* task, HANDLE file);
