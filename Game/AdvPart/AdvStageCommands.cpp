#include "Game/AdvPart/AdvStageCommands.h"

#include <iterator>

#include "Game/AdvPart/AdvChoiceCommands.h"

namespace {

struct SBinding {
  WORD code;
  ScenarioStepFunc handler;
};

constexpr SBinding kBindings[] = {
    {100, &KymChoice},
    {101, &KymChoiceWithUsage},
};

}  // namespace

void BindAdvStageCommands(ScenarioStepFunc* table, DWORD count) {
  for (const SBinding& b : kBindings)
    if (b.handler && b.code < count) table[b.code] = b.handler;
}
