#include "Game/CdReader/ParamAccess3.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Lib/app/Crc16.h"
#include "Lib/app/Log.h"
#include "Lib/app/Scrambles.h"
#include "win32/Win32.h"

namespace {

constexpr size_t kTextOffset = offsetof(SParamItem, text);

SParamStackFactor* AllocStack(LONG n) {
  size_t bytes = sizeof(INT_PTR) + static_cast<size_t>(n) * sizeof(SParamItem*);
  auto* stack = static_cast<SParamStackFactor*>(std::malloc(bytes));
  if (!stack) return nullptr;
  stack->count = n;
  std::memset(stack->Items(), 0, static_cast<size_t>(n) * sizeof(SParamItem*));
  return stack;
}

// An item of the given kind with room for a text of textLength bytes and its NUL.
SParamItem* AllocItem(INT32 kind, size_t textLength) {
  size_t bytes = kTextOffset + textLength + 1;
  if (bytes < sizeof(SParamItem)) bytes = sizeof(SParamItem);
  auto* item = static_cast<SParamItem*>(std::malloc(bytes));
  if (!item) return nullptr;
  std::memset(item, 0, bytes);
  item->kind = kind;
  return item;
}

SParamItem* AllocValueItem(INT32 kind, INT32 value) {
  SParamItem* item = AllocItem(kind, 0);
  if (item) item->value = value;
  return item;
}

void FreeStacks(std::deque<SParamStackFactor*>* stacks) {
  for (SParamStackFactor* stack : *stacks) FreeParamStack(stack);
  stacks->clear();
}

void StoreLE32(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
  p[2] = static_cast<BYTE>(v >> 16);
  p[3] = static_cast<BYTE>(v >> 24);
}

DWORD LoadLE32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
         (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

// Writes the scrambled body through a running CRC, 1024 bytes at a time.
class ScrambledWriter {
 public:
  explicit ScrambledWriter(HANDLE file) : m_file(file), m_used(0), m_crc(0), m_result(S_OK) {}

  void Put(const void* bytes, size_t length) {
    const BYTE* p = static_cast<const BYTE*>(bytes);
    while (length) {
      if (m_used == sizeof m_buffer) Flush();
      size_t n = sizeof m_buffer - m_used;
      if (n > length) n = length;
      for (size_t i = 0; i < n; ++i) m_buffer[m_used + i] = p[i] ^ kTableScramble;
      m_used += n;
      p += n;
      length -= n;
    }
  }
  void PutU32(DWORD v) {
    BYTE b[4];
    StoreLE32(b, v);
    Put(b, 4);
  }
  void Flush() {
    if (m_used && !WriteWithCrc(m_file, m_buffer, static_cast<DWORD>(m_used), &m_crc))
      Fail();
    m_used = 0;
  }
  // Flushes, then writes the CRC high byte first, outside the CRC.
  HRESULT Finish() {
    Flush();
    BYTE stored[2] = {static_cast<BYTE>(m_crc >> 8), static_cast<BYTE>(m_crc)};
    if (!WriteWithCrc(m_file, stored, 2, nullptr)) Fail();
    return m_result;
  }

 private:
  void Fail() {
    if (SUCCEEDED(m_result)) {
      DWORD error = GetLastError();
      m_result = HRESULT_FROM_WIN32(error ? error : ERROR_WRITE_FAULT);
    }
  }

  HANDLE m_file;
  BYTE m_buffer[1024];
  size_t m_used;
  WORD m_crc;
  HRESULT m_result;
};

// Reads the scrambled body through a running CRC; the first failed read ends
// the reading (the body is broken then).
class ScrambledReader {
 public:
  explicit ScrambledReader(HANDLE file) : m_file(file), m_crc(0), m_ok(true) {}

  bool Get(void* out, DWORD length) {
    if (!m_ok) return false;
    if (!ReadWithCrc(m_file, out, length, &m_crc)) return m_ok = false;
    BYTE* p = static_cast<BYTE*>(out);
    for (DWORD i = 0; i < length; ++i) p[i] ^= kTableScramble;
    return true;
  }
  bool GetU32(DWORD* value) {
    BYTE b[4];
    if (!Get(b, 4)) return false;
    *value = LoadLE32(b);
    return true;
  }
  // Reads the stored CRC through the running CRC: true when the body is intact.
  bool CheckCrc() {
    if (!m_ok) return false;
    BYTE stored[2];
    if (!ReadWithCrc(m_file, stored, 2, &m_crc)) return false;
    return m_crc == 0;
  }

 private:
  HANDLE m_file;
  WORD m_crc;
  bool m_ok;
};

}  // namespace

void FreeParamStack(SParamStackFactor* stack) {
  if (!stack) return;
  SParamItem** items = stack->Items();
  for (INT_PTR i = stack->count; i > 0; --i) std::free(items[i - 1]);
  std::free(stack);
}

// --- CParamAccess3 ----------------------------------------------------------

CParamAccess3::CParamAccess3() { Init(); }

CParamAccess3::~CParamAccess3() { ClearArgStacks(); }

void CParamAccess3::Init() {
  m_hasSecond = 0;
  m_globals = nullptr;
  m_locals = nullptr;
  m_globalCount = 0;
  m_localCount = 0;
  m_localBase = -1;
}

void CParamAccess3::SetTables(const CCdReader3Factor* code, const CCdReader3Factor* second) {
  m_cursor.SetTable(code);
  if (second) {
    m_second.SetTable(second);
    m_hasSecond = 1;
  } else {
    m_hasSecond = 0;
  }
}

void CParamAccess3::SetVariables(LONG* globals, LONG globalCount, LONG localBase, LONG* locals,
                                 LONG localCount) {
  ClearArgStacks();
  Init();
  m_globals = globals;
  m_globalCount = globalCount;
  m_localBase = localBase;
  m_locals = locals;
  m_localCount = localCount;
}

void CParamAccess3::Reset() {
  ClearArgStacks();
  Init();
}

LONG CParamAccess3::Next() {
  if (m_hasSecond) m_second.Next();
  return m_cursor.Next();
}

LONG CParamAccess3::GetPosition() const { return m_cursor.GetPosition(); }

void CParamAccess3::Seek(LONG offset) {
  if (m_hasSecond) m_second.SetPosition(offset);
  m_cursor.SetPosition(offset);
}

LONG CParamAccess3::SeekLabel(const char* name) {
  if (!m_cursor.SeekLabel(name)) return 0;
  Seek(m_cursor.GetPosition());
  return 1;
}

LONG CParamAccess3::SeekCallLabel(const char* name) {
  if (!m_cursor.SeekCallLabel(name)) return 0;
  Seek(m_cursor.GetPosition());
  return 1;
}

WORD CParamAccess3::ReadCommandId() const { return m_cursor.GetCode(); }

WORD CParamAccess3::GetCommandWord(LONG index) const { return m_cursor.GetRecordWord(index); }

HRESULT CParamAccess3::ParamSetup(SParamStackFactor** out, LONG n) {
  if (!out) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  *out = nullptr;
  if (n < 0) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }

