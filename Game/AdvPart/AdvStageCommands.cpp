#include "Game/AdvPart/AdvStageCommands.h"

#include <iterator>

namespace {

struct SBinding {
  WORD code;
  ScenarioStepFunc handler;
};

// Filled as the commands of this group are written.
constexpr SBinding kBindings[] = {
    {0, nullptr},
};

}  // namespace

void BindAdvStageCommands(ScenarioStepFunc* table, DWORD count) {
  for (const SBinding& b : kBindings)
    if (b.handler && b.code < count) table[b.code] = b.handler;
}
