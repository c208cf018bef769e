/*
 * Keeps the shown texts as a bounded queue of display lines and saves the committed part of it.
 * BackLogRecordText adds a separator and then the text; AddText cuts each source line into pieces,
 * and new lines enter at the back while old ones leave at the front. Pending lines are therefore
 * the newest ones, and a single count is enough to tell them from the committed lines. ResetCursor
 * must run before Save for the latest texts to be written.
 */
#include "Common/BackLogControl/TextRecord.h"

#include <algorithm>
#include <new>

#include "Common/SaveControl/SaveFileFrame.h"
#include "Lib/app/Guard.h"
#include "Lib/user/KbtsStream.h"
#include "win32/Win32Text.h"

namespace {

constexpr DWORD kRecordTag = MakeSaveTag('T', 'R', 'E', 'C');
constexpr DWORD kRecordHeadSize = 16;
constexpr DWORD kDefaultFace = 2;

// Reads the length byte by byte, lowest first, so the record needs no alignment.
DWORD LineLength(const BYTE* record) {
  return static_cast<DWORD>(record[0]) | static_cast<DWORD>(record[1]) << 8 |
         static_cast<DWORD>(record[2]) << 16 | static_cast<DWORD>(record[3]) << 24;
}

// The bytes of the next display piece of bytes[0..rest): the rest when it
// fits in max, else as many whole characters as fit (a double-byte
// character whose lead byte would end the piece starts the next one).
DWORD PieceLength(const BYTE* bytes, DWORD rest, DWORD max) {
  if (rest <= max) return rest;
  DWORD taken = 0;
  // With max 72 and a lead byte at index 71, the character would end at 73, so the piece stops at
  // 71 bytes.
  while (taken < max) {
    const DWORD step = IsDBCSLeadByte(bytes[taken]) ? 2 : 1;
    if (taken + step > max) break;
    taken += step;
  }
  // When max is 1 and the first character takes two bytes, nothing fits; returning max keeps
  // AddText's loop moving forward.
  return taken != 0 ? taken : max;
}

}  // namespace

HRESULT CTextRecord::SetCapacity(DWORD n) {
  n = std::max(n, kTextRecordMinCapacity);
  while (m_lines.size() > n) m_lines.pop_front();
  // Dropping old lines can reach into the pending ones, so the count is held to the lines that
  // remain.
  m_pendingLines = std::min(m_pendingLines, GetLineCount());
  m_capacity = n;
  return S_OK;
}

HRESULT CTextRecord::SetMaxLineBytes(DWORD n) {
  KP_FAIL_IF(n == 0, E_INVALIDARG);
  m_maxLineBytes = n;
  return S_OK;
}

const CTextLine* CTextRecord::GetLine(DWORD index) const {
  return index < m_lines.size() ? m_lines[index].get() : nullptr;
}

void CTextRecord::Clear() {
  m_lines.clear();
  m_recordNumber = 1;
  m_committedRecordNumber = 1;
  m_lastTextLines = 0;
  m_committedTextLines = 0;
  m_pendingLines = 0;
}

// Drops the oldest line once the count reaches capacity: with 500, the 500th line goes in and 499
// remain. The pending count is left to the callers.
void CTextRecord::Append(Lines& lines, std::unique_ptr<CTextLine> line, DWORD capacity) {
  lines.push_back(std::move(line));
  if (lines.size() >= capacity) lines.pop_front();
}

// Once a text has lost its first line, its further lines and the blanks after it go too. With no
// first line left the queue empties, which also removes a separator added to an empty history.
void CTextRecord::TrimFront(Lines& lines) {
  while (!lines.empty() && lines.front()->GetKind() != TEXT_LINE_FIRST) lines.pop_front();
}

void CTextRecord::TrimFront() {
  TrimFront(m_lines);
  m_pendingLines = std::min(m_pendingLines, GetLineCount());
}

HRESULT CTextRecord::AddBlankLines(DWORD n) {
  DWORD add = 1;
  // For n = 3 after a text of 1 source line this adds 2 blanks; after 3 or more source lines it
  // adds none.
  if (n != 0) add = m_lastTextLines >= n ? 0 : n - m_lastTextLines;
  for (DWORD i = 0; i < add; ++i) {
    std::unique_ptr<CTextLine> line(new (std::nothrow) CTextLine);
    KP_FAIL_IF(!line, E_OUTOFMEMORY);
    line->SetBlank();
    Append(m_lines, std::move(line), m_capacity);
    ++m_pendingLines;
  }
  TrimFront();
  return S_OK;
}

