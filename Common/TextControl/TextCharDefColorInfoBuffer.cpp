#include "Common/TextControl/TextCharDefColorInfoBuffer.h"

#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/TextControl/TextField.h"
#include "Common/TextControl/TextInfoChunk.h"
#include "Lib/app/Log.h"

namespace {
constexpr DWORD kColourTag = MakeSaveTag('C', 'D', 'C', 'l');
}  // namespace

HRESULT CTextCharDefColorInfoBuffer::Add(const STextCharColourInfo* info) {
  if (!info) return LOG_HR(E_INVALIDARG);
  m_entries.push_back(SEntry{*info, false});
  return S_OK;
}

HRESULT CTextCharDefColorInfoBuffer::Commit() {
  for (SEntry& e : m_entries) e.committed = true;
  return S_OK;
}

LONG CTextCharDefColorInfoBuffer::CountCommitted() const {
  LONG n = 0;
  for (const SEntry& e : m_entries) n += e.committed ? 1 : 0;
  return n;
}

HRESULT CTextCharDefColorInfoBuffer::Apply(CTextField* field, WORD line, WORD column) const {
  if (!field) return LOG_HR(E_INVALIDARG);
  for (const SEntry& e : m_entries) {
    if (PositionLess(STextPosition{e.info.line, e.info.column}, STextPosition{line, column}))
      continue;
    const STextCharColour colour{e.info.line, e.info.column, e.info.colourId};
    const HRESULT hr = field->AddCharColour(&colour);
    if (FAILED(hr)) return LOG_HR(hr);
  }
  return S_OK;
}

HRESULT CTextCharDefColorInfoBuffer::Save(HANDLE file, DWORD* bytes) const {
  CSaveWriteBuffer out;
  PutTextInfoHead(out, kColourTag, static_cast<DWORD>(CountCommitted()));
  for (const SEntry& e : m_entries) {
    if (!e.committed) continue;
    out.BeginSection();
    out.PutU16(e.info.line);
    out.PutU16(e.info.column);
    out.PutU32(static_cast<DWORD>(e.info.colourId));
    out.EndSection();
  }
  return WriteTextInfoChunk(file, out, bytes);
}

HRESULT CTextCharDefColorInfoBuffer::Load(HANDLE file, DWORD* bytes) {
  DWORD count = 0;
  HRESULT hr = ReadTextInfoHead(file, kColourTag, 10, &count);
  if (FAILED(hr)) return hr;
  std::vector<SEntry> read;
  read.reserve(count);
  std::vector<BYTE> fields;
  for (DWORD i = 0; i < count; ++i) {
    hr = ReadTextInfoEntry(file, 8, false, &fields);
    if (FAILED(hr)) return hr;
    CSaveReadCursor in(fields.data(), fields.size());
    SEntry e{{0, 0, 0}, true};
    DWORD id = 0;
    in.GetU16(&e.info.line);
    in.GetU16(&e.info.column);
    in.GetU32(&id);
    e.info.colourId = static_cast<LONG>(id);
    read.push_back(e);
  }
  m_entries.swap(read);
  if (bytes) *bytes = 10 + 10 * count;
  return S_OK;
}
