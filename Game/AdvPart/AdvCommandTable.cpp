#include "Game/AdvPart/AdvCommandTable.h"

#include <array>

#include "Common/AdvObject/AdvObjectCommand.h"
#include "Common/ScenarioControl/MathCommands.h"
#include "Common/ScenarioControl/StandardCommands.h"
#include "Game/AdvPart/AdvBackgroundCommands.h"
#include "Game/AdvPart/AdvGenericCommands.h"
#include "Game/AdvPart/AdvSoundCommands.h"
#include "Game/AdvPart/AdvStageCommands.h"
#include "Game/AdvPart/AdvTextCommands.h"
#include "Game/AdvPart/GameCommandRunner.h"
#include "Lib/app/Log.h"

namespace {

struct SBinding {
  WORD code;
  ScenarioStepFunc handler;
};

// Scenario standard commands.
constexpr SBinding kStandard[] = {
    {0, &ScriptStd_Nop},
    {2, &ScriptStd_Skip}, {3, &ScriptStd_Skip}, {4, &ScriptStd_Skip}, {5, &ScriptStd_Skip},
    {6, &ScriptStd_Skip}, {7, &ScriptStd_Skip}, {8, &ScriptStd_Skip}, {9, &ScriptStd_Skip},
    {10, &ScriptStd_Return},
    {11, &ScriptStd_Skip},
    {12, &ScriptStd_CallWithArgs},
    {13, &ScriptStd_Jump},
    {14, &ScriptStd_BranchOnResult}, {24, &ScriptStd_BranchOnResult},
    {15, &ScriptStd_BranchEqual}, {25, &ScriptStd_BranchEqual},
    {16, &ScriptStd_BranchNotEqual}, {26, &ScriptStd_BranchNotEqual},
    {17, &ScriptStd_BranchLess}, {27, &ScriptStd_BranchLess},
    {18, &ScriptStd_BranchGreater}, {28, &ScriptStd_BranchGreater},
    {19, &ScriptStd_BranchLessEqual}, {29, &ScriptStd_BranchLessEqual},
    {20, &ScriptStd_BranchGreaterEqual}, {30, &ScriptStd_BranchGreaterEqual},
    {21, &ScriptStd_NotImplemented}, {31, &ScriptStd_NotImplemented},
    {22, &ScriptStd_Switch}, {32, &ScriptStd_Switch},
    {23, &ScriptStd_Call},
    {54, &ScriptStd_NopWithParams},
    {102, &ScriptStd_WaitTime},
    {103, &ScriptStd_YieldFrame},
    {365, &ScriptStd_IfJump},
    {366, &ScriptStd_IfCall},
};

// Scenario variables and arithmetic, codes 33..53.
constexpr ScenarioStepFunc kMath[] = {
    &ScriptMath_Assign,       &ScriptMath_Add,            &ScriptMath_Subtract,
    &ScriptMath_Multiply,     &ScriptMath_Divide,         &ScriptMath_And,
    &ScriptMath_Or,           &ScriptMath_Xor,            &ScriptMath_SelectAssign,
    &ScriptMath_SelectAdd,    &ScriptMath_SelectSubtract, &ScriptMath_SelectMultiply,
    &ScriptMath_SelectDivide, &ScriptMath_SelectAnd,      &ScriptMath_SelectOr,
    &ScriptMath_SelectXor,    &ScriptMath_SetBits,        &ScriptMath_ClearBits,
    &ScriptMath_TestAllBits,  &ScriptMath_TestAnyBits,    &ScriptMath_Random};
constexpr WORD kMathFirstCode = 33;

// Game-level commands.
constexpr SBinding kGameLevel[] = {
    {334, &BootExample},
};

// Sound: music, effects, voices, background voices, the sound stack, waits
// and the sound-manager channels.
constexpr SBinding kSound[] = {
    {85, &KymBgmPlay},     {86, &KymBgmStop},         {87, &KymBgmChange},
    {88, &KymBgmVolume},   {89, &KymSePlay},          {90, &KymSeStop},
    {91, &KymSeVolume},    {92, &KymVoicePlay},       {93, &KymVoiceStop},
    {94, &KymSoundPush},   {95, &KymSoundPop},        {96, &KymSoundStackClear},
    {105, &KymSeWait},     {106, &KymVoiceWait},      {286, &KymBgmPlayOnce},
    {403, &KymBgvPlay},    {404, &KymBgvStop},        {405, &KymBgvChange},
    {406, &KymBgvVolume},  {382, &KymSoundMgPlay},    {383, &KymSoundMgStop},
    {384, &KymSoundMgWait}, {385, &KymSoundMgVolume},
};

// Generic commands: save titles, scene value, queries, flags, endings.
constexpr SBinding kGeneric[] = {
    {55, &KymSaveTitle},    {56, &KymPushSaveTitle}, {57, &KymPopSaveTitle},
    {58, &KymClearSaveTitles}, {59, &KymSceneValue}, {107, &KymSettingQuery},
    {168, &KymMemoryUnlock}, {169, &KymEndOfReplay}, {170, &KymReplayQuery},
    {171, &KymEndAdventure}, {317, &KymModeFlag}, {313, &KymRestorePoint},
};

// Backgrounds.
constexpr SBinding kBackground[] = {
    {97, &KymBackgroundSet}, {98, &KymBackgroundPicture}, {99, &KymBackgroundColour},
};

// Left empty here (the invalid-command step answers them) until their
// commands exist: message text and windows 1, 60-84, 340; generic 104,
// 166, 167, 172, 293-295, 306, 331; multi-screen 398-401; choices 100,
// 101; screen effects 108-123, 268-271; transitions 124-131; character
// pictures 146, 151-153; 3D objects 154-165; sprite sequences and movie
// textures 386-397; game-level 335-339, 341-364, 367-379, 408; place
// selection 402.

std::array<ScenarioStepFunc, kAdvScriptCommandCount> BuildTable() {
  std::array<ScenarioStepFunc, kAdvScriptCommandCount> table{};
  for (const SBinding& b : kStandard) table[b.code] = b.handler;
  for (size_t i = 0; i < std::size(kMath); ++i) table[kMathFirstCode + i] = kMath[i];
  if (!BindAdvObjectCommands(table.data(), kAdvScriptCommandCount))
    LOG_ERROR_HERE();
  for (const SBinding& b : kGameLevel) table[b.code] = b.handler;
  for (const SBinding& b : kSound) table[b.code] = b.handler;
  for (const SBinding& b : kGeneric) table[b.code] = b.handler;
  for (const SBinding& b : kBackground) table[b.code] = b.handler;
  BindAdvTextCommands(table.data(), kAdvScriptCommandCount);
  BindAdvStageCommands(table.data(), kAdvScriptCommandCount);
  return table;
}

}  // namespace

const ScenarioStepFunc* GetAdvScriptCommandTable() {
  static const std::array<ScenarioStepFunc, kAdvScriptCommandCount> table = BuildTable();
  return table.data();
}

DWORD GetAdvScriptCommandCount() { return kAdvScriptCommandCount; }