HRESULT CTextRecord::AddText(const BYTE* lines, DWORD lineCount, DWORD voiceId, DWORD /*colourId*/,
                             DWORD faceId, DWORD nameFaceId, bool hasName,
                             const CTextRubyInfoBuffer* ruby, LONG startLine, LONG startColumn) {
  KP_FAIL_IF(!lines && lineCount != 0, E_INVALIDARG);
  // Raised before use, so the first text after Clear gets number 2; a wrap to 0 becomes 1.
  if (++m_recordNumber == 0) m_recordNumber = 1;
  const WORD recordNumber = static_cast<WORD>(m_recordNumber);
  DWORD appended = 0;
  const BYTE* record = lines;
  HRESULT hr = S_OK;
  for (DWORD i = 0; i < lineCount && SUCCEEDED(hr); ++i, record = SkipKbtsString(record)) {
    const DWORD length = LineLength(record);
    const BYTE* bytes = record + 4;
    DWORD face = hasName && i == 0 ? nameFaceId : faceId;
    if (face == 0xFFFFFFFFu) face = kDefaultFace;
    // The name takes index -1, so the first line after it has index 0 and matches the ruby of
    // startLine.
    const LONG lineIndex = hasName ? static_cast<LONG>(i) - 1 : static_cast<LONG>(i);
    DWORD pos = 0;
    // The body runs at least once, so an empty source line still yields one empty display line.
    do {
      // At 72 bytes per line, 150 single-byte characters become pieces of 72, 72 and 6. Set
      // refuses pieces above 1024 bytes, whatever m_maxLineBytes allows.
      const DWORD take = PieceLength(bytes + pos, length - pos, m_maxLineBytes);
      std::unique_ptr<CTextLine> line(new (std::nothrow) CTextLine);
      if (!line) {
        hr = LOG_HR(E_OUTOFMEMORY);
        break;
      }
      hr = line->Set(reinterpret_cast<const char*>(bytes + pos), take, voiceId, recordNumber, face,
                     appended == 0 ? TEXT_LINE_FIRST : TEXT_LINE_FURTHER, ruby, startLine,
                     startColumn, lineIndex);
      if (FAILED(hr)) {
        LOG_HR(hr);
        break;
      }
      Append(m_lines, std::move(line), m_capacity);
      ++appended;
      pos += take;
    } while (pos < length);
  }
  // The lines appended before a failure stay, as pending lines of the text.
  TrimFront();
  // Counts source lines, not display pieces; AddBlankLines compares its n with this.
  m_lastTextLines = lineCount;
  m_pendingLines = std::min(m_pendingLines + appended, GetLineCount());
  return hr;
}

void CTextRecord::ResetCursor() {
  m_committedRecordNumber = m_recordNumber;
  m_committedTextLines = m_lastTextLines;
  m_pendingLines = 0;
}

HRESULT CTextRecord::Save(HANDLE file) {
  // The pending lines sit at the back, so the first count lines are the committed ones, matching
  // the committed numbers in the head.
  const DWORD count = GetLineCount() > m_pendingLines ? GetLineCount() - m_pendingLines : 0;
  CSaveWriteBuffer out;
  out.PutU32(kRecordTag);
  out.PutU16(static_cast<WORD>(m_committedRecordNumber));
  out.PutU32(m_committedTextLines);
  out.PutU32(count);
  out.EndSection();
  KP_RETURN_IF_FAILED(out.WriteTo(file));
  for (DWORD i = 0; i < count; ++i) KP_RETURN_IF_FAILED(m_lines[i]->Save(file));
  return S_OK;
}

HRESULT CTextRecord::Load(HANDLE file) {
  BYTE head[kRecordHeadSize];
  KP_RETURN_IF_FAILED(ReadSaveBytes(file, head, sizeof head));
  CSaveReadCursor in(head, sizeof head);
  DWORD tag = 0, textLines = 0, count = 0;
  WORD recordNumber = 0;
  in.GetU32(&tag);
  KP_FAIL_IF(tag != kRecordTag, kSaveErrorBroken);
  in.GetU16(&recordNumber);
  in.GetU32(&textLines);
  in.GetU32(&count);
  KP_FAIL_IF(!in.CheckCrc(), kSaveErrorBroken);
  // A line takes at least 38 bytes, so a count of 10 needs 380 bytes left; a damaged count fails
  // before any line is read.
  KP_RETURN_IF_FAILED(CheckSaveRecordsLeft(file, count, kTextLineMinSaved));
  Lines read;
  for (DWORD i = 0; i < count; ++i) {
    std::unique_ptr<CTextLine> line(new (std::nothrow) CTextLine);
    KP_FAIL_IF(!line, E_OUTOFMEMORY);
    KP_RETURN_IF_FAILED(line->Load(file));
    // A file with more lines than this history holds keeps only its newest ones.
    Append(read, std::move(line), m_capacity);
  }
  TrimFront(read);
  // Everything that can fail is done, so the old lines are given up only now.
  m_lines.swap(read);
  m_recordNumber = recordNumber;
  m_lastTextLines = textLines;
  ResetCursor();
  return S_OK;
}

CTextRecord& GetTextHistory() {
  static CTextRecord history;
  return history;
}

// Until this runs, the global history has capacity 4 and a cut length of 0xFFFFFFFF, which in
// effect leaves lines uncut.
HRESULT SetTextHistoryLimits() {
  KP_RETURN_IF_FAILED(GetTextHistory().SetCapacity(kTextHistoryCapacity));
  KP_RETURN_IF_FAILED(GetTextHistory().SetMaxLineBytes(kTextHistoryLineBytes));
  return S_OK;
}

HRESULT BackLogRecordText(const BYTE* lines, DWORD lineCount, DWORD voiceId, DWORD colourId,
                          DWORD faceId, DWORD nameFaceId, bool hasName,
                          const CTextRubyInfoBuffer* ruby, LONG startLine, LONG startColumn) {
  CTextRecord& history = GetTextHistory();
  // The separator goes in first; if AddText then fails, the separator and the pieces already added
  // stay.
  KP_RETURN_IF_FAILED(history.AddBlankLines(0));
  KP_RETURN_IF_FAILED(history.AddText(lines, lineCount, voiceId, colourId, faceId, nameFaceId,
                                      hasName, ruby, startLine, startColumn));
  return S_OK;
}

void ClearTextHistory() { GetTextHistory().Clear(); }

// Adding lines invalidates deque iterators, so fetch both ends again after the history changes.
CTextRecord::LineIterator TextHistoryBegin() { return GetTextHistory().LinesBegin(); }
CTextRecord::LineIterator TextHistoryEnd() { return GetTextHistory().LinesEnd(); }
