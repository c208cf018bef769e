// The text attribute buffers: entries of one kind (font changes, ruby
// readings, hyperlinks, indent points, character colours) at positions of a
// message text, applied to a text field and saved as a chunk of their own
// (TextInfoChunk.h). The buffer keeps the entries and whether each is
// committed; a traits type per kind says the rest:
//
//   struct STextIndentTraits {
//     using Info = STextPosition;    // what Add takes
//     using Fields = STextPosition;  // what an entry holds
//     static constexpr DWORD kTag = MakeSaveTag('I', 'N', 'D', 'T');
//     static constexpr DWORD kFixed = 4;        // fixed bytes of an entry
//     static constexpr bool kCounted = false;   // a payload counted by the last u32
//     static constexpr bool kAddsCommitted = false;  // saved without a commit
//     static constexpr bool kNamedSaveLoad = false;  // Save/Load/Apply/Commit
//     static constexpr bool kKeyed = false;     // keys, removal entries, merging
//     static HRESULT Make(const Info&, Fields*);        // checks an entry to add
//     template <class Io> static void Sync(Io&, Fields&);  // the entry's fields in file order
//     static STextPosition At(const Fields&);
//     static HRESULT Apply(CTextField*, const Fields&, ...);  // hands one entry to the field
//   };
//
// Only committed entries are written; a buffer read back is all committed. A
// failed read leaves the buffer as it was.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "Common/SaveControl/SaveSync.h"
#include "Common/TextControl/TextHelpers.h"
#include "Common/TextControl/TextInfoBufferFwd.h"
#include "Common/TextControl/TextInfoChunk.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "win32/Win32Types.h"

template <class Traits>
class CTextInfoBuffer {
 public:
  using Info = typename Traits::Info;
  using Fields = typename Traits::Fields;

  CTextInfoBuffer() = default;
  virtual ~CTextInfoBuffer() = default;
  CTextInfoBuffer(const CTextInfoBuffer&) = delete;
  CTextInfoBuffer& operator=(const CTextInfoBuffer&) = delete;

  HRESULT Add(const Info* info) {
    if (!info) return LOG_HR(E_INVALIDARG);
    Fields fields{};
    const HRESULT hr = Traits::Make(*info, &fields);
    if (FAILED(hr)) return hr;
    Push(std::move(fields), Traits::kAddsCommitted);
    return S_OK;
  }
  void Clear() {
    m_entries.clear();
    m_committed.clear();
  }
  HRESULT CommitAll() requires(!Traits::kNamedSaveLoad) { return MarkCommitted(); }
  HRESULT Commit() requires(Traits::kNamedSaveLoad) { return MarkCommitted(); }
  LONG CountCommitted() const {
    LONG n = 0;
    for (bool committed : m_committed) n += committed ? 1 : 0;
    return n;
  }
  size_t GetCount() const { return m_entries.size(); }
  const std::vector<Fields>& Entries() const { return m_entries; }

  // Hands every entry at or after (line, column) to the field, with what the
  // kind needs besides (Traits::Apply).
  template <class... Args>
  HRESULT ApplyTo(CTextField* field, WORD line, WORD column, const Args&... args) const
      requires(!Traits::kNamedSaveLoad) {
    return ApplyFrom(field, line, column, args...);
  }
  template <class... Args>
  HRESULT Apply(CTextField* field, WORD line, WORD column, const Args&... args) const
      requires(Traits::kNamedSaveLoad) {
    return ApplyFrom(field, line, column, args...);
  }

  HRESULT Write(HANDLE file, DWORD* bytes) const requires(!Traits::kNamedSaveLoad) {
    return WriteChunk(file, bytes);
  }
  HRESULT Read(HANDLE file, DWORD* bytes) requires(!Traits::kNamedSaveLoad) {
    return ReadChunk(file, bytes);
  }
  HRESULT Save(HANDLE file, DWORD* bytes) const requires(Traits::kNamedSaveLoad) {
    return WriteChunk(file, bytes);
  }
  HRESULT Load(HANDLE file, DWORD* bytes) requires(Traits::kNamedSaveLoad) {
    return ReadChunk(file, bytes);
  }

  HRESULT Assign(const CTextInfoBuffer* other) {
    if (!other || other == this) return LOG_HR(E_INVALIDARG);
    m_entries = other->m_entries;
    m_committed = other->m_committed;
    return S_OK;
  }

  // --- keyed kinds: entries with a key, and removal entries (no text) ---

