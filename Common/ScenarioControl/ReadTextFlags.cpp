/*
 * Keeps a map from scenario name to a bit array that grows on demand, and saves and restores it as
 * a chunk. Setting a flag finds or adds the scenario, grows its array if the word is missing and
 * then sets the bit; asking for a flag never adds anything. Reading a chunk rebuilds the map
 * through the same adding and growing steps, so the same limits hold. The map's entries own their
 * arrays as raw pointers, which Grow replaces and Clear frees.
 */
#include "Common/ScenarioControl/ReadTextFlags.h"

#include <cstring>
#include <new>
#include <vector>

#include "Common/SaveControl/SaveFileFrame.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/Guard.h"
#include "Lib/app/LittleEndian.h"
#include "Lib/app/Log.h"

namespace {

constexpr DWORD kBitSwitchTag = MakeSaveTag('S', 'W', 'T', 'C');
constexpr DWORD kBlockHeadSize = kBitSwitchNameMax + 4;  // name, B
// Counted in bytes, while arrays grow by 64 words, or 256 bytes, so the sizes Grow produces pass
// this check on reading.
constexpr DWORD kBlockSizeUnit = 64;                     // B is a multiple of this

CBitSwitchDynamic g_readTextFlags;
CBitSwitchDynamic g_secondReadTextFlags;

}  // namespace

CBitSwitchDynamic* GetReadTextFlags() { return &g_readTextFlags; }
CBitSwitchDynamic* GetSecondReadTextFlags() { return &g_secondReadTextFlags; }

CBitSwitchDynamic::CBitSwitchDynamic() {}

CBitSwitchDynamic::~CBitSwitchDynamic() { Clear(); }

bool CBitSwitchDynamic::IsSet(const char* name, DWORD bit) const {
  KP_FAIL_IF(name == nullptr, false);
  const SBits* bits = FindScenario(name);
  // Comparing the word index first keeps the read inside the array; an entry without words answers
  // false for any bit.
  if (bits == nullptr || (bit >> 5) >= bits->wordCount) return false;
  return (bits->words[bit >> 5] >> (bit & 31)) & 1u;
}

HRESULT CBitSwitchDynamic::Set(const char* name, DWORD bit) {
  KP_FAIL_IF(name == nullptr, E_INVALIDARG);
  const DWORD word = bit >> 5;
  // A bit beyond the largest array has no place to go.
  KP_FAIL_IF_MSG(word >= kBitSwitchMaxWords, E_INVALIDARG, "error : \"%s\", bit=%u", name, bit);
  SBits* bits = nullptr;
  const auto found = m_sets.find(name);
  if (found != m_sets.end()) {
    bits = &found->second;
  } else {
    const HRESULT hr = AddScenario(name, &bits);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  }
  if (word >= bits->wordCount) {
    const HRESULT hr = Grow(bits, word + 1);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  }
  bits->words[word] |= 1u << (bit & 31);
  return S_OK;
}

HRESULT CBitSwitchDynamic::AddScenario(const char* name, SBits** outPosition) {
  KP_FAIL_IF(name == nullptr || std::strlen(name) > kBitSwitchNameMax, E_INVALIDARG);
  // Map nodes do not move when others are inserted, so the pointer handed out stays valid until
  // the entry is removed.
  const auto inserted = m_sets.emplace(name, SBits());
  KP_FAIL_IF_MSG(!inserted.second, E_FAIL, "error : \"%s\"", name);
  if (outPosition != nullptr) *outPosition = &inserted.first->second;
  return S_OK;
}

HRESULT CBitSwitchDynamic::Grow(SBits* entry, DWORD words) {
  KP_FAIL_IF(entry == nullptr, E_INVALIDARG);
  KP_FAIL_IF(entry->wordCount >= kBitSwitchMaxWords, E_FAIL);
  // Rounds up to whole steps: bit 2100 needs 66 words and gets 128. The sum is 64-bit so that a
  // words value near the DWORD limit cannot wrap before the cap applies.
  ULONGLONG target = (static_cast<ULONGLONG>(words) + kBitSwitchGrowStep - 1) / kBitSwitchGrowStep *
                     kBitSwitchGrowStep;
  if (target > kBitSwitchMaxWords) target = kBitSwitchMaxWords;
  if (entry->wordCount >= target) return S_OK;
  // The trailing () zeroes the array, so the added flags start unset. The old array is released
  // only after the copy, so running out of memory leaves the entry intact.
  DWORD* grown = new (std::nothrow) DWORD[target]();
  if (grown == nullptr) return LogHResultError(KP_HERE, E_OUTOFMEMORY);
  if (entry->wordCount != 0) std::memcpy(grown, entry->words, entry->wordCount * sizeof(DWORD));
  delete[] entry->words;
  entry->words = grown;
  entry->wordCount = static_cast<DWORD>(target);
  return S_OK;
}

