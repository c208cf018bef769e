/*
 * Runs a compiled scenario as a task. A scenario file is loaded into a small cache, the work's
 * reader is bound to its table, and the command code at the cursor picks a step function from the
 * creator's command table. ScenarioTaskMove calls the current step; handlers finish by moving the
 * cursor and selecting the next command, or by installing a wait step. A created task starts on
 * the invalid-command step, so a jump into a scenario has to come before its first move. The
 * position of the current command also goes to g_LocalSceneParam, from where a rewind takes it
 * back.
 */
#include "Common/ScenarioControl/ScenarioTask.h"

#include <cstdint>
#include <cstring>

#include "Common/ErrorReport/ErrorHelpers.h"
#include "Common/ErrorReport/ErrorReport.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/ScenarioControl/CommandNames.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/DataFile.h"
#include "Lib/app/DataFileFailure.h"
#include "Lib/app/File.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "win32/Win32.h"
#include "window/MessageBox.h"

namespace {

constexpr HRESULT kNoSavedStep = MAKE_HRESULT_VALUE(0x80070103);
constexpr HRESULT kParamsAlreadyBuilt = MAKE_HRESULT_VALUE(0x80070015);
// Four bytes without a terminator, so they are written and compared by size and not as a string.
constexpr char kStateTag[4] = {'S', 'n', 'r', 'O'};

// Installed by the constructor, and by SetHostCallback in place of a null callback, so
// m_hostCallback always holds something callable.
HRESULT DefaultHostCallback(DWORD, DWORD, void*, INT32* out) {
  if (out) *out = 0;
  return S_OK;
}

// Copies a name of at most kScenarioNameMax characters; longer or missing
// names are refused.
HRESULT CopyScenarioName(char* out, const char* name) {
  KP_FAIL_IF(!name, E_INVALIDARG);
  // Looks one character past the limit, so an overlong name is recognised without scanning all of
  // it: 128 characters pass, 129 or more are refused. out must have room for kScenarioNameMax + 1
  // bytes.
  const size_t length = strnlen(name, kScenarioNameMax + 1);
  KP_FAIL_IF(length > kScenarioNameMax, STRSAFE_E_INSUFFICIENT_BUFFER);
  // memmove keeps the copy correct even when name and out are the same buffer, as when a work's
  // own file name is passed to OpenScenario.
  std::memmove(out, name, length);
  out[length] = '\0';
  return S_OK;
}

bool IsTaskArgumentMissing(CTaskInfo* task) {
  if (task) return false;
  LOG_ERROR_HERE();
  return true;
}

// The work found last and the base pointer it was found from. A work forgets
// itself here when it is destroyed, so the pair never outlives the work.
ITaskWork* g_lastBase = nullptr;
// The two pointers are set and cleared together: g_lastBase is what task->GetWork() returned, and
// g_lastWork is the cast result that belongs to it.
CTWork_Scenario* g_lastWork = nullptr;

// The running command's position and the work's line, for the slot save and
// the text commands' warnings.
void RecordPosition(CTWork_Scenario* work) {
  // ScenarioTaskRewind seeks back to this value, so it has to be the start of a command and not a
  // place among its parameters.
  g_LocalSceneParam.SetScenarioPosition(static_cast<DWORD>(work->GetPosition()));
  g_LocalSceneParam.SetScenarioLine(work->GetLine());
}

// Ends the running command and makes the command at the cursor the next.
void StartCommandAtCursor(CTWork_Scenario* work) {
  // The cursor must already stand on the command to run next. Afterwards the old command's
  // parameter stack, command work and value are gone, so a handler must not use pointers into them
  // once it has moved on.
  work->PrepareCommand();
  work->EndCommand();
  RecordPosition(work);
}

// The work a handler was called with, when it is the task's own.
bool IsTasksWork(CTaskInfo* task, CTWork_Scenario* work) {
  // When this is false the callers fall back to the versions that look the work up and check the
  // task themselves.
  return task && work && task->GetWork() == work;
}

}  // namespace

// --- CScenarioFile -------------------------------------------------------------------

CScenarioFile::CScenarioFile() {}

CScenarioFile::~CScenarioFile() { Clear(); }

// Deletes the entries themselves, so entry and table pointers handed out earlier are dead
// afterwards, and a reader bound to such a table has to be bound anew.
void CScenarioFile::Clear() {
  for (SScenarioCacheEntry* entry : m_entries) delete entry;
  m_entries.clear();
}

