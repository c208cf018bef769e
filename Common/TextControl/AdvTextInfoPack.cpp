#include "Common/TextControl/AdvTextInfoPack.h"

#include <cstring>

#include "Common/SaveControl/SaveFileFrame.h"
#include "Lib/app/Log.h"

CAdvTextInfoPack g_AdvTextInfoPacks[kAdvTextInfoPackCount];

namespace {
constexpr DWORD kPackTag = MakeSaveTag('A', 'T', 'x', 'I');
constexpr size_t kSkinNameMeasure = 1024;

DWORD RecordLength(const BYTE* record) {
  return static_cast<DWORD>(record[0]) | static_cast<DWORD>(record[1]) << 8 |
         static_cast<DWORD>(record[2]) << 16 | static_cast<DWORD>(record[3]) << 24;
}

// The fields of the chunk in file order, for writing and reading alike.
template <class Io, class Pack>
void SyncFields(Io& io, Pack& p) {
  io.U32(p.pageFlags);
  io.U32(p.voiceId);
  io.U32(p.textId);
  io.Bytes(p.scenarioName, kAdvTextScenarioNameSize);
  io.U32(p.textMode);
  io.Bytes(&p.waitMode, 1);
  io.U32(p.charColourId);
  io.U32(p.fontFaceId);
  io.U32(p.messageX);
  io.U32(p.messageY);
  io.U32(p.nameX);
  io.U32(p.nameY);
  io.Bytes(p.skinName, kAdvTextSkinNameSize);
}

struct SFields {
  DWORD pageFlags, voiceId, textId;
  char scenarioName[kAdvTextScenarioNameSize];
  DWORD textMode;
  BYTE waitMode;
  DWORD charColourId, fontFaceId, messageX, messageY, nameX, nameY;
  char skinName[kAdvTextSkinNameSize];
};

struct SWriter {
  CSaveWriteBuffer& out;
  void U32(const DWORD& v) { out.PutU32(v); }
  void Bytes(const void* p, size_t n) { out.Put(p, n); }
};

struct SReader {
  CSaveReadCursor& in;
  void U32(DWORD& v) { in.GetU32(&v); }
  void Bytes(void* p, size_t n) { in.Get(p, n); }
};
}  // namespace

CAdvTextInfoPack::CAdvTextInfoPack()
    : m_active(0),
      m_pageFlags(0),
      m_voiceId(0),
      m_textId(0),
      m_scenarioName{},
      m_textMode(0),
      m_waitMode(0),
      m_charColourId(-1),
      m_fontFaceId(-1),
      m_skinName{},
      m_messagePosition{67, 50},
      m_namePosition{-1, -1},
      m_lastLine(0),
      m_lastLineChars(0),
      m_lastLineBytes(0),
      m_page(std::make_unique<SPage>()) {}

void CAdvTextInfoPack::ClearLastLine() {
  m_lastLine = 0;
  m_lastLineChars = 0;
  m_lastLineBytes = 0;
}

void CAdvTextInfoPack::Clear() {
  SPage& p = *m_page;
  p.stream.Rewind();
  p.commandRuby.Clear();
  p.textRuby.Clear();
  p.links.Clear();
  p.secondLinks.Clear();
  p.fonts.Clear();
  p.secondFonts.Clear();
  p.indents.Clear();
  p.colours.Clear();
  ClearLastLine();
  m_pageFlags = 0;
  m_voiceId = 0;
  m_textId = 0;
  m_charColourId = -1;
  m_fontFaceId = -1;
}

