#include "Common/TextControl/TextRubyInfoBuffer.h"

#include <cstring>
#include <vector>

#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/TextControl/TextField.h"
#include "Common/TextControl/TextInfoChunk.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {
constexpr DWORD kRubyTag = MakeSaveTag('R', 'U', 'B', 'Y');
constexpr DWORD kRubyFixed = 16;  // line, column, base length, flags, key, text length
}  // namespace

HRESULT CTextRubyInfoBuffer::Add(const STextRubyInfo* info) {
  if (!info) return LOG_HR(E_INVALIDARG);
  const size_t length = info->text ? std::strlen(info->text) : 0;
  KP_FAIL_IF_MSG(length > kTextInfoMaxPayload, E_INVALIDARG, "error : length=%zu", length);
  const STextRubyEntry entry{info->key,   info->line,  info->column,
                             info->baseLength, info->flags, static_cast<DWORD>(length),
                             info->text,  false};
  return AddEntry(&entry);
}

HRESULT CTextRubyInfoBuffer::AddEntry(const STextRubyEntry* entry) {
  if (!entry || (entry->baseLength != 0 && !entry->text)) return LOG_HR(E_INVALIDARG);
  SEntry e{entry->key, entry->line, entry->column, entry->baseLength, entry->flags,
           entry->baseLength != 0, {}, entry->committed};
  if (e.hasText) e.text.assign(entry->text, entry->textLength);
  m_entries.push_back(std::move(e));
  return S_OK;
}

void CTextRubyInfoBuffer::RemoveKey(DWORD key) {
  if (key == 0) return;
  m_entries.remove_if([key](const SEntry& e) { return e.key == key && e.hasText; });
}

HRESULT CTextRubyInfoBuffer::CommitAll() {
  for (SEntry& e : m_entries) e.committed = true;
  return S_OK;
}

LONG CTextRubyInfoBuffer::CountCommitted() const {
  LONG n = 0;
  for (const SEntry& e : m_entries) n += e.committed ? 1 : 0;
  return n;
}

HRESULT CTextRubyInfoBuffer::Shift(LONG lines, LONG columns) {
  for (SEntry& e : m_entries) {
    if (!e.hasText) continue;
    if (e.line == 0) e.column = static_cast<WORD>(e.column + columns);
    e.line = static_cast<WORD>(e.line + lines);
  }
  return S_OK;
}

HRESULT CTextRubyInfoBuffer::Merge(const CTextRubyInfoBuffer* other, LONG lines, LONG columns) {
  if (!other || other == this) return LOG_HR(E_INVALIDARG);
  for (const SEntry& e : other->m_entries) {
    if (e.hasText) continue;
    if (e.key == 0) {
      Clear();
      break;
    }
    RemoveKey(e.key);
  }
  for (const SEntry& e : other->m_entries) {
    SEntry copy = e;
    if (copy.line == 0) copy.column = static_cast<WORD>(copy.column + columns);
    copy.line = static_cast<WORD>(copy.line + lines);
    copy.committed = false;
    m_entries.push_back(std::move(copy));
  }
  return S_OK;
}

HRESULT CTextRubyInfoBuffer::Assign(const CTextRubyInfoBuffer* other) {
  if (!other || other == this) return LOG_HR(E_INVALIDARG);
  m_entries = other->m_entries;
  return S_OK;
}

HRESULT CTextRubyInfoBuffer::ApplyTo(CTextField* field, WORD line, WORD column, DWORD faceId,
                                     WORD size, WORD weight, const STextCharStyle* style) const {
  if (!field) return LOG_HR(E_INVALIDARG);
  const STextPosition from{line, column};
  for (const SEntry& e : m_entries) {
    if (!e.hasText || PositionLess(STextPosition{e.line, e.column}, from)) continue;
    KP_FAIL_IF(e.text.size() > kTextInfoMaxPayload, E_FAIL);
    STextRubyDesc desc{e.line, e.column, e.baseLength, static_cast<DWORD>(e.flags) | TEXT_RUBY_RESTYLE,
                       e.text.c_str(), faceId, size, weight, style ? *style : STextCharStyle{}};
    const HRESULT hr = field->AddRuby(&desc);
    if (FAILED(hr)) return LOG_HR(hr);
  }
  return S_OK;
}

HRESULT CTextRubyInfoBuffer::Write(HANDLE file, DWORD* bytes) const {
  CSaveWriteBuffer out;
  PutTextInfoHead(out, kRubyTag, static_cast<DWORD>(CountCommitted()));
  for (const SEntry& e : m_entries) {
    if (!e.committed) continue;
    out.BeginSection();
    out.PutU16(e.line);
    out.PutU16(e.column);
    out.PutU16(e.baseLength);
    out.PutU16(e.flags);
    out.PutU32(e.key);
    out.PutU32(static_cast<DWORD>(e.text.size()));
    out.Put(e.text.data(), e.text.size());
    out.EndSection();
  }
  return WriteTextInfoChunk(file, out, bytes);
}

HRESULT CTextRubyInfoBuffer::Read(HANDLE file, DWORD* bytes) {
  DWORD count = 0;
  HRESULT hr = ReadTextInfoHead(file, kRubyTag, kRubyFixed + 2, &count);
  if (FAILED(hr)) return hr;
  DWORD total = 10;
  CTextRubyInfoBuffer read;
  std::vector<BYTE> fields;
  for (DWORD i = 0; i < count; ++i) {
    hr = ReadTextInfoEntry(file, kRubyFixed, true, &fields);
    if (FAILED(hr)) return hr;
    total += static_cast<DWORD>(fields.size()) + 2;
    CSaveReadCursor in(fields.data(), fields.size());
    STextRubyEntry entry{};
    in.GetU16(&entry.line);
    in.GetU16(&entry.column);
    in.GetU16(&entry.baseLength);
    in.GetU16(&entry.flags);
    in.GetU32(&entry.key);
    in.GetU32(&entry.textLength);
    entry.text = reinterpret_cast<const char*>(fields.data() + kRubyFixed);
    entry.committed = true;
    if (entry.baseLength == 0) entry.text = nullptr;  // a removal keeps no text
    hr = read.AddEntry(&entry);
    if (FAILED(hr)) return LOG_HR(hr);
  }
  m_entries.swap(read.m_entries);
  if (bytes) *bytes = total;
  return S_OK;
}