SScenarioCacheEntry* CScenarioFile::Find(const char* name) {
  if (!name) return nullptr;
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    SScenarioCacheEntry* entry = *it;
    // The comparison ignores case, so "Intro" finds an entry loaded as "intro". An entry with an
    // empty name is passed over.
    if (entry->name[0] != '\0' && CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, entry->name,
                                                 -1, name, -1) == CSTR_EQUAL) {
      // Erasing invalidates the iterator, which is harmless only because the function returns
      // without advancing it.
      m_entries.erase(it);
      m_entries.push_back(entry);
      return entry;
    }
  }
  return nullptr;
}

HRESULT CScenarioFile::FindOrLoad(const char* name, SScenarioCacheEntry** outEntry,
                                  CCdReader3Factor** outSecond, BYTE* outDigest) {
  KP_FAIL_IF(!name || !outEntry, E_INVALIDARG);
  KP_FAIL_IF(strnlen(name, kScenarioNameMax + 1) > kScenarioNameMax, E_INVALIDARG);
  // A held file is returned without touching the disk, so jumps within one scenario do not read it
  // again.
  SScenarioCacheEntry* entry = Find(name);
  if (!entry) {
    // The new file is loaded before the held one is let go, so that a file
    // that cannot be loaded leaves the current scenario intact.
    entry = new (std::nothrow) SScenarioCacheEntry();
    if (!entry) return LOG_HR(E_OUTOFMEMORY);
    HRESULT hr = Load(name, entry);
    if (FAILED(hr)) {
      delete entry;
      return LOG_HR(hr);
    }
    // The previous entry dies here. OpenScenario therefore binds its reader to the new table
    // before it uses the reader again.
    Clear();
    m_entries.push_back(entry);
  }
  *outEntry = entry;
  if (outSecond) *outSecond = nullptr;
  if (outDigest) std::memcpy(outDigest, entry->digest, sizeof entry->digest);
  return S_OK;
}

HRESULT CScenarioFile::Load(const char* name, SScenarioCacheEntry* entry) {
  KP_FAIL_IF(!name || !entry, E_INVALIDARG);
  entry->table.Clear();
  entry->secondTable.Clear();
  std::memset(entry->digest, 0, sizeof entry->digest);
  // The name is filled in last, after table and digest have succeeded, so an entry whose load
  // failed keeps an empty name, which Find does not match.
  entry->name[0] = '\0';

  // The longest allowed name needs 128 characters, 4 for ".cd3" and 1 for the terminator, 133 of
  // the 136 bytes here.
  char member[kScenarioNameMax + 8];
  KP_RETURN_IF_FAILED(StringCchPrintfA(member, sizeof member, "%s.cd3", name));

  CArchiveReader reader;
  DWORD fromArchive = 1;
  KP_RETURN_IF_FAILED(OpenArchiveContent(&reader, kScenarioArchiveName, member, &fromArchive));
  DWORD size = 0;
  KP_RETURN_IF_FAILED(reader.GetSize(&size));
  HANDLE duplicate = INVALID_HANDLE_VALUE;
  KP_RETURN_IF_FAILED(reader.GetDuplicateHandle(&duplicate));
  HRESULT hr = entry->table.Load(duplicate, size);
  if (FAILED(hr)) {
    // The duplicate is closed here only when the table could not be loaded; after a successful
    // load the handle is left with the table.
    CloseHandle(duplicate);
    // The member (or its loose file) opened but does not hold a table: it
    // is named.
    NoteDataMemberFailure(kScenarioArchiveName, member, fromArchive, hr);
    return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\", content=\"%s\"",
                      kScenarioArchiveName, member);
  }
  hr = reader.ComputeMd5(entry->digest);
  if (FAILED(hr)) {
    // A table without its digest is not kept, because the digest is what ScenarioTaskDigestDiffers
    // compares.
    entry->table.Clear();
    NoteDataMemberFailure(kScenarioArchiveName, member, fromArchive, hr);
    return LogHResult(hr, KP_HERE, LOG_LEVEL_ERROR, "error : file=\"%s\", content=\"%s\"",
                      kScenarioArchiveName, member);
  }
  reader.Close();
  KP_RETURN_IF_FAILED(CopyScenarioName(entry->name, name));
  return S_OK;
}

// --- CTWork_Scenario --------------------------------------------------------------------

