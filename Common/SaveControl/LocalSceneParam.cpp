#include "Common/SaveControl/LocalSceneParam.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "Common/GameRes/ApplicationConfig.h"
#include "Common/GameRes/GameGlobal.h"
#include "Common/SaveControl/SaveFileFrame.h"
#include "Lib/app/Log.h"
#include "win32/Win32.h"

CLocalSceneParam g_LocalSceneParam;

namespace {

constexpr DWORD kSceneTag = MakeSaveTag('L', 'S', 'N', 'P');
constexpr DWORD kCallTag = MakeSaveTag('C', 'L', 'S', 'T');
constexpr DWORD kSceneVersion = 1;
constexpr DWORD kNameBytes = kSceneNameSize - 1;  // names are stored without terminator
constexpr DWORD kTitleBytes = kSaveTitleSize - 1;
constexpr DWORD kSceneChunkSize = 744;
constexpr DWORD kCallHeadSize = 14;
constexpr DWORD kCallEntrySize = 263;
constexpr DWORD kReadBlockEntries = 64;
constexpr HRESULT kEmptyStack = MAKE_HRESULT_VALUE(0x80070103);

// Copies a name of at most 128 characters; a longer one is refused.
HRESULT CopySceneName(char* field, const char* text) {
  if (text == nullptr) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  const size_t length = std::strlen(text);
  if (length > kNameBytes) {
    LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : name too long (%u bytes)",
              static_cast<unsigned>(length));
    return STRSAFE_E_INSUFFICIENT_BUFFER;
  }
  std::memcpy(field, text, length + 1);
  return S_OK;
}

}  // namespace

const char* GetDefaultScenarioName() {
  switch (GetGameMode()) {
    case GAME_MODE_MAIN:
      return GetApplicationConfig().entryScenario;
    case GAME_MODE_QUIZ:
      return "main-q";
    default:
      return "xxxxxxxx";
  }
}

HRESULT InitLocalSaveData() { return S_OK; }

CLocalSceneParam::CLocalSceneParam()
    : m_saveTitle{}, m_scenarioFileName{}, m_scenarioPosition(0), m_scenarioLine(0),
      m_scenarioTask(nullptr),
      m_scenarioDigest{}, m_restorePointName{}, m_reserved1(0), m_sceneValue(0),
      m_reserved2{}, m_textScale(0), m_textColor(0), m_decorationColor(0),
      m_secondDecorationColor(0), m_reserved3(0), m_currentWindow(0), m_bustupFlags(0),
      m_titleStack{}, m_titleStackCount(0) {}

void CLocalSceneParam::Reset() {
  *this = CLocalSceneParam();
  m_textScale = 100;
  m_textColor = 0xFFFFFF;
  // A configured name that does not fit stays empty.
  CopySceneName(m_scenarioFileName, GetDefaultScenarioName());
}

void CLocalSceneParam::GetSaveTitle(char* buffer) const {
  if (buffer == nullptr) {
    LOG_ERROR_HERE();
    return;
  }
  std::memcpy(buffer, m_saveTitle, kTitleBytes);
  buffer[kTitleBytes] = '\0';
}

void CLocalSceneParam::SetSaveTitle(const char* text, size_t length) {
  std::memset(m_saveTitle, 0, sizeof m_saveTitle);
  if (text == nullptr) return;
  size_t n = 0;
  while (n < length && n < kTitleBytes && text[n] != '\0') ++n;
  // A double-byte character is kept whole or left out.
  size_t keep = 0;
  while (keep < n) {
    const size_t step = IsDBCSLeadByte(static_cast<BYTE>(text[keep])) ? 2 : 1;
    if (keep + step > n) break;
    keep += step;
  }
  std::memcpy(m_saveTitle, text, keep);
}

HRESULT CLocalSceneParam::PushSaveTitle() {
  if (m_titleStackCount >= kSaveTitleStackSize) {
    LOG_ERROR_HERE();
    return E_FAIL;
  }
  std::memcpy(m_titleStack[m_titleStackCount], m_saveTitle, kSaveTitleSize);
  ++m_titleStackCount;
  return S_OK;
}