HRESULT CAdvTextInfoPack::Commit() {
  SPage& p = *m_page;
  HRESULT hr = p.stream.BeginRead();
  if (SUCCEEDED(hr)) hr = p.textRuby.CommitAll();
  if (SUCCEEDED(hr)) hr = p.indents.CommitAll();
  if (SUCCEEDED(hr)) hr = p.colours.Commit();
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

HRESULT CAdvTextInfoPack::SyncLineInfo() {
  const DWORD lines = m_page->stream.GetLineCount();
  ClearLastLine();
  if (lines == 0) return 0;
  const BYTE* record = m_page->stream.GetLines();
  for (DWORD i = 1; i < lines; ++i) record = SkipKbtsString(record);
  m_lastLine = static_cast<WORD>(lines - 1);
  m_lastLineChars = static_cast<WORD>(CountKbtsLineChars(record));
  m_lastLineBytes = RecordLength(record);
  return 0;
}

HRESULT CAdvTextInfoPack::SetSourcePosition(DWORD textId, const char* scenarioName) {
  if (!scenarioName) return LOG_HR(E_INVALIDARG);
  m_textId = textId;
  const size_t length = strnlen(scenarioName, kAdvTextScenarioNameSize);
  const size_t kept = length < kAdvTextScenarioNameSize ? length : kAdvTextScenarioNameSize - 1;
  std::memcpy(m_scenarioName, scenarioName, kept);
  m_scenarioName[kept] = '\0';
  if (length >= kAdvTextScenarioNameSize)
    return LOG_HR(MAKE_HRESULT_VALUE(0x8007007A));  // cut: the buffer is too small
  return S_OK;
}

HRESULT CAdvTextInfoPack::SetSkinName(const char* name) {
  if (!name) return LOG_HR(E_INVALIDARG);
  const size_t length = strnlen(name, kSkinNameMeasure + 1);
  if (length > kSkinNameMeasure) return LOG_HR(E_INVALIDARG);
  if (length >= kAdvTextSkinNameSize) return LOG_HR(E_INVALIDARG);
  std::memcpy(m_skinName, name, length + 1);
  return S_OK;
}

bool CAdvTextInfoPack::IsNameAllowed() const {
  switch (m_textMode & 0xF) {
    case 0:
      return true;
    case 2:
      return (m_textMode & 0x40) != 0;
    default:
      return false;
  }
}

bool CAdvTextInfoPack::IsSkipDisplay() const {
  switch (m_textMode & 0xF) {
    case 0:
      return true;
    case 2:
      return (m_textMode & 0x20) != 0;
    default:
      return false;
  }
}

HRESULT CAdvTextInfoPack::Save(HANDLE file) const {
  SFields f{};
  f.pageFlags = m_pageFlags;
  f.voiceId = m_voiceId;
  f.textId = m_textId;
  std::memcpy(f.scenarioName, m_scenarioName, sizeof f.scenarioName);
  f.textMode = m_textMode;
  f.waitMode = m_waitMode;
  f.charColourId = static_cast<DWORD>(m_charColourId);
  f.fontFaceId = static_cast<DWORD>(m_fontFaceId);
  f.messageX = static_cast<DWORD>(m_messagePosition.x);
  f.messageY = static_cast<DWORD>(m_messagePosition.y);
  f.nameX = static_cast<DWORD>(m_namePosition.x);
  f.nameY = static_cast<DWORD>(m_namePosition.y);
  std::memcpy(f.skinName, m_skinName, sizeof f.skinName);
  CSaveWriteBuffer out;
  out.BeginSection();
  out.PutU32(kPackTag);
  SWriter writer{out};
  SyncFields(writer, f);
  out.EndSection();
  HRESULT hr = WriteSaveBytes(file, out.Bytes().data(), out.Bytes().size());
  const SPage& p = *m_page;
  if (SUCCEEDED(hr)) hr = p.stream.WriteChunk(file);
  if (SUCCEEDED(hr)) hr = p.commandRuby.Write(file, nullptr);
  if (SUCCEEDED(hr)) hr = p.textRuby.Write(file, nullptr);
  if (SUCCEEDED(hr)) hr = p.links.Write(file, nullptr);
  if (SUCCEEDED(hr)) hr = p.secondLinks.Write(file, nullptr);
  if (SUCCEEDED(hr)) hr = p.fonts.Save(file, nullptr);
  if (SUCCEEDED(hr)) hr = p.secondFonts.Save(file, nullptr);
  if (SUCCEEDED(hr)) hr = p.indents.Write(file, nullptr);
  if (SUCCEEDED(hr)) hr = p.colours.Save(file, nullptr);
  if (FAILED(hr)) return LOG_HR(hr);
  return S_OK;
}

HRESULT CAdvTextInfoPack::Load(HANDLE file) {
  BYTE bytes[kAdvTextInfoChunkSize];
  HRESULT hr = ReadSaveBytes(file, bytes, 4);
  if (FAILED(hr)) return hr;
  if (std::memcmp(bytes, "ATxI", 4) != 0) {
    LOG_ERROR_HERE();
    return kSaveErrorBroken;
  }
  hr = ReadSaveBytes(file, bytes + 4, sizeof bytes - 4);
  if (FAILED(hr)) return hr;
  CSaveReadCursor in(bytes, sizeof bytes);
  DWORD tag = 0;
  in.GetU32(&tag);
  SFields f{};
  SReader reader{in};
  SyncFields(reader, f);
  if (!in.CheckCrc()) {
    LOG_ERROR_HERE();
    return kSaveErrorBroken;
  }
  if (f.waitMode > 2) {
    LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : wait mode=%u", f.waitMode);
    return kSaveErrorBroken;
  }
  f.scenarioName[kAdvTextScenarioNameSize - 1] = '\0';
  f.skinName[kAdvTextSkinNameSize - 1] = '\0';

  auto page = std::make_unique<SPage>();
  SPage& p = *page;
  hr = p.stream.ReadChunk(file);
  if (SUCCEEDED(hr)) hr = p.commandRuby.Read(file, nullptr);
  if (SUCCEEDED(hr)) hr = p.textRuby.Read(file, nullptr);
  if (SUCCEEDED(hr)) hr = p.links.Read(file, nullptr);
  if (SUCCEEDED(hr)) hr = p.secondLinks.Read(file, nullptr);
  if (SUCCEEDED(hr)) hr = p.fonts.Load(file, nullptr);
  if (SUCCEEDED(hr)) hr = p.secondFonts.Load(file, nullptr);
  if (SUCCEEDED(hr)) hr = p.indents.Read(file, nullptr);
  if (SUCCEEDED(hr)) hr = p.colours.Load(file, nullptr);
  if (FAILED(hr)) return LOG_HR(hr);

  m_pageFlags = f.pageFlags;
  m_voiceId = f.voiceId;
  m_textId = f.textId;
  std::memcpy(m_scenarioName, f.scenarioName, sizeof m_scenarioName);
  m_textMode = f.textMode;
  m_waitMode = f.waitMode;
  m_charColourId = static_cast<LONG>(f.charColourId);
  m_fontFaceId = static_cast<LONG>(f.fontFaceId);
  m_messagePosition = POINT{static_cast<LONG>(f.messageX), static_cast<LONG>(f.messageY)};
  m_namePosition = POINT{static_cast<LONG>(f.nameX), static_cast<LONG>(f.nameY)};
  std::memcpy(m_skinName, f.skinName, sizeof m_skinName);
  m_page = std::move(page);
  ClearLastLine();
  return S_OK;
}