CTWork_Scenario::CTWork_Scenario()
    : m_fileName{},
      m_line(0),
      m_digest{},
      m_hostCallback(&DefaultHostCallback),
      m_hostContext(nullptr),
      m_commandTable(nullptr),
      m_commandCount(0),
      m_step(&InvalidCommandHandler),
      m_savedStep(nullptr),
      m_defaultHandler(nullptr),
      m_paramStack(nullptr),
      m_commandWork(nullptr),
      m_commandValue(0),
      m_globalValues(nullptr),
      m_globalCount(0),
      m_localValues(nullptr),
      m_localCount(0) {}

CTWork_Scenario::~CTWork_Scenario() {
  if (g_lastWork == this) {
    g_lastWork = nullptr;
    g_lastBase = nullptr;
  }
  // The parameter stack is released through the reader, so this has to happen before the reader is
  // reset.
  EndCommand();
  m_reader.Reset();
  // The reader's cursor points into the cache's tables: unbind it first.
  m_reader.AttachTable(nullptr, nullptr);
  m_files.Clear();
}

HRESULT CTWork_Scenario::AttachVariables(CScenarioVariable* globals, CScenarioVariable* locals,
                                         DWORD localBase) {
  // Keeps the two number ranges apart: with 1000 globals a localBase of 1000 is accepted and 999
  // is refused. The sum is taken in 64 bits, so a localBase of 0xFFFFFFFF with one local is
  // refused instead of wrapping to 0.
  KP_FAIL_IF(!globals || !locals || localBase < globals->GetCount() ||
                 static_cast<ULONGLONG>(localBase) + locals->GetCount() > 0xFFFFFFFFull,
             E_INVALIDARG);
  // The running command's parameters may point into the old stores, so they are released before
  // the stores are replaced.
  EndCommand();
  // Only raw pointers and counts are kept. Both stores must outlive their use by this work and
  // must not move their values meanwhile.
  m_globalValues = globals->GetValues();
  m_globalCount = globals->GetCount();
  m_localValues = locals->GetValues();
  m_localCount = locals->GetCount();
  m_reader.SetVariables(m_globalValues, static_cast<LONG>(m_globalCount),
                        static_cast<LONG>(localBase), m_localValues,
                        static_cast<LONG>(m_localCount));
  m_step = &InvalidCommandHandler;
  m_savedStep = nullptr;
  // The default handler is dropped as well, so SetCommandTable has to follow this call, as it does
  // in CreateScenarioTask.
  m_defaultHandler = nullptr;
  return S_OK;
}

void CTWork_Scenario::SetCommandTable(const ScenarioStepFunc* table, DWORD count,
                                      ScenarioStepFunc defaultHandler) {
  m_commandTable = table;
  // A null table forces the count to 0. Every code then fails the range check in PrepareCommand
  // and GetHandler before the table is indexed.
  m_commandCount = table ? count : 0;
  m_defaultHandler = defaultHandler;
  // A handler taken from the old table must not run on; the next PrepareCommand picks one from the
  // new table.
  m_step = &InvalidCommandHandler;
}

void CTWork_Scenario::SetHostCallback(ScenarioHostCallback callback, void* context) {
  m_hostCallback = callback ? callback : &DefaultHostCallback;
  m_hostContext = context;
}

void CTWork_Scenario::SetStep(ScenarioStepFunc step, ScenarioStepFunc savedStep) {
  // m_step is never null, which lets ScenarioTaskMove call it without a check. Every place that
  // assigns it has to keep this.
  m_step = step ? step : &InvalidCommandHandler;
  m_savedStep = savedStep;
}

HRESULT CTWork_Scenario::RestoreSavedStep() {
  KP_FAIL_IF(!m_savedStep, kNoSavedStep);
  m_step = m_savedStep;
  // The saved step is used up, so a second restore without another SetStep in between fails with
  // kNoSavedStep.
  m_savedStep = nullptr;
  return S_OK;
}

HRESULT CTWork_Scenario::PrepareMissingCommand(const BYTE* record, WORD code) {
  // No record at the cursor (an empty code block, or a position at its end):
  // there is no command to run, which the invalid-command step reports.
  if (!record) {
    LOG_ERROR("error : no command at 0x%08x of \"%s\"", static_cast<unsigned>(GetPosition()),
              m_fileName);
    SetStep(&InvalidCommandHandler, nullptr);
    // Preparing still succeeds. The failure appears only when the move procedure runs the
    // installed step.
    return S_OK;
  }
  // Reached when the code is out of range or its slot is empty; GetHandler logs which of the two
  // it is.
  SetStep(GetHandler(code), nullptr);
  return S_OK;
}

