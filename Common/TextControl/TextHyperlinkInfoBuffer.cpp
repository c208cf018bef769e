#include "Common/TextControl/TextHyperlinkInfoBuffer.h"

#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/TextControl/TextField.h"
#include "Common/TextControl/TextInfoChunk.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {
constexpr DWORD kLinkTag = MakeSaveTag('H', 'Y', 'L', 'K');
constexpr DWORD kLinkFixed = 22;
bool AcceptLink(const void*) { return true; }
}  // namespace

HRESULT CTextHyperlinkInfoBuffer::AddTo(std::vector<SEntry>* entries,
                                        const STextHyperlinkInfo* info, bool committed) {
  if (!info || (info->payloadLength != 0 && !info->payload)) return LOG_HR(E_INVALIDARG);
  KP_FAIL_IF_MSG(info->payloadLength > kTextInfoMaxPayload, E_INVALIDARG, "error : length=%u",
                 info->payloadLength);
  SEntry e{*info, std::vector<BYTE>(info->payload, info->payload + info->payloadLength),
           committed};
  entries->push_back(std::move(e));
  SEntry& back = entries->back();
  back.info.payload = back.bytes.empty() ? nullptr : back.bytes.data();
  return S_OK;
}

HRESULT CTextHyperlinkInfoBuffer::Add(const STextHyperlinkInfo* info) {
  return AddTo(&m_entries, info, false);
}

HRESULT CTextHyperlinkInfoBuffer::CommitAll() {
  for (SEntry& e : m_entries) e.committed = true;
  return S_OK;
}

LONG CTextHyperlinkInfoBuffer::CountCommitted() const {
  LONG n = 0;
  for (const SEntry& e : m_entries) n += e.committed ? 1 : 0;
  return n;
}

HRESULT CTextHyperlinkInfoBuffer::ApplyTo(CTextField* field, WORD line, WORD column) const {
  if (!field) return LOG_HR(E_INVALIDARG);
  for (const SEntry& e : m_entries) {
    if (PositionLess(STextPosition{e.info.line, e.info.column}, STextPosition{line, column}))
      continue;
    const STextHyperlinkDesc desc{e.info.line, e.info.column, e.info.length, &AcceptLink,
                                  &e.info};
    const HRESULT hr = field->AddHyperlink(&desc);
    if (FAILED(hr)) return LOG_HR(hr);
  }
  return S_OK;
}

HRESULT CTextHyperlinkInfoBuffer::Write(HANDLE file, DWORD* bytes) const {
  CSaveWriteBuffer out;
  PutTextInfoHead(out, kLinkTag, static_cast<DWORD>(CountCommitted()));
  for (const SEntry& e : m_entries) {
    if (!e.committed) continue;
    out.BeginSection();
    out.PutU32(e.info.linkId);
    out.PutU16(e.info.line);
    out.PutU16(e.info.column);
    out.PutU16(e.info.length);
    out.PutU32(e.info.value1);
    out.PutU32(e.info.value2);
    out.PutU32(e.info.payloadLength);
    out.Put(e.bytes.data(), e.bytes.size());
    out.EndSection();
  }
  return WriteTextInfoChunk(file, out, bytes);
}

HRESULT CTextHyperlinkInfoBuffer::Read(HANDLE file, DWORD* bytes) {
  DWORD count = 0;
  HRESULT hr = ReadTextInfoHead(file, kLinkTag, kLinkFixed + 2, &count);
  if (FAILED(hr)) return hr;
  DWORD total = 10;
  std::vector<SEntry> read;
  read.reserve(count);
  std::vector<BYTE> fields;
  for (DWORD i = 0; i < count; ++i) {
    hr = ReadTextInfoEntry(file, kLinkFixed, true, &fields);
    if (FAILED(hr)) return hr;
    total += static_cast<DWORD>(fields.size()) + 2;
    CSaveReadCursor in(fields.data(), fields.size());
    STextHyperlinkInfo info{};
    in.GetU32(&info.linkId);
    in.GetU16(&info.line);
    in.GetU16(&info.column);
    in.GetU16(&info.length);
    in.GetU32(&info.value1);
    in.GetU32(&info.value2);
    in.GetU32(&info.payloadLength);
    info.payload = fields.data() + kLinkFixed;
    hr = AddTo(&read, &info, true);
    if (FAILED(hr)) return LOG_HR(hr);
  }
  m_entries.swap(read);
  if (bytes) *bytes = total;
  return S_OK;
}
