// The player's bindings of keyboard keys and game-pad controls to input
// actions, kept as an ordered set, stored as the "KyAI" chunk of the system
// settings file and handed to the input object.
#pragma once

#include <set>

#include "Lib/app/KeyBindingTarget.h"
#include "win32/Win32Types.h"

// Key code: device × 256 + key. Device 0 is the keyboard (a virtual-key
// code), devices 1..32 are game pads by number (a pad control code), a device
// of 33 or more has no input. 0xFFFFFFFF is "no key".
constexpr DWORD kNoKeyCode = 0xFFFFFFFFu;
constexpr DWORD kNoAction = 0xFFFFFFFFu;
constexpr DWORD kKeyDeviceCount = 33;

// A key with its modifiers (each 0 or 1). Two keys are equal when both codes
// are "no key", or when the codes and all three modifiers are equal.
struct SKeyAssignKey {
  DWORD code;
  BYTE shift;
  BYTE ctrl;
  BYTE alt;
};

struct SKeyAssignEntry {
  DWORD action;  // one action bit
  DWORD code;
  BYTE shift;
  BYTE ctrl;
  BYTE alt;

  SKeyAssignKey Key() const { return {code, shift, ctrl, alt}; }
};

bool IsSameKey(const SKeyAssignKey& a, const SKeyAssignKey& b);

class CKeyAssignInfo {
 public:
  static constexpr DWORD kDefaultEntryCount = 35;

  CKeyAssignInfo();
  virtual ~CKeyAssignInfo();
  CKeyAssignInfo(const CKeyAssignInfo&) = delete;
  CKeyAssignInfo& operator=(const CKeyAssignInfo&) = delete;

  // Removes every entry; the search cursor is at the end.
  void Clear();
  // Adds an entry: refused ("error", null) for the action 0xFFFFFFFF or a
  // null key; a key code of "no key" is refused while the action has an
  // entry; any other key is refused when an equal key exists for any action
  // or when the action holds "no key" (an action holds "no key" only while
  // it has no other entry); refused as well when memory runs out.
  // Modifiers are stored as 0 or 1. Returns the new entry (valid until it is
  // removed) and moves the search cursor to the end.
  const SKeyAssignEntry* Add(DWORD action, const SKeyAssignKey* key);
  // Search in set order among the entries of one action (0xFFFFFFFF: all).
  const SKeyAssignEntry* FindFirst(DWORD action);
  const SKeyAssignEntry* FindNext();
  // Zero-based position of the entry with the same action and an equal key,
  // or -1.
  LONG IndexOf(const SKeyAssignEntry* entry) const;
  // The action of the entry whose key equals key, or 0xFFFFFFFF.
  DWORD FindActionByKey(const SKeyAssignKey* key) const;
  // Removes the entry whose key equals key; a null key or "no key": "error",
  // false; false when there is none.
  bool RemoveKey(const SKeyAssignKey* key);
  // Removes every entry of the action; true when one was removed.
  bool RemoveAction(DWORD action);
  // Replaces the entries with those of other: the new table is built first
  // and swapped in; "error" and false for a null argument or a refused entry
  // (this table then stays as it was).
  bool CopyFrom(const CKeyAssignInfo* other);
  // Clear, then the 35 default entries; false at the first refusal.
  bool SetDefaults();

  DWORD GetCount() const { return static_cast<DWORD>(m_entries.size()); }
  // Calls f(entry) for every entry in set order; the search cursor stays.
  template <class F>
  void ForEachEntry(F f) const {
    for (const SKeyAssignEntry& entry : m_entries) f(entry);
  }

  // The "KyAI" chunk at the file's position. Writing to an invalid handle
  // gives 0x8007049C; reading one E_INVALIDARG. A read replaces the entries
  // only when the whole chunk is sound; otherwise they stay as they were and
  // the result is 0x8007049C (wrong tag, modifier byte of 2 or more, bad CRC),
  // 0x80070026 (more entries than the file holds, a short read), E_FAIL (an
  // entry that Add refuses) or the read's system error.
  HRESULT WriteChunk(HANDLE file) const;
  HRESULT ReadChunk(HANDLE file);

 private:
  struct Order {
    bool operator()(const SKeyAssignEntry& a, const SKeyAssignEntry& b) const;
  };
  using EntrySet = std::set<SKeyAssignEntry, Order>;

  EntrySet m_entries;
  EntrySet::const_iterator m_cursor;
  DWORD m_filter;
};

// The one key assignment of the program.
extern CKeyAssignInfo g_KeyAssignInfo;

// A missing argument: "error", false. Otherwise removes every binding of the
// input, binds the mouse buttons (0x1 key 1, 0x2 key 2, 0x4 key 4, device 0)
// and then every assigned entry (device = code / 256, key = code mod 256;
// modifiers are not passed); true.
bool ApplyKeyAssignment(IKeyBindingTarget* input, const CKeyAssignInfo* keys);

// Display texts. Each writes a terminated text into buffer (size bytes) and
// returns false for a null buffer or when the text was cut.
// The key: "<未設定>", "GamePad %u - " and the control's name, "no device",
// or the held modifiers (Ctrl, Shift, Alt, each followed by "+") and the
// keyboard key's name.
bool GetKeyAssignText(char* buffer, size_t size, const SKeyAssignKey* key);
// A keyboard key's name; false also when the "[@%02x]" form was used.
bool GetKeyName(char* buffer, size_t size, DWORD virtualKey);
// A pad control's name ("X(+)" ... "Pov4 Left", "Button 1" ... "Button 32");
// false also for a code outside the table ("[@%02x]").
bool GetPadControlName(char* buffer, size_t size, DWORD control);
