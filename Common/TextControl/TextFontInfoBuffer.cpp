#include "Common/TextControl/TextFontInfoBuffer.h"

#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/TextControl/TextField.h"
#include "Common/TextControl/TextInfoChunk.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

namespace {
constexpr DWORD kFontTag = MakeSaveTag('F', 'O', 'N', 'T');
constexpr DWORD kFontFixed = 20;
constexpr WORD kSizePercent[] = {25, 50, 75, 100, 150, 200, 300};
}  // namespace

bool ResolveFontSize(WORD* size, WORD base, WORD alternative, WORD code) {
  if (code >= 1 && code <= 7) {
    *size = static_cast<WORD>(static_cast<DWORD>(base) * kSizePercent[code - 1] / 100);
    return true;
  }
  switch (code) {
    case TEXT_SIZE_ALTERNATIVE:
      *size = alternative;
      return true;
    case TEXT_SIZE_BASE:
      *size = base;
      return true;
    case TEXT_SIZE_UNCHANGED:
      *size = 0;
      return true;
    default:
      LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : size code=0x%04x", code);
      *size = 0;
      return false;
  }
}

bool ResolveFontColour(LONG* colour, DWORD defaultColour, DWORD alternative, DWORD code) {
  if (code <= 0xFFFFFF) {
    *colour = static_cast<LONG>(code);
    return true;
  }
  switch (code) {
    case TEXT_COLOUR_UNCHANGED:
      *colour = -1;
      return true;
    case TEXT_COLOUR_DEFAULT:
      *colour = static_cast<LONG>(defaultColour);
      return true;
    case TEXT_COLOUR_ALTERNATIVE:
      *colour = static_cast<LONG>(alternative);
      return true;
    default:
      *colour = -1;
      LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : colour code=0x%08x", code);
      return false;
  }
}

HRESULT CTextFontInfoBuffer::Add(const STextFontInfo* info) {
  if (!info) return LOG_HR(E_INVALIDARG);
  m_entries.push_back(*info);
  return S_OK;
}

HRESULT CTextFontInfoBuffer::Apply(CTextField* field, WORD line, WORD column, WORD baseSize,
                                   WORD alternativeSize, BYTE quality, DWORD defaultColour,
                                   DWORD defaultShadowColour, DWORD alternativeColour) const {
  if (!field) return LOG_HR(E_INVALIDARG);
  for (const STextFontInfo& e : m_entries) {
    if (PositionLess(STextPosition{e.line, e.column}, STextPosition{line, column})) continue;
    STextStyleRun run{};
    run.line = e.line;
    run.column = e.column;
    run.count = e.count;
    if (e.faceId != -1) {
      run.faceId = static_cast<DWORD>(e.faceId);
      run.mask |= TEXT_RUN_FACE;
    }
    WORD size = 0;
    if (!ResolveFontSize(&size, baseSize, alternativeSize, e.sizeCode)) return E_FAIL;
    if (size != 0) {
      run.size = size;
      run.style.quality = quality;
      run.mask |= TEXT_RUN_SIZE | TEXT_RUN_QUALITY;
    }
    LONG colour = -1;
    if (!ResolveFontColour(&colour, defaultColour, alternativeColour, e.colourCode)) return E_FAIL;
    if (colour != -1) {
      run.style.colour = static_cast<DWORD>(colour);
      run.mask |= TEXT_RUN_COLOUR;
    }
    if (!ResolveFontColour(&colour, defaultShadowColour, alternativeColour, e.shadowColourCode))
      return E_FAIL;
    if (colour != -1) {
      run.style.shadowColour = static_cast<DWORD>(colour);
      run.mask |= TEXT_RUN_SHADOW_COLOUR;
    }
    KP_FAIL_IF(FAILED(field->ApplyStyleRun(&run)), E_FAIL);
  }
  return S_OK;
}

HRESULT CTextFontInfoBuffer::Save(HANDLE file, DWORD* bytes) const {
  CSaveWriteBuffer out;
  PutTextInfoHead(out, kFontTag, static_cast<DWORD>(m_entries.size()));
  for (const STextFontInfo& e : m_entries) {
    out.BeginSection();
    out.PutU32(static_cast<DWORD>(e.faceId));
    out.PutU16(e.line);
    out.PutU16(e.column);
    out.PutU16(e.count);
    out.PutU16(e.sizeCode);
    out.PutU32(e.colourCode);
    out.PutU32(e.shadowColourCode);
    out.EndSection();
  }
  return WriteTextInfoChunk(file, out, bytes);
}

HRESULT CTextFontInfoBuffer::Load(HANDLE file, DWORD* bytes) {
  DWORD count = 0;
  HRESULT hr = ReadTextInfoHead(file, kFontTag, kFontFixed + 2, &count);
  if (FAILED(hr)) return hr;
  std::vector<STextFontInfo> read;
  read.reserve(count);
  std::vector<BYTE> fields;
  for (DWORD i = 0; i < count; ++i) {
    hr = ReadTextInfoEntry(file, kFontFixed, false, &fields);
    if (FAILED(hr)) return hr;
    CSaveReadCursor in(fields.data(), fields.size());
    STextFontInfo e{};
    DWORD face = 0;
    in.GetU32(&face);
    e.faceId = static_cast<LONG>(face);
    in.GetU16(&e.line);
    in.GetU16(&e.column);
    in.GetU16(&e.count);
    in.GetU16(&e.sizeCode);
    in.GetU32(&e.colourCode);
    in.GetU32(&e.shadowColourCode);
    read.push_back(e);
  }
  m_entries.swap(read);
  if (bytes) *bytes = 10 + (kFontFixed + 2) * count;
  return S_OK;
}
