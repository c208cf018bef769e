/*
 * Fills one history line from a piece of shown text and moves it to and from a save file. Set and
 * Load both empty the line first and assign the plain fields last, after the steps that can fail.
 * Save and Load must stay mirror images: a 26-byte head, the text, then the ruby, with a CRC
 * closing both head and text.
 */
#include "Common/BackLogControl/TextLine.h"

#include "Common/SaveControl/SaveFileFrame.h"
#include "Common/TextControl/MbText.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/Guard.h"

namespace {
constexpr DWORD kLineTag = MakeSaveTag('T', 'L', 'I', 'N');
}  // namespace

void CTextLine::Empty() {
  m_text.Clear();
  m_ruby.Clear();
}

HRESULT CTextLine::Set(const char* piece, DWORD length, DWORD voiceId, WORD recordNumber,
                       DWORD faceId, SHORT kind, const CTextRubyInfoBuffer* ruby, LONG startLine,
                       LONG startColumn, LONG lineIndex) {
  Empty();
  KP_FAIL_IF(length > kTextLineMaxBytes || (!piece && length != 0), E_INVALIDARG);
  char expanded[kExpandedTextSize] = {};
  if (length != 0) {
    ExpandPlayerNames(expanded, piece, static_cast<INT32>(length));
    KP_FAIL_IF(!m_text.SetString(expanded), E_FAIL);
  }
  if (ruby) {
    HRESULT hr = S_OK;
    // The callback cannot stop the walk, so after a failed AddEntry it skips the remaining entries
    // and keeps the first error.
    ruby->ForEachEntry([&](const STextRubyEntry& e) {
      if (FAILED(hr) || static_cast<LONG>(e.line) - startLine != lineIndex) return;
      STextRubyEntry copy = e;
      // Only entries on source line startLine are shifted: with startColumn 6, an entry at column
      // 10 moves to 4.
      if (static_cast<LONG>(e.line) == startLine)
        copy.column = static_cast<WORD>(e.column - startColumn);
      copy.line = 0;
      hr = m_ruby.AddEntry(&copy);
    });
    KP_RETURN_IF_FAILED(hr);
  }
  m_voiceId = voiceId;
  m_recordNumber = recordNumber;
  m_faceId = faceId;
  m_kind = kind;
  return S_OK;
}

void CTextLine::SetBlank() {
  Empty();
  m_voiceId = 0;
  m_recordNumber = 0;
  m_faceId = 0;
  m_kind = TEXT_LINE_BLANK;
}

HRESULT CTextLine::Save(HANDLE file) {
  KP_RETURN_IF_FAILED(m_ruby.CommitAll());
  CSaveWriteBuffer out;
  out.PutU32(kLineTag);
  out.PutU32(m_voiceId);
  // Set and SetBlank leave m_reserved alone, so a loaded value goes out again unchanged.
  out.PutU32(static_cast<DWORD>(m_reserved));
  out.PutU16(static_cast<WORD>(m_kind));
  out.PutU16(m_recordNumber);
  out.PutU32(m_faceId);
  out.PutU32(m_text.GetLength());
  out.EndSection();
  out.BeginSection();
  if (m_text.GetLength() != 0) out.Put(m_text.GetText(), m_text.GetLength());
  out.EndSection();
  KP_RETURN_IF_FAILED(out.WriteTo(file));
  KP_RETURN_IF_FAILED(m_ruby.Write(file, nullptr));
  return S_OK;
}

HRESULT CTextLine::Load(HANDLE file) {
  Empty();
  BYTE head[kTextLineHeadSize];
  KP_RETURN_IF_FAILED(ReadSaveBytes(file, head, sizeof head));
  CSaveReadCursor in(head, sizeof head);
  DWORD tag = 0, voiceId = 0, reserved = 0, faceId = 0, length = 0;
  WORD kind = 0, recordNumber = 0;
  in.GetU32(&tag);
  KP_FAIL_IF(tag != kLineTag, kSaveErrorBroken);
  in.GetU32(&voiceId);
  in.GetU32(&reserved);
  in.GetU16(&kind);
  in.GetU16(&recordNumber);
  in.GetU32(&faceId);
  in.GetU32(&length);
  // Every length Set stores (up to 1024 bytes) loads back.
  KP_FAIL_IF_MSG(length > kTextLineMaxBytes, kSaveErrorBroken, "error : length=%u", length);
  KP_FAIL_IF(!in.CheckCrc(), kSaveErrorBroken);
  // Room for the longest text and its 2 CRC bytes; the length test above keeps the read inside it.
  BYTE text[kTextLineMaxBytes + 2];
  KP_RETURN_IF_FAILED(ReadSaveBytes(file, text, length + 2));
  WORD crc = 0;
  // Running the CRC on over the stored 2 bytes gives 0 for an intact text.
  KP_FAIL_IF(Crc16Update(text, length + 2, &crc) != 0, kSaveErrorBroken);
  if (length != 0)
    KP_FAIL_IF(!m_text.Set(reinterpret_cast<const char*>(text), static_cast<LONG>(length)), E_FAIL);
  const HRESULT hr = m_ruby.Read(file, nullptr);
  // The text is already in place here, so it is cleared to keep a failed line from holding text
  // without its ruby.
  if (FAILED(hr)) {
    m_text.Clear();
    return LOG_HR(hr);
  }
  m_voiceId = voiceId;
  m_reserved = static_cast<LONG>(reserved);
  m_kind = static_cast<SHORT>(kind);
  m_recordNumber = recordNumber;
  m_faceId = faceId;
  return S_OK;
}
