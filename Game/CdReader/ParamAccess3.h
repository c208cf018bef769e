// The scenario code reader: the script position in a compiled scenario table,
// the decoding of a command's parameter records into a parameter stack, the
// resolution of parameters that name scenario variables or arguments of the
// calling routine, the argument stacks of active calls, and their saved form.
#pragma once

#include <deque>

#include "Game/CdReader/CdReader31.h"
#include "Lib/app/LittleEndian.h"
#include "win32/Win32Types.h"

// Parameter record codes in a scenario's code block.
enum : WORD {
  kParamRecCodeRef = 2,    // item kind 1: address of the record's short operand
  kParamRecDataRef = 3,    // item kind 2: address in the data block
  kParamRecInt = 4,        // item kind 3: immediate without storage
  kParamRecString = 5,     // item kind 4: scrambled text in the data block
  kParamRecVariable = 6,   // item kind 5: scenario variable index
  kParamRecArg = 7,        // item kind 6: argument of the innermost call
  kParamRecArgString = 8,  // copy of a string argument of the innermost call
  kParamRecCell = 9,       // item kind 7: immediate with storage
};

// Parameter item kinds.
enum : INT32 {
  kParamCodeRef = 1,
  kParamDataRef = 2,
  kParamInt = 3,
  kParamString = 4,
  kParamVariable = 5,
  kParamArg = 6,
  kParamCell = 7,
};

// A decoded parameter: its kind, then the payload. Kinds 3, 5, 6 and 7 hold a
// 32-bit value, kinds 1 and 2 an address inside the bound table (null when
// restored from a saved game), kind 4 its text and NUL (laid out to fit).
struct SParamItem {
  INT32 kind;
  union {
    INT32 value;
    const BYTE* address;
    char text[sizeof(void*)];
  };
};

// A parameter stack: the parameter count, then one pointer-sized slot per
// item in parameter order, then the items themselves, all in one block from
// malloc. An item lives exactly as long as its stack.
struct SParamStackFactor {
  INT_PTR count;

  SParamItem** Items() {
    return reinterpret_cast<SParamItem**>(reinterpret_cast<BYTE*>(this) + sizeof(INT_PTR));
  }
  SParamItem* const* Items() const {
    return reinterpret_cast<SParamItem* const*>(reinterpret_cast<const BYTE*>(this) +
                                                sizeof(INT_PTR));
  }
  // Item index (from 0), or null outside 0..count - 1.
  SParamItem* GetItem(LONG index) const {
    return index >= 0 && index < count ? Items()[index] : nullptr;
  }
};

// Frees the stack and with it its items. Accepts null.
void FreeParamStack(SParamStackFactor* stack);

// Limits of saved argument stacks; larger counts are broken data.
constexpr DWORD kMaxSavedArgStacks = 10000;
constexpr DWORD kMaxSavedArgItems = 0xFFFF;       // a command's parameter count is 16 bits
constexpr DWORD kMaxSavedArgTextLength = 0xFFFF;  // a string's length is 16 bits

class CParamAccess3 {
 public:
  CParamAccess3();
  virtual ~CParamAccess3();
  CParamAccess3(const CParamAccess3&) = delete;
  CParamAccess3& operator=(const CParamAccess3&) = delete;

  // No second table, no variable stores, local base -1.
  void Init();
  // Binds the cursor (first record current) and, when given, the second cursor.
  void SetTables(const CCdReader3Factor* code, const CCdReader3Factor* second);
  // The scenario engine's name for SetTables.
  void AttachTable(const CCdReader3Factor* table, const CCdReader3Factor* secondTable) {
    SetTables(table, secondTable);
  }
  // Frees the argument stacks, Init, then keeps the variable stores. Indices
  // below localBase select globals, from localBase on locals[index - localBase].
  void SetVariables(LONG* globals, LONG globalCount, LONG localBase, LONG* locals, LONG localCount);
  // Frees the argument stacks and Init.
  void Reset();
  // The scenario engine's names: FreeStacks frees every pushed stack, Clear
  // is FreeStacks and Init (as Reset).
  void FreeStacks() { ClearArgStacks(); }
  void Clear() { Reset(); }

  // Steps the second cursor (when bound) and the cursor; the cursor's result.
  LONG Next() {
    if (m_hasSecond) m_second.Next();
    return m_cursor.Next();
  }
  LONG GetPosition() const { return m_cursor.GetPosition(); }
  void Seek(LONG offset);
  LONG SeekLabel(const char* name);
  LONG SeekCallLabel(const char* name);
  // The scenario engine's name for SeekCallLabel (labels of calls with arguments).
  LONG SeekArgLabel(const char* name) { return SeekCallLabel(name); }
  WORD ReadCommandId() const { return m_cursor.GetCode(); }
  WORD GetCommandWord(LONG index) const { return m_cursor.GetRecordWord(index); }
  CCdReader31& GetCursor() { return m_cursor; }

