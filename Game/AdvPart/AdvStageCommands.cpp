#include "Game/AdvPart/AdvStageCommands.h"

#include <iterator>

#include "Game/AdvPart/AdvChoiceCommands.h"
#include "Game/AdvPart/AdvPictureCommands.h"
#include "Game/AdvPart/AdvScreenCommands.h"
#include "Game/AdvPart/AdvTransitionCommands.h"

namespace {

struct SBinding {
  WORD code;
  ScenarioStepFunc handler;
};

constexpr SBinding kBindings[] = {
    {100, &KymChoice},
    {101, &KymChoiceWithUsage},
    {124, &KymTransition},
    {125, &KymTransitionWait},
    {126, &KymSceneResetFade},
    {127, &KymSceneResetReserved},
    {128, &KymSceneResetWhite},
    {129, &KymSceneResetReserved},
    {130, &KymSceneResetColor},
    {131, &KymSceneResetReserved},
    {146, &KymObjectBustupMode},
    {151, &KymBustupSet},
    {152, &KymBustupClear},
    {153, &KymBustupAlign},
    {398, &KymScreenSwap},
    {399, &KymScreenSwap},
    {400, &KymScreenSwitch},
    {401, &KymScreenSwitchWait},
};

}  // namespace

void BindAdvStageCommands(ScenarioStepFunc* table, DWORD count) {
  for (const SBinding& b : kBindings)
    if (b.handler && b.code < count) table[b.code] = b.handler;
}
