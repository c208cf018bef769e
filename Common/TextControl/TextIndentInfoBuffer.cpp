#include "Common/TextControl/TextIndentInfoBuffer.h"

#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/TextControl/TextField.h"
#include "Common/TextControl/TextInfoChunk.h"
#include "Lib/app/Log.h"

namespace {
constexpr DWORD kIndentTag = MakeSaveTag('I', 'N', 'D', 'T');
}  // namespace

HRESULT CTextIndentInfoBuffer::Add(const STextPosition* indent) {
  if (!indent) return LOG_HR(E_INVALIDARG);
  m_entries.push_back(SEntry{*indent, false});
  return S_OK;
}

HRESULT CTextIndentInfoBuffer::CommitAll() {
  for (SEntry& e : m_entries) e.committed = true;
  return S_OK;
}

LONG CTextIndentInfoBuffer::CountCommitted() const {
  LONG n = 0;
  for (const SEntry& e : m_entries) n += e.committed ? 1 : 0;
  return n;
}

HRESULT CTextIndentInfoBuffer::ApplyTo(CTextField* field, WORD line, WORD column) const {
  if (!field) return LOG_HR(E_INVALIDARG);
  for (const SEntry& e : m_entries) {
    if (PositionLess(e.at, STextPosition{line, column})) continue;
    const HRESULT hr = field->AddIndent(&e.at);
    if (FAILED(hr)) return LOG_HR(hr);
  }
  return S_OK;
}

HRESULT CTextIndentInfoBuffer::Write(HANDLE file, DWORD* bytes) const {
  CSaveWriteBuffer out;
  PutTextInfoHead(out, kIndentTag, static_cast<DWORD>(CountCommitted()));
  for (const SEntry& e : m_entries) {
    if (!e.committed) continue;
    out.BeginSection();
    out.PutU16(e.at.line);
    out.PutU16(e.at.column);
    out.EndSection();
  }
  return WriteTextInfoChunk(file, out, bytes);
}

HRESULT CTextIndentInfoBuffer::Read(HANDLE file, DWORD* bytes) {
  DWORD count = 0;
  HRESULT hr = ReadTextInfoHead(file, kIndentTag, 6, &count);
  if (FAILED(hr)) return hr;
  std::vector<SEntry> read;
  std::vector<BYTE> fields;
  for (DWORD i = 0; i < count; ++i) {
    hr = ReadTextInfoEntry(file, 4, false, &fields);
    if (FAILED(hr)) return hr;
    CSaveReadCursor in(fields.data(), fields.size());
    SEntry e{{0, 0}, true};
    in.GetU16(&e.at.line);
    in.GetU16(&e.at.column);
    read.push_back(e);
  }
  m_entries.swap(read);
  if (bytes) *bytes = 10 + 6 * count;
  return S_OK;
}