  // Decodes the n parameter records after the current record into a new
  // stack; the cursor ends on the last parameter record. On failure *out is
  // null, the cursors are back where they were and the result is
  // E_OUTOFMEMORY, E_INVALIDARG or 0x8007049C (records past the end of the
  // code, an unknown record code, text outside the data block, a string-argument
  // copy without such a string argument).
  HRESULT ParamSetup(SParamStackFactor** out, LONG n);
  // The two parameters of a command that takes a variable and a value, read
  // straight from their records when the first is a variable in the stores
  // and the second an immediate or a variable in the stores: the variable's
  // address, the value, and the cursors stepped onto the second record, all
  // as ParamSetup (2), GetParamPointer and GetParamValue give them. False,
  // with nothing changed, for any other pair (ParamSetup then builds it).
  bool TakeVariableAndValue(LONG** destination, LONG* value) {
    const BYTE* command = m_cursor.GetRecordPointer();
    if (!command ||
        static_cast<ULONGLONG>(static_cast<DWORD>(m_cursor.GetPosition())) + 3 * kCd3RecordSize >
            m_cursor.GetTable()->GetCodeSize())
      return false;
    const BYTE* first = command + kCd3RecordSize;
    const BYTE* second = first + kCd3RecordSize;
    if (RecordWord(first) != kParamRecVariable) return false;
    LONG* address = VariableAddress(RecordWord(first + 2));
    if (!address) return false;
    const WORD code = RecordWord(second);
    LONG taken;
    if (code == kParamRecInt || code == kParamRecCell) {
      taken = static_cast<LONG>(RecordWord(second + 4) | (RecordWord(second + 6) << 16));
    } else if (code == kParamRecVariable) {
      const LONG* source = VariableAddress(RecordWord(second + 2));
      if (!source) return false;
      taken = *source;
    } else {
      return false;
    }
    Next();
    Next();
    *destination = address;
    *value = taken;
    return true;
  }
  // Gives back a stack that ParamSetup made and that nothing refers to any
  // more: its block is kept for the next stacks (the interpreter makes and
  // drops one per command), or freed. Accepts null.
  void ReleaseStack(SParamStackFactor* stack) {
    if (stack) KeepOrFreeStack(stack);
  }
  // The integer value of parameter index: kinds 3 and 7 their value, kind 5
  // the variable, kind 6 the value of the argument it refers to; 0 (logged)
  // for a parameter without an integer value, a variable index outside the
  // stores or a reference that does not resolve.
  LONG GetParamValue(LONG index, const SParamStackFactor* stack) {
    // Immediates and variables in the stores are read here; everything else
    // (arguments, missing items, bad indices) takes the full path.
    const SParamItem* item = stack ? stack->GetItem(index) : nullptr;
    if (item) {
      if (item->kind == kParamInt || item->kind == kParamCell) return item->value;
      if (item->kind == kParamVariable) {
        if (const LONG* address = VariableAddress(item->value)) return *address;
      }
    }
    return ResolveParamValue(index, stack);
  }
  // The payload address of parameter index (the text of a string), or null.
  const char* GetParamString(LONG index, const SParamStackFactor* stack) const;
  // The address of the integer item stands for, following kind-6 references
  // outward from the argument stack at position: kind 5 its variable, kind 7
  // its own payload; null for any other kind, a variable index outside the
  // stores, or a reference without a matching argument.
  LONG* GetParamPointer(LONG position, const SParamItem* item) {
    if (item && item->kind == kParamCell) return const_cast<LONG*>(&item->value);
    if (item && item->kind == kParamVariable) {
      if (LONG* address = VariableAddress(item->value)) return address;
    }
    return ResolveParamPointer(position, item);
  }
  // GetParamPointer of parameter index of the stack, resolved from the
  // innermost argument stack; null when there is no such parameter.
  LONG* GetParamAddress(LONG index, const SParamStackFactor* stack) {
    const SParamItem* item = stack ? stack->GetItem(index) : nullptr;
    return item ? GetParamPointer(0, item) : nullptr;
  }
  // The kind of parameter index of a stack (4 = text); 0 when there is none.
  static LONG GetParamKind(LONG index, const SParamStackFactor* stack) {
    const SParamItem* item = stack ? stack->GetItem(index) : nullptr;
    return item ? item->kind : 0;
  }

  HRESULT PushArgStack();
  void PopArgStack();
  // The scenario engine's names for PushArgStack and PopArgStack.
  HRESULT PushParams() { return PushArgStack(); }
  void PopParams() { PopArgStack(); }
  void ClearArgStacks();
  size_t GetArgStackCount() const { return m_argStacks.size(); }
  const SParamStackFactor* GetArgStack(size_t position) const {
    return position < m_argStacks.size() ? m_argStacks[position] : nullptr;
  }
  // Kind and payload address of item index of the innermost argument stack
  // (0 and null when there is none).
  LONG GetArgType(LONG index) const;
  const char* GetArgString(LONG index) const;
  // The scenario engine's names: kind and text of parameter index of the
  // front pushed stack.
  LONG GetPushedParamType(LONG index) const { return GetArgType(index); }
  const char* GetPushedParamString(LONG index) const { return GetArgString(index); }