HRESULT CLocalSceneParam::PopSaveTitle() {
  if (m_titleStackCount == 0) {
    LOG_ERROR_HERE();
    return kEmptyStack;
  }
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
  if (digest == nullptr) std::memset(m_scenarioDigest, 0, sizeof m_scenarioDigest);
  else std::memcpy(m_scenarioDigest, digest, sizeof m_scenarioDigest);
}

HRESULT CLocalSceneParam::SetTextScale(DWORD percent) {
  if (percent < 10 || percent > 1000) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  m_textScale = percent;
  return S_OK;
}

HRESULT CLocalSceneParam::SetCurrentWindowIndex(DWORD index) {
  if (index != 0) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  m_currentWindow = index;
  return S_OK;
}

HRESULT CLocalSceneParam::PushCallStack(const SCallStackEntry* entry) {
  if (entry == nullptr) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  try {
    m_callStack.push_back(*entry);
  } catch (const std::bad_alloc& e) {
    LOG_ERROR("%s", e.what());
    return E_OUTOFMEMORY;
  }
  SCallStackEntry& added = m_callStack.back();
  added.fileName[kNameBytes] = '\0';
  added.label[kNameBytes] = '\0';
  return S_OK;
}

HRESULT CLocalSceneParam::PopCallStack(SCallStackEntry* out) {
  if (out == nullptr) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  if (m_callStack.empty()) {
    LOG_ERROR_HERE();
    return kEmptyStack;
  }
  *out = m_callStack.back();
  m_callStack.pop_back();
  return S_OK;
}

