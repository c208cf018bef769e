#include "Game/CdReader/ParamAccess3.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <malloc.h>
#include <string>
#include <utility>
#include <vector>

#include "Lib/app/Crc16.h"
#include "Lib/app/Guard.h"
#include "Lib/app/LittleEndian.h"
#include "Lib/app/Log.h"
#include "Lib/app/Scrambles.h"
#include "win32/Win32.h"

namespace {

constexpr size_t kTextOffset = offsetof(SParamItem, text);
constexpr size_t kItemAlign = alignof(SParamItem);

constexpr size_t RoundToItem(size_t bytes) { return (bytes + kItemAlign - 1) & ~(kItemAlign - 1); }

// Bytes of an item holding a 32-bit value or an address.
constexpr size_t kValueItemBytes = sizeof(SParamItem);

// Bytes of an item with room for a text of textLength bytes and its NUL.
size_t TextItemBytes(size_t textLength) {
  const size_t bytes = RoundToItem(kTextOffset + textLength + 1);
  return bytes < sizeof(SParamItem) ? sizeof(SParamItem) : bytes;
}

// Bytes of a stack of n items whose items take itemBytes: the count, the n
// item slots, then the items.
size_t StackHeaderBytes(LONG n) {
  return RoundToItem(sizeof(INT_PTR) + static_cast<size_t>(n) * sizeof(SParamItem*));
}

// Lays a stack of n items out in block: the count and the n item slots; *items
// is where the items start. The caller fills every slot and every item
// (PlaceItem).
SParamStackFactor* LayOutStack(void* block, LONG n, BYTE** items) {
  auto* stack = static_cast<SParamStackFactor*>(block);
  stack->count = n;
  *items = static_cast<BYTE*>(block) + StackHeaderBytes(n);
  return stack;
}

// A stack of its own block (from malloc), as the saved form is read into.
SParamStackFactor* AllocStack(LONG n, size_t itemBytes, BYTE** items) {
  void* block = std::malloc(StackHeaderBytes(n) + itemBytes);
  return block ? LayOutStack(block, n, items) : nullptr;
}

// The item kind of each parameter record code whose item is one value made
// from the record alone; 0 for the others (data references and texts touch
// the data block, string-argument copies the argument stacks).
constexpr INT32 kValueRecordKinds[] = {0,         0, kParamCodeRef, 0, kParamInt, 0, kParamVariable,
                                       kParamArg, 0, kParamCell};

// Released stacks' blocks are kept for the next commands at this size and
// are never smaller, so that most commands' stacks fit one.
constexpr size_t kSpareBlockBytes = 256;

// Lays out a zeroed item of kind in the stack block at *at and moves *at past
// its bytes.
SParamItem* PlaceItem(BYTE** at, INT32 kind, size_t bytes) {
  auto* item = reinterpret_cast<SParamItem*>(*at);
  std::memset(item, 0, bytes);
  item->kind = kind;
  *at += bytes;
  return item;
}

SParamItem* PlaceValueItem(BYTE** at, INT32 kind, INT32 value) {
  SParamItem* item = PlaceItem(at, kind, kValueItemBytes);
  item->value = value;
  return item;
}

void FreeStackList(std::deque<SParamStackFactor*>* stacks) {
  for (SParamStackFactor* stack : *stacks) FreeParamStack(stack);
  stacks->clear();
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
    PutLe32(b, v);
    Put(b, 4);
  }
  void Flush() {
    if (m_used && !WriteWithCrc(m_file, m_buffer, static_cast<DWORD>(m_used), &m_crc)) Fail();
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
    *value = GetLe32(b);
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
  // The items lie in the stack's own block.
  std::free(stack);
}

// --- CParamAccess3 ----------------------------------------------------------

CParamAccess3::CParamAccess3() { Init(); }

CParamAccess3::~CParamAccess3() {
  ClearArgStacks();
  for (int i = 0; i < m_spareCount; ++i) std::free(m_spareBlock[i]);
  m_spareCount = 0;
}

SParamStackFactor* CParamAccess3::NewStack(LONG n, size_t itemBytes, BYTE** items) {
  const size_t bytes = StackHeaderBytes(n) + itemBytes;
  // The most recently released block first: it is the warmest.
  for (int i = m_spareCount - 1; i >= 0; --i) {
    if (m_spareBytes[i] < bytes) continue;
    m_lastBlock = m_spareBlock[i];
    m_lastBytes = m_spareBytes[i];
    --m_spareCount;
    m_spareBlock[i] = m_spareBlock[m_spareCount];
    m_spareBytes[i] = m_spareBytes[m_spareCount];
    return LayOutStack(m_lastBlock, n, items);
  }
  const size_t size = bytes < kSpareBlockBytes ? kSpareBlockBytes : bytes;
  void* block = std::malloc(size);
  if (!block) return nullptr;
  m_lastBlock = block;
  m_lastBytes = size;
  return LayOutStack(block, n, items);
}

void CParamAccess3::KeepOrFreeStack(SParamStackFactor* stack) {
  // A block's size travels with it: known for the block handed out last,
  // else asked of the allocator.
  size_t bytes;
  if (stack == m_lastBlock) {
    bytes = m_lastBytes;
    m_lastBlock = nullptr;
    m_lastBytes = 0;
  } else {
    bytes = malloc_usable_size(stack);
  }
  if (m_spareCount < kSpareStacks && bytes >= kSpareBlockBytes) {
    m_spareBlock[m_spareCount] = stack;
    m_spareBytes[m_spareCount] = bytes;
    ++m_spareCount;
    return;
  }
  FreeParamStack(stack);
}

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

HRESULT CParamAccess3::ParamSetup(SParamStackFactor** out, LONG n) {
  KP_FAIL_IF(!out, E_INVALIDARG);
  *out = nullptr;
  KP_FAIL_IF(n < 0, E_INVALIDARG);

  const CCdReader3Factor* table = m_cursor.GetTable();
  const BYTE* records = nullptr;
  if (n > 0) {
    // The n parameter records must follow the current record inside the code.
    ULONGLONG end = static_cast<ULONGLONG>(static_cast<DWORD>(m_cursor.GetPosition())) +
                    kCd3RecordSize * (static_cast<ULONGLONG>(n) + 1);
    records = m_cursor.GetRecordPointer();
    if (!table || !records || end > table->GetCodeSize()) {
      LOG_ERROR("第 %d 引数 : %s", 1, __PRETTY_FUNCTION__);
      return LOG_HR(KP_E_BROKEN_DATA);
    }
    records += kCd3RecordSize;
  }
  // A stack that fits a kept block is checked and built in one pass, and
  // only the cursors are left to step; anything else (a record that does not
  // check out among them) is built by the checked build, which reports it.
  if (SParamStackFactor* stack = BuildStackInOnePass(records, n)) {
    for (LONG i = 0; i < n; ++i) Next();
    *out = stack;
    return S_OK;
  }
  return BuildCheckedStack(out, n, records, __PRETTY_FUNCTION__);
}

SParamStackFactor* CParamAccess3::BuildStackInOnePass(const BYTE* records, LONG n) {
  BYTE* at = nullptr;
  SParamStackFactor* stack = NewStack(n, static_cast<size_t>(n) * kValueItemBytes, &at);
  if (!stack) return nullptr;  // the checked build reports it
  // NewStack handed out a block of m_lastBytes: the items may use its rest.
  const BYTE* const end = reinterpret_cast<const BYTE*>(stack) + m_lastBytes;
  const CCdReader3Factor* table = m_cursor.GetTable();
  const SParamStackFactor* innermost = m_argStacks.empty() ? nullptr : m_argStacks.front();
  // Where the cursor's data position ends: stepping onto a data reference or
  // a text with data moves it (past the text).
  bool movesData = false;
  DWORD dataPosition = 0;
  SParamItem** slots = stack->Items();
  LONG built = 0;
  for (; built < n; ++built) {
    const BYTE* record = records + static_cast<size_t>(built) * kCd3RecordSize;
    const WORD code = GetLe16(record);
    const DWORD operand = GetLe32(record + 4);
    SParamItem* item = reinterpret_cast<SParamItem*>(at);
    if (code < std::size(kValueRecordKinds) && kValueRecordKinds[code] != 0) {
      if (static_cast<size_t>(end - at) < kValueItemBytes) break;
      // Built whole, so the bytes the payload does not use are zero.
      SParamItem made{};
      made.kind = kValueRecordKinds[code];
      if (made.kind == kParamCodeRef)
        made.address = record + 2;
      else
        made.value =
            made.kind == kParamVariable ? GetLe16(record + 2) : static_cast<INT32>(operand);
      std::memcpy(static_cast<void*>(item), &made, sizeof made);
      at += kValueItemBytes;
    } else if (code == kParamRecDataRef) {
      if (operand > table->GetDataSize() || static_cast<size_t>(end - at) < kValueItemBytes) break;
      PlaceItem(&at, kParamDataRef, kValueItemBytes)->address = table->GetData() + operand;
      movesData = true;
      dataPosition = operand;
    } else if (code == kParamRecString) {
      const DWORD length = GetLe16(record + 2);
      const bool noData = operand == kCd3NoData;
      if (noData ? length != 0 : static_cast<ULONGLONG>(operand) + length > table->GetDataSize())
        break;
      const size_t bytes = TextItemBytes(length);
      if (static_cast<size_t>(end - at) < bytes) break;
      // The item is zeroed: a text without data stays empty.
      PlaceItem(&at, kParamString, bytes);
      if (!noData) {
        const BYTE* text = table->GetData() + operand;
        char* out = reinterpret_cast<char*>(item) + kTextOffset;
        for (DWORD k = 0; k < length; ++k) out[k] = static_cast<char>(text[k] ^ kTableScramble);
        movesData = true;
        dataPosition = operand + length;
      }
    } else if (code == kParamRecArgString) {
      const SParamItem* source = innermost && operand <= 0x7FFFFFFFu
                                     ? innermost->GetItem(static_cast<LONG>(operand))
                                     : nullptr;
      if (!source || source->kind != kParamString) break;
      const size_t length = std::strlen(source->text);
      const size_t bytes = TextItemBytes(length);
      if (static_cast<size_t>(end - at) < bytes) break;
      PlaceItem(&at, kParamString, bytes);
      std::memcpy(reinterpret_cast<char*>(item) + kTextOffset, source->text, length + 1);
    } else {
      break;  // an unknown code: the checked build refuses it
    }
    slots[built] = item;
  }
  if (built < n) {
    KeepOrFreeStack(stack);
    return nullptr;
  }
  if (movesData) m_cursor.SetDataOffset(dataPosition);
  return stack;
}

HRESULT CParamAccess3::BuildCheckedStack(SParamStackFactor** out, LONG n, const BYTE* records,
                                         const char* signature) {
  const CCdReader3Factor* table = m_cursor.GetTable();
  const SParamStackFactor* innermost = m_argStacks.empty() ? nullptr : m_argStacks.front();

  // First pass, over the records without moving the cursor: check every
  // record and add up the bytes its item takes in the stack's block.
  size_t itemBytes = 0;
  for (LONG i = 0; i < n; ++i) {
    const BYTE* record = records + static_cast<size_t>(i) * kCd3RecordSize;
    const WORD code = GetLe16(record);
    const DWORD operand = GetLe32(record + 4);
    bool valid = true;
    switch (code) {
      case kParamRecCodeRef:
      case kParamRecInt:
      case kParamRecVariable:
      case kParamRecArg:
      case kParamRecCell: itemBytes += kValueItemBytes; break;
      case kParamRecDataRef:
        valid = operand <= table->GetDataSize();
        itemBytes += kValueItemBytes;
        break;
      case kParamRecString: {
        const DWORD length = GetLe16(record + 2);
        // The text must lie in the data block; an empty one may have no data.
        const bool noData = operand == kCd3NoData;
        valid =
            noData ? length == 0 : static_cast<ULONGLONG>(operand) + length <= table->GetDataSize();
        itemBytes += TextItemBytes(length);
        break;
      }
      case kParamRecArgString: {
        const SParamItem* source = innermost && operand <= 0x7FFFFFFFu
                                       ? innermost->GetItem(static_cast<LONG>(operand))
                                       : nullptr;
        valid = source && source->kind == kParamString;
        if (valid) itemBytes += TextItemBytes(std::strlen(source->text));
        break;
      }
      default: valid = false; break;
    }
    if (!valid) {
      LOG_ERROR("第 %d 引数 : %s", static_cast<int>(i + 1), signature);
      return LOG_HR(KP_E_BROKEN_DATA);
    }
  }

  BYTE* at = nullptr;
  SParamStackFactor* stack = NewStack(n, itemBytes, &at);
  if (!stack) {
    LOG_ERROR("第 %d 引数 : %s", 0, signature);
    return LOG_HR(E_OUTOFMEMORY);
  }

  // Second pass: step the cursors over the records and build the items.
  SParamItem** slots = stack->Items();
  for (LONG i = 0; i < n; ++i) {
    Next();
    // The cursor is on this record now; the first pass checked its place.
    const BYTE* record = records + static_cast<size_t>(i) * kCd3RecordSize;
    const WORD code = GetLe16(record);
    const DWORD operand = GetLe32(record + 4);
    SParamItem* item = nullptr;
    switch (code) {
      case kParamRecCodeRef:
        item = PlaceItem(&at, kParamCodeRef, kValueItemBytes);
        item->address = record + 2;
        break;
      case kParamRecDataRef:
        item = PlaceItem(&at, kParamDataRef, kValueItemBytes);
        item->address = m_cursor.BeginParams();
        break;
      case kParamRecInt: item = PlaceValueItem(&at, kParamInt, static_cast<INT32>(operand)); break;
      case kParamRecString: {
        const WORD length = GetLe16(record + 2);
        item = PlaceItem(&at, kParamString, TextItemBytes(length));
        // The item is zeroed: a text without data stays empty.
        if (m_cursor.TryBeginParams())
          m_cursor.ReadXorString(item->text, static_cast<LONG>(length), kTableScramble);
        break;
      }
      case kParamRecVariable:
        item = PlaceValueItem(&at, kParamVariable, GetLe16(record + 2));
        break;
      case kParamRecArg: item = PlaceValueItem(&at, kParamArg, static_cast<INT32>(operand)); break;
      case kParamRecArgString: {
        const SParamItem* source = innermost->GetItem(static_cast<LONG>(operand));
        const size_t length = std::strlen(source->text);
        item = PlaceItem(&at, kParamString, TextItemBytes(length));
        std::memcpy(item->text, source->text, length + 1);
        break;
      }
      case kParamRecCell:
      default:  // the first pass refused every other code
        item = PlaceValueItem(&at, kParamCell, static_cast<INT32>(operand));
        break;
    }
    slots[i] = item;
  }
  *out = stack;
  return S_OK;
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
    KP_FAIL_IF_MSG(!next, nullptr, "error : argument %d of call %d", item->value,
                   static_cast<int>(position));
    item = next;
    ++position;
  }
  return item;
}