ScenarioStepFunc CTWork_Scenario::GetHandler(WORD code) const {
  // Codes are indexes from 0, so with 300 commands 299 is the last one accepted.
  if (code >= m_commandCount) {
    LogErrorMessage(KP_HERE, nullptr, 0, nullptr,
                    "スクリプトのコマンドＩＤが不正です。スクリプトハンドラが存在しません。\nID=%u",
                    static_cast<unsigned>(code));
    LOG_ERROR_HERE();
    return &InvalidCommandHandler;
  }
  ScenarioStepFunc handler = m_commandTable[code];
  if (!handler) {
    LogErrorMessage(KP_HERE, nullptr, 0, nullptr, "指定されたコマンドは利用できません。\nID=%u",
                    static_cast<unsigned>(code));
    const char* name = GetScenarioCommandName(m_commandTable, code);
    LOG_ERROR("error : command %u (%s)", static_cast<unsigned>(code), name ? name : "no name");
    return &InvalidCommandHandler;
  }
  return handler;
}

HRESULT CTWork_Scenario::OpenScenario(const char* name) {
  SScenarioCacheEntry* entry = nullptr;
  CCdReader3Factor* second = nullptr;
  BYTE digest[16];
  HRESULT hr = m_files.FindOrLoad(name, &entry, &second, digest);
  // Nothing in the work has changed at this point and the cache still holds the old file, so after
  // a failed open the current scenario can go on.
  if (FAILED(hr)) {
    LogErrorMessage(KP_HERE, nullptr, 0, nullptr,
                    "シナリオファイル \"%s\" が存在していません。\n[hr%08x]", name ? name : "",
                    static_cast<unsigned>(hr));
    return LOG_HR(hr);
  }
  std::memcpy(m_digest, digest, sizeof m_digest);
  // The cached labels are keyed by byte position, which means a different record in another file.
  // They have to go before the new table is used.
  ClearLabelCache();
  // FindOrLoad may have deleted the table the reader was bound to, so the binding comes before the
  // seek and before the command is prepared.
  m_reader.AttachTable(&entry->table, nullptr);
  m_reader.Seek(0);
  PrepareCommand();
  KP_RETURN_IF_FAILED(CopyScenarioName(m_fileName, name));
  return S_OK;
}

void CTWork_Scenario::ClearLabelCache() {
  // -1 cannot match a lookup, because SeekLabel passes negative positions straight to the reader.
  for (SLabelCacheEntry& entry : m_labelCache) entry.position = -1;
}

LONG CTWork_Scenario::SeekLabel(const char* name) {
  const LONG position = m_reader.GetPosition();
  const CCdReader3Factor* table = m_reader.GetCursor().GetTable();
  if (!name || !table || position < 0) return m_reader.SeekLabel(name);
  // Each position has exactly one slot. With 8-byte records, position 520 is record 65 and falls
  // into slot 1, the same as position 8, so these two displace each other.
  SLabelCacheEntry& entry =
      m_labelCache[(static_cast<DWORD>(position) / kCd3RecordSize) % kLabelCacheSize];
  // The position is compared because several share a slot, and the name because one command may
  // ask for different labels from the same place.
  if (entry.position == position && std::strcmp(entry.name, name) == 0) {
    m_reader.Seek(entry.target);
    return 1;
  }
  if (!m_reader.SeekLabel(name)) return 0;
  // Only a target the reader took as it stands is kept (an unusable one is
  // logged by the reader on every jump).
  const LONG target = table->LookupLabel(name);
  const size_t length = std::strlen(name);
  // Names of up to 47 characters fit with their terminator; a longer label is still found but
  // searched for each time. position was read before the seek, so the key is the place jumped from
  // and not the target.
  if (target == m_reader.GetPosition() && length < kLabelCacheName) {
    entry.position = position;
    entry.target = target;
    std::memcpy(entry.name, name, length + 1);
  }
  return 1;
}

void CTWork_Scenario::SetCommandWork(IScriptCommandWork* newWork) {
  ReleaseParamStack();
  // The work owns newWork and deletes it when it is replaced or the command ends. Passing the
  // object already held keeps it, though the parameter stack is freed all the same.
  if (m_commandWork != newWork) delete m_commandWork;
  m_commandWork = newWork;
}