  // The argument stacks in their saved form; ReadSavedata appends the stacks
  // read, and only when the whole body is intact.
  HRESULT WriteSavedata(HANDLE file) const;
  HRESULT ReadSavedata(HANDLE file);

 private:
  LONG* VariableAddress(LONG index) {
    if (index < m_localBase) {
      if (!m_globals || index < 0 || index >= m_globalCount) return nullptr;
      return &m_globals[index];
    }
    const LONGLONG local = static_cast<LONGLONG>(index) - m_localBase;
    if (!m_locals || local >= m_localCount) return nullptr;
    return &m_locals[local];
  }
  static DWORD RecordWord(const BYTE* p) { return GetLe16(p); }
  // GetParamValue and GetParamPointer of every kind, with their logging.
  LONG ResolveParamValue(LONG index, const SParamStackFactor* stack);
  LONG* ResolveParamPointer(LONG position, const SParamItem* item);
  // The stack of the n parameter records, checked and built in one pass into
  // the block NewStack gives for n value items, with the cursor's data
  // position left where stepping over the records leaves it (the cursors
  // themselves do not move). Null, with nothing changed, when a record does
  // not check out, the items outgrow the block or there is no memory.
  SParamStackFactor* BuildStackInOnePass(const BYTE* records, LONG n);
  // ParamSetup of records of any code: every record is checked before the
  // stack is built. Failures are logged with signature (ParamSetup's).
  HRESULT BuildCheckedStack(SParamStackFactor** out, LONG n, const BYTE* records,
                            const char* signature);

  // Follows argument references (kind 6) outward from the argument stack at
  // position to the item they end at; null when one has no matching argument.
  const SParamItem* ResolveArgument(LONG position, const SParamItem* item) const;

  // A block for a new stack: a kept one that is large enough, else a new one.
  SParamStackFactor* NewStack(LONG n, size_t itemBytes, BYTE** items);
  // ReleaseStack of a stack that is not null.
  void KeepOrFreeStack(SParamStackFactor* stack);

  // Kept blocks and their sizes. Blocks and sizes are held apart and copied
  // field by field: a block's two words written one by one and read back as
  // one wide load would stall the store forwarding on every command.
  static constexpr int kSpareStacks = 4;
  void* m_spareBlock[kSpareStacks] = {};
  size_t m_spareBytes[kSpareStacks] = {};
  int m_spareCount = 0;
  // The block NewStack handed out last and its size: the stack released next
  // is nearly always this one, whose size need not be asked of the allocator.
  void* m_lastBlock = nullptr;
  size_t m_lastBytes = 0;

  CCdReader31 m_cursor;
  LONG m_hasSecond;
  CCdReader31 m_second;
  std::deque<SParamStackFactor*> m_argStacks;  // innermost first
  LONG* m_globals;
  LONG m_globalCount;
  LONG* m_locals;
  LONG m_localCount;
  LONG m_localBase;
};

// The owner of one parameter stack, made by a command handler on entry.
class CParamCtrl3 {
 public:
  explicit CParamCtrl3(CParamAccess3* access) : m_stack(nullptr), m_access(access) {}
  virtual ~CParamCtrl3() { Release(); }
  CParamCtrl3(const CParamCtrl3&) = delete;
  CParamCtrl3& operator=(const CParamCtrl3&) = delete;

  void Release() {
    if (m_stack) ReleaseOwnStack();
  }
  HRESULT Setup(LONG n) {
    Release();
    if (!m_access) return MissingAccess();
    return m_access->ParamSetup(&m_stack, n);
  }
  LONG GetInt(LONG index) { return m_access ? m_access->GetParamValue(index, m_stack) : 0; }
  const char* GetString(LONG index) const;
  // GetParamAddress of parameter index: the slot a result is written to, or
  // null for a parameter without storage.
  LONG* GetIntPtr(LONG index) {
    const SParamItem* item = m_stack && m_access ? m_stack->GetItem(index) : nullptr;
    if (!item) return MissingIntPtr();
    return m_access->GetParamPointer(0, item);
  }
  LONG* GetIntAddress(LONG index) { return GetIntPtr(index); }
  LONG GetParamCount() const;
  LONG GetParamType(LONG index) const;
  const SParamStackFactor* GetStack() const { return m_stack; }

 private:
  void ReleaseOwnStack();
  static LONG* MissingIntPtr();
  static HRESULT MissingAccess();

  SParamStackFactor* m_stack;
  CParamAccess3* m_access;
};