LONG* CParamAccess3::ResolveParamPointer(LONG position, const SParamItem* item) {
  if (item && item->kind == kParamArg) item = ResolveArgument(position, item);
  if (!item) return nullptr;
  switch (item->kind) {
    case kParamVariable: {
      LONG* address = VariableAddress(item->value);
      if (!address) LOG_ERROR("error : variable index %d", item->value);
      return address;
    }
    case kParamCell: return const_cast<LONG*>(&item->value);
    default: return nullptr;
  }
}

LONG CParamAccess3::ResolveParamValue(LONG index, const SParamStackFactor* stack) {
  const SParamItem* item = stack ? stack->GetItem(index) : nullptr;
  KP_FAIL_IF(!item, 0);
  // An argument is followed to what it stands for; an immediate passed as an
  // argument gives its value even though it has no storage.
  const SParamItem* target = item->kind == kParamArg ? ResolveArgument(0, item) : item;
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
  KP_FAIL_IF(!item, nullptr);
  return item->text;
}

HRESULT CParamAccess3::PushArgStack() {
  SParamStackFactor* stack = nullptr;
  KP_RETURN_IF_FAILED(ParamSetup(&stack, GetCommandWord(1)));
  m_argStacks.push_front(stack);
  return S_OK;
}

void CParamAccess3::PopArgStack() {
  KP_FAIL_IF(m_argStacks.empty());
  FreeParamStack(m_argStacks.front());
  m_argStacks.pop_front();
}

