/*
 * Pairs script command codes with their handlers and names for choices, character pictures,
 * transitions, scene resets and screen swaps, and hands the rows out through one function.
 */
#include "Game/AdvPart/AdvCommandTable.h"

#include "Game/AdvPart/AdvChoiceCommands.h"
#include "Game/AdvPart/AdvPictureCommands.h"
#include "Game/AdvPart/AdvScreenCommands.h"
#include "Game/AdvPart/AdvTransitionCommands.h"

namespace {

// Codes 127, 129 and 131 share one handler and carry no name; 398 and 399 share KymScreenSwap
// under two names.
constexpr SAdvCommandBinding kRows[] = {
    {100, &KymChoice, "Choice"},
    {101, &KymChoiceWithUsage, "ChoiceWithUsage"},
    {124, &KymTransition, "Transition"},
    {125, &KymTransitionWait, "TransitionWait"},
    {126, &KymSceneResetFade, "SceneResetFade"},
    {127, &KymSceneResetReserved, nullptr},
    {128, &KymSceneResetWhite, "SceneResetWhite"},
    {129, &KymSceneResetReserved, nullptr},
    {130, &KymSceneResetColor, "SceneResetColor"},
    {131, &KymSceneResetReserved, nullptr},
    {146, &KymObjectBustupMode, "ObjectBustupMode"},
    {151, &KymBustupSet, "BustupSet"},
    {152, &KymBustupClear, "BustupClear"},
    {153, &KymBustupAlign, "BustupAlign"},
    {398, &KymScreenSwap, "ScreenSwap"},
    {399, &KymScreenSwap, "ScreenSwap2"},
    {400, &KymScreenSwitch, "ScreenSwitch"},
    {401, &KymScreenSwitchWait, "ScreenSwitchWait"},
};

}  // namespace

// The rows have static storage, so a result that refers to them stays valid after the return.
AdvCommandRows AdvStageCommandRows() { return kRows; }