HRESULT CTWork_Scenario::SetupParams(SParamStackFactor** outStack, LONG count) {
  if (m_paramStack) {
    LOG_ERROR_HERE();
    return LOG_HR(kParamsAlreadyBuilt);
  }
  SParamStackFactor* stack = nullptr;
  KP_RETURN_IF_FAILED(m_reader.ParamSetup(&stack, count));
  // Stored only after success, so a failed setup leaves no stack behind and does not block a later
  // attempt with kParamsAlreadyBuilt.
  m_paramStack = stack;
  if (outStack) *outStack = stack;
  return S_OK;
}

void CTWork_Scenario::ReleaseParamStack() {
  m_reader.ReleaseStack(m_paramStack);
  // Clearing the pointer is what allows SetupParams to build a stack for the next command.
  m_paramStack = nullptr;
}

INT_PTR CTWork_Scenario::SwapCommandObject(INT_PTR value) {
  const INT_PTR previous = m_commandValue;
  // The value is plain storage. EndCommand sets it to 0 without freeing anything, so a handler
  // that keeps an allocation here has to release it before it ends its command.
  m_commandValue = value;
  return previous;
}

LONG* CTWork_Scenario::GetVariableWord(LONG* base, DWORD index) const {
  if (!base) return nullptr;
  const auto inStore = [base, index](LONG* values, DWORD count) -> LONG* {
    if (!values) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(values);
    const uintptr_t at = reinterpret_cast<uintptr_t>(base);
    // Addresses are compared as integers because base may belong to neither store, and ordering
    // pointers into unrelated arrays is not defined.
    if (at < start || at >= start + static_cast<uintptr_t>(count) * sizeof(LONG)) return nullptr;
    const uintptr_t slot = (at - start) / sizeof(LONG);
    // In a store of 10 words with base at slot 8, index 1 gives slot 9 and index 2 is refused. The
    // 64-bit sum keeps a huge index from wrapping back into range.
    if (static_cast<ULONGLONG>(slot) + index >= count) return nullptr;
    return values + slot + index;
  };
  // A run of words never crosses from one store into the other: if it leaves the globals, the
  // locals do not contain base either and the result is null.
  if (LONG* word = inStore(m_globalValues, m_globalCount)) return word;
  if (LONG* word = inStore(m_localValues, m_localCount)) return word;
  return index == 0 ? base : nullptr;
}

HRESULT GetScenarioWork(CTaskInfo* task, CTWork_Scenario** outWork) {
  // The test of g_lastBase matters for a task without a work: its null would otherwise equal the
  // cleared pair and return a null work as success.
  if (task && outWork && g_lastBase && task->GetWork() == g_lastBase) {
    *outWork = g_lastWork;
    return S_OK;
  }
  HRESULT hr = GetTaskWork(task, outWork);
  if (FAILED(hr)) return hr;
  g_lastBase = task->GetWork();
  g_lastWork = *outWork;
  return S_OK;
}

// --- creation ------------------------------------------------------------------------------

HRESULT CreateScenarioTask(CTaskInfo** outTask, CTaskInfo* parentTask, DWORD movePriority,
                           CScenarioVariable* globalVars, CScenarioVariable* localVars,
                           DWORD localBase, const ScenarioStepFunc* commandTable,
                           DWORD commandCount, ScenarioStepFunc defaultHandler,
                           ScenarioHostCallback hostCallback, void* hostContext) {
  KP_FAIL_IF(!outTask || !commandTable || commandCount == 0, E_INVALIDARG);
  CTaskInfo* task = CreateTask(KP_HERE, nullptr, "");
  CTaskWorkAlloc<CTWork_Scenario> allocator;
  ITaskWork* made =
      task ? SetupTaskWork(task, &ReleaseTaskWork, &allocator, "CTWork_Scenario") : nullptr;
  CTWork_Scenario* work = dynamic_cast<CTWork_Scenario*>(made);
  // dynamic_cast turns a null into a null, so this one test covers a failed task, a failed work
  // and a work of another type.
  if (!task || !work) {
    LOG_ERROR_HERE();
    // The task is not linked and outTask is not set yet, so it is released here. After LinkTask a
    // failure only stops it, and the caller still receives the pointer.
    if (task) ReleaseTask(task, __FILE__, __LINE__);
    return E_FAIL;
  }
  *outTask = task;
  SetTaskProcedure(task, &ScenarioTaskMove, nullptr);
  SetTaskDrawProcedure(task, nullptr, nullptr);
  task->SetPriority(movePriority);
  SetTaskDrawPriority(task, 0);
  LinkTask(parentTask, task, 1);
  HRESULT hr = work->AttachVariables(globalVars, localVars, localBase);
  if (FAILED(hr)) {
    task->Stop();
    return LOG_HR(hr);
  }
  work->SetCommandTable(commandTable, commandCount, defaultHandler);
  work->SetHostCallback(hostCallback, hostContext);
  return S_OK;
}

