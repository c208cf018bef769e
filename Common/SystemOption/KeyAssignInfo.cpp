/*
 * Holds which key or pad control triggers which action, and turns that table into a file chunk,
 * input bindings and display text. New entries pass through Add, which keeps a real key bound to
 * at most one action; CopyFrom and ReadChunk fill a second table through Add and swap it in only
 * when complete. FindFirst and FindNext share one cursor and filter inside the table, and a
 * successful change puts the cursor at the end, so a search has to be started again afterwards.
 * The text functions build names in the caller's buffer through TextOut and report whether they
 * fit.
 */
#include "Common/SystemOption/KeyAssignInfo.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/SaveControl/SaveSync.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

CKeyAssignInfo g_KeyAssignInfo;

namespace {

constexpr DWORD kChunkTag = MakeSaveTag('K', 'y', 'A', 'I');
constexpr DWORD kEntryTag = MakeSaveTag('A', 's', '@', ':');
// The sizes follow from SyncHead and SyncEntry: 4 + 4 + 2 = 10 and 3 × 4 + 3 + 2 = 17. A field
// added there must be counted here too, since ReadChunk sizes its reads by these numbers.
constexpr DWORD kChunkHeadSize = 10;  // tag, count, CRC
constexpr DWORD kEntrySize = 17;      // tag, action, code, three modifiers, CRC
// Entries read from the file in one piece at most.
constexpr DWORD kReadBlockEntries = 256;

// The chunk's head section: tag and entry count.
template <class Io>
void SyncHead(Io& io, DWORD& tag, DWORD& count) {
  io.BeginSection();
  io.U32(tag);
  io.U32(count);
  io.EndSection();
}

// One entry's section; the modifiers are stored ctrl, shift, alt.
template <class Io>
void SyncEntry(Io& io, DWORD& tag, SKeyAssignEntry& e) {
  io.BeginSection();
  io.U32(tag);
  io.U32(e.action);
  io.U32(e.code);
  io.U8(e.ctrl);
  io.U8(e.shift);
  io.U8(e.alt);
  io.EndSection();
}

// Packs the modifiers for sorting: Ctrl+Alt gives 5, Shift+Alt gives 3. Different sets give
// different numbers only while each byte is 0 or 1, which Add ensures.
DWORD ModifierValue(const SKeyAssignEntry& e) {
  return static_cast<DWORD>(e.ctrl) * 4 + static_cast<DWORD>(e.shift) * 2 + e.alt;
}

struct DefaultEntry {
  DWORD action;
  DWORD code;  // device × 256 + key
};

// Keyboard keys first, then the controls of pad 1, row by row.
constexpr DWORD kPad1 = 0x100;
// A key may appear once in the whole table, since Add refuses a second use. The low byte of a pad
// code is the control number: kPad1 + 32 is 0x120, shown as "GamePad 1 - Button 1".
constexpr DefaultEntry kDefaults[CKeyAssignInfo::kDefaultEntryCount] = {
    {0x8, 38},      {0x8, kPad1 + 3},     {0x8, kPad1 + 16},    // up
    {0x10, 40},     {0x10, kPad1 + 2},    {0x10, kPad1 + 24},   // down
    {0x20, 37},     {0x20, kPad1 + 1},    {0x20, kPad1 + 28},   // left
    {0x40, 39},     {0x40, kPad1 + 0},    {0x40, kPad1 + 20},   // right
    {0x80, 13},     {0x80, kPad1 + 32},                         // decide
    {0x100, 27},    {0x100, kPad1 + 33},                        // cancel
    {0x200, 93},    {0x200, 32},          {0x200, kPad1 + 35},  // menu
    {0x400, 33},    {0x400, kPad1 + 36},                        // switch left
    {0x800, 34},    {0x800, kPad1 + 37},                        // switch right
    {0x10000, 16},                                              // show or hide the window
    {0x1000, 17},   {0x1000, kPad1 + 34},                       // fast-forward over all text
    {0x4000, 65},                                               // auto
    {0x2000, 83},                                               // fast-forward
    {0x8000, 8},    {0x8000, 68},                               // history
    {0x100000, 88},                                             // save
    {0x200000, 67},                                             // load
    {0x80000, 79},                                              // settings
    {0x20000, 9},                                               // next group
    {0x40000, 49},                                              // previous group
};

// A bounded text being built; remembers whether anything was cut.
class TextOut {
 public:
  TextOut(char* buffer, size_t size) : m_buffer(buffer), m_size(size), m_used(0), m_cut(false) {
    m_buffer[0] = '\0';
  }
  void Append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // After a cut nothing more is added, so a short later piece cannot land behind a truncated
    // one.
    if (m_cut) return;
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(m_buffer + m_used, m_size - m_used, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needs, without its terminator, so a length equal
    // to the room left is already a cut: "NumPad 0" needs 8 characters and in 8 bytes leaves
    // "NumPad ".
    if (length < 0 || static_cast<size_t>(length) >= m_size - m_used) {
      m_cut = true;
      m_used = std::strlen(m_buffer);
      return;
    }
    m_used += static_cast<size_t>(length);
  }
  bool Complete() const { return !m_cut; }