HRESULT CLocalSceneParam::WriteChunks(HANDLE file) const {
  if (!IsValidSaveHandle(file)) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  CSaveWriteBuffer buffer;
  buffer.BeginSection();
  buffer.PutU32(kSceneTag);
  buffer.PutU32(kSceneVersion);
  buffer.Put(m_saveTitle, kTitleBytes);
  buffer.Put(m_scenarioFileName, kNameBytes);
  buffer.PutU32(m_scenarioPosition);
  buffer.PutU32(0);  // the task reference has no meaning outside this run
  buffer.Put(m_scenarioDigest, sizeof m_scenarioDigest);
  buffer.Put(m_restorePointName, kNameBytes);
  for (DWORD value : {m_reserved1, m_sceneValue, m_reserved2[0], m_reserved2[1], m_textScale,
                      m_textColor, m_decorationColor, m_secondDecorationColor, m_reserved3,
                      m_currentWindow, m_bustupFlags})
    buffer.PutU32(value);
  buffer.Put(m_titleStack, sizeof m_titleStack);
  buffer.PutU32(m_titleStackCount);
  buffer.EndSection();

  buffer.BeginSection();
  buffer.PutU32(kCallTag);
  buffer.PutU32(0);
  buffer.PutU32(static_cast<DWORD>(m_callStack.size()));
  buffer.EndSection();
  for (const SCallStackEntry& entry : m_callStack) {
    buffer.BeginSection();
    buffer.Put(entry.fileName, kNameBytes);
    buffer.Put(entry.label, kNameBytes);
    buffer.PutU32(entry.position);
    buffer.PutU8(entry.restoreParams);
    buffer.EndSection();
  }
  const HRESULT hr = buffer.WriteTo(file);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT CLocalSceneParam::ReadChunks(HANDLE file) {
  if (!IsValidSaveHandle(file)) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  CLocalSceneParam read;

  // "LSNP": one section of a fixed size.
  BYTE scene[kSceneChunkSize];
  HRESULT hr = ReadSaveBytes(file, scene, sizeof scene);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  CSaveReadCursor cursor(scene, sizeof scene);
  cursor.BeginSection();
  DWORD tag = 0;
  DWORD version = 0;
  cursor.GetU32(&tag);
  if (tag != kSceneTag) {
    LOG_ERROR_HERE();
    return kSaveErrorDamaged;
  }
  cursor.GetU32(&version);
  if (version != kSceneVersion) {
    LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "invalid format version : %u", version);
    return kSaveErrorDamaged;
  }
  cursor.Get(read.m_saveTitle, kTitleBytes);
  cursor.Get(read.m_scenarioFileName, kNameBytes);
  cursor.GetU32(&read.m_scenarioPosition);
  DWORD storedTask = 0;
  cursor.GetU32(&storedTask);  // never used: no task of this run
  cursor.Get(read.m_scenarioDigest, sizeof read.m_scenarioDigest);
  cursor.Get(read.m_restorePointName, kNameBytes);
  for (DWORD* value : {&read.m_reserved1, &read.m_sceneValue, &read.m_reserved2[0],
                       &read.m_reserved2[1], &read.m_textScale, &read.m_textColor,
                       &read.m_decorationColor, &read.m_secondDecorationColor,
                       &read.m_reserved3, &read.m_currentWindow, &read.m_bustupFlags})
    cursor.GetU32(value);
  cursor.Get(read.m_titleStack, sizeof read.m_titleStack);
  cursor.GetU32(&read.m_titleStackCount);
  if (!cursor.CheckCrc()) {
    LOG_ERROR_HERE();
    return kSaveErrorDamaged;
  }
  // Values that index or size something must be in their ranges.
  if (read.m_titleStackCount > kSaveTitleStackSize || read.m_textScale < 10 ||
      read.m_textScale > 1000 || read.m_currentWindow != 0) {
    LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : titles=%u, scale=%u, window=%u",
              read.m_titleStackCount, read.m_textScale, read.m_currentWindow);
    return kSaveErrorDamaged;
  }
  for (char* title : read.m_titleStack) title[kTitleBytes] = '\0';

  // "CLST": a head with the entry count, then one section per entry.
  BYTE head[kCallHeadSize];
  hr = ReadSaveBytes(file, head, sizeof head);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  CSaveReadCursor headCursor(head, sizeof head);
  DWORD reserved = 0;
  DWORD count = 0;
  headCursor.BeginSection();
  headCursor.GetU32(&tag);
  headCursor.GetU32(&reserved);
  headCursor.GetU32(&count);
  if (tag != kCallTag || !headCursor.CheckCrc()) {
    LOG_ERROR_HERE();
    return kSaveErrorBroken;
  }
  hr = CheckSaveRecordsLeft(file, count, kCallEntrySize);
  if (FAILED(hr)) return hr;
  try {
    read.m_callStack.reserve(count);
  } catch (const std::bad_alloc& e) {
    LOG_ERROR("%s", e.what());
    return E_OUTOFMEMORY;
  }
  std::vector<BYTE> block;
  for (DWORD done = 0; done < count;) {
    const DWORD entries = count - done < kReadBlockEntries ? count - done : kReadBlockEntries;
    block.resize(static_cast<size_t>(entries) * kCallEntrySize);
    hr = ReadSaveBytes(file, block.data(), static_cast<DWORD>(block.size()));
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
    CSaveReadCursor entryCursor(block.data(), block.size());
    for (DWORD i = 0; i < entries; ++i) {
      SCallStackEntry entry{};
      entryCursor.BeginSection();
      entryCursor.Get(entry.fileName, kNameBytes);
      entryCursor.Get(entry.label, kNameBytes);
      entryCursor.GetU32(&entry.position);
      entryCursor.GetU8(&entry.restoreParams);
      if (!entryCursor.CheckCrc()) {
        LOG_ERROR_HERE();
        return kSaveErrorBroken;
      }
      read.m_callStack.push_back(entry);
    }
    done += entries;
  }

  *this = read;
  m_scenarioTask = nullptr;
  return S_OK;
}

HRESULT InitLocalSceneParam() { return S_OK; }
