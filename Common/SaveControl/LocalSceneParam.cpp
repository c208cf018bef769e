/*
 * Keeps the state of the running scenario and moves it to and from a slot file. One templated walk
 * per section names the fields in file order, and both writing and reading go through it, so the
 * two directions share one layout. WriteChunks gathers both chunks in memory and hands them over
 * in one call; ReadChunks fills a separate object and copies it over this one after the last
 * check. The constructor only zeroes, so Reset has to supply usable start values.
 */
#include "Common/SaveControl/LocalSceneParam.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "Common/GameRes/ApplicationConfig.h"
#include "Common/GameRes/GameGlobal.h"
#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/SaveControl/SaveSync.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "win32/Win32.h"

CLocalSceneParam g_LocalSceneParam;

namespace {

constexpr DWORD kSceneTag = MakeSaveTag('L', 'S', 'N', 'P');
constexpr DWORD kCallTag = MakeSaveTag('C', 'L', 'S', 'T');
constexpr DWORD kSceneVersion = 1;
constexpr DWORD kNameBytes = kSceneNameSize - 1;  // names are stored without terminator
constexpr DWORD kTitleBytes = kSaveTitleSize - 1;
// The fields walked by SyncScene come to 742 bytes: 8 for tag and version, 36 for the title, 280
// for file name, position, task, digest and restore point, 44 for eleven DWORDs, 374 for the title
// stack and its count. The section itself accounts for the other 2. A field added to the walk must
// change this size too.
constexpr DWORD kSceneChunkSize = 744;
// Three DWORDs make 12 bytes; the section adds 2.
constexpr DWORD kCallHeadSize = 14;
// 128 + 128 + 4 + 1 = 261 bytes of fields, and again 2 for the section.
constexpr DWORD kCallEntrySize = 263;
constexpr DWORD kReadBlockEntries = 64;
constexpr HRESULT kEmptyStack = MAKE_HRESULT_VALUE(0x80070103);

// Copies a name of at most 128 characters; a longer one is refused.
HRESULT CopySceneName(char* field, const char* text) {
  KP_FAIL_IF(text == nullptr, E_INVALIDARG);
  const size_t length = std::strlen(text);
  // Tested before the copy, so a refused name leaves the field as it was. 128 bytes just fit with
  // their terminator; 129 are refused.
  KP_FAIL_IF_MSG(length > kNameBytes, STRSAFE_E_INSUFFICIENT_BUFFER,
                 "error : name too long (%u bytes)", static_cast<unsigned>(length));
  std::memcpy(field, text, length + 1);
  return S_OK;
}

// The "CLST" head section: tag, a reserved word and the entry count.
template <class Io>
void SyncCallHead(Io& io, DWORD& tag, DWORD& reserved, DWORD& count) {
  io.BeginSection();
  io.U32(tag);
  io.U32(reserved);
  io.U32(count);
  io.EndSection();
}

// One call-stack entry's section; names are stored without terminator.
template <class Io>
void SyncCall(Io& io, SCallStackEntry& entry) {
  io.BeginSection();
  io.Bytes(entry.fileName, kNameBytes);
  io.Bytes(entry.label, kNameBytes);
  io.U32(entry.position);
  io.U8(entry.restoreParams);
  io.EndSection();
}

}  // namespace

// The three values passed by reference are not members: the writer takes them from the caller, the
// reader leaves there what it found. m_scenarioLine is not walked, so a load sets it to 0.
template <class Io>
void CLocalSceneParam::SyncScene(Io& io, DWORD& tag, DWORD& version, DWORD& task) {
  io.BeginSection();
  io.U32(tag);
  io.U32(version);
  io.Bytes(m_saveTitle, kTitleBytes);
  io.Bytes(m_scenarioFileName, kNameBytes);
  io.U32(m_scenarioPosition);
  io.U32(task);
  io.Bytes(m_scenarioDigest, sizeof m_scenarioDigest);
  io.Bytes(m_restorePointName, kNameBytes);
  // The order of this list is the order in the file. All are DWORDs, so swapping two would still
  // compile but misread existing saves.
  for (DWORD* value : {&m_reserved1, &m_sceneValue, &m_reserved2[0], &m_reserved2[1], &m_textScale,
                       &m_textColor, &m_decorationColor, &m_secondDecorationColor, &m_reserved3,
                       &m_currentWindow, &m_bustupFlags})
    io.U32(*value);
  // The ten entries go out whole with their terminators, whatever the count is; this keeps the
  // section at one fixed size.
  io.Bytes(m_titleStack, sizeof m_titleStack);
  io.U32(m_titleStackCount);
  io.EndSection();
}

const char* GetDefaultScenarioName() {
  switch (GetGameMode()) {
    case GAME_MODE_MAIN: return GetApplicationConfig().entryScenario;
    case GAME_MODE_QUIZ: return "main-q";
    default: return "xxxxxxxx";
  }
}

HRESULT InitLocalSaveData() { return S_OK; }