 private:
  char* m_buffer;
  size_t m_size;
  size_t m_used;
  bool m_cut;
};

struct KeyName {
  DWORD code;
  const char* name;
};

constexpr KeyName kKeyNames[] = {
    {kNoKeyCode, "<未設定>"},
    {8, "BackSpace"},
    {9, "Tab"},
    {12, "Clear"},
    {13, "Enter"},
    {16, "Shift"},
    {17, "Ctrl"},
    {18, "Alt"},
    {19, "Pause"},
    {27, "Esc"},
    {28, "Convert"},
    {29, "NonConvert"},
    {32, "Space"},
    {33, "PageUp"},
    {34, "PageDown"},
    {35, "End"},
    {36, "Home"},
    {37, "Left"},
    {38, "Up"},
    {39, "Right"},
    {40, "Down"},
    {45, "Insert"},
    {46, "Delete"},
    {47, "Help"},
    {93, "Apps"},
    {96, "NumPad 0"},
    {97, "NumPad 1"},
    {98, "NumPad 2"},
    {99, "NumPad 3"},
    {100, "NumPad 4"},
    {101, "NumPad 5"},
    {102, "NumPad 6"},
    {103, "NumPad 7"},
    {104, "NumPad 8"},
    {105, "NumPad 9"},
    {106, "NumPad *"},
    {107, "NumPad +"},
    {109, "NumPad -"},
    {110, "NumPad ."},
    {111, "NumPad /"},
    {112, "F1"},
    {113, "F2"},
    {114, "F3"},
    {115, "F4"},
    {116, "F5"},
    {117, "F6"},
    {118, "F7"},
    {119, "F8"},
    {120, "F9"},
    {121, "F10"},
    {122, "F11"},
    {123, "F12"},
    {124, "F13"},
    {125, "F14"},
    {126, "F15"},
    {127, "F16"},
    {128, "F17"},
    {129, "F18"},
    {130, "F19"},
    {131, "F20"},
    {132, "F21"},
    {133, "F22"},
    {134, "F23"},
    {135, "F24"},
    {144, "NumLock"},
    {145, "ScrollLock"},
    {186, ":"},
    {187, ";"},
    {188, ","},
    {189, "-"},
    {190, "."},
    {191, "/"},
    {192, "@"},
    {219, "["},
    {220, "\\"},
    {221, "]"},
    {222, "^"},
    {226, "BackSlash"},
};
static_assert(sizeof kKeyNames / sizeof kKeyNames[0] == 78, "78 named keys");

// Indexed by control code. Hat controls are grouped by direction, then by hat: Pov3 Down is 16 + 2
// × 4 + 2 = 26.
constexpr const char* kPadControlNames[32] = {
    "X(+)",       "X(-)",       "Y(+)",       "Y(-)",      "Z(+)",      "Z(-)",       "RX(+)",
    "RX(-)",      "RY(+)",      "RY(-)",      "RZ(+)",     "RZ(-)",     "Slider1(+)", "Slider2(+)",
    "Slider1(-)", "Slider2(-)", "Pov1 Up",    "Pov2 Up",   "Pov3 Up",   "Pov4 Up",    "Pov1 Right",
    "Pov2 Right", "Pov3 Right", "Pov4 Right", "Pov1 Down", "Pov2 Down", "Pov3 Down",  "Pov4 Down",
    "Pov1 Left",  "Pov2 Left",  "Pov3 Left",  "Pov4 Left",
};

// Appends a keyboard key's name; false when the "[@%02x]" form was used.
bool AppendKeyName(TextOut& out, DWORD code) {
  // Virtual-key codes of digits and capital letters equal their ASCII codes, so 65 prints "A".
  // Lowercase codes are other keys: 97 goes on to the table and becomes "NumPad 1".
  if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) {
    out.Append("%c", static_cast<int>(code));
    return true;
  }
  for (const KeyName& key : kKeyNames) {
    if (key.code == code) {
      out.Append("%s", key.name);
      return true;
    }
  }
  out.Append("[@%02x]", code);
  return false;
}