  const CCdReader3Factor* table = m_cursor.GetTable();
  if (n > 0) {
    // The n parameter records must follow the current record inside the code.
    ULONGLONG end = static_cast<ULONGLONG>(static_cast<DWORD>(m_cursor.GetPosition())) +
                    kCd3RecordSize * (static_cast<ULONGLONG>(n) + 1);
    if (!table || !m_cursor.GetRecordPointer() || end > table->GetCodeSize()) {
      LOG_ERROR("第 %d 引数 : %s", 1, __PRETTY_FUNCTION__);
      return LOG_HR(KP_E_BROKEN_DATA);
    }
  }

  SParamStackFactor* stack = AllocStack(n);
  if (!stack) {
    LOG_ERROR("第 %d 引数 : %s", 0, __PRETTY_FUNCTION__);
    return LOG_HR(E_OUTOFMEMORY);
  }

  const LONG startPosition = m_cursor.GetPosition();
  const LONG secondPosition = m_second.GetPosition();
  const DWORD startData = m_cursor.GetDataOffset();
  const SParamStackFactor* innermost = m_argStacks.empty() ? nullptr : m_argStacks.front();

  HRESULT hr = S_OK;
  LONG i = 0;
  for (; i < n; ++i) {
    Next();
    const WORD code = m_cursor.GetCode();
    const WORD shortOperand = m_cursor.GetRecordWord(1);
    const DWORD operand = m_cursor.GetRecordDword(1);
    SParamItem* item = nullptr;
    switch (code) {
      case kParamRecCodeRef:
        item = AllocItem(kParamCodeRef, 0);
        if (item) item->address = m_cursor.GetRecordPointer() + 2;
        break;
      case kParamRecDataRef:
        if (operand > table->GetDataSize()) {
          hr = KP_E_BROKEN_DATA;
          break;
        }
        item = AllocItem(kParamDataRef, 0);
        if (item) item->address = m_cursor.BeginParams();
        break;
      case kParamRecInt:
        item = AllocValueItem(kParamInt, static_cast<INT32>(operand));
        break;
      case kParamRecString: {
        const DWORD length = shortOperand;
        // The text must lie in the data block; an empty one may have no data.
        const bool noData = operand == kCd3NoData;
        if ((noData && length != 0) ||
            (!noData && static_cast<ULONGLONG>(operand) + length > table->GetDataSize())) {
          hr = KP_E_BROKEN_DATA;
          break;
        }
        item = AllocItem(kParamString, length);
        if (item) {
          if (m_cursor.TryBeginParams())
            m_cursor.ReadXorString(item->text, static_cast<LONG>(length), kTableScramble);
          else
            item->text[0] = '\0';
        }
        break;
      }
      case kParamRecVariable:
        item = AllocValueItem(kParamVariable, shortOperand);
        break;
      case kParamRecArg:
        item = AllocValueItem(kParamArg, static_cast<INT32>(operand));
        break;
      case kParamRecArgString: {
        const SParamItem* source =
            innermost && operand <= 0x7FFFFFFFu ? innermost->GetItem(static_cast<LONG>(operand))
                                                : nullptr;
        if (!source || source->kind != kParamString) {
          hr = KP_E_BROKEN_DATA;
          break;
        }
        size_t length = std::strlen(source->text);
        item = AllocItem(kParamString, length);
        if (item) std::memcpy(item->text, source->text, length + 1);
        break;
      }
      case kParamRecCell:
        item = AllocValueItem(kParamCell, static_cast<INT32>(operand));
        break;
      default:
        hr = KP_E_BROKEN_DATA;
        break;
    }
    if (FAILED(hr)) break;
    if (!item) {
      hr = E_OUTOFMEMORY;
      break;
    }
    stack->Items()[i] = item;
  }