// Leaves the text scale at 0, which ReadChunks refuses. Reset, or a valid SetTextScale, must come
// before the state is written if it is to be loaded again.
CLocalSceneParam::CLocalSceneParam()
    : m_saveTitle{},
      m_scenarioFileName{},
      m_scenarioPosition(0),
      m_scenarioLine(0),
      m_scenarioTask(nullptr),
      m_scenarioDigest{},
      m_restorePointName{},
      m_reserved1(0),
      m_sceneValue(0),
      m_reserved2{},
      m_textScale(0),
      m_textColor(0),
      m_decorationColor(0),
      m_secondDecorationColor(0),
      m_reserved3(0),
      m_currentWindow(0),
      m_bustupFlags(0),
      m_titleStack{},
      m_titleStackCount(0) {}

void CLocalSceneParam::Reset() {
  *this = CLocalSceneParam();
  m_textScale = 100;
  m_textColor = 0xFFFFFF;
  // A configured name that does not fit stays empty.
  CopySceneName(m_scenarioFileName, GetDefaultScenarioName());
}

void CLocalSceneParam::GetSaveTitle(char* buffer) const {
  KP_FAIL_IF(buffer == nullptr);
  std::memcpy(buffer, m_saveTitle, kTitleBytes);
  buffer[kTitleBytes] = '\0';
}

// The old title is cleared before text is read, so text must not point into this object's own
// title. Null leaves the title empty.
void CLocalSceneParam::SetSaveTitle(const char* text, size_t length) {
  std::memset(m_saveTitle, 0, sizeof m_saveTitle);
  if (text == nullptr) return;
  size_t n = 0;
  while (n < length && n < kTitleBytes && text[n] != '\0') ++n;
  // A double-byte character is kept whole or left out.
  size_t keep = 0;
  while (keep < n) {
    const size_t step = IsDBCSLeadByte(static_cast<BYTE>(text[keep])) ? 2 : 1;
    // With 35 single bytes followed by a lead byte, n is 36 and keep reaches 35; 35 + 2 exceeds
    // 36, so the lead byte is dropped and 35 bytes are stored.
    if (keep + step > n) break;
    keep += step;
  }
  std::memcpy(m_saveTitle, text, keep);
}

HRESULT CLocalSceneParam::PushSaveTitle() {
  // The count is also the index of the next free entry, so 9 is the last value that may be pushed
  // at.
  KP_FAIL_IF(m_titleStackCount >= kSaveTitleStackSize, E_FAIL);
  std::memcpy(m_titleStack[m_titleStackCount], m_saveTitle, kSaveTitleSize);
  ++m_titleStackCount;
  return S_OK;
}

HRESULT CLocalSceneParam::PopSaveTitle() {
  KP_FAIL_IF(m_titleStackCount == 0, kEmptyStack);
  // Lowered first, so that the count now indexes the top entry. With 3 titles stacked, entry 2 is
  // restored and then cleared.
  --m_titleStackCount;
  std::memcpy(m_saveTitle, m_titleStack[m_titleStackCount], kSaveTitleSize);
  m_saveTitle[kTitleBytes] = '\0';
  std::memset(m_titleStack[m_titleStackCount], 0, kSaveTitleSize);
  return S_OK;
}