// Appends a pad control's name; false when the "[@%02x]" form was used.
bool AppendPadControlName(TextOut& out, DWORD control) {
  if (control < 32) {
    out.Append("%s", kPadControlNames[control]);
    return true;
  }
  if (control < 64) {
    out.Append("Button %u", control - 31);
    return true;
  }
  out.Append("[@%02x]", control);
  return false;
}

}  // namespace

bool IsSameKey(const SKeyAssignKey& a, const SKeyAssignKey& b) {
  if (a.code == kNoKeyCode && b.code == kNoKeyCode) return true;
  // The modifier bytes are compared as they are, so a key to look up must hold 0 or 1, as stored
  // entries do.
  return a.code == b.code && a.shift == b.shift && a.ctrl == b.ctrl && a.alt == b.alt;
}

bool CKeyAssignInfo::Order::operator()(const SKeyAssignEntry& a, const SKeyAssignEntry& b) const {
  // Sorting by action first keeps the entries of one action together. This order alone would
  // accept one key under two actions, which is why Add scans the table itself.
  if (a.action != b.action) return a.action < b.action;
  if (a.code != b.code) return a.code < b.code;
  return ModifierValue(a) < ModifierValue(b);
}

CKeyAssignInfo::CKeyAssignInfo() : m_cursor(m_entries.end()), m_filter(kNoAction) {}

CKeyAssignInfo::~CKeyAssignInfo() {}

void CKeyAssignInfo::Clear() {
  m_entries.clear();
  m_cursor = m_entries.end();
}

const SKeyAssignEntry* CKeyAssignInfo::Add(DWORD action, const SKeyAssignKey* key) {
  KP_FAIL_IF(action == kNoAction || key == nullptr, nullptr);
  const SKeyAssignEntry entry{action, key->code, static_cast<BYTE>(key->shift != 0),
                              static_cast<BYTE>(key->ctrl != 0), static_cast<BYTE>(key->alt != 0)};
  // "No key" stands alone: it is refused for an action with any entry, and a
  // key is refused for an action that holds "no key". Every set that Add can
  // build can so be added again in set order (as a read of the chunk does).
  for (const SKeyAssignEntry& held : m_entries) {
    // With plain 13 bound to 0x80, plain 13 is refused for 0x100 too, while Ctrl with 13 is
    // accepted. Several actions may hold "no key" at once, as that branch looks at the same action
    // only.
    const bool refused = entry.code == kNoKeyCode
                             ? held.action == action
                             : IsSameKey(held.Key(), entry.Key()) ||
                                   (held.action == action && held.code == kNoKeyCode);
    KP_FAIL_IF(refused, nullptr);
  }
  try {
    const auto inserted = m_entries.insert(entry);
    KP_FAIL_IF(!inserted.second, nullptr);
    m_cursor = m_entries.end();
    return &*inserted.first;
  } catch (const std::bad_alloc& e) {
    LOG_ERROR("%s", e.what());
    return nullptr;
  }
}

const SKeyAssignEntry* CKeyAssignInfo::FindFirst(DWORD action) {
  m_filter = action;
  m_cursor = m_entries.begin();
  while (m_cursor != m_entries.end()) {
    if (m_filter == kNoAction || m_cursor->action == m_filter) return &*m_cursor;
    ++m_cursor;
  }
  return nullptr;
}

const SKeyAssignEntry* CKeyAssignInfo::FindNext() {
  // The end must not be advanced, so a call after the last hit, or after a change, returns null
  // again.
  if (m_cursor == m_entries.end()) return nullptr;
  while (++m_cursor != m_entries.end()) {
    if (m_filter == kNoAction || m_cursor->action == m_filter) return &*m_cursor;
  }
  return nullptr;
}

