// Renders a score into samples: every tone, burst and voice mixed with its
// pan, then the echo, the loop fold and the master gain.
#pragma once

#include <cstdint>
#include <vector>

#include "Score.h"

namespace synth {

// Interleaved 16-bit samples (score.channels per frame).
std::vector<int16_t> Render(const Score& score);

}  // namespace synth