void CBitSwitchDynamic::Clear() {
  // SBits has no destructor, so emptying the map alone would leak the arrays.
  for (auto& [name, bits] : m_sets) delete[] bits.words;
  m_sets.clear();
}

const CBitSwitchDynamic::SBits* CBitSwitchDynamic::FindScenario(const char* name) const {
  if (name == nullptr) return nullptr;
  const auto found = m_sets.find(name);
  return found == m_sets.end() ? nullptr : &found->second;
}

HRESULT CBitSwitchDynamic::WriteChunk(HANDLE file) const {
  CSaveWriteBuffer buffer;
  buffer.BeginSection();
  buffer.PutU32(kBitSwitchTag);
  buffer.PutU32(static_cast<DWORD>(m_sets.size()));
  buffer.EndSection();
  HRESULT hr = buffer.WriteTo(file);
  if (FAILED(hr)) return LogHResultError(KP_HERE, hr);

  std::vector<BYTE> words;
  for (const auto& [name, bits] : m_sets) {
    // Names come only through AddScenario, which keeps them to 128 bytes.
    char field[kBitSwitchNameMax + 1] = {};
    KP_FAIL_IF(name.size() > kBitSwitchNameMax, E_FAIL);
    std::memcpy(field, name.data(), name.size());
    buffer.Clear();
    buffer.BeginSection();
    buffer.Put(field, kBitSwitchNameMax);
    buffer.PutU32(bits.wordCount * 4);
    buffer.EndSection();
    // An empty array gets no word section at all, not even a CRC; ReadChunk relies on this when it
    // skips ahead on size 0.
    if (bits.wordCount != 0) {
      words.resize(static_cast<size_t>(bits.wordCount) * 4);
      for (DWORD i = 0; i < bits.wordCount; ++i) PutLe32(&words[i * 4], bits.words[i]);
      buffer.BeginSection();
      buffer.Put(words.data(), words.size());
      buffer.EndSection();
    }
    hr = buffer.WriteTo(file);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
  }
  return S_OK;
}

HRESULT CBitSwitchDynamic::ReadChunk(HANDLE file) {
  Clear();
  // Tag, count and CRC: 4 + 4 + 2 bytes.
  BYTE head[10];
  HRESULT hr = ReadSaveBytes(file, head, sizeof head);
  if (FAILED(hr)) return hr;
  KP_FAIL_IF(GetLe32(head) != kBitSwitchTag, kSaveErrorBroken);
  // Running the CRC over the data and its stored big-endian CRC gives 0 when both are intact, so
  // no separate comparison is needed.
  KP_FAIL_IF(Crc16Update(head, sizeof head, nullptr) != 0, kSaveErrorBroken);
  const DWORD count = GetLe32(head + 4);
  // Each scenario takes at least 134 bytes (128 + 4 + 2), so an impossible count is refused before
  // the loop starts.
  hr = CheckSaveRecordsLeft(file, count, kBlockHeadSize + 2);
  if (FAILED(hr)) return hr;

  std::vector<BYTE> body;
  for (DWORD i = 0; i < count; ++i) {
    BYTE block[kBlockHeadSize + 2];
    hr = ReadSaveBytes(file, block, sizeof block);
    if (FAILED(hr)) return hr;
    const DWORD size = GetLe32(block + kBitSwitchNameMax);
    KP_FAIL_IF_MSG(size / 4 > kBitSwitchMaxWords || size % kBlockSizeUnit != 0, kSaveErrorBroken,
                   "error : size=%u", size);
    KP_FAIL_IF(Crc16Update(block, sizeof block, nullptr) != 0, kSaveErrorBroken);
    // The extra byte ends a name that fills all 128 bytes, which has no terminator in the file.
    char name[kBitSwitchNameMax + 1] = {};
    std::memcpy(name, block, kBitSwitchNameMax);
    SBits* bits = nullptr;
    // A name that occurs twice in the chunk fails here with E_FAIL, not with the broken-file code.
    hr = AddScenario(name, &bits);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
    if (size == 0) continue;

    // Done before Grow and the resize, so a size the file cannot hold reserves no memory.
    hr = CheckSaveRecordsLeft(file, static_cast<ULONGLONG>(size) + 2, 1);
    if (FAILED(hr)) return hr;
    // The array may come out larger than the stored one: 64 bytes are 16 words, but Grow makes 64
    // and the rest stay zero.
    hr = Grow(bits, size / 4);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
    body.resize(static_cast<size_t>(size) + 2);
    hr = ReadSaveBytes(file, body.data(), static_cast<DWORD>(body.size()));
    if (FAILED(hr)) return hr;
    KP_FAIL_IF(Crc16Update(body.data(), body.size(), nullptr) != 0, kSaveErrorBroken);
    // Words are copied only after their CRC holds; on a failure above, the scenario remains with
    // its flags unset.
    for (DWORD w = 0; w < size / 4; ++w) bits->words[w] = GetLe32(body.data() + w * 4);
  }
  return S_OK;
}
