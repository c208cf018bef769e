/*
 * Keeps the state of a shown text page and moves it to and from a save file. The fields in m_s
 * pass through SyncFields in both directions, so the written and the read layout cannot drift
 * apart, while the lines and attribute buffers sit in a separately allocated page that Load can
 * replace whole. The last-line numbers are derived from the stream and not saved, so they stay
 * zero after Clear or Load until SyncLineInfo runs.
 */
#include "Common/TextControl/AdvTextInfoPack.h"

#include <cstring>

#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/SaveControl/SaveSync.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"

CAdvTextInfoPack g_AdvTextInfoPacks[kAdvTextInfoPackCount];

namespace {
constexpr DWORD kPackTag = MakeSaveTag('A', 'T', 'x', 'I');
constexpr size_t kSkinNameMeasure = 1024;

// A line record starts with its length, low byte first: the bytes 2C 01 00 00 give 300.
DWORD RecordLength(const BYTE* record) {
  return static_cast<DWORD>(record[0]) | static_cast<DWORD>(record[1]) << 8 |
         static_cast<DWORD>(record[2]) << 16 | static_cast<DWORD>(record[3]) << 24;
}

}  // namespace

// The chunk in file order, for writing and reading alike: one section, tag
// first, closed by its CRC.
template <class Io>
void CAdvTextInfoPack::SyncFields(Io& io, DWORD& tag, SSaved& s) {
  // Tag and fields take 239 bytes, which leaves 2 of kAdvTextInfoChunkSize for the CRC. Changing a
  // field's width or order changes the file format and that constant.
  io.BeginSection();
  io.U32(tag);
  io.U32(s.pageFlags);
  io.U32(s.voiceId);
  io.U32(s.textId);
  io.Bytes(s.scenarioName, kAdvTextScenarioNameSize);
  io.U32(s.textMode);
  io.U8(s.waitMode);
  io.I32(s.charColourId);
  io.I32(s.fontFaceId);
  io.I32(s.messagePosition.x);
  io.I32(s.messagePosition.y);
  io.I32(s.namePosition.x);
  io.I32(s.namePosition.y);
  io.Bytes(s.skinName, kAdvTextSkinNameSize);
  io.EndSection();
}

CAdvTextInfoPack::CAdvTextInfoPack()
    : m_active(0),
      m_s{0, 0, 0, {}, 0, 0, -1, -1, {67, 50}, {-1, -1}, {}},
      m_lastLine(0),
      m_lastLineChars(0),
      m_lastLineBytes(0),
      m_page(std::make_unique<SPage>()) {}

void CAdvTextInfoPack::ClearLastLine() {
  m_lastLine = 0;
  m_lastLineChars = 0;
  m_lastLineBytes = 0;
}

// Resets only what belongs to the page's text. The scenario name, skin, text mode, wait mode,
// window positions and active flag survive, so the next page appears in the same window setup.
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
  m_s.pageFlags = 0;
  m_s.voiceId = 0;
  m_s.textId = 0;
  m_s.charColourId = -1;
  m_s.fontFaceId = -1;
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
  // Records vary in length, so the last one is reached by skipping all before it: 3 lines take two
  // skips and give index 2. Index 0 can mean one line or none; HasText tells them apart.
  for (DWORD i = 1; i < lines; ++i) record = SkipKbtsString(record);
  m_lastLine = static_cast<WORD>(lines - 1);
  m_lastLineChars = static_cast<WORD>(CountKbtsLineChars(record));
  m_lastLineBytes = RecordLength(record);
  return 0;
}

HRESULT CAdvTextInfoPack::SetSourcePosition(DWORD textId, const char* scenarioName) {
  if (!scenarioName) return LOG_HR(E_INVALIDARG);
  m_s.textId = textId;
  const size_t length = strnlen(scenarioName, kAdvTextScenarioNameSize);
  // At most 128 bytes are kept, so that the terminator fits. A longer name is still stored, cut,
  // along with the text id, although the call then returns a failure.
  const size_t kept = length < kAdvTextScenarioNameSize ? length : kAdvTextScenarioNameSize - 1;
  std::memcpy(m_s.scenarioName, scenarioName, kept);
  m_s.scenarioName[kept] = '\0';
  if (length >= kAdvTextScenarioNameSize)
    return LOG_HR(MAKE_HRESULT_VALUE(0x8007007A));  // cut: the buffer is too small
  return S_OK;
}

HRESULT CAdvTextInfoPack::SetSkinName(const char* name) {
  if (!name) return LOG_HR(E_INVALIDARG);
  // The bounded measure stops after 1025 bytes. Names up to 64 bytes fit; a longer one is refused
  // and, unlike a long scenario name, leaves the old value in place.
  const size_t length = strnlen(name, kSkinNameMeasure + 1);
  if (length > kSkinNameMeasure) return LOG_HR(E_INVALIDARG);
  if (length >= kAdvTextSkinNameSize) return LOG_HR(E_INVALIDARG);
  std::memcpy(m_s.skinName, name, length + 1);
  return S_OK;
}

bool CAdvTextInfoPack::IsNameAllowed() const {
  // The low four bits select the mode and, in mode 2 only, a higher bit decides: 0x42 allows the
  // name, 0x02 does not.
  switch (m_s.textMode & 0xF) {
    case 0: return true;
    case 2: return (m_s.textMode & 0x40) != 0;
    default: return false;
  }
}

bool CAdvTextInfoPack::IsSkipDisplay() const {
  switch (m_s.textMode & 0xF) {
    case 0: return true;
    case 2: return (m_s.textMode & 0x20) != 0;
    default: return false;
  }
}

HRESULT CAdvTextInfoPack::Save(HANDLE file) const {
  CSaveWriteBuffer out;
  CSaveSyncWriter writer(out);
  DWORD tag = kPackTag;
  // SyncFields takes references it may write to, because reading shares it, so this const method
  // hands it a copy.
  SSaved fields = m_s;
  SyncFields(writer, tag, fields);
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
  // The tag is checked before the rest is read, so a wrong chunk is refused after 4 bytes. Those
  // bytes stay in the buffer because the section parsed below begins with them.
  HRESULT hr = ReadSaveBytes(file, bytes, 4);
  if (FAILED(hr)) return hr;
  KP_FAIL_IF(std::memcmp(bytes, "ATxI", 4) != 0, kSaveErrorBroken);
  hr = ReadSaveBytes(file, bytes + 4, sizeof bytes - 4);
  if (FAILED(hr)) return hr;
  CSaveReadCursor in(bytes, sizeof bytes);
  CSaveSyncReader reader(in);
  DWORD tag = 0;
  SSaved f{};
  SyncFields(reader, tag, f);
  KP_FAIL_IF(!reader.Ok(), kSaveErrorBroken);
  KP_FAIL_IF_MSG(f.waitMode > 2, kSaveErrorBroken, "error : wait mode=%u", f.waitMode);
  // The arrays come from the file as raw bytes and may lack a terminator, yet the getters hand
  // them out as C strings.
  f.scenarioName[kAdvTextScenarioNameSize - 1] = '\0';
  f.skinName[kAdvTextSkinNameSize - 1] = '\0';

  // The chunks must be read in the order Save writes them. They go into a new page, which is
  // simply dropped if one of them fails.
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

  m_s = f;
  // This destroys the old page, so references obtained from Page() before a successful Load are no
  // longer valid.
  m_page = std::move(page);
  ClearLastLine();
  return S_OK;
}