  if (FAILED(hr)) {
    // Items are filled in order; the unfilled slots are null.
    FreeParamStack(stack);
    if (m_hasSecond) m_second.SetPosition(secondPosition);
    m_cursor.SetPosition(startPosition);
    m_cursor.SetDataOffset(startData);
    LOG_ERROR("第 %d 引数 : %s", static_cast<int>(i + 1), __PRETTY_FUNCTION__);
    return LOG_HR(hr);
  }
  *out = stack;
  return S_OK;
}

LONG* CParamAccess3::VariableAddress(LONG index) {
  if (index < m_localBase) {
    if (!m_globals || index < 0 || index >= m_globalCount) return nullptr;
    return &m_globals[index];
  }
  LONGLONG local = static_cast<LONGLONG>(index) - m_localBase;
  if (!m_locals || local >= m_localCount) return nullptr;
  return &m_locals[local];
}

const SParamItem* CParamAccess3::ResolveArgument(LONG position, const SParamItem* item) const {
  // Each step of a chain of argument references moves one stack outward, so
  // the walk ends after at most as many steps as there are stacks.
  while (item && item->kind == kParamArg) {
    const SParamStackFactor* stack =
        position >= 0 && static_cast<size_t>(position) < m_argStacks.size()
            ? m_argStacks[static_cast<size_t>(position)]
            : nullptr;
    const SParamItem* next = stack ? stack->GetItem(item->value) : nullptr;
    if (!next) {
      LOG_ERROR("error : argument %d of call %d", item->value, static_cast<int>(position));
      return nullptr;
    }
    item = next;
    ++position;
  }
  return item;
}

