// One description of a chunk for both directions. A chunk's layout is written
// once, as a function template over the verbs below; given a CSaveSyncWriter
// it appends the fields to a buffer, given a CSaveSyncReader it fills them
// from bytes read, in the same order:
//
//   template <class Io>
//   void SyncEntry(Io& io, DWORD& tag, SEntry& e) {
//     io.BeginSection();
//     io.U32(tag);
//     io.Bytes(e.name, kNameBytes);
//     io.U8(e.flag);
//     io.EndSection();
//   }
//
// The writer only reads the fields. The reader fills a working copy that the
// caller checks (Ok(): every field was there and every section's CRC-16
// matched) and applies only when the whole chunk is sound.
#pragma once

#include <cstddef>
#include <vector>

#include "Common/SaveControl/SaveFileFrame.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

class CSaveSyncWriter {
 public:
  static constexpr bool kReading = false;

  explicit CSaveSyncWriter(CSaveWriteBuffer& out) : m_out(out) {}

  void BeginSection() { m_out.BeginSection(); }
  // Appends the section's CRC.
  void EndSection() { m_out.EndSection(); }
  void U8(BYTE& v) { m_out.PutU8(v); }
  void U16(WORD& v) { m_out.PutU16(v); }
  void U32(DWORD& v) { m_out.PutU32(v); }
  void I16(SHORT& v) { m_out.PutU16(static_cast<WORD>(v)); }
  void I32(LONG& v) { m_out.PutU32(static_cast<DWORD>(v)); }
  void Bytes(void* p, size_t n) { m_out.Put(p, n); }
  bool Ok() const { return true; }

 private:
  CSaveWriteBuffer& m_out;
};

class CSaveSyncReader {
 public:
  static constexpr bool kReading = true;

  explicit CSaveSyncReader(CSaveReadCursor& in) : m_in(in), m_ok(true) {}

  void BeginSection() { m_in.BeginSection(); }
  // Reads the section's stored CRC; a mismatch makes Ok() false.
  void EndSection() { m_ok &= m_in.CheckCrc(); }
  void U8(BYTE& v) { m_ok &= m_in.GetU8(&v); }
  void U16(WORD& v) { m_ok &= m_in.GetU16(&v); }
  void U32(DWORD& v) { m_ok &= m_in.GetU32(&v); }
  void I16(SHORT& v) {
    WORD raw = 0;
    m_ok &= m_in.GetU16(&raw);
    v = static_cast<SHORT>(raw);
  }
  void I32(LONG& v) {
    DWORD raw = 0;
    m_ok &= m_in.GetU32(&raw);
    v = static_cast<LONG>(raw);
  }
  void Bytes(void* p, size_t n) { m_ok &= m_in.Get(p, n); }
  // Every field was read and every section closed with a matching CRC.
  bool Ok() const { return m_ok; }

 private:
  CSaveReadCursor& m_in;
  bool m_ok;
};

// Reads count entries of entrySize bytes each from the file's position, in
// pieces of at most blockEntries entries, and calls readEntry(reader) for
// each in order (readEntry returns an HRESULT). Stops at the first failure,
// of a read (logged here) or of readEntry (passed up unchanged). The caller
// checks beforehand that the file holds count entries.
template <class ReadEntry>
HRESULT ReadSaveEntries(HANDLE file, DWORD count, DWORD entrySize, DWORD blockEntries,
                        ReadEntry readEntry) {
  std::vector<BYTE> block;
  for (DWORD done = 0; done < count;) {
    const DWORD entries = count - done < blockEntries ? count - done : blockEntries;
    block.resize(static_cast<size_t>(entries) * entrySize);
    KP_RETURN_IF_FAILED(ReadSaveBytes(file, block.data(), static_cast<DWORD>(block.size())));
    CSaveReadCursor cursor(block.data(), block.size());
    CSaveSyncReader reader(cursor);
    for (DWORD i = 0; i < entries; ++i) {
      const HRESULT entryHr = readEntry(reader);
      if (FAILED(entryHr)) return entryHr;
    }
    done += entries;
  }
  return S_OK;
}
