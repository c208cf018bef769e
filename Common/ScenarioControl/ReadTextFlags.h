// Read-text flags: which texts of each scenario the player has already seen,
// across plays. One growable bit array per scenario file name; bit n stands
// for text number n of that scenario. The program has two sets: the read-text
// flags the text commands use, and a second set of the same kind that nothing
// sets or asks. Both are kept in the global save, each as an "SWTC" chunk
// (the read-text flags first).
#pragma once

#include <map>
#include <string>

#include "win32/Win32Types.h"

// Longest scenario name (bytes).
constexpr DWORD kBitSwitchNameMax = 128;
// Arrays grow in steps of this many words (2048 bits) ...
constexpr DWORD kBitSwitchGrowStep = 64;
// ... up to this many words (20,480,000 bits). The cap counts words both when
// an array grows and when a chunk is read, so whatever is written reads back.
constexpr DWORD kBitSwitchMaxWords = 640000;

class CBitSwitchDynamic {
 public:
  // The bit array of one scenario: bit n is bit n & 31 of word n >> 5.
  struct SBits {
    DWORD wordCount = 0;
    DWORD* words = nullptr;
  };

  CBitSwitchDynamic();
  virtual ~CBitSwitchDynamic();

  CBitSwitchDynamic(const CBitSwitchDynamic&) = delete;
  CBitSwitchDynamic& operator=(const CBitSwitchDynamic&) = delete;

  // False for an unknown name or a bit beyond the array; no name logs "error".
  bool IsSet(const char* name, DWORD bit) const;
  // Sets the bit, adding the scenario and growing its array as needed. No
  // name: E_INVALIDARG; a bit whose word lies at or beyond the 640,000-word
  // cap: "error", E_INVALIDARG and nothing changes. Failures of adding or
  // growing are logged and returned.
  HRESULT Set(const char* name, DWORD bit);
  // Adds a scenario with no words. No name or one longer than 128 characters:
  // E_INVALIDARG; a name already present: E_FAIL (all logged). outPosition
  // (optional) receives the new entry.
  HRESULT AddScenario(const char* name, SBits** outPosition);
  // Grows entry to hold words words (rounded up to 64, at most 640,000); an
  // array already holding more than 639,999 words: "error", E_FAIL; nothing
  // changes when it is big enough. Out of memory: logged E_OUTOFMEMORY.
  HRESULT Grow(SBits* entry, DWORD words);
  // Frees every array and empties the set.
  void Clear();
  // Exchanges the contents of two sets.
  void Swap(CBitSwitchDynamic& other) { m_sets.swap(other.m_sets); }

  // The "SWTC" chunk at the file's position: tag and scenario count closed by
  // a CRC-16, then per scenario in name order a block of the name in 128
  // zero-padded bytes and the array's byte size B closed by a CRC-16, then,
  // when B is not 0, the words little-endian closed by a CRC-16. CRCs are
  // stored big-endian.
  //
  // Reading clears the set first. A wrong tag, a CRC that does not come out
  // 0, a B above the cap (640,000 words) or not a multiple of 64 give
  // 0x8007049C (logged); counts and sizes the file cannot hold give the
  // short read's 0x80070026; blocks read before a failure stay in the set.
  HRESULT WriteChunk(HANDLE file) const;
  HRESULT ReadChunk(HANDLE file);

  // Number of scenarios, and the array of one (null when unknown).
  DWORD GetScenarioCount() const { return static_cast<DWORD>(m_sets.size()); }
  const SBits* FindScenario(const char* name) const;

 private:
  std::map<std::string, SBits> m_sets;
};

// The two program-wide sets: the read-text flags and the second set.
CBitSwitchDynamic* GetReadTextFlags();
CBitSwitchDynamic* GetSecondReadTextFlags();