LONG* CParamAccess3::GetParamPointer(LONG position, const SParamItem* item) {
  item = ResolveArgument(position, item);
  if (!item) return nullptr;
  switch (item->kind) {
    case kParamVariable: {
      LONG* address = VariableAddress(item->value);
      if (!address) LOG_ERROR("error : variable index %d", item->value);
      return address;
    }
    case kParamCell:
      return const_cast<LONG*>(&item->value);
    default:
      return nullptr;
  }
}

LONG CParamAccess3::GetParamValue(LONG index, const SParamStackFactor* stack) {
  const SParamItem* item = stack ? stack->GetItem(index) : nullptr;
  if (!item) {
    LOG_ERROR_HERE();
    return 0;
  }
  // An argument is followed to what it stands for; an immediate passed as an
  // argument gives its value even though it has no storage.
  const SParamItem* target = ResolveArgument(0, item);
  if (target && (target->kind == kParamInt || target->kind == kParamCell)) return target->value;
  if (target && target->kind == kParamVariable) {
    const LONG* address = VariableAddress(target->value);
    if (address) return *address;
    LOG_ERROR("error : variable index %d", target->value);
    return 0;
  }
  LOG_ERROR_HERE();
  return 0;
}

const char* CParamAccess3::GetParamString(LONG index, const SParamStackFactor* stack) const {
  const SParamItem* item = stack ? stack->GetItem(index) : nullptr;
  if (!item) {
    LOG_ERROR_HERE();
    return nullptr;
  }
  return item->text;
}

HRESULT CParamAccess3::PushArgStack() {
  SParamStackFactor* stack = nullptr;
  HRESULT hr = ParamSetup(&stack, GetCommandWord(1));
  if (FAILED(hr)) return LOG_HR(hr);
  m_argStacks.push_front(stack);
  return S_OK;
}

void CParamAccess3::PopArgStack() {
  if (m_argStacks.empty()) {
    LOG_ERROR_HERE();
    return;
  }
  FreeParamStack(m_argStacks.front());
  m_argStacks.pop_front();
}

void CParamAccess3::ClearArgStacks() { FreeStacks(&m_argStacks); }

LONG CParamAccess3::GetArgType(LONG index) const {
  const SParamItem* item = m_argStacks.empty() ? nullptr : m_argStacks.front()->GetItem(index);
  if (!item) {
    LOG_ERROR_HERE();
    return 0;
  }
  return item->kind;
}

const char* CParamAccess3::GetArgString(LONG index) const {
  const SParamItem* item = m_argStacks.empty() ? nullptr : m_argStacks.front()->GetItem(index);
  if (!item) {
    LOG_ERROR_HERE();
    return nullptr;
  }
  return item->text;
}

