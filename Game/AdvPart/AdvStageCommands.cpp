#include "Game/AdvPart/AdvStageCommands.h"

#include <iterator>

#include "Game/AdvPart/AdvChoiceCommands.h"
#include "Game/AdvPart/AdvPictureCommands.h"

namespace {

struct SBinding {
  WORD code;
  ScenarioStepFunc handler;
};

constexpr SBinding kBindings[] = {
    {100, &KymChoice},
    {101, &KymChoiceWithUsage},
    {146, &KymObjectBustupMode},
    {151, &KymBustupSet},
    {152, &KymBustupClear},
    {153, &KymBustupAlign},
};

}  // namespace

void BindAdvStageCommands(ScenarioStepFunc* table, DWORD count) {
  for (const SBinding& b : kBindings)
    if (b.handler && b.code < count) table[b.code] = b.handler;
}