LONG CKeyAssignInfo::IndexOf(const SKeyAssignEntry* entry) const {
  if (entry == nullptr) return -1;
  LONG index = 0;
  for (const SKeyAssignEntry& held : m_entries) {
    // Compared by value, so entry may come from another table. In the default table the three
    // codes of 0x8 take positions 0 to 2, and {0x10, 40} is at 3.
    if (held.action == entry->action && IsSameKey(held.Key(), entry->Key())) return index;
    ++index;
  }
  return -1;
}

DWORD CKeyAssignInfo::FindActionByKey(const SKeyAssignKey* key) const {
  if (key == nullptr) return kNoAction;
  // Add leaves at most one match for a real key. For "no key" the lowest action holding it is
  // returned, since the set is sorted by action.
  for (const SKeyAssignEntry& held : m_entries)
    if (IsSameKey(held.Key(), *key)) return held.action;
  return kNoAction;
}

bool CKeyAssignInfo::RemoveKey(const SKeyAssignKey* key) {
  // Several actions can hold "no key", so it does not name one entry; RemoveAction is the way to
  // drop it.
  KP_FAIL_IF(key == nullptr || key->code == kNoKeyCode, false);
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (IsSameKey(it->Key(), *key)) {
      m_entries.erase(it);
      m_cursor = m_entries.end();
      return true;
    }
  }
  return false;
}

