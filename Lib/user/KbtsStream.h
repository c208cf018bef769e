// The binary text script: a message text as a list of lines, each a byte
// string of display characters (one-byte or double-byte code page characters)
// and embedded control codes. It travels from the text commands to the message
// windows and into the save data.
//
// Buffer layout: u32 line count, then per line a record of u32 length L and L
// bytes. A stream keeps a mark separating the committed text from a tail that
// the next AppendText / AppendRecords replaces.
//
// Control codes: a byte below 32 is a control code followed by parameter bytes
// (code 1: 2 bytes, width 1; code 2: 3 bytes, width 1; code 3: 1 byte, width
// 0; codes 0 and 4..31: none, width 0). A double-byte lead byte starts a
// two-byte character (width 1); any other byte is a one-byte character.
#pragma once

#include "win32/Win32Types.h"

constexpr DWORD kKbtsDefaultLineLimit = 0x10000000;
constexpr DWORD kKbtsTextMax = 1024;

class CKbtsStream {
 public:
  CKbtsStream();
  explicit CKbtsStream(DWORD lineLimit);
  virtual ~CKbtsStream();

  CKbtsStream(const CKbtsStream&) = delete;
  CKbtsStream& operator=(const CKbtsStream&) = delete;

  // An empty list (the buffer is kept); the mark at the start.
  void Rewind();
  // Rewind and free the buffer.
  void Release();
  // Makes the buffer bytes large: 3 or less, or below the bytes in use, is
  // E_INVALIDARG; out of memory E_OUTOFMEMORY (both logged). A new buffer
  // starts as an empty list.
  HRESULT Reserve(DWORD bytes);
  // Room for extra more bytes, growing in steps of 256.
  HRESULT EnsureSpace(DWORD extra);

  // Appends one line record (u32 L, L bytes): as a new line when newLine is
  // set or there is no line yet, else as a continuation of the last line. A
  // last line longer than the line limit afterwards gives E_INVALIDARG (the
  // bytes stay appended).
  HRESULT AppendRecord(const BYTE* record, bool newLine);
  HRESULT AppendNewLine();
  // Replaces the tail after the mark with text (at most 1024 bytes): the text
  // continues the marked last line and every "\n" starts a new line. A
  // double-byte lead byte is taken with its trail byte; a lead byte that ends
  // the text has no trail byte and is dropped.
  HRESULT AppendText(const char* text);
  // Replaces the tail after the mark with count consecutive line records: the
  // first continues the marked last line, the others are new lines.
  HRESULT AppendRecords(DWORD count, const BYTE* records);

  // Sets the mark to the present state (without a buffer: a warning, nothing
  // changes). Always S_OK.
  HRESULT BeginRead();
  // Truncates the list to the mark.
  HRESULT RestoreMark();

  DWORD GetLineCount() const;
  // The first line record, or null without a buffer.
  const BYTE* GetLines() const;
  DWORD GetLength() const { return m_length; }
  DWORD GetCapacity() const { return m_capacity; }
  DWORD GetMarkLines() const { return m_markLines; }
  DWORD GetMarkLastLength() const { return m_markLastLength; }

  // The "KBTS" chunk at the file's position: "KBTS", body length N, the mark's
  // line count and last-line length, CRC-16; then (when N is not 0) the body
  // (the buffer layout) and its CRC-16. CRCs are stored big-endian.
  //
  // Reading checks the tag, both CRCs, that N fits in the file, that every
  // line record lies inside the body and the records fill it exactly, and the
  // mark against the body, all before the stream is touched: a damaged chunk
  // gives 0x8007049C and leaves the stream as it was. A sound chunk replaces
  // the stream's content, truncated to its mark.
  HRESULT WriteChunk(HANDLE file) const;
  HRESULT ReadChunk(HANDLE file);

 private:
  DWORD GetCount() const;
  void SetCount(DWORD count);
  DWORD RecordLength(DWORD offset) const;
  void SetRecordLength(DWORD offset, DWORD length);

  DWORD m_capacity;
  DWORD m_length;
  BYTE* m_buffer;
  DWORD m_markLines;
  DWORD m_markLastLength;
  DWORD m_markLastOffset;
  DWORD m_lastOffset;
  DWORD m_lineLimit;
};

// The line count of a buffer.
DWORD KbtsRecordGetLineCount(const BYTE* buffer);
// The record after record (its address + 4 + its length).
const BYTE* SkipKbtsString(const BYTE* record);
// 4 plus, per line, 4 plus its length. The buffer is trusted: use
// KbtsCheckBuffer for bytes from outside.
DWORD KbtsComputeSize(const BYTE* buffer);
// True when size bytes hold a count and that many records, every record
// inside the bytes; outSize (optional) gets the bytes the records take.
bool KbtsCheckBuffer(const BYTE* buffer, DWORD size, DWORD* outSize);

// Display width and parameter length of the element starting with code (the
// parameters follow it).
INT32 KbtsCharWidth(BYTE code, const BYTE* parameters);
DWORD KbtsParamLength(BYTE code, const BYTE* parameters);
// 1 plus the parameters for a control code, 2 for a lead byte, else 1.
DWORD KbtsElementSize(const BYTE* bytes);
// The display width of length bytes; -1 when the last element does not fit.
INT32 KbtsCountChars(const BYTE* bytes, DWORD length);
// KbtsCountChars over a record's bytes; 0 for no record.
INT32 CountKbtsLineChars(const BYTE* record);
// Builds a record (u32 length, the bytes) in buffer (capacity bytes). A
// negative length takes the text's own length. No buffer or text, or a
// capacity below length + 4: "error", E_INVALIDARG, nothing written.
HRESULT KbtsWriteLineRecord(BYTE* buffer, DWORD capacity, const char* text, INT32 length);