HRESULT CParamAccess3::WriteSavedata(HANDLE file) const {
  ScrambledWriter writer(file);
  writer.PutU32(static_cast<DWORD>(m_argStacks.size()));
  for (const SParamStackFactor* stack : m_argStacks) {
    writer.PutU32(static_cast<DWORD>(stack->count));
    for (INT_PTR i = 0; i < stack->count; ++i) {
      const SParamItem* item = stack->Items()[i];
      writer.PutU32(static_cast<DWORD>(item->kind));
      switch (item->kind) {
        case kParamInt:
        case kParamVariable:
        case kParamArg:
        case kParamCell:
          writer.PutU32(static_cast<DWORD>(item->value));
          break;
        case kParamString: {
          size_t length = std::strlen(item->text);
          writer.PutU32(static_cast<DWORD>(length));
          writer.Put(item->text, length);
          break;
        }
        default:
          break;
      }
    }
  }
  HRESULT hr = writer.Finish();
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

HRESULT CParamAccess3::ReadSavedata(HANDLE file) {
  ScrambledReader reader(file);
  std::vector<SParamStackFactor*> stacks;
  auto fail = [&stacks](HRESULT hr) {
    for (SParamStackFactor* stack : stacks) FreeParamStack(stack);
    return hr;
  };

  DWORD stackCount = 0;
  if (!reader.GetU32(&stackCount) || stackCount > kMaxSavedArgStacks) {
    LOG_ERROR_HERE();
    return fail(KP_E_BROKEN_DATA);
  }
  for (DWORD s = 0; s < stackCount; ++s) {
    DWORD itemCount = 0;
    if (!reader.GetU32(&itemCount) || itemCount > kMaxSavedArgItems) {
      LOG_ERROR_HERE();
      return fail(KP_E_BROKEN_DATA);
    }
    SParamStackFactor* stack = AllocStack(static_cast<LONG>(itemCount));
    if (!stack) {
      LOG_ERROR("第 %d 引数 : %s", static_cast<int>(s + 1), __PRETTY_FUNCTION__);
      return fail(LOG_HR(E_OUTOFMEMORY));
    }
    stacks.push_back(stack);
    for (DWORD i = 0; i < itemCount; ++i) {
      DWORD kind = 0;
      if (!reader.GetU32(&kind) || kind < kParamCodeRef || kind > kParamCell) {
        LOG_ERROR_HERE();
        return fail(KP_E_BROKEN_DATA);
      }
      SParamItem* item = nullptr;
      if (kind == kParamString) {
        DWORD length = 0;
        if (!reader.GetU32(&length) || length > kMaxSavedArgTextLength) {
          LOG_ERROR_HERE();
          return fail(KP_E_BROKEN_DATA);
        }
        item = AllocItem(kParamString, length);
        if (item && !reader.Get(item->text, length)) {
          std::free(item);
          LOG_ERROR_HERE();
          return fail(KP_E_BROKEN_DATA);
        }
      } else if (kind == kParamCodeRef || kind == kParamDataRef) {
        // Only the kind is saved: the table address cannot be rebuilt.
        item = AllocItem(static_cast<INT32>(kind), 0);
      } else {
        DWORD value = 0;
        if (!reader.GetU32(&value)) {
          LOG_ERROR_HERE();
          return fail(KP_E_BROKEN_DATA);
        }
        item = AllocValueItem(static_cast<INT32>(kind), static_cast<INT32>(value));
      }
      if (!item) {
        LOG_ERROR("第 %d 引数 : %s", static_cast<int>(s + 1), __PRETTY_FUNCTION__);
        return fail(LOG_HR(E_OUTOFMEMORY));
      }
      stack->Items()[i] = item;
    }
  }
  if (!reader.CheckCrc()) {
    LOG_ERROR_HERE();
    return fail(KP_E_BROKEN_DATA);
  }
  for (SParamStackFactor* stack : stacks) m_argStacks.push_back(stack);
  return S_OK;
}

// --- CParamCtrl3 ------------------------------------------------------------

CParamCtrl3::CParamCtrl3(CParamAccess3* access) : m_stack(nullptr), m_access(access) {}

CParamCtrl3::~CParamCtrl3() { Release(); }

void CParamCtrl3::Release() {
  FreeParamStack(m_stack);
  m_stack = nullptr;
}

HRESULT CParamCtrl3::Setup(LONG n) {
  Release();
  if (!m_access) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  return m_access->ParamSetup(&m_stack, n);
}

LONG CParamCtrl3::GetInt(LONG index) {
  return m_access ? m_access->GetParamValue(index, m_stack) : 0;
}

const char* CParamCtrl3::GetString(LONG index) const {
  return m_access ? m_access->GetParamString(index, m_stack) : nullptr;
}

LONG* CParamCtrl3::GetIntAddress(LONG index) {
  const SParamItem* item = m_stack ? m_stack->GetItem(index) : nullptr;
  if (!item || !m_access) {
    LOG_ERROR_HERE();
    return nullptr;
  }
  return m_access->GetParamPointer(0, item);
}

LONG CParamCtrl3::GetParamCount() const { return m_stack ? static_cast<LONG>(m_stack->count) : 0; }

LONG CParamCtrl3::GetParamType(LONG index) const {
  const SParamItem* item = m_stack ? m_stack->GetItem(index) : nullptr;
  return item ? item->kind : 0;
}
