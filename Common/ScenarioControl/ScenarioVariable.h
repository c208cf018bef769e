// Scenario variables: named 32-bit integers kept in two stores. The global
// store (20 slots) lives in the global save and outlives a play; the local
// store (300 slots) belongs to one play and is written into every slot save.
// Scripts address a variable by index: below kLocalScenarioVariableBase the
// global store's slot, from it on the local store's slot (index - base).
//
// At start-up InitScenarioVariables reads the variable definition file (a
// member of "CDFiles.arc", tag "VAR"), checks the counts, creates both stores
// and gives every defined name its slot.
#pragma once

#include <map>
#include <string>

#include "Lib/app/File.h"
#include "Lib/user/compiler/VariableDefinitionFile.h"
#include "win32/Win32Types.h"

// Slots of the two stores and the script index where the local store begins.
constexpr DWORD kGlobalScenarioVariableCount = 20;
constexpr DWORD kLocalScenarioVariableCount = 300;
constexpr DWORD kLocalScenarioVariableBase = 0x8000;
// The largest store Create accepts.
constexpr DWORD kScenarioVariableMaxCount = 0x10000000;

// A named-variable store.
class CScenarioVariable {
 public:
  CScenarioVariable();
  virtual ~CScenarioVariable();

  CScenarioVariable(const CScenarioVariable&) = delete;
  CScenarioVariable& operator=(const CScenarioVariable&) = delete;

  // n slots (1 to 0x10000000, else E_INVALIDARG, logged), all 0, and an empty
  // name map; the old content is destroyed first. Out of memory: logged
  // E_OUTOFMEMORY, the store left empty.
  HRESULT Create(DWORD n);
  // The same as Create (the name the save code uses).
  HRESULT Init(DWORD n) { return Create(n); }

  // Gives name the slot index. No map, no name or an index not below the count:
  // E_INVALIDARG; a name already present: "error" logged, E_FAIL.
  HRESULT AddName(const char* name, DWORD index);

  // The slot of name, or -1 (logged: no map, no name, or not found).
  INT32 FindIndex(const char* name) const;
  // The address of name's value, or null (a miss is logged).
  INT32* Find(const char* name);
  // The address of value ix, or null (logged) when ix is not below the count.
  INT32* GetByIndex(DWORD ix);

  DWORD GetCount() const { return m_count; }
  INT32* GetValues() { return m_values; }
  const INT32* GetValues() const { return m_values; }
  // Number of names defined (0 without a map).
  DWORD GetNameCount() const;
  bool HasNames() const { return m_names != nullptr; }
  // Every value 0; the names are kept.
  void ClearValues();

  // Frees the map and the values; count 0.
  void Destroy();
  // The same as Destroy (the name the save code uses).
  void Release() { Destroy(); }

  // The "SVAR" chunk at the file's position: tag, u32 N (both outside the
  // CRC), then per name in byte-wise name order u32 length, the name
  // scrambled, i32 value, all through a CRC-16 stored big-endian at the end.
  // outSize (optional) receives the bytes written or read.
  //
  // Writing: no map gives 0x80040203 (logged); a map without names writes a
  // chunk of no entries (tag, count 0, CRC 0), which reads back as S_OK.
  // Reading: no map gives 0x80040203; a wrong tag, a count above 0x0FFFFFFF,
  // a name longer than 1024 bytes, a name the store does not define or a CRC
  // that does not come out 0 give 0x8007049C; more entries than the file can
  // hold give the short read's 0x80070026. The values are stored only once the whole chunk is sound, so
  // a refused chunk changes nothing; names the chunk does not mention keep
  // their values.
  HRESULT WriteChunk(HANDLE file, DWORD* outSize);
  HRESULT ReadChunk(HANDLE file, DWORD* outSize);

 private:
  std::map<std::string, DWORD>* m_names;
  INT32* m_values;
  DWORD m_count;
};

// One definition entry (68 bytes): the id (bits 0 to 14 the slot, bit 15 set
// for a local variable) and the NUL-terminated name (at most 64 characters).
struct SKymVariableEntry {
  WORD id;
  char name[66];
};
static_assert(sizeof(SKymVariableEntry) == 68, "definition entry is 68 bytes");

constexpr DWORD kScenarioVariableChunkNameMax = 1024;
// "SVAR" names are stored with each byte XOR this value.
constexpr BYTE kScenarioVariableNameScramble = 0x3D;

// The variable database: a temporary ordered set of definition entries keyed
// by name (strcmp order) with an iteration position.
class CKymVariableDataBase {
 public:
  CKymVariableDataBase();
  virtual ~CKymVariableDataBase();

  void Clear();
  // No entry: E_INVALIDARG; a name already present: 0x80071392.
  HRESULT Add(const SKymVariableEntry* entry);
  const SKymVariableEntry* FindByName(const char* name) const;
  // Iterate in name order, copying each entry out; false at the end or
  // without an out pointer.
  bool First(SKymVariableEntry* outEntry);
  bool Next(SKymVariableEntry* outEntry);
  DWORD GetCount() const { return static_cast<DWORD>(m_entries.size()); }

 private:
  std::map<std::string, SKymVariableEntry> m_entries;
  std::map<std::string, SKymVariableEntry>::const_iterator m_position;
};

// Reads the variable definition file from reader (at its position) into
// database. A wrong magic or version, more than 320 entries (logged
// "シナリオ変数の個数が多すぎます。"), an id above 0xFFFF, a name longer than
// 64 bytes (logged with the id), a file too short for its entries or a CRC
// that does not come out 0 gives 0x8007049C; a name defined twice gives
// 0x80071392.
HRESULT ReadVariableDefinitions(IRFile* reader, CKymVariableDataBase* database);

// The member of "CDFiles.arc" holding the variable definitions. The product
// library's ninth entry point supplies it at start-up; until then (and after
// a null) it is kDefaultVariableDefinitionMember.
constexpr const char* kDefaultVariableDefinitionMember = "variable.bin";
void SetVariableDefinitionMemberName(const char* name);
const char* GetVariableDefinitionMemberName();

// Start-up: reads the definitions, checks the counts (global at most 20,
// local at most 300), creates both stores and names their slots. Every failure
// is logged and returned; a failure in creating or naming the stores
// releases both.
HRESULT InitScenarioVariables();
// Shut-down: releases the global store, destroys the local store's content
// and frees the sorted definition table.
void ReleaseScenarioVariables();

// The local store's value of name, else the global store's (a miss in the
// local store is logged even when the global store has the name).
INT32* FindScenarioVariable(const char* name);

// The two program-wide stores. The global one is kept with the global save
// (Common/SaveControl/GlobalSave.h has its wrappers).
CScenarioVariable* GetLocalScenarioVariables();
CScenarioVariable* GetGlobalScenarioVariables();

// The sorted definition table kept after start-up (by id, ascending); null and
// 0 before InitScenarioVariables and after ReleaseScenarioVariables.
const SKymVariableEntry* GetScenarioVariableDefinitions(DWORD* outCount);