// --- running ---------------------------------------------------------------------------------

TaskResult ScenarioTaskMove(CTaskInfo* task) {
  CTWork_Scenario* work = nullptr;
  HRESULT hr = GetScenarioWork(task, &work);
  if (FAILED(hr)) {
    ReportError(KP_HERE, hr);
    return TaskResult::Error;
  }
  for (DWORD steps = 0; steps < kScenarioStepsPerFrame; ++steps) {
    BYTE flag = 0;
    // The step is fetched anew on each pass, because the one before may have installed another.
    // The flag is also reset each time, so a step has to raise it on every call that should
    // continue.
    hr = work->GetStep()(task, work, &flag);
    if (FAILED(hr)) {
      ReportError(KP_HERE, hr);
      return TaskResult::Error;
    }
    if (!flag) return TaskResult::Continue;
  }
  return TaskResult::Continue;
}

HRESULT ScenarioTaskRewind(CTaskInfo* task) {
  if (IsTaskArgumentMissing(task)) return E_INVALIDARG;
  CTWork_Scenario* work = nullptr;
  KP_RETURN_IF_FAILED(GetScenarioWork(task, &work));
  // Only the cursor moves. The current step and the running command's parameters stay until a
  // dispatch follows.
  work->GetReader()->Seek(static_cast<LONG>(g_LocalSceneParam.GetScenarioPosition()));
  return S_OK;
}

HRESULT ScenarioTaskNext(CTaskInfo* task, LONG* outWrapped, LONG skipCount) {
  if (IsTaskArgumentMissing(task)) return E_INVALIDARG;
  CTWork_Scenario* work = nullptr;
  KP_RETURN_IF_FAILED(GetScenarioWork(task, &work));
  KP_FAIL_IF(skipCount < 0, E_INVALIDARG);
  // Without a skip, one Next is taken from wherever the cursor stands. With a skip the count
  // starts at the recorded command: from position 0x40 a skipCount of 2 takes three steps and
  // lands at 0x58.
  if (skipCount != 0) {
    KP_RETURN_IF_FAILED(ScenarioTaskRewind(task));
  }
  LONG wrapped = 0;
  CParamAccess3* reader = work->GetReader();
  // The results are combined, so a wrap in any of the steps is reported, not just one in the last.
  for (LONG i = 0; i <= skipCount; ++i) wrapped |= reader->Next();
  if (outWrapped) *outWrapped = wrapped;
  StartCommandAtCursor(work);
  return S_OK;
}

HRESULT ScenarioWorkNext(CTaskInfo* task, CTWork_Scenario* work) {
  if (!IsTasksWork(task, work)) return ScenarioTaskNext(task, nullptr, 0);
  work->GetReader()->Next();
  StartCommandAtCursor(work);
  return S_OK;
}

HRESULT ScenarioWorkDispatch(CTaskInfo* task, CTWork_Scenario* work) {
  if (!IsTasksWork(task, work)) return ScenarioTaskDispatch(task);
  StartCommandAtCursor(work);
  return S_OK;
}

HRESULT ScenarioTaskDispatch(CTaskInfo* task) {
  if (IsTaskArgumentMissing(task)) return E_INVALIDARG;
  CTWork_Scenario* work = nullptr;
  KP_RETURN_IF_FAILED(GetScenarioWork(task, &work));
  StartCommandAtCursor(work);
  return S_OK;
}

HRESULT ScenarioTaskSetWait(CTaskInfo* task, ScenarioStepFunc step, ScenarioStepFunc savedStep) {
  if (IsTaskArgumentMissing(task)) return E_INVALIDARG;
  CTWork_Scenario* work = nullptr;
  KP_RETURN_IF_FAILED(GetScenarioWork(task, &work));
  // The running command is not ended, so its parameter stack, command work and value remain
  // available to the wait step.
  work->SetStep(step, savedStep);
  return S_OK;
}