bool CKeyAssignInfo::RemoveAction(DWORD action) {
  bool removed = false;
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (it->action == action) {
      // erase returns the next entry; the erased iterator must not be advanced.
      it = m_entries.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  m_cursor = m_entries.end();
  return removed;
}

bool CKeyAssignInfo::CopyFrom(const CKeyAssignInfo* other) {
  KP_FAIL_IF(other == nullptr, false);
  if (other == this) return true;
  // The new table is built aside and swapped in whole, so a refused entry
  // (an allocation failure) leaves this table as it was.
  CKeyAssignInfo copy;
  for (const SKeyAssignEntry& entry : other->m_entries) {
    const SKeyAssignKey key = entry.Key();
    KP_FAIL_IF(copy.Add(entry.action, &key) == nullptr, false);
  }
  // The old entries move into copy and are freed on return, so pointers that Add or a search gave
  // out earlier end here.
  m_entries.swap(copy.m_entries);
  m_cursor = m_entries.end();
  return true;
}

bool CKeyAssignInfo::SetDefaults() {
  // Works in place, unlike CopyFrom: after false the table holds the rows added up to the refusal.
  Clear();
  for (const DefaultEntry& entry : kDefaults) {
    const SKeyAssignKey key{entry.code, 0, 0, 0};
    KP_FAIL_IF(Add(entry.action, &key) == nullptr, false);
  }
  return true;
}

HRESULT CKeyAssignInfo::WriteChunk(HANDLE file) const {
  KP_FAIL_IF(!IsValidSaveHandle(file), kSaveErrorBroken);
  CSaveWriteBuffer buffer;
  CSaveSyncWriter writer(buffer);
  DWORD tag = kChunkTag;
  DWORD count = static_cast<DWORD>(m_entries.size());
  SyncHead(writer, tag, count);
  for (const SKeyAssignEntry& entry : m_entries) {
    // Set elements are const, while SyncEntry takes a changeable reference for the reader's sake,
    // so a copy is written.
    SKeyAssignEntry stored = entry;
    stored.ctrl = entry.ctrl != 0 ? 1 : 0;
    stored.shift = entry.shift != 0 ? 1 : 0;
    stored.alt = entry.alt != 0 ? 1 : 0;
    tag = kEntryTag;
    SyncEntry(writer, tag, stored);
  }
  const HRESULT hr = buffer.WriteTo(file);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  return S_OK;
}

HRESULT CKeyAssignInfo::ReadChunk(HANDLE file) {
  KP_FAIL_IF(!IsValidSaveHandle(file), E_INVALIDARG);
  BYTE head[kChunkHeadSize];
  HRESULT hr = ReadSaveBytes(file, head, sizeof head);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  CSaveReadCursor headCursor(head, sizeof head);
  CSaveSyncReader headReader(headCursor);
  DWORD tag = 0;
  DWORD count = 0;
  SyncHead(headReader, tag, count);
  KP_FAIL_IF(tag != kChunkTag || !headReader.Ok(), kSaveErrorBroken);
  // The count must be covered by the file before any entry is read.
  hr = CheckSaveRecordsLeft(file, count, kEntrySize);
  if (FAILED(hr)) return hr;

  CKeyAssignInfo read;
  const auto readEntry = [&read](CSaveSyncReader& reader) -> HRESULT {
    DWORD entryTag = 0;
    SKeyAssignEntry entry{};
    SyncEntry(reader, entryTag, entry);
    // Tested before Add, which would turn a modifier byte of 2 into 1 and accept it.
    KP_FAIL_IF(
        entryTag != kEntryTag || entry.ctrl > 1 || entry.shift > 1 || entry.alt > 1 || !reader.Ok(),
        kSaveErrorBroken);
    const SKeyAssignKey key = entry.Key();
    // The file must obey the rules of Add as well: a key stored twice fails the whole read.
    KP_FAIL_IF(read.Add(entry.action, &key) == nullptr, E_FAIL);
    return S_OK;
  };
  hr = ReadSaveEntries(file, count, kEntrySize, kReadBlockEntries, readEntry);
  if (FAILED(hr)) return hr;
  m_entries.swap(read.m_entries);
  m_cursor = m_entries.end();
  return S_OK;
}

bool ApplyKeyAssignment(IKeyBindingTarget* input, const CKeyAssignInfo* keys) {
  KP_FAIL_IF(input == nullptr || keys == nullptr, false);
  // Without this, keys since removed from the table would stay bound from an earlier call.
  input->ClearBindings();
  input->Bind(0x1, 0, 1);
  input->Bind(0x2, 0, 2);
  input->Bind(0x4, 0, 4);
  keys->ForEachEntry([input](const SKeyAssignEntry& entry) {
    // 0x120 splits into device 1 and key 32. "No key" would split into device 0xFFFFFF and key
    // 0xFF, so it is skipped.
    if (entry.code != kNoKeyCode) input->Bind(entry.action, entry.code >> 8, entry.code & 0xFFu);
  });
  return true;
}

// ---------------------------------------------------------------------------
// Display texts

bool GetKeyName(char* buffer, size_t size, DWORD virtualKey) {
  KP_FAIL_IF(buffer == nullptr || size == 0, false);
  TextOut out(buffer, size);
  // The fallback text is written even though the result is then false, so the buffer can be shown
  // either way.
  const bool named = AppendKeyName(out, virtualKey);
  return named && out.Complete();
}

bool GetPadControlName(char* buffer, size_t size, DWORD control) {
  KP_FAIL_IF(buffer == nullptr || size == 0, false);
  TextOut out(buffer, size);
  const bool named = AppendPadControlName(out, control);
  return named && out.Complete();
}

bool GetKeyAssignText(char* buffer, size_t size, const SKeyAssignKey* key) {
  KP_FAIL_IF(buffer == nullptr || size == 0 || key == nullptr, false);
  TextOut out(buffer, size);
  const DWORD device = key->code >> 8;
  const DWORD code = key->code & 0xFFu;
  // Tested first, because the device part of "no key" is 0xFFFFFF and would otherwise read as "no
  // device".
  if (key->code == kNoKeyCode) {
    AppendKeyName(out, kNoKeyCode);
  } else if (device >= 1 && device < kKeyDeviceCount) {
    out.Append("GamePad %u - ", device);
    AppendPadControlName(out, code);
  } else if (device >= kKeyDeviceCount) {
    out.Append("no device");
  } else {
    // Shift, Ctrl and Alt themselves are shown without their own modifier.
    if (code != 16 && code != 17 && code != 18) {
      // The array fixes the shown order: Ctrl and Alt held with 65 give "Ctrl+Alt+A".
      const struct {
        BYTE held;
        DWORD code;
      } modifiers[3] = {{key->ctrl, 17}, {key->shift, 16}, {key->alt, 18}};
      for (const auto& modifier : modifiers) {
        if (modifier.held == 0) continue;
        AppendKeyName(out, modifier.code);
        out.Append("+");
      }
    }
    AppendKeyName(out, code);
  }
  // Names replaced by the "[@%02x]" form still count as success here, unlike in GetKeyName; only a
  // cut gives false.
  return out.Complete();
}
