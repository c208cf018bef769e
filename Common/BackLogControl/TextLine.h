// One display line of the text history: at most 1024 bytes of a shown text
// (code page 932, player names put in), its voice, font face and ruby, the
// low 16 bits of its text's record number and its kind. Saved as chunk
// "TLIN" followed by the line's "RUBY" chunk.
#pragma once

#include "Common/ScenarioControl/ScenarioUtility.h"
#include "Common/TextControl/TextRubyInfoBuffer.h"
#include "win32/Win32Types.h"

// Kinds of a history line.
enum : SHORT {
  TEXT_LINE_FURTHER = 0,  // a further display line of a text
  TEXT_LINE_FIRST = 1,    // the first display line of a text
  TEXT_LINE_BLANK = 2,    // a blank separator line
};

constexpr DWORD kTextLineMaxBytes = 1024;
// Bytes of a "TLIN" chunk with an empty text, and of the empty "RUBY" chunk
// that follows it: the least a saved line takes.
constexpr DWORD kTextLineHeadSize = 26;
constexpr DWORD kTextLineMinSaved = kTextLineHeadSize + 2 + 10;

class CTextLine {
 public:
  CTextLine() = default;
  virtual ~CTextLine() = default;
  CTextLine(const CTextLine&) = delete;
  CTextLine& operator=(const CTextLine&) = delete;

  // Stores a display piece of length bytes with the player names put in, and
  // the ruby entries of source line startLine + lineIndex of ruby (columns of
  // the text's first line less startColumn, lines made 0). A piece longer
  // than 1024 bytes: E_INVALIDARG; the line is emptied first in every case.
  HRESULT Set(const char* piece, DWORD length, DWORD voiceId, WORD recordNumber, DWORD faceId,
              SHORT kind, const CTextRubyInfoBuffer* ruby, LONG startLine, LONG startColumn,
              LONG lineIndex);
  // The blank separator line.
  void SetBlank();

  // Commits the ruby, then writes "TLIN" and "RUBY" at the file's position.
  HRESULT Save(HANDLE file);
  // Reads "TLIN" and "RUBY"; a broken chunk (another tag, a length above
  // 1024, a CRC that does not check) gives 0x8007049C, a short read
  // 0x80070026. The line is emptied first.
  HRESULT Load(HANDLE file);

  DWORD GetVoiceId() const { return m_voiceId; }
  LONG GetReserved() const { return m_reserved; }
  SHORT GetKind() const { return m_kind; }
  WORD GetRecordNumber() const { return m_recordNumber; }
  // The two 16-bit values in the order "TLIN" holds them (the kind, then the
  // record number), and the low two bits of the first.
  WORD GetFirstValue() const { return static_cast<WORD>(m_kind); }
  WORD GetSecondValue() const { return m_recordNumber; }
  bool GetFlag0() const { return (GetFirstValue() & 0x1) != 0; }
  bool GetFlag1() const { return (GetFirstValue() & 0x2) != 0; }
  DWORD GetFaceId() const { return m_faceId; }
  const CKymString& GetText() const { return m_text; }
  // The text, "" when empty.
  const char* GetTextOrEmpty() const { return m_text.GetText() ? m_text.GetText() : ""; }
  const CTextRubyInfoBuffer& GetRuby() const { return m_ruby; }

 private:
  void Empty();

  DWORD m_voiceId = 0;
  LONG m_reserved = -1;
  SHORT m_kind = TEXT_LINE_BLANK;
  WORD m_recordNumber = 0;
  CKymString m_text;
  CTextRubyInfoBuffer m_ruby;
  DWORD m_faceId = 0;
};
