/*
 * Steps through the records of a bound table and fills an SBattleWordRecord from each word record
 * it meets. HandleRecord and ReadNextWord both go through Dispatch, which picks a handler by
 * record code. The handlers share the table's cursor, and only ReadNextWord steps it on. m_atEnd
 * keeps the end state between calls until SetTable clears it.
 */
#include "Game/CdReader/BattleWordReader.h"

#include <cstring>

#include "Game/CdReader/CdReaderBlock.h"
#include "Lib/app/Guard.h"
#include "Lib/app/Log.h"
#include "Lib/app/Scrambles.h"

namespace {
// References may lead through a few index entries; a longer chain is a loop.
constexpr int kMaxJumpDepth = 8;
}  // namespace

const CBattleWordReader::Handler CBattleWordReader::kHandlers[6] = {
    &CBattleWordReader::OnNothing, &CBattleWordReader::OnWord, &CBattleWordReader::OnWord,
    &CBattleWordReader::OnNothing, &CBattleWordReader::OnJump, &CBattleWordReader::OnNothing,
};

CBattleWordReader::CBattleWordReader(CCdReaderBlock* table) : m_table(nullptr), m_atEnd(false) {
  SetTable(table);
}

void CBattleWordReader::SetTable(CCdReaderBlock* table) {
  m_table = table;
  m_atEnd = false;
  if (m_table != nullptr) m_table->SetPosition(0);
}

HRESULT CBattleWordReader::HandleRecord(SBattleWordRecord* word, bool* filled) {
  KP_FAIL_IF(word == nullptr || filled == nullptr || m_table == nullptr || !m_table->IsLoaded(),
             E_INVALIDARG);
  *filled = false;
  return Dispatch(word, filled, 0);
}

HRESULT CBattleWordReader::ReadNextWord(SBattleWordRecord* word) {
  KP_FAIL_IF(word == nullptr || m_table == nullptr || !m_table->IsLoaded(), E_INVALIDARG);
  // An empty code block has no record to handle.
  if (m_atEnd || m_table->GetCodeSize() < 8) {
    m_atEnd = true;
    return S_FALSE;
  }
  for (;;) {
    bool filled = false;
    const HRESULT hr = Dispatch(word, &filled, 0);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
    // Stored before the word is returned: if the last record is a word, this call gives S_OK and
    // the next one S_FALSE.
    m_atEnd = m_table->Next() != 0;
    if (filled) return S_OK;
    if (m_atEnd) return S_FALSE;
  }
}

HRESULT CBattleWordReader::Dispatch(SBattleWordRecord* word, bool* filled, int depth) {
  const WORD code = m_table->GetCode();
  KP_FAIL_IF_MSG(code >= sizeof kHandlers / sizeof kHandlers[0], KP_E_BROKEN_DATA,
                 "error : code=%u", static_cast<unsigned>(code));
  return (this->*kHandlers[code])(word, filled, depth);
}

HRESULT CBattleWordReader::OnNothing(SBattleWordRecord*, bool*, int) { return S_OK; }

HRESULT CBattleWordReader::OnWord(SBattleWordRecord* word, bool* filled, int) {
  std::memset(word, 0, sizeof *word);
  // The 12 bytes are the three 32-bit values read next.
  KP_FAIL_IF(!m_table->TryBeginParams() || m_table->GetDataSize() - m_table->GetDataPosition() < 12,
             KP_E_BROKEN_DATA);
  word->id = m_table->ReadParam();
  m_table->ReadParam();  // not used
  const DWORD count = m_table->ReadParam();
  KP_FAIL_IF(count > SBattleWordRecord::kMaxTexts, KP_E_BROKEN_DATA);
  for (DWORD i = 0; i < count; ++i) {
    DWORD capacity = SBattleWordRecord::kTextCapacity;
    const HRESULT hr = m_table->ReadString(word->text[i], &capacity, kTableScramble);
    if (FAILED(hr)) {
      std::memset(word, 0, sizeof *word);
      return LogHResultError(KP_HERE, hr);
    }
    // The returned size counts the ending zero, so 6 means a text of 5 bytes; 0 stays 0 instead of
    // wrapping.
    word->textLength[i] = capacity != 0 ? capacity - 1 : 0;
  }
  word->textCount = count;
  *filled = true;
  return S_OK;
}

HRESULT CBattleWordReader::OnJump(SBattleWordRecord* word, bool* filled, int depth) {
  // The first record has depth 0, so eight jumps in a row are followed and a ninth fails.
  KP_FAIL_IF(depth >= kMaxJumpDepth, KP_E_BROKEN_DATA);
  const LONG back = m_table->GetPosition();
  KP_FAIL_IF(!m_table->SeekIndex(m_table->GetRecordWord(1)), KP_E_BROKEN_DATA);
  const HRESULT hr = Dispatch(word, filled, depth + 1);
  // Put back on failure too; otherwise ReadNextWord would go on from the target and not from the
  // jump record.
  m_table->SetPosition(back);
  return hr;
}
