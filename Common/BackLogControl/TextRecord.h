// The text history: every shown text as display lines of at most the
// maximum line bytes, grouped by a record number per text and separated by a
// blank line, oldest first, at most capacity - 1 lines after an append. The
// lines of the texts since the last commit are pending: a save leaves them
// out. Saved as chunk "TREC" holding one "TLIN" chunk per line. Main thread
// only.
#pragma once

#include <deque>
#include <memory>

#include "Common/BackLogControl/TextLine.h"
#include "win32/Win32Types.h"

constexpr DWORD kTextRecordMinCapacity = 4;
// The sizes start-up gives the global history.
constexpr DWORD kTextHistoryCapacity = 500;
constexpr DWORD kTextHistoryLineBytes = 72;

class CTextRecord {
 public:
  CTextRecord() = default;
  virtual ~CTextRecord() = default;
  CTextRecord(const CTextRecord&) = delete;
  CTextRecord& operator=(const CTextRecord&) = delete;

  // Raises n to 4 at least and drops the oldest lines beyond it.
  HRESULT SetCapacity(DWORD n);
  DWORD GetCapacity() const { return m_capacity; }
  // E_INVALIDARG for 0.
  HRESULT SetMaxLineBytes(DWORD n);
  DWORD GetMaxLineBytes() const { return m_maxLineBytes; }

  // The line, or null past the end.
  const CTextLine* GetLine(DWORD index) const;
  DWORD GetLineCount() const { return static_cast<DWORD>(m_lines.size()); }
  // The lines, oldest first.
  using LineIterator = std::deque<std::unique_ptr<CTextLine>>::const_iterator;
  LineIterator LinesBegin() const { return m_lines.begin(); }
  LineIterator LinesEnd() const { return m_lines.end(); }
  DWORD GetRecordNumber() const { return m_recordNumber; }
  DWORD GetLastTextLines() const { return m_lastTextLines; }
  DWORD GetPendingLines() const { return m_pendingLines; }
  DWORD GetCommittedRecordNumber() const { return m_committedRecordNumber; }
  DWORD GetCommittedTextLines() const { return m_committedTextLines; }

  void Clear();
  // Separator lines: one for n = 0, else as many as the last text had
  // fewer source lines than n.
  HRESULT AddBlankLines(DWORD n);
  // Records a text: lineCount consecutive line records (u32 length, bytes)
  // from lines, each cut into display lines. With hasName the first source
  // line is the speaker's name, drawn with nameFaceId. A face of -1 is face 2.
  // The colour is not recorded.
  HRESULT AddText(const BYTE* lines, DWORD lineCount, DWORD voiceId, DWORD colourId, DWORD faceId,
                  DWORD nameFaceId, bool hasName, const CTextRubyInfoBuffer* ruby, LONG startLine,
                  LONG startColumn);
  // Commits: nothing is pending any more.
  void ResetCursor();
  // Drops lines from the front until the oldest starts a text.
  void TrimFront();

  // Writes "TREC" and the committed lines.
  HRESULT Save(HANDLE file);
  // Reads "TREC" and its lines. The history is replaced only when the whole
  // chunk is sound; otherwise it stays as it was. Another tag or a bad CRC:
  // 0x8007049C; more lines than the file can hold: 0x80070026.
  HRESULT Load(HANDLE file);

 private:
  using Lines = std::deque<std::unique_ptr<CTextLine>>;
  static void Append(Lines& lines, std::unique_ptr<CTextLine> line, DWORD capacity);
  static void TrimFront(Lines& lines);

  Lines m_lines;
  DWORD m_capacity = kTextRecordMinCapacity;
  DWORD m_maxLineBytes = 0xFFFFFFFFu;
  DWORD m_recordNumber = 1;
  DWORD m_lastTextLines = 0;
  DWORD m_pendingLines = 0;
  DWORD m_committedRecordNumber = 1;
  DWORD m_committedTextLines = 0;
};

// The global history.
CTextRecord& GetTextHistory();
// Start-up sizing of the global history: capacity 500, lines of 72 bytes.
HRESULT SetTextHistoryLimits();
// A separator, then the text, on the global history.
HRESULT BackLogRecordText(const BYTE* lines, DWORD lineCount, DWORD voiceId, DWORD colourId,
                          DWORD faceId, DWORD nameFaceId, bool hasName,
                          const CTextRubyInfoBuffer* ruby, LONG startLine, LONG startColumn);
void ClearTextHistory();
// The first and the end position of the global history's lines.
CTextRecord::LineIterator TextHistoryBegin();
CTextRecord::LineIterator TextHistoryEnd();