HRESULT ScenarioTaskResumeStep(CTaskInfo*, CTWork_Scenario* work, BYTE*) {
  KP_FAIL_IF(!work, E_INVALIDARG);
  // Works only as a step that was set together with a saved one. Without it the failure reaches
  // ScenarioTaskMove, which reports it and returns an error.
  KP_RETURN_IF_FAILED(work->RestoreSavedStep());
  return S_OK;
}

HRESULT InvalidCommandHandler(CTaskInfo*, CTWork_Scenario* work, BYTE*) {
  const unsigned position = work ? static_cast<unsigned>(work->GetPosition()) : 0u;
  ReportErrorBox(KP_HERE, nullptr, MB_ICONHAND, GetFrameworkName(),
                 "無効な、または利用禁止されているコマンドが使用されました。\n"
                 "アプリケーションを強制終了します。\ninfo : %s, 0x%08x\n",
                 "unknown", position);
  LOG_ERROR_HERE();
  return E_FAIL;
}

HRESULT ScenarioTaskPlaceholderCommand(CTaskInfo* task, CTWork_Scenario* work, BYTE*,
                                       const char* caption) {
  // The first value shows the command's code.
  const unsigned code = work ? work->GetReader()->ReadCommandId() : 0u;
  const unsigned position = work ? static_cast<unsigned>(work->GetPosition()) : 0u;
  ShowMessageBox(nullptr, MB_ICONHAND, caption ? caption : "",
                 "このコマンドはまだ実装されていません。\n"
                 "強制的に次のコマンドへ処理を移行します。\ninfo : %u, 0x%08x\n",
                 code, position);
  // Code and position are read before this call, because it moves the cursor on to the next
  // command.
  ScenarioTaskNext(task, nullptr, 0);
  LOG_ERROR_HERE();
  return S_OK;
}

// --- files and positions ---------------------------------------------------------------------

HRESULT ScenarioTaskJump(CTaskInfo* task, const char* file, const char* label, LONG position,
                         bool byLabel, bool useReturnLabels) {
  if (IsTaskArgumentMissing(task)) return E_INVALIDARG;
  CTWork_Scenario* work = nullptr;
  KP_RETURN_IF_FAILED(GetScenarioWork(task, &work));
  // The name may be the work's own file name, which opening rewrites.
  char name[kScenarioNameMax + 1];
  HRESULT hr = CopyScenarioName(name, file);
  // A missing and an overlong name both reach the caller as E_INVALIDARG, whatever the copy
  // returned.
  if (FAILED(hr)) return LOG_HR(E_INVALIDARG);
  KP_RETURN_IF_FAILED(work->OpenScenario(name));

  CParamAccess3* reader = work->GetReader();
  if (!byLabel) {
    reader->Seek(position);
  } else {
    // The reader is asked directly, since opening the file has just emptied the work's label
    // cache. A null label counts as not found.
    const LONG found = !label            ? 0
                       : useReturnLabels ? reader->GetCursor().SeekReturnLabel(label)
                                         : reader->SeekLabel(label);
    // The new file is already current here, with its first command selected; a missing label does
    // not bring the previous file back.
    KP_FAIL_IF(!found, E_FAIL);
  }
  // OpenScenario selected the command at the first record, and the cursor has moved since, so the
  // step has to be chosen again.
  work->PrepareCommand();
  KP_RETURN_IF_FAILED(g_LocalSceneParam.SetScenarioFileName(name));
  RecordPosition(work);
  return S_OK;
}

HRESULT ScenarioTaskJumpToLabel(CTaskInfo* task, const char* file, const char* label,
                                bool useReturnLabels) {
  KP_FAIL_IF(!file || !label, E_INVALIDARG);
  KP_RETURN_IF_FAILED(ScenarioTaskJump(task, file, label, 0, true, useReturnLabels));
  return S_OK;
}

HRESULT ScenarioTaskJumpToPosition(CTaskInfo* task, const char* file, LONG position) {
  KP_FAIL_IF(!file, E_INVALIDARG);
  KP_RETURN_IF_FAILED(ScenarioTaskJump(task, file, nullptr, position, false, false));
  return S_OK;
}

const BYTE* ScenarioTaskGetDigest(CTaskInfo* task) {
  if (IsTaskArgumentMissing(task)) return nullptr;
  CTWork_Scenario* work = nullptr;
  KP_FAIL_IF_FAILED(GetScenarioWork(task, &work), nullptr);
  // The pointer leads into the work: its bytes change when another scenario is opened, and it dies
  // with the work.
  return work->GetDigest();
}