HRESULT CLocalSceneParam::SetScenarioFileName(const char* text) {
  const HRESULT hr = CopySceneName(m_scenarioFileName, text);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT CLocalSceneParam::SetRestorePointName(const char* text) {
  const HRESULT hr = CopySceneName(m_restorePointName, text);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

void CLocalSceneParam::SetScenarioDigest(const BYTE* digest) {
  if (digest == nullptr)
    std::memset(m_scenarioDigest, 0, sizeof m_scenarioDigest);
  else
    std::memcpy(m_scenarioDigest, digest, sizeof m_scenarioDigest);
}

HRESULT CLocalSceneParam::SetTextScale(DWORD percent) {
  // ReadChunks tests the same limits on a loaded value. Widen both together, or a scale accepted
  // here makes a save that cannot be loaded.
  KP_FAIL_IF(percent < 10 || percent > 1000, E_INVALIDARG);
  m_textScale = percent;
  return S_OK;
}

HRESULT CLocalSceneParam::SetCurrentWindowIndex(DWORD index) {
  KP_FAIL_IF(index != 0, E_INVALIDARG);
  m_currentWindow = index;
  return S_OK;
}

HRESULT CLocalSceneParam::PushCallStack(const SCallStackEntry* entry) {
  KP_FAIL_IF(entry == nullptr, E_INVALIDARG);
  try {
    // When memory runs out, push_back leaves the vector as it was, so the earlier calls survive
    // the failure.
    m_callStack.push_back(*entry);
  } catch (const std::bad_alloc& e) {
    LOG_ERROR("%s", e.what());
    return E_OUTOFMEMORY;
  }
  SCallStackEntry& added = m_callStack.back();
  // The caller's arrays may be full without a terminator. Byte 128 is set here because SyncCall
  // stores only the 128 bytes before it.
  added.fileName[kNameBytes] = '\0';
  added.label[kNameBytes] = '\0';
  return S_OK;
}

HRESULT CLocalSceneParam::PopCallStack(SCallStackEntry* out) {
  KP_FAIL_IF(out == nullptr, E_INVALIDARG);
  KP_FAIL_IF(m_callStack.empty(), kEmptyStack);
  *out = m_callStack.back();
  m_callStack.pop_back();
  return S_OK;
}

// Nothing reaches the file until both chunks are complete in the buffer. Two waiting calls, for
// example, give 744 + 14 + 2 * 263 = 1284 bytes.
HRESULT CLocalSceneParam::WriteChunks(HANDLE file) const {
  KP_FAIL_IF(!IsValidSaveHandle(file), E_INVALIDARG);
  CSaveWriteBuffer buffer;
  CSaveSyncWriter writer(buffer);
  DWORD tag = kSceneTag;
  DWORD version = kSceneVersion;
  DWORD task = 0;  // the task reference has no meaning outside this run
  // The walk only reads the fields when it writes.
  const_cast<CLocalSceneParam*>(this)->SyncScene(writer, tag, version, task);

  tag = kCallTag;
  DWORD reserved = 0;
  DWORD count = static_cast<DWORD>(m_callStack.size());
  SyncCallHead(writer, tag, reserved, count);
  // Each entry is copied because SyncCall takes a non-const reference, while the stack is const in
  // this method.
  for (SCallStackEntry entry : m_callStack) SyncCall(writer, entry);
  const HRESULT hr = buffer.WriteTo(file);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT CLocalSceneParam::ReadChunks(HANDLE file) {
  KP_FAIL_IF(!IsValidSaveHandle(file), E_INVALIDARG);
  // Everything is read into this fresh object, so a return on any failed check leaves the current
  // state alone. Its zeroed arrays also supply the terminator at byte 128 of the names and byte 36
  // of the title, which the file does not hold.
  CLocalSceneParam read;

  // "LSNP": one section of a fixed size.
  BYTE scene[kSceneChunkSize];
  HRESULT hr = ReadSaveBytes(file, scene, sizeof scene);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  CSaveReadCursor cursor(scene, sizeof scene);
  CSaveSyncReader reader(cursor);
  DWORD tag = 0;
  DWORD version = 0;
  DWORD storedTask = 0;  // never used: no task of this run
  read.SyncScene(reader, tag, version, storedTask);
  KP_FAIL_IF(tag != kSceneTag, kSaveErrorDamaged);
  KP_FAIL_IF_MSG(version != kSceneVersion, kSaveErrorDamaged, "invalid format version : %u",
                 version);
  KP_FAIL_IF(!reader.Ok(), kSaveErrorDamaged);
  // Values that index or size something must be in their ranges.
  KP_FAIL_IF_MSG(read.m_titleStackCount > kSaveTitleStackSize || read.m_textScale < 10 ||
                     read.m_textScale > 1000 || read.m_currentWindow != 0,
                 kSaveErrorDamaged, "error : titles=%u, scale=%u, window=%u",
                 read.m_titleStackCount, read.m_textScale, read.m_currentWindow);
  // Unlike the names, these entries are read with their last byte, so a terminator from the file
  // cannot be relied on.
  for (char* title : read.m_titleStack) title[kTitleBytes] = '\0';

  // "CLST": a head with the entry count, then one section per entry.
  BYTE head[kCallHeadSize];
  hr = ReadSaveBytes(file, head, sizeof head);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  CSaveReadCursor headCursor(head, sizeof head);
  CSaveSyncReader headReader(headCursor);
  DWORD reserved = 0;
  DWORD count = 0;
  SyncCallHead(headReader, tag, reserved, count);
  KP_FAIL_IF(tag != kCallTag || !headReader.Ok(), kSaveErrorBroken);
  // The count comes from the file and is checked before reserve uses it as a size.
  hr = CheckSaveRecordsLeft(file, count, kCallEntrySize);
  if (FAILED(hr)) return hr;
  try {
    read.m_callStack.reserve(count);
  } catch (const std::bad_alloc& e) {
    LOG_ERROR("%s", e.what());
    return E_OUTOFMEMORY;
  }
  const auto readEntry = [&read](CSaveSyncReader& reader) -> HRESULT {
    // Zeroed first, so both names end at byte 128 after 128 bytes have been read into each.
    SCallStackEntry entry{};
    SyncCall(reader, entry);
    KP_FAIL_IF(!reader.Ok(), kSaveErrorBroken);
    // The capacity for count entries is already reserved, so this does not allocate within that
    // count.
    read.m_callStack.push_back(entry);
    return S_OK;
  };
  hr = ReadSaveEntries(file, count, kCallEntrySize, kReadBlockEntries, readEntry);
  if (FAILED(hr)) return hr;

  *this = read;
  // A task pointer belongs to one run only. After a load the scenario task has to be set anew.
  m_scenarioTask = nullptr;
  return S_OK;
}

HRESULT InitLocalSceneParam() { return S_OK; }