void CParamAccess3::ClearArgStacks() { FreeStackList(&m_argStacks); }

LONG CParamAccess3::GetArgType(LONG index) const {
  const SParamItem* item = m_argStacks.empty() ? nullptr : m_argStacks.front()->GetItem(index);
  KP_FAIL_IF(!item, 0);
  return item->kind;
}

const char* CParamAccess3::GetArgString(LONG index) const {
  const SParamItem* item = m_argStacks.empty() ? nullptr : m_argStacks.front()->GetItem(index);
  KP_FAIL_IF(!item, nullptr);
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
        case kParamCell: writer.PutU32(static_cast<DWORD>(item->value)); break;
        case kParamString: {
          size_t length = std::strlen(item->text);
          writer.PutU32(static_cast<DWORD>(length));
          writer.Put(item->text, length);
          break;
        }
        default: break;
      }
    }
  }
  KP_RETURN_IF_FAILED(writer.Finish());
  return S_OK;
}

HRESULT CParamAccess3::ReadSavedata(HANDLE file) {
  ScrambledReader reader(file);
  std::vector<SParamStackFactor*> stacks;
  auto fail = [&stacks](HRESULT hr) {
    for (SParamStackFactor* stack : stacks) FreeParamStack(stack);
    return hr;
  };

  // One stack's items as read, before they are laid out in its block.
  struct SavedItem {
    INT32 kind;
    INT32 value;
    std::string text;
  };
  std::vector<SavedItem> items;

  DWORD stackCount = 0;
  KP_FAIL_IF(!reader.GetU32(&stackCount) || stackCount > kMaxSavedArgStacks,
             fail(KP_E_BROKEN_DATA));
  for (DWORD s = 0; s < stackCount; ++s) {
    DWORD itemCount = 0;
    KP_FAIL_IF(!reader.GetU32(&itemCount) || itemCount > kMaxSavedArgItems, fail(KP_E_BROKEN_DATA));
    items.clear();
    size_t itemBytes = 0;
    for (DWORD i = 0; i < itemCount; ++i) {
      DWORD kind = 0;
      KP_FAIL_IF(!reader.GetU32(&kind) || kind < kParamCodeRef || kind > kParamCell,
                 fail(KP_E_BROKEN_DATA));
      SavedItem item{static_cast<INT32>(kind), 0, {}};
      if (kind == kParamString) {
        DWORD length = 0;
        KP_FAIL_IF(!reader.GetU32(&length) || length > kMaxSavedArgTextLength,
                   fail(KP_E_BROKEN_DATA));
        item.text.resize(length);
        KP_FAIL_IF(!reader.Get(item.text.data(), length), fail(KP_E_BROKEN_DATA));
        itemBytes += TextItemBytes(length);
      } else {
        // Kinds 1 and 2 store only the kind: the table address cannot be
        // rebuilt and stays null.
        if (kind != kParamCodeRef && kind != kParamDataRef) {
          DWORD value = 0;
          KP_FAIL_IF(!reader.GetU32(&value), fail(KP_E_BROKEN_DATA));
          item.value = static_cast<INT32>(value);
        }
        itemBytes += kValueItemBytes;
      }
      items.push_back(std::move(item));
    }

    BYTE* at = nullptr;
    SParamStackFactor* stack = AllocStack(static_cast<LONG>(itemCount), itemBytes, &at);
    if (!stack) {
      LOG_ERROR("第 %d 引数 : %s", static_cast<int>(s + 1), __PRETTY_FUNCTION__);
      return fail(LOG_HR(E_OUTOFMEMORY));
    }
    stacks.push_back(stack);
    SParamItem** slots = stack->Items();
    for (size_t i = 0; i < items.size(); ++i) {
      const SavedItem& saved = items[i];
      if (saved.kind == kParamString) {
        // The item is zeroed, so the text ends with its NUL.
        slots[i] = PlaceItem(&at, kParamString, TextItemBytes(saved.text.size()));
        std::memcpy(slots[i]->text, saved.text.data(), saved.text.size());
      } else if (saved.kind == kParamCodeRef || saved.kind == kParamDataRef) {
        slots[i] = PlaceItem(&at, saved.kind, kValueItemBytes);
      } else {
        slots[i] = PlaceValueItem(&at, saved.kind, saved.value);
      }
    }
  }
  KP_FAIL_IF(!reader.CheckCrc(), fail(KP_E_BROKEN_DATA));
  for (SParamStackFactor* stack : stacks) m_argStacks.push_back(stack);
  return S_OK;
}

// --- CParamCtrl3 ------------------------------------------------------------

void CParamCtrl3::ReleaseOwnStack() {
  if (m_access)
    m_access->ReleaseStack(m_stack);
  else
    FreeParamStack(m_stack);
  m_stack = nullptr;
}

HRESULT CParamCtrl3::MissingAccess() {
  LOG_ERROR_HERE();
  return E_INVALIDARG;
}

const char* CParamCtrl3::GetString(LONG index) const {
  return m_access ? m_access->GetParamString(index, m_stack) : nullptr;
}

LONG* CParamCtrl3::MissingIntPtr() {
  LOG_ERROR_HERE();
  return nullptr;
}

LONG CParamCtrl3::GetParamCount() const { return m_stack ? static_cast<LONG>(m_stack->count) : 0; }

LONG CParamCtrl3::GetParamType(LONG index) const {
  const SParamItem* item = m_stack ? m_stack->GetItem(index) : nullptr;
  return item ? item->kind : 0;
}
