#include "Common/ScenarioControl/ReadTextFlags.h"

#include <cstring>
#include <new>
#include <vector>

#include "Common/SaveControl/SaveFileFrame.h"
#include "Lib/app/Crc16.h"
#include "Lib/app/Log.h"

namespace {

constexpr DWORD kBitSwitchTag = MakeSaveTag('S', 'W', 'T', 'C');
constexpr DWORD kBlockHeadSize = kBitSwitchNameMax + 4;  // name, B
constexpr DWORD kBlockSizeUnit = 64;                     // B is a multiple of this

CBitSwitchDynamic g_readTextFlags;
CBitSwitchDynamic g_secondReadTextFlags;

DWORD GetLe32(const BYTE* bytes) {
  return static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 |
         static_cast<DWORD>(bytes[2]) << 16 | static_cast<DWORD>(bytes[3]) << 24;
}

void PutLe32(BYTE* bytes, DWORD value) {
  bytes[0] = static_cast<BYTE>(value);
  bytes[1] = static_cast<BYTE>(value >> 8);
  bytes[2] = static_cast<BYTE>(value >> 16);
  bytes[3] = static_cast<BYTE>(value >> 24);
}

}  // namespace

CBitSwitchDynamic* GetReadTextFlags() { return &g_readTextFlags; }
CBitSwitchDynamic* GetSecondReadTextFlags() { return &g_secondReadTextFlags; }

CBitSwitchDynamic::CBitSwitchDynamic() {}

CBitSwitchDynamic::~CBitSwitchDynamic() { Clear(); }

bool CBitSwitchDynamic::IsSet(const char* name, DWORD bit) const {
  if (name == nullptr) {
    LOG_ERROR_HERE();
    return false;
  }
  const SBits* bits = FindScenario(name);
  if (bits == nullptr || (bit >> 5) >= bits->wordCount) return false;
  return (bits->words[bit >> 5] >> (bit & 31)) & 1u;
}

HRESULT CBitSwitchDynamic::Set(const char* name, DWORD bit) {
  if (name == nullptr) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  const DWORD word = bit >> 5;
  // A bit beyond the largest array has no place to go.
  if (word >= kBitSwitchMaxWords) {
    LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : \"%s\", bit=%u", name, bit);
    return E_INVALIDARG;
  }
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
  if (name == nullptr || std::strlen(name) > kBitSwitchNameMax) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  const auto inserted = m_sets.emplace(name, SBits());
  if (!inserted.second) {
    LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : \"%s\"", name);
    return E_FAIL;
  }
  if (outPosition != nullptr) *outPosition = &inserted.first->second;
  return S_OK;
}

HRESULT CBitSwitchDynamic::Grow(SBits* entry, DWORD words) {
  if (entry == nullptr) {
    LOG_ERROR_HERE();
    return E_INVALIDARG;
  }
  if (entry->wordCount >= kBitSwitchMaxWords) {
    LOG_ERROR_HERE();
    return E_FAIL;
  }
  ULONGLONG target = (static_cast<ULONGLONG>(words) + kBitSwitchGrowStep - 1) /
                     kBitSwitchGrowStep * kBitSwitchGrowStep;
  if (target > kBitSwitchMaxWords) target = kBitSwitchMaxWords;
  if (entry->wordCount >= target) return S_OK;
  DWORD* grown = new (std::nothrow) DWORD[target]();
  if (grown == nullptr) return LogHResultError(KP_HERE, E_OUTOFMEMORY);
  if (entry->wordCount != 0) std::memcpy(grown, entry->words, entry->wordCount * sizeof(DWORD));
  delete[] entry->words;
  entry->words = grown;
  entry->wordCount = static_cast<DWORD>(target);
  return S_OK;
}

void CBitSwitchDynamic::Clear() {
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
    if (name.size() > kBitSwitchNameMax) {
      LOG_ERROR_HERE();
      return E_FAIL;
    }
    std::memcpy(field, name.data(), name.size());
    buffer.Clear();
    buffer.BeginSection();
    buffer.Put(field, kBitSwitchNameMax);
    buffer.PutU32(bits.wordCount * 4);
    buffer.EndSection();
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
  BYTE head[10];
  HRESULT hr = ReadSaveBytes(file, head, sizeof head);
  if (FAILED(hr)) return hr;
  if (GetLe32(head) != kBitSwitchTag) {
    LOG_ERROR_HERE();
    return kSaveErrorBroken;
  }
  if (Crc16Update(head, sizeof head, nullptr) != 0) {
    LOG_ERROR_HERE();
    return kSaveErrorBroken;
  }
  const DWORD count = GetLe32(head + 4);
  hr = CheckSaveRecordsLeft(file, count, kBlockHeadSize + 2);
  if (FAILED(hr)) return hr;

  std::vector<BYTE> body;
  for (DWORD i = 0; i < count; ++i) {
    BYTE block[kBlockHeadSize + 2];
    hr = ReadSaveBytes(file, block, sizeof block);
    if (FAILED(hr)) return hr;
    const DWORD size = GetLe32(block + kBitSwitchNameMax);
    if (size / 4 > kBitSwitchMaxWords || size % kBlockSizeUnit != 0) {
      LogPrintf(KP_HERE, LOG_LEVEL_ERROR, "error : size=%u", size);
      return kSaveErrorBroken;
    }
    if (Crc16Update(block, sizeof block, nullptr) != 0) {
      LOG_ERROR_HERE();
      return kSaveErrorBroken;
    }
    char name[kBitSwitchNameMax + 1] = {};
    std::memcpy(name, block, kBitSwitchNameMax);
    SBits* bits = nullptr;
    hr = AddScenario(name, &bits);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
    if (size == 0) continue;

    hr = CheckSaveRecordsLeft(file, static_cast<ULONGLONG>(size) + 2, 1);
    if (FAILED(hr)) return hr;
    hr = Grow(bits, size / 4);
    if (FAILED(hr)) return LogHResultError(KP_HERE, hr);
    body.resize(static_cast<size_t>(size) + 2);
    hr = ReadSaveBytes(file, body.data(), static_cast<DWORD>(body.size()));
    if (FAILED(hr)) return hr;
    if (Crc16Update(body.data(), body.size(), nullptr) != 0) {
      LOG_ERROR_HERE();
      return kSaveErrorBroken;
    }
    for (DWORD w = 0; w < size / 4; ++w) bits->words[w] = GetLe32(body.data() + w * 4);
  }
  return S_OK;
}
