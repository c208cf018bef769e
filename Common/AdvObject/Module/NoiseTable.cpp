#include "Common/AdvObject/Module/NoiseTable.h"

#include <array>

namespace AdvObject {

namespace {

// The same recurrence as RandomInt (state x 214013 + 2531011, result bits
// 16..30) from seed 1, on a state of its own.
std::array<BYTE, kNoiseTableSize> MakeNoise() {
  std::array<BYTE, kNoiseTableSize> table{};
  DWORD state = 1;
  for (BYTE& byte : table) {
    state = state * 214013u + 2531011u;
    byte = static_cast<BYTE>((state >> 16) & 0x7FFF);
  }
  return table;
}

const std::array<BYTE, kNoiseTableSize> kNoise = MakeNoise();

}  // namespace

const BYTE* const g_NoiseTable = kNoise.data();

}  // namespace AdvObject