bool ScenarioTaskDigestDiffers(CTaskInfo* task, const BYTE* digest) {
  // These failures give the same answer as equal digests, so false alone does not prove a match.
  KP_FAIL_IF(!task || !digest || reinterpret_cast<intptr_t>(digest) == -1, false);
  CTWork_Scenario* work = nullptr;
  KP_FAIL_IF_FAILED(GetScenarioWork(task, &work), false);
  return std::memcmp(work->GetDigest(), digest, 16) != 0;
}

// --- save state ------------------------------------------------------------------------------

HRESULT ScenarioTaskSaveState(CTaskInfo* task, HANDLE file) {
  KP_FAIL_IF(!task || file == INVALID_HANDLE_VALUE, E_INVALIDARG);
  CTWork_Scenario* work = nullptr;
  HRESULT hr = GetScenarioWork(task, &work);
  if (FAILED(hr)) return LOG_HR(hr);
  if (!WriteWithCrc(file, kStateTag, sizeof kStateTag, nullptr)) {
    hr = HResultFromLastError();
    // A failed write may leave no last error, and the converted code would then read as success.
    // The fallback makes sure a failure is returned.
    if (SUCCEEDED(hr)) hr = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    return LOG_HR(hr);
  }
  KP_RETURN_IF_FAILED(work->GetReader()->WriteSavedata(file));
  return S_OK;
}

HRESULT ScenarioTaskLoadState(CTaskInfo* task, HANDLE file) {
  KP_FAIL_IF(!task || file == INVALID_HANDLE_VALUE, E_INVALIDARG);
  CTWork_Scenario* work = nullptr;
  HRESULT hr = GetScenarioWork(task, &work);
  if (FAILED(hr)) return LOG_HR(hr);
  char tag[4];
  if (!ReadWithCrc(file, tag, sizeof tag, nullptr)) {
    hr = HResultFromLastError();
    // A read that merely hits the end of the file may set no last error, so a failure code is
    // supplied here too.
    if (SUCCEEDED(hr)) hr = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    return LOG_HR(hr);
  }
  // Checked before the reader is touched, so a wrong tag leaves the held argument stacks as they
  // were.
  KP_FAIL_IF(std::memcmp(tag, kStateTag, sizeof tag) != 0, KP_E_SAVE_DAMAGED);
  CParamAccess3* reader = work->GetReader();
  // Has to be counted before the read, which adds to the same list: with 2 stacks held and 3 read,
  // the loop below pops twice and 3 remain.
  const size_t held = reader->GetArgStackCount();
  hr = reader->ReadSavedata(file);
  // Translated so that a damaged body and a wrong tag give callers the same code.
  if (hr == KP_E_BROKEN_DATA) return LOG_HR(KP_E_SAVE_DAMAGED);
  if (FAILED(hr)) return LOG_HR(hr);
  // The stacks read were appended behind those held before: these go.
  for (size_t i = 0; i < held; ++i) reader->PopParams();
  return S_OK;
}

namespace {
// Both pointers are kept as given and nothing is copied, so the table and its names must stay
// valid while registered. A null table marks a free slot.
struct SNamedTable {
  const ScenarioStepFunc* table;
  const char* const* names;
  DWORD count;
};
// Room for four tables at once; registering a fifth fails until one is removed by passing null
// names for it.
SNamedTable g_namedTables[4] = {};
}  // namespace

bool SetScenarioCommandNames(const ScenarioStepFunc* table, const char* const* names, DWORD count) {
  SNamedTable* free = nullptr;
  for (SNamedTable& named : g_namedTables) {
    if (named.table == table) {
      named = names ? SNamedTable{table, names, count} : SNamedTable{};
      return true;
    }
    // The first free slot is only remembered and the search goes on, because the table may already
    // be registered further back and must not be entered twice.
    if (free == nullptr && named.table == nullptr) free = &named;
  }
  // Removing the names of a table that was not registered counts as success.
  if (names == nullptr) return true;
  KP_FAIL_IF(free == nullptr, false);
  *free = SNamedTable{table, names, count};
  return true;
}

const char* GetScenarioCommandName(const ScenarioStepFunc* table, DWORD code) {
  for (const SNamedTable& named : g_namedTables) {
    // The null test keeps a null table from matching a free slot. A code at or beyond count gives
    // null, which GetHandler logs as "no name".
    if (named.table != nullptr && named.table == table)
      return code < named.count ? named.names[code] : nullptr;
  }
  return nullptr;
}