  // Adds an entry as the Part's view gives it (Traits::View), committed or not.
  template <class T = Traits>
  HRESULT AddEntry(const typename T::View* entry) requires(T::kKeyed) {
    Fields fields{};
    const HRESULT hr = Traits::FromView(entry, &fields);
    if (FAILED(hr)) return hr;
    const bool committed = entry->committed;
    Push(std::move(fields), committed);
    return S_OK;
  }
  // Removes every entry of the key that is no removal entry (key 0 removes
  // nothing).
  void RemoveKey(DWORD key) requires(Traits::kKeyed) {
    if (key == 0) return;
    size_t kept = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
      if (m_entries[i].key == key && !Traits::IsRemoval(m_entries[i])) continue;
      if (kept != i) {
        m_entries[kept] = std::move(m_entries[i]);
        m_committed[kept] = m_committed[i];
      }
      ++kept;
    }
    m_entries.resize(kept);
    m_committed.resize(kept);
  }
  // Moves the entries (not the removal entries) by lines, and those of the
  // first line also by columns.
  HRESULT Shift(LONG lines, LONG columns) requires(Traits::kKeyed) {
    for (Fields& e : m_entries)
      if (!Traits::IsRemoval(e)) Move(e, lines, columns);
    return S_OK;
  }
  // Applies the other buffer's removal entries (key 0 empties this buffer),
  // then appends its entries moved as Shift does, uncommitted.
  HRESULT Merge(const CTextInfoBuffer* other, LONG lines, LONG columns) requires(Traits::kKeyed) {
    if (!other || other == this) return LOG_HR(E_INVALIDARG);
    for (const Fields& e : other->m_entries) {
      if (!Traits::IsRemoval(e)) continue;
      if (e.key == 0) {
        Clear();
        break;
      }
      RemoveKey(e.key);
    }
    for (const Fields& e : other->m_entries) {
      Fields copy = e;
      Move(copy, lines, columns);
      Push(std::move(copy), false);
    }
    return S_OK;
  }
  // Calls visit(const Traits::View&) for every entry, in order.
  template <class Visit>
  void ForEachEntry(Visit visit) const requires(Traits::kKeyed) {
    for (size_t i = 0; i < m_entries.size(); ++i)
      visit(Traits::ViewOf(m_entries[i], m_committed[i]));
  }

 private:
  void Push(Fields&& fields, bool committed) {
    m_entries.push_back(std::move(fields));
    m_committed.push_back(committed);
  }
  HRESULT MarkCommitted() {
    for (size_t i = 0; i < m_committed.size(); ++i) m_committed[i] = true;
    return S_OK;
  }
  static void Move(Fields& e, LONG lines, LONG columns) {
    if (e.line == 0) e.column = static_cast<WORD>(e.column + columns);
    e.line = static_cast<WORD>(e.line + lines);
  }

  template <class... Args>
  HRESULT ApplyFrom(CTextField* field, WORD line, WORD column, const Args&... args) const {
    if (!field) return LOG_HR(E_INVALIDARG);
    const STextPosition from{line, column};
    for (const Fields& e : m_entries) {
      if (PositionLess(Traits::At(e), from)) continue;
      const HRESULT hr = Traits::Apply(field, e, args...);
      if (FAILED(hr)) return hr;  // logged by the kind
    }
    return S_OK;
  }

  HRESULT WriteChunk(HANDLE file, DWORD* bytes) const {
    CSaveWriteBuffer out;
    PutTextInfoHead(out, Traits::kTag, static_cast<DWORD>(CountCommitted()));
    CSaveSyncWriter writer(out);
    for (size_t i = 0; i < m_entries.size(); ++i) {
      if (!m_committed[i]) continue;
      Fields fields = m_entries[i];  // the writer only reads them
      out.BeginSection();
      Traits::Sync(writer, fields);
      out.EndSection();
    }
    return WriteTextInfoChunk(file, out, bytes);
  }

  HRESULT ReadChunk(HANDLE file, DWORD* bytes) {
    DWORD count = 0;
    HRESULT hr = ReadTextInfoHead(file, Traits::kTag, Traits::kFixed + 2, &count);
    if (FAILED(hr)) return hr;
    DWORD total = 10;
    std::vector<Fields> read;
    read.reserve(count);
    std::vector<BYTE> bytesRead;
    for (DWORD i = 0; i < count; ++i) {
      hr = ReadTextInfoEntry(file, Traits::kFixed, Traits::kCounted, &bytesRead);
      if (FAILED(hr)) return hr;
      total += static_cast<DWORD>(bytesRead.size()) + 2;
      CSaveReadCursor cursor(bytesRead.data(), bytesRead.size());
      CSaveSyncReader reader(cursor);
      Fields fields{};
      Traits::Sync(reader, fields);
      KP_FAIL_IF(!reader.Ok(), kSaveErrorBroken);
      read.push_back(std::move(fields));
    }
    m_entries.swap(read);
    m_committed.assign(m_entries.size(), true);
    if (bytes) *bytes = total;
    return S_OK;
  }

  std::vector<Fields> m_entries;
  std::vector<bool> m_committed;
};
